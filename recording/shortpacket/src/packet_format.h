// The bytes of one short packet, binary or text, built whole in memory so a
// packet reaches the file in one write.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "QueltLogSp.h"

namespace quelt::shortpacket {

// The last stored earthquake bulletin.
struct Bulletin {
    std::int32_t valid = 0;
    std::int32_t infoCounter = 0;
    std::int32_t attribute = 0;
    SystemTime receivedTime{};
    SystemTime occurrenceTime{};
    std::int32_t dispatchNumber = 0;
    std::int32_t epicenterCode = 0;
    std::int32_t seaLand = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double depth = 0.0;
    double magnitude = 0.0;
};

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

// ",REIC,c,a,RXTIME,y,m,d,h,m,s,OCCTIME,y,m,d,h,m,s,ATTR,n,e,s,lat,lon,dep,mag"
// with the four real numbers in six decimals, as in the CSV rows.
void appendReicBlock(std::string& out, const Bulletin& bulletin);

} // namespace quelt::shortpacket
