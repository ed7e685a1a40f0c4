// C entry points of libQuelt3.so: thin forwarders to the library's C++
// internals. Each is noexcept; those that may allocate or throw run through
// guarded(), which answers as a failed call would. No entry point calls
// another: the internals call each other.
#include "Quelt3.h"

#include "acquisition.h"
#include "card_table.h"
#include "config_registers.h"
#include "connection.h"
#include "conversion.h"
#include "driver_state.h"
#include "records.h"
#include "system_files.h"
#include "timer.h"
#include "transport.h"

using namespace quelt::device;
using quelt::platform::guarded;

namespace {
// The C face answers 1 or 0.
int asInt(bool ok) { return ok ? 1 : 0; }
}  // namespace

extern "C" {

// ---- Connections, errors --------------------------------------------------

void vUART_MONIT(int* last, double* typical, int* max, uint8_t card) noexcept {
    // Fetched once into a local, so the three outputs belong to the same reading. Each output is
    // optional: a caller passes null for the ones it does not want.
    const LinkStatistics statistics = linkStatistics(card);
    if (last) *last = statistics.lastWaits;
    if (typical) *typical = statistics.typicalWaits;
    if (max) *max = statistics.maxWaits;
}

// Exactly 1 silences the boxes; 0 and every other value, 2 or -1 included, pass false.
void vQueltErrorMessageStop(int stop) noexcept { silenceBoxes(stop == 1); }

// The 0 handed to guarded() is what the C caller receives when openCard throws. asInt runs inside
// the lambda so that the normal answer has the same int type as that fallback.
int bQueltOpen(uint8_t card, UnitAddressTable table) noexcept {
    return guarded(kLogComponent, 0, [&] { return asInt(openCard(card, table)); });
}

int bQueltClose(uint8_t card) noexcept {
    return guarded(kLogComponent, 0, [&] { return asInt(closeCard(card)); });
}

int bQueltBootStatus(uint8_t card, uint8_t* loadStatus) noexcept {
    // Asked without a card, so this can only describe the load as a whole, while the return value
    // speaks for the one card. The two have to be read separately.
    if (loadStatus) *loadStatus = lastLoadStatus();
    return asInt(bootSucceeded(card));
}

// Takes the table first and the card second, the reverse of bQueltOpen, and hands them on in that
// same order.
int bQueltRetryOpen(UnitAddressTable table, uint8_t card) noexcept {
    return guarded(kLogComponent, 0, [&] { return asInt(retryOpen(table, card)); });
}

void vQueltErrorReport(int* messages, int* disconnects, int* commErrors, int* retries, int* reserved) noexcept {
    // One set of counts serves all the outputs, so they are not gathered by separate calls. Any
    // pointer may be null.
    const ErrorCounts counts = errorCounts();
    if (messages) *messages = counts.messages;
    if (disconnects) *disconnects = counts.disconnects;
    if (commErrors) *commErrors = counts.commErrors;
    if (retries) *retries = counts.retries;
    // No counter stands behind this output; it is set to 0 so that the caller does not read an
    // uninitialised variable.
    if (reserved) *reserved = 0;
}

// Shifting a 32-bit value by 32 or more is undefined in C++, so the bit number is taken modulo 32.
// Bit 33 therefore tests bit 1: value 2 with bit 33 gives 1.
int iQueltCheckBits(uint32_t value, uint8_t bit) noexcept { return static_cast<int>((value >> (bit % 32)) & 1u); }

// ---- Configuration and record store ---------------------------------------

int bQueltConfigration(const UnitRecord* rec, uint8_t card) noexcept {
    // Has to come before the lambda, which dereferences rec to form a reference; guarded() deals
    // with exceptions, and a null dereference is not one.
    if (!rec) return 0;
    return guarded(kLogComponent, 0, [&] { return asInt(configureCard(*rec, card)); });
}

// The record arrives by value, so later changes to the caller's struct do not reach the store.
// Only the stored record changes here; nothing is sent to the unit.
void vDbWrite(UnitRecord rec, uint8_t card) noexcept { recordOf(card) = rec; }

void vDbRead(UnitRecord* rec, uint8_t card) noexcept {
    if (rec) *rec = recordOf(card);
}

void vQueltHardwareDefault(UnitRecord* rec) noexcept {
    if (rec) fillFactoryDefaults(*rec);
}

// Only a withCoefficients of exactly 1 takes over the zero and span coefficients of src; with any
// other value the stored ones stay in force.
int bQueltScpSetup(int withCoefficients, const UnitRecord* src, uint8_t card) noexcept {
    if (!src) return 0;
    return guarded(kLogComponent, 0, [&] { return asInt(setupChannels(*src, withCoefficients == 1, card)); });
}

// ---- Sensor types ----------------------------------------------------------

int bQueltScpDefault(uint32_t type, uint8_t card, uint8_t channel) noexcept {
    // Changes the stored record only. The registers of the unit stay as they are until the card is
    // configured.
    return asInt(storeSensorTypeDefaults(type, card, channel));
}

// Only works out the neighbouring type and stores nothing, so an operator can step through the
// list before choosing. The final argument of nextSensorType is the direction, and it is the one
// difference from the _down function.
uint32_t dwQueltSensorTypeNext_up(uint32_t current, uint32_t channel, int extended) noexcept {
    return nextSensorType(current, channel, extended == 1, true);
}

uint32_t dwQueltSensorTypeNext_down(uint32_t current, uint32_t channel, int extended) noexcept {
    return nextSensorType(current, channel, extended == 1, false);
}

// ---- Sampling timer --------------------------------------------------------

void vStartTimerIRQ(uint32_t periodMs, QueltSamplingPost post, void* context) noexcept {
    // The form of guarded() without a fallback value, since a void function has no answer to fill
    // in.
    guarded(kLogComponent, [&] { startSamplingTimer(periodMs, post, context); });
}

void vStopMtimerIRQ(void) noexcept {
    guarded(kLogComponent, [&] { stopSamplingTimer(); });
}

void vReserMtimerIRQ(void) noexcept { rearmSamplingTimer(); }

// ---- Acquisition reads -----------------------------------------------------

int bQueltBlockRead(uint32_t values[QUELT_SNAPSHOT_VALUES], GpsTime* gps, double* boardTemperature, int* supplyLevel,
                    uint8_t card, int zeroRequest) noexcept {
    // All four outputs are required, unlike those of vUART_MONIT, because readSnapshot takes the
    // scalar ones by reference and a reference cannot stand for a missing output.
    if (!values || !gps || !boardTemperature || !supplyLevel) return 0;
    return guarded(kLogComponent, 0, [&] {
        return asInt(readSnapshot(card, values, *gps, *boardTemperature, *supplyLevel, zeroRequest));
    });
}

int bQueltBufferRead(uint32_t analog[QUELT_BANK_ROWS][8], uint32_t counters[QUELT_BANK_ROWS][4], int* digitalInputs,
                     GpsTime* gps, int* supplyLevel, double* boardTemperature, uint8_t card, int zeroRequest) noexcept {
    // Array parameters are plain pointers in C and C++, so this catches a missing buffer but not a
    // short one. The caller must provide QUELT_BANK_ROWS full rows for both analog and counters.
    if (!analog || !counters || !digitalInputs || !gps || !supplyLevel || !boardTemperature) return 0;
    return guarded(kLogComponent, 0, [&] {
        return asInt(
            readBank(card, analog, counters, *digitalInputs, *gps, *supplyLevel, *boardTemperature, zeroRequest));
    });
}

int bQueltIrqStatus(IrqStatus* status, uint8_t card) noexcept {
    if (!status) return 0;
    return guarded(kLogComponent, 0, [&] { return asInt(readIrqStatus(card, *status)); });
}

int bQueltLastBankCtrl(int enable, uint32_t bankStatus, uint8_t card) noexcept {
    return guarded(kLogComponent, 0, [&] { return asInt(controlLastBank(card, enable == 1, bankStatus)); });
}

// ---- Files -----------------------------------------------------------------

int bQueltSystemLoad(const char* path, UnitAddressTable table) noexcept {
    // The path goes on unchecked because loadSystem handles null itself: it sets the load status
    // and reports the error, which an early return here would skip.
    return guarded(kLogComponent, 0, [&] { return asInt(loadSystem(path, table)); });
}

int bQueltSystemStore(const char* path, UnitAddressTable table) noexcept {
    return guarded(kLogComponent, 0, [&] { return asInt(storeSystem(path, table)); });
}

void vConfigWrite(const char* path, const char* ftp1Server, const char* ftp1Login, const char* ftp1Password,
                  const char* ftp1Directory, const char* ftp1Subdir, const char* ftp2Server, const char* ftp2Login,
                  const char* ftp2Password, const char* ftp2Directory, const char* ftp2Subdir, NtConfOptions options,
                  const char names[QUELT_CARDS * QUELT_CHANNELS][255]) noexcept {
    // The position in this array is the slot number in the settings file: 0 to 4 for the first
    // server, 5 to 9 for the second. Changing the order would make existing files read back into
    // the wrong fields.
    const char* const texts[kNtTextCount] = {ftp1Server, ftp1Login, ftp1Password, ftp1Directory, ftp1Subdir,
                                             ftp2Server, ftp2Login, ftp2Password, ftp2Directory, ftp2Subdir};
    guarded(kLogComponent, [&] { writeSettingsFile(path, texts, options, names); });
}

void vConfigRead(const char* path, char ftp1Server[256], char ftp1Login[256], char ftp1Password[256],
                 char ftp1Directory[256], char ftp1Subdir[256], char ftp2Server[256], char ftp2Login[256],
                 char ftp2Password[256], char ftp2Directory[256], char ftp2Subdir[256], NtConfOptions* options,
                 char names[QUELT_CARDS * QUELT_CHANNELS][255]) noexcept {
    // Must list the buffers in the order used by vConfigWrite, so that slot i returns to the
    // parameter it came from. A null buffer is skipped; any other receives a whole slot, not just
    // the text up to its zero, and must be large enough for that.
    char* const texts[kNtTextCount] = {ftp1Server, ftp1Login, ftp1Password, ftp1Directory, ftp1Subdir,
                                       ftp2Server, ftp2Login, ftp2Password, ftp2Directory, ftp2Subdir};
    guarded(kLogComponent, [&] { readSettingsFile(path, texts, options, names); });
}

// ---- Card table and identity memory ----------------------------------------

int bReadCardID(UnitAddressTable* table, const char* path) noexcept {
    return guarded(kLogComponent, 0, [&] { return asInt(readCardIdFile(path, table)); });
}

int bWriteCardID(UnitAddressTable table, const char* path) noexcept {
    return guarded(kLogComponent, 0, [&] { return asInt(writeCardIdFile(path, table)); });
}

uint8_t bNextCardId(uint8_t current, UnitAddressTable table) noexcept { return nextCardInUse(current, table); }
uint8_t bBackCardId(uint8_t current, UnitAddressTable table) noexcept { return previousCardInUse(current, table); }
uint8_t bLastId(UnitAddressTable table) noexcept { return lastCardInUse(table); }
uint8_t bFastId(UnitAddressTable table) noexcept { return firstCardInUse(table); }
uint8_t bIoCount(UnitAddressTable table) noexcept { return cardsInUse(table); }

int bQueltEepromWrite(uint32_t address, uint32_t value, uint8_t slot) noexcept {
    return asInt(transferIdentityWord(address, value, slot));
}

// The placeholder transfer reads nothing: value is left as it is.
int bQueltEepromRead(uint32_t address, uint32_t* value, uint8_t slot) noexcept {
    (void)value;
    return asInt(transferIdentityWord(address, 0, slot));
}

int bQueltEEPROM_INIT(const uint8_t identity[6]) noexcept {
    // The [6] in the signature does not stop a caller from passing null, so it is tested before
    // the pointer is handed on.
    if (identity == nullptr) return 0;
    return guarded(kLogComponent, 0, [&] { return asInt(initIdentity(identity)); });
}

int bQueltEEPROM_READ(uint8_t identity[6], uint8_t data[14]) noexcept {
    if (identity == nullptr || data == nullptr) return 0;
    return guarded(kLogComponent, 0, [&] { return asInt(readIdentity(identity, data)); });
}

int bQueltEEPROM_WRITE(const QueltConnectTarget* target, const uint8_t data[14]) noexcept {
    // Tested before the lambda turns target into a reference.
    if (target == nullptr || data == nullptr) return 0;
    return guarded(kLogComponent, 0, [&] { return asInt(writeIdentity(*target, data)); });
}

// ---- Conversion and calibration --------------------------------------------

double dQueltLinCoef(uint32_t raw, double coldJunction, int* burnout, int* alarm, uint8_t card,
                     uint8_t channel) noexcept {
    return convertRaw(raw, coldJunction, burnout, alarm, card, channel);
}

int bQueltZeroAdj(uint8_t card, uint8_t channel) noexcept {
    // Zero and span adjustment share calibrate(); the Coefficient argument selects which of the
    // two is meant.
    return guarded(kLogComponent, 0, [&] { return asInt(calibrate(card, channel, Coefficient::Zero)); });
}

int bQueltSpanAdj(uint8_t card, uint8_t channel) noexcept {
    return guarded(kLogComponent, 0, [&] { return asInt(calibrate(card, channel, Coefficient::Span)); });
}

void vQueltFreeAdj(uint8_t card, uint8_t channel) noexcept { clearCoefficients(card, channel); }

int bQueltAutoZero(uint8_t card) noexcept {
    return guarded(kLogComponent, 0, [&] { return asInt(measureAutoZero(card)); });
}

}  // extern "C"
