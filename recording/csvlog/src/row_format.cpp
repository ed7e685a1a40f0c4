#include "row_format.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace quelt::csvlog {

namespace {

void appendUnsigned(TextBuffer& out, std::uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendTwoDigits(TextBuffer& out, int value) {
    if (value >= 0 && value < 100) {
        const char pair[2] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
        out.append(pair, pair + 2);
    } else {
        fmt::format_to(std::back_inserter(out), "{:02}", value);
    }
}

// Rows carry twelve values each, so the cell is on the hot path. Most values
// are formatted from an integer count of 1/10000; values whose scaled form
// lies close to a rounding tie (or is too large to scale exactly) go to fmt,
// which rounds the exact binary value as "%.4f" does.
bool appendFixed4Fast(TextBuffer& out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < 1e9)) return false;  // also NaN
    const double scaled = magnitude * 10000.0;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // The product is within 0.001 of the exact scaled value below 1e9; keep
    // well clear of the tie.
    if (std::fabs(fraction - 0.5) < 0.01) return false;
    auto count = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);

    char text[32];
    char* end = text + sizeof text;
    char* p = end;
    for (int i = 0; i < 4; ++i) {
        *--p = static_cast<char>('0' + count % 10);
        count /= 10;
    }
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    if (std::signbit(value)) *--p = '-';
    out.append(p, end);
    return true;
}

void appendSystemTime(TextBuffer& out, const SystemTime& t) {
    const std::uint16_t parts[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i) {
        if (i != 0) out.push_back(',');
        appendUnsigned(out, parts[i]);
    }
}

} // namespace

std::string columnTitle(std::string_view channelName) {
    std::string title;
    title.reserve(channelName.size());
    for (char c : channelName) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ',') {
            title += "\xEF\xBC\x8C";  // U+FF0C FULLWIDTH COMMA
        } else if (byte < 0x20 || byte == 0x7F) {
            title += ' ';
        } else {
            title += c;
        }
    }
    return title;
}

void appendValueCell(TextBuffer& out, double value) {
    if (!appendFixed4Fast(out, value)) fmt::format_to(std::back_inserter(out), "{:.4f}", value);
    out.push_back(',');
}

void appendPcTimeCells(TextBuffer& out, int hour, int minute, int second, int millisecond) {
    appendTwoDigits(out, hour);
    out.push_back(':');
    appendTwoDigits(out, minute);
    appendText(out, " ,");
    appendTwoDigits(out, second);
    fmt::format_to(std::back_inserter(out), ".{:03},", millisecond);
}

void appendDigitalInputCell(TextBuffer& out, std::uint16_t digitalInputs) {
    char digits[8];
    const auto result = std::to_chars(digits, digits + sizeof digits, digitalInputs, 16);
    out.push_back('H');
    out.append(digits, result.ptr);
    out.push_back(',');
}

void appendGpsCells(TextBuffer& out, const GpsTime& t) {
    fmt::format_to(std::back_inserter(out), "{},{},{},{},{},{:.3f}", t.year, t.month, t.day, t.hour,
                   t.minute, t.seconds);
}

void appendReicBlock(TextBuffer& out, const ReicBulletin& b) {
    auto it = std::back_inserter(out);
    fmt::format_to(it, ",REIC,{},{},RXTIME,", b.infoCounter, b.attribute);
    appendSystemTime(out, b.receivedTime);
    appendText(out, ",OCCTIME,");
    appendSystemTime(out, b.occurrenceTime);
    fmt::format_to(it, ",ATTR,{},{},{},{:.6f},{:.6f},{:.6f},{:.6f}", b.dispatchNumber,
                   b.epicenterCode, b.seaLand, b.latitude, b.longitude, b.depth, b.magnitude);
}

void appendColumnLine(TextBuffer& out, std::string_view columnText, const ColumnLineParts& parts) {
    appendText(out, parts.ringBufferMode ? " " : " Hour-minute , Second , ");
    appendText(out, columnText);
    if (parts.digitalInputs) appendText(out, " DI15-0,");
    if (parts.gps) appendText(out, "Year,Month,Dat,Hour,Minute,Second,");
    if (parts.reic) appendText(out, kReicTitles);
    out.push_back('\n');
}

void appendProjectLine(TextBuffer& out, std::string_view project, std::string_view name,
                       std::string_view comment) {
    fmt::format_to(std::back_inserter(out), "{} ,{} ,{} \n", project, name, comment);
}

} // namespace quelt::csvlog
