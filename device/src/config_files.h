// Byte layouts of the library's three files: ConfMlt.scp (the four unit
// records), NtConf.bin (the application's masked FTP texts, options and
// channel names) and ConfId.cid (the card-address table). Encoding and
// decoding only; reading and replacing the files lives with the exports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "Quelt3.h"
#include "errors.h"

namespace quelt::device {

// ---- ConfMlt.scp ----------------------------------------------------------
inline constexpr std::uint32_t kConfMagic = 0x954EF06Bu;
inline constexpr std::uint32_t kConfVersion = 1;
inline constexpr std::size_t kConfFileSize = 4 + 4 + 4 * sizeof(UnitRecord) + 4;  // 5452

using RecordSet = std::array<UnitRecord, kCards>;

std::vector<std::byte> encodeConfMlt(const RecordSet& records);
// none and records filled, or the error code of the first check that fails;
// records are written only when every check passes. A record holding a
// double that is not finite (NaN, an infinity) fails the last check (the
// end-mark code): the file is broken.
ErrorCode decodeConfMlt(std::span<const std::byte> bytes, RecordSet& records);

// ---- NtConf.bin -----------------------------------------------------------
inline constexpr std::size_t kNtTextCount = 10;
inline constexpr std::size_t kNtTextSize = 256;
inline constexpr std::size_t kNtNameCount = kCards * kChannels;
inline constexpr std::size_t kNtNameSize = 255;

// The file image with the texts in clear; the mask is applied when encoding.
struct NtConfContent {
    char texts[kNtTextCount][kNtTextSize];
    NtConfOptions options;
    char names[kNtNameCount][kNtNameSize];
};
static_assert(sizeof(NtConfContent) == 14872, "NtConf.bin is 14872 bytes");
static_assert(offsetof(NtConfContent, options) == 2560, "options at 2560");
static_assert(offsetof(NtConfContent, names) == 2632, "names at 2632");

inline constexpr std::size_t kNtConfFileSize = sizeof(NtConfContent);

// Keeps the texts, passwords among them, from standing in the file as plain
// text. Files are read correctly only with this same mask.
inline constexpr std::array<std::uint8_t, 8> kNtConfMask = {0x5A, 0xC3, 0x96, 0x3C, 0xA5, 0x69, 0xF0, 0x0F};

void maskSlot(char* slot, std::size_t size);  // masks and unmasks alike
std::vector<std::byte> encodeNtConf(const NtConfContent& content);
// false (content untouched) unless bytes has the file's exact size.
bool decodeNtConf(std::span<const std::byte> bytes, NtConfContent& content);

// Placeholder default of the two FTP server texts.
inline constexpr const char* kDefaultFtpServer = "user@example.com";
// The defaults written when the file is missing. The two reserved option
// words are taken from the caller's block.
void fillNtConfDefaults(NtConfContent& content, std::int32_t reserved1, std::int32_t reserved2);
NtConfOptions defaultNtConfOptions();

// ---- ConfId.cid -----------------------------------------------------------
inline constexpr std::size_t kCardIdFileSize = sizeof(UnitAddressTable);

}  // namespace quelt::device
