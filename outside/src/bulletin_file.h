// The bulletin file "ReicBulletin.txt" that seisrecv leaves in the program
// folder and libQueltSm serves. A small text file, one field per line:
//
//   # any comment line
//   counter=12
//   attribute=1
//   received=2026-12-17 06:51:21
//   occurred=2026-12-17 06:51:02
//   dispatch=1
//   epicentre=301
//   sea_land=1
//   latitude=35.5
//   longitude=139.25
//   depth=10
//   magnitude=6.8
//   end
//
// Every key once, in any order; "end" is the last line. A file that lacks a
// key or the end line, repeats or misspells a key, or holds a value that is
// not a whole number, a finite real or a valid date and time is not a
// bulletin at all: a reader never takes part of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelt::outside {

inline constexpr const char* kBulletinFileName = "ReicBulletin.txt";
// A bulletin is a few hundred bytes; anything far larger is not one.
inline constexpr std::size_t kBulletinFileLimit = 4096;

inline constexpr int kBulletinIntegers = 17;
inline constexpr int kBulletinReals = 4;

// The fields as QueltSm numbers them: integers 0 counter, 1 attribute, 2-7
// received year to second, 8-13 occurrence year to second, 14 dispatch
// number, 15 epicentre code, 16 sea/land flag; reals 0 latitude,
// 1 longitude, 2 depth, 3 magnitude. All zero means no bulletin.
struct Bulletin {
    std::array<std::int32_t, kBulletinIntegers> integers{};
    std::array<double, kBulletinReals> reals{};

    bool operator==(const Bulletin&) const = default;
};

namespace field {
inline constexpr int kCounter = 0;
inline constexpr int kAttribute = 1;
inline constexpr int kReceived = 2;  // year; month to second follow
inline constexpr int kOccurred = 8;  // year; month to second follow
inline constexpr int kDispatch = 14;
inline constexpr int kEpicentre = 15;
inline constexpr int kSeaLand = 16;
inline constexpr int kLatitude = 0;
inline constexpr int kLongitude = 1;
inline constexpr int kDepth = 2;
inline constexpr int kMagnitude = 3;
}  // namespace field

// The whole file's text, or nothing when it is not a complete bulletin.
std::optional<Bulletin> parseBulletin(std::string_view text);

// The text of a bulletin in the file's format. Reals are written so that
// they read back to the same double, whatever the locale.
std::string formatBulletin(const Bulletin& bulletin);

}  // namespace quelt::outside
