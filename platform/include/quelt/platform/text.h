// Fixed text slots: zero-padded byte arrays holding UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelt::platform {

// Longest prefix of text that fits in maxBytes without cutting a UTF-8 character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// Fills slot[0..size) with text cut at a character boundary to leave room for
// the terminating zero, then zeros. Returns false when text had to be cut.
bool copyToSlot(char* slot, std::size_t size, std::string_view text);

template <std::size_t N>
bool copyToSlot(char (&slot)[N], std::string_view text) {
    return copyToSlot(slot, N, text);
}

// Reads a slot up to its first zero byte, never past its size.
std::string readSlot(const char* slot, std::size_t size);

template <std::size_t N>
std::string readSlot(const char (&slot)[N]) {
    return readSlot(slot, N);
}

}  // namespace quelt::platform
