/*
 * Turns a card table or one address argument into the units to serve. Both ways end in
 * fromEndpointFields, which checks the number ranges first and the loopback net second. Results
 * are stored in the caller's variables after the checks have passed, so a false return has changed
 * nothing but error.
 */
#include "unitsim_setup.h"

#include "QueltRecords.h"
#include "quelt/platform/files.h"
#include "quelt/platform/tcp.h"

#include <charconv>
#include <fmt/format.h>

namespace quelt::simulator {
namespace {

bool fromEndpointFields(int ip1, int ip2, int ip3, int ip4, int port, int card, ServedUnit& unit, std::string& error) {
    platform::Ipv4Endpoint endpoint;
    if (!platform::makeEndpoint(ip1, ip2, ip3, ip4, port, endpoint)) {
        error = fmt::format("card {}: address {}.{}.{}.{} port {} is out of range", card, ip1, ip2, ip3, ip4, port);
        return false;
    }
    if (endpoint.octets[0] != 127) {
        error = fmt::format("card {}: {} is not a loopback address; the simulator serves 127.0.0.0/8 only", card,
                            endpoint.toString());
        return false;
    }
    unit.card = card;
    unit.options.address = endpoint.octets;
    unit.options.port = endpoint.port;
    return true;
}

}  // namespace

// Replaces units instead of adding to it, so entries gathered earlier are dropped on success. One
// bad card among those in use fails the whole table.
bool unitsFromCardTable(const std::filesystem::path& file, std::vector<ServedUnit>& units, std::string& error) {
    UnitAddressTable table{};
    switch (platform::readRecord(file, table)) {
    case platform::ReadStatus::Ok: break;
    case platform::ReadStatus::WrongSize:
        error =
            fmt::format("{}: not a card-address table (it must be {} bytes)", file.string(), sizeof(UnitAddressTable));
        return false;
    default: error = fmt::format("{}: cannot be read", file.string()); return false;
    }
    std::vector<ServedUnit> found;
    for (int card = 0; card < 4; ++card) {
        // Exactly 1 means in use. With another value the card's address and port are not even
        // checked.
        if (table.inUse[card] != 1) continue;
        ServedUnit unit;
        if (!fromEndpointFields(table.ip1[card], table.ip2[card], table.ip3[card], table.ip4[card], table.port[card],
                                card, unit, error))
            return false;
        found.push_back(unit);
    }
    if (found.empty()) {
        error = fmt::format("{}: no card is in use", file.string());
        return false;
    }
    units = std::move(found);
    return true;
}

bool unitFromArgument(const std::string& text, int card, ServedUnit& unit, std::string& error) {
    int fields[5] = {};
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 5; ++i) {
        auto [next, ec] = std::from_chars(p, end, fields[i]);
        const char expected = i < 3 ? '.' : (i == 3 ? ':' : '\0');
        bool separatorOk = i == 4 ? next == end : (next != end && *next == expected);
        if (ec != std::errc() || !separatorOk) {
            error = fmt::format("\"{}\": expected address:port such as 127.0.0.1:9010", text);
            return false;
        }
        // Steps over the separator just checked; the port has none.
        p = next + (i < 4 ? 1 : 0);
    }
    return fromEndpointFields(fields[0], fields[1], fields[2], fields[3], fields[4], card, unit, error);
}

}  // namespace quelt::simulator
