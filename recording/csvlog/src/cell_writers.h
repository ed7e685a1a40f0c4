// The cells written for every row, inline so a row's twelve values are
// formatted without a call per digit group. Each writer fills characters
// from p and returns the end.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quelt::csvlog {

// "%.4f" of the largest double takes 316 characters.
inline constexpr std::size_t kMaxValueCell = 320;

// "%.<decimals>f" through fmt, for what the fast path leaves: exact ties,
// values of 1e9 and more, infinities and NaN. At most kMaxValueCell - 1 characters.
char* writeFixedExact(char* p, double value, int decimals);

namespace cells {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* writePair(char* p, unsigned value) {  // value < 100
    p[0] = kDigitPairs[2 * value];
    p[1] = kDigitPairs[2 * value + 1];
    return p + 2;
}

template <typename Integer>
inline char* writeInteger(char* p, Integer value) {
    return std::to_chars(p, p + 24, value).ptr;
}

// Up to four digits without leading zeros.
inline char* writeBelow10000(char* p, std::uint32_t value) {
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
    if (value < 100) return writePair(p, value);
    if (value < 1000) {
        *p = static_cast<char>('0' + value / 100);
        return writePair(p + 1, value % 100);
    }
    return writePair(writePair(p, value / 100), value % 100);
}

// Integer parts of measured values are mostly below 10000.
inline char* writeSmall(char* p, std::uint32_t value) {
    if (value < 10000) return writeBelow10000(p, value);
    if (value < 100000000) {
        p = writeBelow10000(p, value / 10000);
        const std::uint32_t low = value % 10000;
        return writePair(writePair(p, low / 100), low % 100);
    }
    return writeInteger(p, value);
}

inline char* writeFraction(char* p, unsigned value, int digits) {
    if (digits == 4) return writePair(writePair(p, value / 100), value % 100);
    *p++ = static_cast<char>('0' + value / 100);
    return writePair(p, value % 100);
}

// Rows carry twelve values each, so this is the hot path. Values below 1e9
// are formatted from an integer count of 10^-decimals, rounded as "%.Nf"
// rounds the exact binary value; exact ties and larger values go to fmt.
template <int Decimals>
inline char* writeFixed(char* p, double value) {
    static_assert(Decimals == 3 || Decimals == 4);
    constexpr std::uint64_t kScale = Decimals == 3 ? 1000 : 10000;
    const double magnitude = std::fabs(value);
    if (magnitude < 1e9) {  // false for NaN
        const double scaled = magnitude * static_cast<double>(kScale);
        const auto truncated = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));  // below 1e13
        const double fraction = scaled - static_cast<double>(truncated);                       // exact
        bool roundUp = fraction > 0.5;
        bool decided = true;
        // The product is off the exact scaled value by at most half an ulp,
        // under scaled * 2^-53. Near the tie, the product's exact error
        // decides which side the binary value lies on.
        if (std::fabs(fraction - 0.5) <= scaled * 1e-15) {
            const double aboveTie = fraction - 0.5;                                          // exact near 0.5
            const double error = std::fma(magnitude, static_cast<double>(kScale), -scaled);  // exact
            roundUp = aboveTie > -error;
            decided = aboveTie != -error;
        }
        if (decided) {
            const std::uint64_t count = truncated + (roundUp ? 1 : 0);
            if (std::signbit(value)) *p++ = '-';
            p = writeSmall(p, static_cast<std::uint32_t>(count / kScale));  // below 1e9 + 1
            *p++ = '.';
            return writeFraction(p, static_cast<unsigned>(count % kScale), Decimals);
        }
    }
    return writeFixedExact(p, value, Decimals);
}

}  // namespace cells

// "value,": four decimals, as "%.4f," in the C locale.
inline char* writeValueCell(char* p, double value) {
    p = cells::writeFixed<4>(p, value);
    *p++ = ',';
    return p;
}

}  // namespace quelt::csvlog
