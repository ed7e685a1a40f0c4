/*
 * Fills a Bulletin with sample values worked out from the counter and the receive time alone, so
 * the same pair gives the same fields in a given time zone. demoBulletin takes the place from a
 * fixed table and derives the other varying fields by remainders, while nextCounter gives the
 * number for the bulletin after it. describeBulletin turns a filled Bulletin into one line of
 * text.
 */
#include "demo_bulletin.h"

#include <array>
#include <fmt/format.h>
#include <limits>

namespace quelt::outside {

namespace {

struct Epicentre {
    std::int32_t code;
    std::int32_t seaLand;  // 1 sea, 0 land
    double latitude;
    double longitude;
};

constexpr std::array<Epicentre, 4> kEpicentres{{
    {301, 0, 35.7, 140.1},
    {288, 1, 38.3, 142.4},
    {550, 0, 34.6, 135.5},
    {350, 1, 36.1, 141.8},
}};

// Fills six consecutive slots, year to second, in local time; tm counts years from 1900 and months
// from 0.
void setTime(std::int32_t* out, std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    out[0] = local.tm_year + 1900;
    out[1] = local.tm_mon + 1;
    out[2] = local.tm_mday;
    out[3] = local.tm_hour;
    out[4] = local.tm_min;
    out[5] = local.tm_sec;
}

}  // namespace

Bulletin demoBulletin(std::int32_t counter, std::time_t received) {
    // Unsigned, so the products below wrap instead of overflowing and no remainder is negative.
    const auto n = static_cast<std::uint32_t>(counter);
    const Epicentre& e = kEpicentres[n % kEpicentres.size()];
    Bulletin b;
    b.integers[field::kCounter] = counter;
    b.integers[field::kAttribute] = 1;
    setTime(&b.integers[field::kReceived], received);
    // 8 to 20 seconds before receipt: counter 12 gives 8 + 12 = 20.
    setTime(&b.integers[field::kOccurred], received - 8 - static_cast<std::time_t>(n % 13));
    b.integers[field::kDispatch] = static_cast<std::int32_t>(n % 5) + 1;
    b.integers[field::kEpicentre] = e.code;
    b.integers[field::kSeaLand] = e.seaLand;
    b.reals[field::kLatitude] = e.latitude;
    b.reals[field::kLongitude] = e.longitude;
    b.reals[field::kDepth] = 10.0 + static_cast<double>((n * 17) % 60);
    // One division, so the text is the short decimal (3.7, not 3.7000000000000002).
    b.reals[field::kMagnitude] = static_cast<double>(30 + (n * 7) % 40) / 10.0;
    return b;
}

std::int32_t nextCounter(std::int32_t counter) {
    // The maximum is caught before the addition, which would overflow.
    if (counter <= 0 || counter == std::numeric_limits<std::int32_t>::max()) return 1;
    return counter + 1;
}

std::string describeBulletin(const Bulletin& b) {
    const auto& n = b.integers;
    // Slots 2 to 7 hold the received date and time; of the occurred ones only the time, 11 to 13,
    // is printed.
    return fmt::format(
        "bulletin {}: received {:04}-{:02}-{:02} {:02}:{:02}:{:02}, occurred {:02}:{:02}:{:02}, "
        "magnitude {} at depth {} km, {} N {} E, epicentre {}, {}",
        n[field::kCounter], n[2], n[3], n[4], n[5], n[6], n[7], n[11], n[12], n[13], b.reals[field::kMagnitude],
        b.reals[field::kDepth], b.reals[field::kLatitude], b.reals[field::kLongitude], n[field::kEpicentre],
        n[field::kSeaLand] == 1 ? "sea" : "land");
}

}  // namespace quelt::outside
