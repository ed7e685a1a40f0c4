// The bytes of one short packet, binary or text, built whole in memory so a
// packet reaches the file in one write.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "QueltLogSp.h"
#include "quelt/reic_bulletin.h"

namespace quelt::shortpacket {

using Bulletin = recording::ReicBulletin;

// What goes into one packet; the groups are left out when null.
struct PacketContent {
    std::int32_t number = 0;
    std::span<const double> values;  // the recorded channels, in channel order
    const GpsTime* gps = nullptr;
    const Bulletin* reic = nullptr;
};

// Binary packet: number, doubles, GPS group, REIC group, end mark number + 1.
void appendBinaryPacket(std::string& out, const PacketContent& packet);

// Text packet: "n ," then "%.4f," per value, GPS cells, REIC block, "\n".
// Numbers are written the same in every locale.
void appendTextPacket(std::string& out, const PacketContent& packet);

}  // namespace quelt::shortpacket
