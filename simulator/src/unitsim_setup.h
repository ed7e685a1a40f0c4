// Which units the unitsim program serves: from a card-address file or from
// "address:port" arguments. Only 127.0.0.0/8 addresses are accepted, so the
// private addresses of a real card table can never be taken over.
#pragma once

#include "quelt/simulator/unit_sim.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quelt::simulator {

struct ServedUnit {
    int card = 0;  // card ID from the table, or the argument's position
    UnitOptions options;
};

// The units in use in a card-address file. false with a reason in error when
// the file cannot be read, has the wrong size, names no unit in use, or a
// unit in use has a bad octet or port or an address outside 127.0.0.0/8.
bool unitsFromCardTable(const std::filesystem::path& file, std::vector<ServedUnit>& units, std::string& error);

// One "a.b.c.d:port" argument (port 1-65535, address in 127.0.0.0/8).
bool unitFromArgument(const std::string& text, int card, ServedUnit& unit, std::string& error);

}  // namespace quelt::simulator
