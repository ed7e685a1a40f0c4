// Sample bulletins for the demo: plausible fields that change with the
// counter, received at the given time. Not real earthquakes.
#pragma once

#include "bulletin_file.h"

#include <ctime>

namespace quelt::outside {

Bulletin demoBulletin(std::int32_t counter, std::time_t received);

// The counter after this one; it never wraps to 0 or below, which would read
// as no bulletin.
std::int32_t nextCounter(std::int32_t counter);

// A line for the log saying what the bulletin holds.
std::string describeBulletin(const Bulletin& bulletin);

}  // namespace quelt::outside
