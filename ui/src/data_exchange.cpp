/*
 * Moves values between a dialog's controls and its variables, in the direction fixed when the
 * DataExchange is constructed. When showing, values are formatted and set as control text without
 * range checks. When saving, control text goes through a strict parser, then any limits are
 * checked. Both kinds of failure end in fail(), whose failed_ flag makes later calls return at
 * once, so the order of the calls decides which field is reported first.
 */
#include "quelt/ui/data_exchange.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quelt/ui/dialog.h"

namespace quelt::ui {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Sign and magnitude of a decimal integer; false on anything else or overflow.
bool parseDecimal(std::string_view text, bool& negative, std::uint64_t& magnitude) {
    // Sign handling is done here because from_chars reads no sign into an unsigned type; a second
    // sign or a blank after the sign therefore fails, as in "--5" or "- 5".
    text = trim(text);
    negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Requiring end at the end of the text rejects trailing characters, so "12a" fails instead of
    // giving 12.
    return ec == std::errc() && end == text.data() + text.size();
}

// Leading characters of UTF-8 text whose bytes fit in maxBytes: a
// character ends where the next one begins, and its last byte must fit.
std::size_t charactersFitting(std::string_view text, std::size_t maxBytes) {
    std::size_t count = 0;
    // pos is the byte length of a prefix, counted when a character ends there. Two 3-byte
    // characters with maxBytes 4: pos 3 counts, pos 4 falls inside the second, so the result is 1.
    for (std::size_t pos = 1; pos <= text.size() && pos <= maxBytes; ++pos)
        if (pos == text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

std::string formatPrompt(std::string_view pattern, std::string_view first, std::string_view second) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Inserted arguments are not scanned again, and a % not followed by 1 or 2 is copied as it
        // stands.
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            out += pattern[i + 1] == '1' ? first : second;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

bool parseInteger(std::string_view text, int& value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!parseDecimal(text, negative, magnitude)) return false;
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not. Negating
    // in 64 bits below keeps that lowest value from overflowing.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit) return false;
    value = negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

bool parseUnsigned(std::string_view text, std::uint32_t& value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!parseDecimal(text, negative, magnitude)) return false;
    // Any minus sign is refused, even "-0", which parseInteger accepts as 0.
    if (negative || magnitude > std::numeric_limits<std::uint32_t>::max()) return false;
    value = static_cast<std::uint32_t>(magnitude);
    return true;
}

bool parseNumber(std::string_view text, double& value) {
    text = trim(text);
    // from_chars accepts a leading minus but not a plus, so the plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double parsed = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars also reads "inf" and "nan"; isfinite keeps them out of the range checks, where a
    // NaN would compare as neither too small nor too large.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Fifteen digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
std::string formatNumber(double value) { return fmt::format("{:.15g}", value); }

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so two 3-byte characters give
    // 2.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

DataExchange::DataExchange(Dialog& dialog, bool saveAndValidate) : dialog_(dialog), saving_(saveAndValidate) {}

bool DataExchange::fail(int id, const std::string& message) {
    failed_ = true;
    dialog_.messageBox(message, platform::BoxButtons::Ok, platform::BoxIcon::Warning);
    dialog_.setFocus(id);
    return false;
}

bool DataExchange::integer(int id, int& value) {
    if (failed_) return false;
    if (!saving_) {
        dialog_.setText(id, fmt::format("{}", value));
        return true;
    }
    if (!parseInteger(dialog_.text(id), value)) return fail(id, std::string(prompt::kInteger));
    return true;
}

bool DataExchange::integer(int id, int& value, int min, int max) {
    // The unranged overload handles an earlier failure and both directions; only a freshly parsed
    // value needs the limits, which are inclusive.
    if (!integer(id, value)) return false;
    if (saving_ && (value < min || value > max))
        return fail(id, formatPrompt(prompt::kIntegerRange, fmt::format("{}", min), fmt::format("{}", max)));
    return true;
}

bool DataExchange::unsignedInteger(int id, std::uint32_t& value, std::uint32_t min, std::uint32_t max) {
    if (failed_) return false;
    if (!saving_) {
        dialog_.setText(id, fmt::format("{}", value));
        return true;
    }
    if (!parseUnsigned(dialog_.text(id), value)) return fail(id, std::string(prompt::kPositiveInteger));
    if (value < min || value > max)
        return fail(id, formatPrompt(prompt::kIntegerRange, fmt::format("{}", min), fmt::format("{}", max)));
    return true;
}

bool DataExchange::number(int id, double& value) {
    if (failed_) return false;
    if (!saving_) {
        dialog_.setText(id, formatNumber(value));
        return true;
    }
    if (!parseNumber(dialog_.text(id), value)) return fail(id, std::string(prompt::kNumber));
    return true;
}

bool DataExchange::number(int id, double& value, double min, double max) {
    if (!number(id, value)) return false;
    if (saving_ && (value < min || value > max))
        return fail(id, formatPrompt(prompt::kNumberRange, formatNumber(min), formatNumber(max)));
    return true;
}

bool DataExchange::text(int id, std::string& value, int maxChars, std::size_t maxBytes) {
    if (failed_) return false;
    if (!saving_) {
        if (maxChars > 0) dialog_.setMaxChars(id, maxChars);
        dialog_.setText(id, value);
        return true;
    }
    auto tooLong = [&](std::size_t limit) {
        return fail(id, formatPrompt(prompt::kMaxChars, fmt::format("{}", limit)));
    };
    std::string typed = dialog_.text(id);
    // Bytes are checked before value is assigned, so this refusal leaves the variable unchanged;
    // the character check further down runs after the assignment.
    if (maxBytes > 0 && typed.size() > maxBytes) {
        // The character limit alone would promise more than the slot holds
        // of wide characters: the operator is told how much of this text fits.
        std::size_t fitting = charactersFitting(typed, maxBytes);
        // The smaller limit is named: 20 ASCII characters with maxBytes 16 and maxChars 10 report
        // 10, not 16.
        if (maxChars > 0) fitting = std::min(fitting, static_cast<std::size_t>(maxChars));
        return tooLong(fitting);
    }
    value = std::move(typed);
    if (maxChars > 0 && characterCount(value) > static_cast<std::size_t>(maxChars))
        return tooLong(static_cast<std::size_t>(maxChars));
    return true;
}

}  // namespace quelt::ui
