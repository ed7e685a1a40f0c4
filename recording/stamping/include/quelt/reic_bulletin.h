// The latest earthquake bulletin, as both file loggers keep it and write it
// after a row's other cells. No dependency on any GUI toolkit.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "QueltRecords.h"

namespace quelt::recording {

struct ReicBulletin {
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

// The REIC block of a row or text packet: ",REIC,<counter>,<attribute>,RXTIME,
// <y,m,d,h,m,s>,OCCTIME,<y,m,d,h,m,s>,ATTR,<dispatch>,<epicentre>,<sea/land>,"
// then latitude, longitude, depth and magnitude with six decimals.
// Locale-independent.
void appendReicBlock(std::string& out, const ReicBulletin& bulletin);
void appendReicBlock(fmt::memory_buffer& out, const ReicBulletin& bulletin);

}  // namespace quelt::recording
