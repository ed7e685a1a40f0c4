/*
 * Converts between configuration data in memory and the exact bytes of two files, without opening
 * a file itself. A record set is framed by a magic word, a version and a closing magic word;
 * decoding checks these and the numbers in a local copy before the caller's records change. The
 * application's content is copied as one block, its texts XORed with a repeating mask on the way
 * out and again on the way in. Both are memcpy images, so the structs' layout in memory is the
 * file format, and changing a field changes the file.
 */
#include "config_files.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "quelt/platform/text.h"

namespace quelt::device {

namespace {

// Least significant byte first whatever the host's order: kConfMagic 0x954EF06B is stored as 6B F0
// 4E 95.
void putWord(std::byte* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFFu);
}

// The caller checks the size first: four bytes from offset must exist.
std::uint32_t wordAt(std::span<const std::byte> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::to_integer<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

bool allFinite(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// No record field is meant to hold NaN or an infinity: a calibration search
// towards an infinite target would run to its step limit, and such values
// would reach every conversion and alarm.
bool onlyFiniteNumbers(const UnitRecord& r) {
    // A double array added to UnitRecord escapes the check until it is listed here; kChannels
    // elements are read from each.
    const double* const channelFields[] = {r.zeroPosition, r.gainPosition, r.zeroCoef,    r.spanCoef,
                                           r.afterUpper,   r.afterLower,   r.beforeUpper, r.beforeLower,
                                           r.alarmUpper,   r.alarmLower,   r.preScale};
    if (!std::isfinite(r.infrasoundGain)) return false;
    for (const double* field : channelFields)
        if (!allFinite(field, kChannels)) return false;
    return true;
}

}  // namespace

std::vector<std::byte> encodeConfMlt(const RecordSet& records) {
    std::vector<std::byte> bytes(kConfFileSize);
    putWord(bytes.data(), kConfMagic);
    putWord(bytes.data() + 4, kConfVersion);
    std::memcpy(bytes.data() + 8, records.data(), sizeof(RecordSet));
    putWord(bytes.data() + kConfFileSize - 4, kConfMagic);
    return bytes;
}

ErrorCode decodeConfMlt(std::span<const std::byte> bytes, RecordSet& records) {
    // The size test stands first in each condition, so a word is read only when its bytes exist.
    // Empty input gives confHeader; six bytes with the right magic give confVersion.
    if (bytes.size() < 4 || wordAt(bytes, 0) != kConfMagic) return ErrorCode::confHeader;
    if (bytes.size() < 8 || wordAt(bytes, 4) != kConfVersion) return ErrorCode::confVersion;
    // A file cut short or grown is broken as a whole: nothing of it is taken.
    if (bytes.size() != kConfFileSize || wordAt(bytes, kConfFileSize - 4) != kConfMagic) return ErrorCode::confEndMark;
    RecordSet read;
    std::memcpy(read.data(), bytes.data() + 8, sizeof(RecordSet));
    // A number that is not finite is a broken file like a missing end mark:
    // reported with the last check's code, nothing taken.
    for (const UnitRecord& rec : read)
        if (!onlyFiniteNumbers(rec)) return ErrorCode::confEndMark;
    records = read;
    return ErrorCode::none;
}

void maskSlot(char* slot, std::size_t size) {
    // The mask restarts at each slot, and the terminator and the bytes after it are masked too, so
    // a text's end can be found only after unmasking.
    for (std::size_t n = 0; n < size; ++n)
        slot[n] = static_cast<char>(static_cast<std::uint8_t>(slot[n]) ^ kNtConfMask[n % 8]);
}

std::vector<std::byte> encodeNtConf(const NtConfContent& content) {
    // Masks a copy, so the caller's content keeps its clear texts.
    NtConfContent masked = content;
    for (auto& text : masked.texts) maskSlot(text, kNtTextSize);
    std::vector<std::byte> bytes(kNtConfFileSize);
    std::memcpy(bytes.data(), &masked, kNtConfFileSize);
    return bytes;
}

bool decodeNtConf(std::span<const std::byte> bytes, NtConfContent& content) {
    if (bytes.size() != kNtConfFileSize) return false;
    std::memcpy(&content, bytes.data(), kNtConfFileSize);
    for (auto& text : content.texts) maskSlot(text, kNtTextSize);
    return true;
}

NtConfOptions defaultNtConfOptions() {
    NtConfOptions options{};
    options.csvHeader = 1;
    options.samplingTimeMs = 100;
    options.retryCycle = 20;
    options.infrasoundFactor = 2.0;
    options.clockDividerSetting = 0x7FFF;
    return options;
}

void fillNtConfDefaults(NtConfContent& content, std::int32_t reserved1, std::int32_t reserved2) {
    std::memset(&content, 0, sizeof content);
    static constexpr const char* kTexts[kNtTextCount] = {kDefaultFtpServer, "ccc", "kpq", "eee", "99",
                                                         kDefaultFtpServer, "ccc", "kpq", "eee", "99"};
    for (std::size_t i = 0; i < kNtTextCount; ++i) platform::copyToSlot(content.texts[i], kNtTextSize, kTexts[i]);
    content.options = defaultNtConfOptions();
    // Must follow the assignment above, which replaces the whole options block.
    content.options.reserved1 = reserved1;
    content.options.reserved2 = reserved2;
    for (int card = 0; card < kCards; ++card) {
        for (int channel = 0; channel < kChannels; ++channel) {
            // Card 1, channel 2 takes slot 1 * 12 + 2 = 14. The limit of kNtNameSize - 1 leaves
            // room for the terminator, which format_to_n does not write.
            char* slot = content.names[card * kChannels + channel];
            const auto result = fmt::format_to_n(slot, kNtNameSize - 1, "測定io{}-ch{}", card, channel);
            *result.out = '\0';
        }
    }
}

}  // namespace quelt::device
