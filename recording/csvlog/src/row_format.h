// The text of the CSV files: header lines and row cells, appended to a
// buffer so a row reaches the file in one write. Locale-independent.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "QueltRecords.h"
#include "cell_writers.h"
#include "quelt/reic_bulletin.h"

namespace quelt::csvlog {

using TextBuffer = fmt::memory_buffer;

inline void appendText(TextBuffer& out, std::string_view text) { out.append(text.data(), text.data() + text.size()); }

inline constexpr std::string_view kDefaultTitle = "QORA - Polyvane Measurement data";

// The header's REIC titles (25 cells, the first one empty).
inline constexpr std::string_view kReicTitles =
    ",REIC,Info counter,attribute,Information update,Year,Month,Day,Hour,Minute,Second,"
    "Earthquake occurrence,Year,Month,Day,Hour,Minute,Second,ATTR,Information dispatch number,"
    "Epicenter name code,Sea(1)-Land0) judgment,Epicentral latitude,Epicenter longitude,"
    "Epicenter depth,Magnitude";

using recording::ReicBulletin;

// A channel name as a column title: a comma would split it into two columns
// and shift every title after it, and a line break would split the header,
// so commas become full-width commas and control characters blanks.
std::string columnTitle(std::string_view channelName);

// The row cells. Each write* fills at most its kMax* characters from p and
// returns the end; the append* forms add the same text to a buffer.
//
// "value,": four decimals, as "%.4f," in the C locale (writeValueCell and
// kMaxValueCell are in cell_writers.h).
void appendValueCell(TextBuffer& out, double value);
// "hh:mm ,ss.mmm,"
inline constexpr std::size_t kMaxPcTimeCells = 64;
char* writePcTimeCells(char* p, int hour, int minute, int second, int millisecond);
void appendPcTimeCells(TextBuffer& out, int hour, int minute, int second, int millisecond);
// "H<lower-case hex>,"
inline constexpr std::size_t kMaxDigitalInputCell = 8;
char* writeDigitalInputCell(char* p, std::uint16_t digitalInputs);
void appendDigitalInputCell(TextBuffer& out, std::uint16_t digitalInputs);
// "y,m,d,h,m,s.sss" (no comma after the seconds)
inline constexpr std::size_t kMaxGpsCells = 5 * 12 + kMaxValueCell;
char* writeGpsCells(char* p, const GpsTime& time);
void appendGpsCells(TextBuffer& out, const GpsTime& time);
// ",REIC,...": the whole bulletin block.

struct ColumnLineParts {
    bool ringBufferMode = false;
    bool digitalInputs = false;
    bool gps = false;
    bool reic = false;
};
void appendColumnLine(TextBuffer& out, std::string_view columnText, const ColumnLineParts& parts);
void appendProjectLine(TextBuffer& out, std::string_view project, std::string_view name, std::string_view comment);

}  // namespace quelt::csvlog
