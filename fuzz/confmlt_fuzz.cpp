// ConfMlt.scp through the library's load: a broken file changes nothing in
// the record store; a good one fills it byte for byte, holds only finite
// numbers, writes back to the same bytes, and its records convert, format
// and pack without fault.
#include <cmath>
#include <cstring>

#include "Quelt3.h"
#include "config_files.h"
#include "driver_state.h"
#include "records.h"
#include "support/checks.h"

namespace {

using namespace quelt;
using namespace quelt::fuzz;

bool allDoublesFinite(const UnitRecord& r) {
    if (!std::isfinite(r.infrasoundGain)) return false;
    const double* arrays[] = {r.zeroPosition, r.gainPosition, r.zeroCoef,   r.spanCoef,   r.afterUpper, r.afterLower,
                              r.beforeUpper,  r.beforeLower,  r.alarmUpper, r.alarmLower, r.preScale};
    for (const double* a : arrays)
        for (int k = 0; k < 12; ++k)
            if (!std::isfinite(a[k])) return false;
    return true;
}

// A store that differs from card to card, so a half-applied load shows.
void fillStore() {
    for (std::uint8_t card = 0; card < 4; ++card) {
        UnitRecord rec{};
        vQueltHardwareDefault(&rec);
        rec.clockDivider = 1000 + card;
        rec.zeroCoef[card] = 0.25 * card;
        vDbWrite(rec, card);
    }
}

device::RecordSet store() {
    device::RecordSet records{};
    for (std::uint8_t card = 0; card < 4; ++card) vDbRead(&records[card], card);
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    messages();
    static const auto file = workFolder() / "ConfMlt.scp";
    static const auto back = workFolder() / "ConfMltBack.scp";

    device::resetDriverStateForTesting();
    fillStore();
    const device::RecordSet before = store();
    writeRaw(file, data, size);
    messages().clear();

    const UnitAddressTable noCards{};
    const int loaded = bQueltSystemLoad(file.c_str(), noCards);
    std::uint8_t loadStatus = 0xFF;
    bQueltBootStatus(0, &loadStatus);
    const device::RecordSet after = store();

    if (loaded != 1) {
        QUELT_FUZZ_CHECK(loadStatus == 1);
        QUELT_FUZZ_CHECK(sameBytes(&before, &after, sizeof before));
        QUELT_FUZZ_CHECK(messages().texts.size() == 1);
        return 0;
    }

    // With no card in use nothing is recomputed: the store is the file.
    QUELT_FUZZ_CHECK(loadStatus == 0);
    QUELT_FUZZ_CHECK(messages().texts.empty());
    QUELT_FUZZ_CHECK(size == device::kConfFileSize);
    QUELT_FUZZ_CHECK(sameBytes(data + 8, &after, sizeof after));
    for (const UnitRecord& rec : after) QUELT_FUZZ_CHECK(allDoublesFinite(rec));

    QUELT_FUZZ_CHECK(bQueltSystemStore(back.c_str(), noCards) == 1);
    const auto written = readRaw(back);
    QUELT_FUZZ_CHECK(written && written->size() == size && sameBytes(written->data(), data, size));

    // What start-up and the acquisition do next with the records.
    const std::uint32_t raws[] = {0, 0x8000, 0xFFFFFFFFu,
                                  static_cast<std::uint32_t>(data[size / 2]) << 8 | data[size / 3]};
    for (std::uint8_t card = 0; card < 4; ++card) {
        UnitRecord rec = after[card];
        checkRegisterPacking(rec);
        device::recomputePreScale(rec);
        vDbWrite(rec, card);
        convertRow(card, raws, std::size(raws), 25.0);
    }
    return 0;
}
