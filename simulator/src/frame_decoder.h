// Splits the byte stream a host sends into sync bytes, register writes,
// register reads and bytes that fit no frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quelt::simulator {

struct Decoded {
    enum class Kind { sync, write, read, stray };
    Kind kind;
    std::uint8_t reg = 0;
    std::uint32_t value = 0;  // write: the value; stray: the offending byte
};

class FrameDecoder {
public:
    // Feeds one byte; appends whatever it completes (a command byte in the
    // middle of a write frame completes the aborted frame as a stray and
    // then counts itself).
    void feed(std::uint8_t byte, std::vector<Decoded>& out);
    bool inFrame() const { return have_ > 0; }

private:
    std::array<std::uint8_t, 6> frame_{};
    int have_ = 0;
};

// The value carried by a complete six-byte write frame.
std::uint32_t decodeWriteValue(const std::array<std::uint8_t, 6>& frame);

}  // namespace quelt::simulator
