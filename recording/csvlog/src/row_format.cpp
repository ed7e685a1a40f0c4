/*
 * Formats titles, header lines and row cells for the CSV files. The pointer-based writers put text
 * at p and return its end; the append forms make room for the longest cell in the buffer, run the
 * same writer there and trim what it left unused. Nothing is kept between calls, so the caller
 * decides the order of cells in a row.
 */
#include "row_format.h"

#include "cell_writers.h"

#include <charconv>
#include <cmath>

namespace quelt::csvlog {

namespace {

// Two digits as "%02d" writes them.
char* writeTwoDigits(char* p, int value) {
    if (value >= 0 && value < 100) return cells::writePair(p, static_cast<unsigned>(value));
    // Out-of-range values are written in full rather than cut: an int needs at most 11 characters,
    // and the limit here is 64 / 3 = 21.
    return fmt::format_to_n(p, kMaxPcTimeCells / 3, "{:02}", value).out;
}

// Runs a writer of at most `room` characters straight into the buffer.
template <typename Writer>
void appendWritten(TextBuffer& out, std::size_t room, Writer&& writer) {
    const std::size_t start = out.size();
    out.resize(start + room);
    // The pointer is taken only after the resize, which may move the buffer's storage.
    char* end = writer(out.data() + start);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

std::string columnTitle(std::string_view channelName) {
    std::string title;
    title.reserve(channelName.size());
    for (char c : channelName) {
        // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and turn into
        // blanks.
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

char* writeFixedExact(char* p, double value, int decimals) {
    // The limit leaves one character of kMaxValueCell for the comma after the value.
    return fmt::format_to_n(p, kMaxValueCell - 1, "{:.{}f}", value, decimals).out;
}

char* writePcTimeCells(char* p, int hour, int minute, int second, int millisecond) {
    p = writeTwoDigits(p, hour);
    *p++ = ':';
    p = writeTwoDigits(p, minute);
    *p++ = ' ';
    *p++ = ',';
    p = writeTwoDigits(p, second);
    *p++ = '.';
    // 7 becomes "007"; a value outside 0 to 999 would not fit three digits and goes through fmt.
    if (millisecond >= 0 && millisecond < 1000) {
        p = cells::writeFraction(p, static_cast<unsigned>(millisecond), 3);
    } else {
        p = fmt::format_to_n(p, kMaxPcTimeCells / 3, "{:03}", millisecond).out;
    }
    *p++ = ',';
    return p;
}

char* writeDigitalInputCell(char* p, std::uint16_t digitalInputs) {
    *p++ = 'H';
    // Four digits hold any 16-bit value; there are no leading zeros, so 0xab gives "Hab,".
    p = std::to_chars(p, p + 4, digitalInputs, 16).ptr;
    *p++ = ',';
    return p;
}

char* writeGpsCells(char* p, const GpsTime& t) {
    for (std::int32_t field : {t.year, t.month, t.day, t.hour, t.minute}) {
        // Only negative fields need the signed writer; the cast would turn them into huge numbers.
        p = field >= 0 ? cells::writeSmall(p, static_cast<std::uint32_t>(field)) : cells::writeInteger(p, field);
        *p++ = ',';
    }
    return cells::writeFixed<3>(p, t.seconds);
}

void appendValueCell(TextBuffer& out, double value) {
    appendWritten(out, kMaxValueCell, [&](char* p) { return writeValueCell(p, value); });
}

void appendPcTimeCells(TextBuffer& out, int hour, int minute, int second, int millisecond) {
    appendWritten(out, kMaxPcTimeCells,
                  [&](char* p) { return writePcTimeCells(p, hour, minute, second, millisecond); });
}

void appendDigitalInputCell(TextBuffer& out, std::uint16_t digitalInputs) {
    appendWritten(out, kMaxDigitalInputCell, [&](char* p) { return writeDigitalInputCell(p, digitalInputs); });
}

void appendGpsCells(TextBuffer& out, const GpsTime& time) {
    appendWritten(out, kMaxGpsCells, [&](char* p) { return writeGpsCells(p, time); });
}

void appendColumnLine(TextBuffer& out, std::string_view columnText, const ColumnLineParts& parts) {
    // Titles must keep the order of the row cells; ring-buffer rows have no PC time, so its two
    // titles are dropped.
    appendText(out, parts.ringBufferMode ? " " : " Hour-minute , Second , ");
    appendText(out, columnText);
    if (parts.digitalInputs) appendText(out, " DI15-0,");
    if (parts.gps) appendText(out, "Year,Month,Dat,Hour,Minute,Second,");
    if (parts.reic) appendText(out, kReicTitles);
    out.push_back('\n');
}

void appendProjectLine(TextBuffer& out, std::string_view project, std::string_view name, std::string_view comment) {
    fmt::format_to(fmt::appender(out), "{} ,{} ,{} \n", project, name, comment);
}

}  // namespace quelt::csvlog
