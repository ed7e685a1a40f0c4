/*
 * Formats a bulletin as one run of comma-separated cells and appends it to a string or a fmt
 * buffer, with one template behind both overloads so that their text cannot differ.
 */
#include "quelt/reic_bulletin.h"

#include <iterator>

namespace quelt::recording {

namespace {

template <typename OutputIt>
void formatReicBlock(OutputIt out, const ReicBulletin& b) {
    const SystemTime& rx = b.receivedTime;
    const SystemTime& occ = b.occurrenceTime;
    // Does not look at b.valid, so the caller decides whether a block belongs in the row. Weekday
    // and milliseconds of both times are left out.
    fmt::format_to(out,
                   ",REIC,{},{},RXTIME,{},{},{},{},{},{},OCCTIME,{},{},{},{},{},{},"
                   "ATTR,{},{},{},{:.6f},{:.6f},{:.6f},{:.6f}",
                   b.infoCounter, b.attribute, rx.year, rx.month, rx.day, rx.hour, rx.minute, rx.second, occ.year,
                   occ.month, occ.day, occ.hour, occ.minute, occ.second, b.dispatchNumber, b.epicenterCode, b.seaLand,
                   b.latitude, b.longitude, b.depth, b.magnitude);
}

}  // namespace

void appendReicBlock(std::string& out, const ReicBulletin& bulletin) {
    formatReicBlock(std::back_inserter(out), bulletin);
}

void appendReicBlock(fmt::memory_buffer& out, const ReicBulletin& bulletin) {
    formatReicBlock(fmt::appender(out), bulletin);
}

}  // namespace quelt::recording
