/*
 * Turns a PacketContent into the bytes of one packet, appended to the caller's string. Both forms
 * go through the same order: number, values, GPS group, REIC group; the binary form closes with an
 * end mark and the text form with a line break. Nothing is cleared here, so the caller empties the
 * string between packets.
 */
#include "packet_format.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <iterator>

namespace quelt::shortpacket {

static_assert(std::endian::native == std::endian::little, "short packets are little-endian images of the numbers");

namespace {

// Copies the object's memory as it stands, so T must be trivially copyable and free of padding;
// the group structs meet this by being packed.
template <typename T>
void appendRaw(std::string& out, const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Wraps instead of overflowing after 2^31 packets.
std::int32_t following(std::int32_t number) {
    // The sum is done unsigned because signed overflow is undefined: 2147483647 becomes
    // -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 1u);
}

void copyTime(std::uint16_t (&out)[6], const SystemTime& t) {
    out[0] = t.year;
    out[1] = t.month;
    out[2] = t.day;
    out[3] = t.hour;
    out[4] = t.minute;
    out[5] = t.second;
}

}  // namespace

void appendBinaryPacket(std::string& out, const PacketContent& packet) {
    appendRaw(out, packet.number);
    for (double v : packet.values) appendRaw(out, v);
    if (packet.gps) {
        const GpsTime& g = *packet.gps;
        // Filled by position, so the order here must stay that of the fields in ShortPacketGps.
        const ShortPacketGps group{g.year, g.month, g.day, g.hour, g.minute, g.seconds};
        appendRaw(out, group);
    }
    if (packet.reic) {
        const Bulletin& b = *packet.reic;
        ShortPacketReic group{};
        group.infoCounter = b.infoCounter;
        group.attribute = b.attribute;
        copyTime(group.receivedTime, b.receivedTime);
        copyTime(group.occurrenceTime, b.occurrenceTime);
        group.dispatchNumber = b.dispatchNumber;
        group.epicenterCode = b.epicenterCode;
        group.seaLand = b.seaLand;
        group.latitude = b.latitude;
        group.longitude = b.longitude;
        group.depth = b.depth;
        group.magnitude = b.magnitude;
        appendRaw(out, group);
    }
    appendRaw(out, following(packet.number));
}

void appendTextPacket(std::string& out, const PacketContent& packet) {
    auto it = std::back_inserter(out);
    fmt::format_to(it, "{} ,", packet.number);
    for (double v : packet.values) fmt::format_to(it, "{:.4f},", v);
    if (packet.gps) {
        const GpsTime& g = *packet.gps;
        fmt::format_to(it, "{},{},{},{},{},{:.3f}", g.year, g.month, g.day, g.hour, g.minute, g.seconds);
    }
    // The block brings its own leading comma. After GPS cells it ends the seconds cell; after a
    // value, which already ends in a comma, it leaves an empty cell.
    if (packet.reic) recording::appendReicBlock(out, *packet.reic);
    out.push_back('\n');
}

}  // namespace quelt::shortpacket
