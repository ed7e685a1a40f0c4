/*
 * Fits UTF-8 text into fixed-size, zero-padded slots without splitting a character, and reads it
 * back up to the first zero byte or the slot's end.
 */
#include "quelt/platform/text.h"

#include <cstring>

namespace quelt::platform {

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

// With size 4, the text ab plus a two-byte character is cut to ab, since only 3 bytes fit before
// the final zero, and the result is false.
bool copyToSlot(char* slot, std::size_t size, std::string_view text) {
    if (size == 0) return text.empty();
    const std::string_view fitted = utf8Prefix(text, size - 1);
    std::memset(slot, 0, size);
    std::memcpy(slot, fitted.data(), fitted.size());
    return fitted.size() == text.size();
}

std::string readSlot(const char* slot, std::size_t size) {
    const void* zero = std::memchr(slot, 0, size);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - slot) : size;
    return std::string(slot, length);
}

}  // namespace quelt::platform
