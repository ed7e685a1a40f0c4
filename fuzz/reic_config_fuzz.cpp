// ReicConfig.bin through the program's read: only a 24-byte file whose
// words equal their copies is taken; anything else is reported once and
// replaced by the defaults. What was read writes back and reads the same.
#include <cstring>

#include <quelt/platform/files.h>

#include "files/reic_config.h"
#include "support/fuzz_support.h"

namespace {

using namespace quelt;
using namespace quelt::fuzz;

std::int32_t word(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    messages();
    static const bool folderSet = [] {
        platform::setProgramFolder(workFolder());
        return true;
    }();
    (void)folderSet;

    writeRaw(logger::reicConfigPath(), data, size);
    messages().clear();
    const logger::ReicSettings got = logger::readReicConfig();

    const bool valid = size == logger::kReicConfigSize && word(data) == word(data + 8) &&
                       word(data + 4) == word(data + 12) && word(data + 16) == word(data + 20);
    const auto now = readRaw(logger::reicConfigPath());
    QUELT_FUZZ_CHECK(now.has_value());
    if (valid) {
        QUELT_FUZZ_CHECK(messages().texts.empty());
        QUELT_FUZZ_CHECK((got == logger::ReicSettings{word(data), word(data + 4), word(data + 16)}));
        QUELT_FUZZ_CHECK(now->size() == size && sameBytes(now->data(), data, size));
    } else {
        QUELT_FUZZ_CHECK(messages().texts.size() == 1);
        QUELT_FUZZ_CHECK(got == logger::ReicSettings{});
        const std::uint8_t defaults[24] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0};
        QUELT_FUZZ_CHECK(now->size() == 24 && sameBytes(now->data(), defaults, 24));
    }

    // The Setting2 dialog and the Exit path write what they hold.
    QUELT_FUZZ_CHECK(logger::writeReicConfig(got));
    messages().clear();
    QUELT_FUZZ_CHECK(logger::readReicConfig() == got);
    QUELT_FUZZ_CHECK(messages().texts.empty());
    // Start-up hands the hardware switch to every card record as 0 or 1.
    const int hardwareLpf = (got.lpfBits & logger::kLpfHardwareBit) ? 1 : 0;
    QUELT_FUZZ_CHECK(hardwareLpf == ((got.lpfBits >> 1) & 1));
    return 0;
}
