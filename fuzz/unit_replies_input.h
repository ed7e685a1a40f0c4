// The input of the unit-replies target, shared with the seed maker: a few
// settings of card 0, then up to four reads, each with the shape its reply
// takes on the wire and the reply's bytes.
//
//   byte 0        bit 0 the variant unit, bit 1 infrasound mode,
//                 bits 2-3 number of reads - 1
//   bytes 1-12    sensor types of channels 0-11
//   per read      kind byte: bits 0-1 the read (snapshot, bank, status,
//                 status then last-bank control), bits 2-4 the shape (mod
//                 5), bit 5 the zero request
//                 parameter byte: where a reply is cut or split, how many
//                 bytes are added
//                 the reply: 44, 4108 or 4 bytes (missing bytes are 0)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelt::fuzz {

enum class ReadKind : std::uint8_t { Snapshot = 0, Bank = 1, Status = 2, StatusThenLastBank = 3 };
enum class Shape : std::uint8_t { Whole = 0, Extra = 1, Cut = 2, CutThenClose = 3, Split = 4 };

inline constexpr std::size_t replyLength(ReadKind kind) {
    return kind == ReadKind::Snapshot ? 44 : kind == ReadKind::Bank ? 4108 : 4;
}

// Bytes taken from the front; past the end every byte reads 0.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::vector<std::uint8_t> bytes(std::size_t n) {
        std::vector<std::uint8_t> out(n, 0);
        for (std::size_t i = 0; i < n; ++i) out[i] = byte();
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

struct ReadSpec {
    ReadKind kind = ReadKind::Snapshot;
    Shape shape = Shape::Whole;
    bool zeroRequest = false;
    std::uint8_t parameter = 0;
    std::vector<std::uint8_t> reply;
};

inline void appendRead(std::vector<std::uint8_t>& out, const ReadSpec& read) {
    out.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(read.kind) | static_cast<unsigned>(read.shape) << 2 |
                                            (read.zeroRequest ? 1u : 0u) << 5));
    out.push_back(read.parameter);
    out.insert(out.end(), read.reply.begin(), read.reply.end());
}

inline std::vector<std::uint8_t> wordsToBytes(const std::uint32_t* words, std::size_t count) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(words[i] >> (8 * b)));
    return out;
}

}  // namespace quelt::fuzz
