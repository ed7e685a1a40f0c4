/*
 * Converts between register write values and their six-byte frames, and sorts a host's byte stream
 * into syncs, reads, writes and strays. Bit 7 marks a command byte and is clear in payload bytes,
 * so the decoder can pick up again at the next command after a broken frame. The partial frame is
 * kept between calls, so a write may arrive in any number of pieces.
 */
#include "frame_decoder.h"

#include "quelt/simulator/unit_sim.h"

namespace quelt::simulator {

std::array<std::uint8_t, 6> encodeWriteFrame(std::uint8_t reg, std::uint32_t value) {
    std::array<std::uint8_t, 6> f{};
    // Bit 7 of each value byte travels here to keep the payload bytes below 0x80: the value 0x8000
    // gives 0xC2 and four zero bytes.
    f[0] = static_cast<std::uint8_t>(0xC0 | ((value >> 31) & 1) << 3 | ((value >> 23) & 1) << 2 |
                                     ((value >> 15) & 1) << 1 | ((value >> 7) & 1));
    f[1] = static_cast<std::uint8_t>(value & 0x7F);
    f[2] = static_cast<std::uint8_t>((value >> 8) & 0x7F);
    f[3] = static_cast<std::uint8_t>((value >> 16) & 0x7F);
    f[4] = static_cast<std::uint8_t>((value >> 24) & 0x7F);
    f[5] = static_cast<std::uint8_t>(reg & 0x1F);
    return f;
}

std::size_t replyLength(std::uint8_t reg) {
    switch (reg & 0x1F) {
    case reg::kBurst: return kBankWords * 4;
    case reg::kSnapshot: return kSnapshotWords * 4;
    default: return 4;
    }
}

std::uint32_t decodeWriteValue(const std::array<std::uint8_t, 6>& f) {
    std::uint32_t high = f[0];
    return std::uint32_t{f[1]} | (high & 1) << 7 | std::uint32_t{f[2]} << 8 | ((high >> 1) & 1) << 15 |
           std::uint32_t{f[3]} << 16 | ((high >> 2) & 1) << 23 | std::uint32_t{f[4]} << 24 | ((high >> 3) & 1) << 31;
}

void FrameDecoder::feed(std::uint8_t byte, std::vector<Decoded>& out) {
    if (byte & 0x80) {
        // The interrupted frame is reported once, by its first byte, and the new command is still
        // decoded below.
        if (have_ > 0) {
            out.push_back({Decoded::Kind::stray, 0, frame_[0]});
            have_ = 0;
        }
        if (byte == kSyncByte) {
            out.push_back({Decoded::Kind::sync});
        } else if ((byte & 0xF0) == 0xC0) {
            frame_[0] = byte;
            have_ = 1;
        } else if ((byte & unit::kReadCommand) == unit::kReadCommand) {
            out.push_back({Decoded::Kind::read, static_cast<std::uint8_t>(byte & 0x1F)});
        } else {
            out.push_back({Decoded::Kind::stray, 0, byte});
        }
        return;
    }
    if (have_ == 0) {
        out.push_back({Decoded::Kind::stray, 0, byte});
        return;
    }
    frame_[have_++] = byte;
    if (have_ < 6) return;
    // Cleared before the register check, so a rejected frame cannot spill into the next one.
    have_ = 0;
    if (byte & 0xE0) {
        // Register byte with bits 7-5 not clear: not a frame this unit knows.
        out.push_back({Decoded::Kind::stray, 0, frame_[0]});
        return;
    }
    out.push_back({Decoded::Kind::write, byte, decodeWriteValue(frame_)});
}

}  // namespace quelt::simulator
