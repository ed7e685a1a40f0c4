/*
 * Turns the text of a bulletin file into a Bulletin and back. parseBulletin walks the text line by
 * line, looks each name up in kKeys and lets parseValue store the value in the slot given there.
 * It returns a result only when every key was seen once and the end line was found; otherwise the
 * half-filled Bulletin is dropped. formatBulletin writes the same keys, so a key added to the
 * table must be added there too.
 */
#include "bulletin_file.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace quelt::outside {

namespace {

enum class Kind { Integer, Time, Real };

struct Key {
    std::string_view name;
    Kind kind;
    int index;  // into integers (first of six for a time) or reals
};

// A key's position here is also its position in the seen array of parseBulletin.
constexpr std::array<Key, 11> kKeys{{
    {"counter", Kind::Integer, field::kCounter},
    {"attribute", Kind::Integer, field::kAttribute},
    {"received", Kind::Time, field::kReceived},
    {"occurred", Kind::Time, field::kOccurred},
    {"dispatch", Kind::Integer, field::kDispatch},
    {"epicentre", Kind::Integer, field::kEpicentre},
    {"sea_land", Kind::Integer, field::kSeaLand},
    {"latitude", Kind::Real, field::kLatitude},
    {"longitude", Kind::Real, field::kLongitude},
    {"depth", Kind::Real, field::kDepth},
    {"magnitude", Kind::Real, field::kMagnitude},
}};

// Removing '\r' lets files with CRLF line ends parse as well.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The whole text must be the number: "12x", "" and "1e999" are refused.
template <typename Number>
bool parseWhole(std::string_view text, Number& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // from_chars stops at the first character it can't use, so "12x" yields 12 without an error;
    // only the pointer comparison refuses it.
    return ec == std::errc() && ptr == end;
}

// from_chars accepts "inf" and "nan" as doubles, hence the extra test.
bool parseReal(std::string_view text, double& out) { return parseWhole(text, out) && std::isfinite(out); }

// "YYYY-MM-DD hh:mm:ss" into six integers, each in its calendar range.
bool parseTime(std::string_view text, std::int32_t* out) {
    constexpr char kSeparators[5] = {'-', '-', ' ', ':', ':'};
    constexpr std::int32_t kLow[6] = {1, 1, 1, 0, 0, 0};
    // Second 60 admits a leap second.
    constexpr std::int32_t kHigh[6] = {9999, 12, 31, 23, 59, 60};
    for (int i = 0; i < 6; ++i) {
        std::size_t length = 0;
        while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
        // Counting digits first rules out signs. Leading zeros aren't required, so "6" passes as a
        // month like "06".
        if (length == 0 || length > 4 || !parseWhole(text.substr(0, length), out[i])) return false;
        if (out[i] < kLow[i] || out[i] > kHigh[i]) return false;
        text.remove_prefix(length);
        if (i < 5) {
            if (text.empty() || text.front() != kSeparators[i]) return false;
            text.remove_prefix(1);
        }
    }
    return text.empty();
}

bool parseValue(const Key& key, std::string_view value, Bulletin& b) {
    switch (key.kind) {
    case Kind::Integer: return parseWhole(value, b.integers[key.index]);
    // The index is the first of six slots: 8 for "occurred" fills integers 8 to 13.
    case Kind::Time: return parseTime(value, &b.integers[key.index]);
    case Kind::Real: return parseReal(value, b.reals[key.index]);
    }
    return false;
}

}  // namespace

std::optional<Bulletin> parseBulletin(std::string_view text) {
    Bulletin bulletin;
    std::array<bool, kKeys.size()> seen{};
    bool ended = false;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        // A last line without its line feed may have been cut short.
        if (newline == std::string_view::npos) return std::nullopt;
        const std::string_view line = trim(text.substr(0, newline));
        text.remove_prefix(newline + 1);
        // After "end" only blank lines may follow; even a comment makes the text invalid.
        if (ended) {
            if (!line.empty()) return std::nullopt;
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        if (line == "end") {
            ended = true;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        std::size_t k = 0;
        while (k < kKeys.size() && kKeys[k].name != name) ++k;
        // The order matters: k is a valid index for seen and kKeys only once the first test has
        // failed.
        if (k == kKeys.size() || seen[k] || !parseValue(kKeys[k], value, bulletin)) return std::nullopt;
        seen[k] = true;
    }
    for (bool s : seen) {
        if (!s) return std::nullopt;
    }
    if (!ended) return std::nullopt;
    return bulletin;
}

std::string formatBulletin(const Bulletin& b) {
    const auto& n = b.integers;
    // Pads with zeros, so month 6 becomes "06". Values aren't checked: an all-zero Bulletin gives
    // month 00, which parseTime refuses.
    const auto time = [&n](int first) {
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", n[first], n[first + 1], n[first + 2], n[first + 3],
                           n[first + 4], n[first + 5]);
    };
    // fmt's "{}" for a double is the shortest text that reads back exactly.
    return fmt::format(
        "# REIC bulletin\n"
        "counter={}\nattribute={}\nreceived={}\noccurred={}\ndispatch={}\nepicentre={}\nsea_land={}\n"
        "latitude={}\nlongitude={}\ndepth={}\nmagnitude={}\nend\n",
        n[field::kCounter], n[field::kAttribute], time(field::kReceived), time(field::kOccurred), n[field::kDispatch],
        n[field::kEpicentre], n[field::kSeaLand], b.reals[field::kLatitude], b.reals[field::kLongitude],
        b.reals[field::kDepth], b.reals[field::kMagnitude]);
}

}  // namespace quelt::outside
