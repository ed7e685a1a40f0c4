// ConfMlt.scp (the cards' start-up and shut-down with the record store) and
// NtConf.bin (the application's settings, stored here on its behalf).
#include "system_files.h"

#include <cstring>

#include "config_registers.h"
#include "connection.h"
#include "driver_state.h"
#include "errors.h"
#include "records.h"

#include "quelt/platform/files.h"
#include "quelt/platform/messages.h"
#include "quelt/platform/text.h"

namespace quelt::device {
namespace {

constexpr const char* kNtConfMissing = "The configuration file can't be opened, so it will be initialized.";
constexpr const char* kNtConfUnreadable = "The configuration file can't be read, so the default settings are used.";
constexpr const char* kNtConfBroken = "The configuration file is broken, so the default settings are used.";
constexpr const char* kNtConfUnwritable = "The configuration file can't be saved.";
constexpr const char* kErrorBox = "Error";

// Only the value 1 counts as in use; any other nonzero byte leaves the card out.
bool isInUse(const UnitAddressTable& table, std::size_t card) { return table.inUse[card] == 1; }

// Opens and configures one card in use; false leaves it closed.
bool bringUp(std::uint8_t card, const UnitAddressTable& table) {
    if (!openCard(card, table)) {
        closeCard(card);
        return false;
    }
    UnitRecord rec = recordOf(card);
    if (!configureCard(rec, card)) {
        closeCard(card);
        return false;
    }
    // Read again so that the factors are added to whatever record configureCard left in the store,
    // not to the copy taken before that call.
    rec = recordOf(card);
    recomputePreScale(rec);
    recordOf(card) = rec;
    return true;
}

platform::FileResult writeNtConf(const char* path, const NtConfContent& content) {
    if (path == nullptr) return platform::FileResult::failure("no path");
    // Checked before anything is encoded, so an unwritable target is refused without starting the
    // replacement.
    if (!platform::replaceable(path)) return platform::FileResult::failure("not writable");
    const std::vector<std::byte> bytes = encodeNtConf(content);
    // The masked texts hold the FTP passwords: readable by the owner only.
    return platform::atomicReplace(path, bytes, 0600);
}

// A null text becomes an empty slot, so callers may leave out settings they do not use.
void copyText(char* slot, const char* text) { platform::copyToSlot(slot, kNtTextSize, text ? text : ""); }

// A slot without its terminating zero is cut at its last byte, so a caller
// reading it as text never runs past it.
void terminate(char* slot, std::size_t size) {
    // Only a completely full slot is changed, and it loses its last character.
    if (std::memchr(slot, 0, size) == nullptr) slot[size - 1] = '\0';
}

void handOut(NtConfContent& content, char* const texts[kNtTextCount], NtConfOptions* options,
             char (*names)[kNtNameSize]) {
    for (std::size_t i = 0; i < kNtTextCount; ++i) {
        terminate(content.texts[i], kNtTextSize);
        // Copies the whole slot, including the bytes after the text, so the caller's buffer must
        // hold kNtTextSize bytes however short the text is.
        if (texts[i]) std::memcpy(texts[i], content.texts[i], kNtTextSize);
    }
    if (options) *options = content.options;
    if (names) {
        for (auto& name : content.names) terminate(name, kNtNameSize);
        std::memcpy(names, content.names, sizeof content.names);
    }
}

}  // namespace

bool loadSystem(const char* path, const UnitAddressTable& table) {
    DriverState& state = driverState();
    // Cleared first because the code below only sets it on failure: 1 when the file could not be
    // used, 2 when at least one card in use did not come up.
    state.loadStatus = 0;
    if (path == nullptr) {
        state.loadStatus = 1;
        showErrorCode(ErrorCode::confOpen);
        return false;
    }
    const platform::FileBytes file = platform::readFile(path, 4 * kConfFileSize, platform::OpenMode::ReadWrite);
    // Any other read status goes on to decodeConfMlt, whose error code then tells what is wrong
    // with the content.
    if (file.status == platform::ReadStatus::Missing || file.status == platform::ReadStatus::Unreadable) {
        state.loadStatus = 1;
        showErrorCode(ErrorCode::confOpen);
        return false;
    }
    RecordSet records;
    const ErrorCode code = decodeConfMlt(file.bytes, records);
    if (code != ErrorCode::none) {
        state.loadStatus = 1;
        showErrorCode(code);
        return false;
    }
    // Done only after the whole file decoded without error, so a bad file leaves the stored
    // records untouched. Slots of cards not in use are replaced as well.
    for (std::size_t card = 0; card < kCards; ++card) state.slots[card] = records[card];

    bool result = true;
    for (std::uint8_t card = 0; card < kCards; ++card) {
        if (!isInUse(table, card)) continue;
        // One failing card does not stop the loop. With cards 0 and 2 in use and 0 failing, card 2
        // is still started, while the load status becomes 2 and the result false.
        state.bootOk[card] = bringUp(card, table);
        if (!state.bootOk[card]) {
            state.loadStatus = 2;
            result = false;
        }
    }
    return result;
}

bool storeSystem(const char* path, const UnitAddressTable& table) {
    if (path == nullptr || !platform::replaceable(path)) {
        showErrorCode(ErrorCode::confOpen);
        return false;
    }
    DriverState& state = driverState();
    RecordSet records;
    for (std::size_t card = 0; card < kCards; ++card) records[card] = state.slots[card];
    if (!platform::atomicReplace(path, encodeConfMlt(records))) {
        // Nothing was stopped yet: the cards keep running with the old file in place.
        showErrorCode(ErrorCode::confOpen);
        return false;
    }
    bool result = true;
    for (std::uint8_t card = 0; card < kCards; ++card) {
        if (!isInUse(table, card)) continue;
        UnitRecord rec = recordOf(card);
        // Cleared in a local copy after the file was written, so the saved record keeps the run
        // flag it had and only the stop command sent to the card carries 0.
        rec.runFlag = 0;
        if (!configureCard(rec, card)) result = false;
        // Closed even if the stop configuration failed; that failure shows in the result only.
        closeCard(card);
    }
    return result;
}

void writeSettingsFile(const char* path, const char* const texts[kNtTextCount], const NtConfOptions& options,
                       const char (*names)[kNtNameSize]) {
    // The braces zero the whole structure, so a missing names table is written as zeros and not as
    // leftover memory.
    NtConfContent content{};
    for (std::size_t i = 0; i < kNtTextCount; ++i) copyText(content.texts[i], texts[i]);
    content.options = options;
    // Copies the full table in one go, so names must point to all its rows, not just to the ones
    // in use.
    if (names) std::memcpy(content.names, names, sizeof content.names);
    if (!writeNtConf(path, content)) platform::showMessage(kNtConfUnwritable, kErrorBox);
}

void readSettingsFile(const char* path, char* const texts[kNtTextCount], NtConfOptions* options,
                      char (*names)[kNtNameSize]) {
    const platform::FileBytes file =
        path ? platform::readFile(path, kNtConfFileSize) : platform::FileBytes{platform::ReadStatus::Missing, {}};

    NtConfContent content{};
    // A file that reads well but does not decode falls through to the defaults and is reported as
    // broken by the default case below.
    if (file.status == platform::ReadStatus::Ok && decodeNtConf(file.bytes, content)) {
        handOut(content, texts, options, names);
        return;
    }
    // Taken before handOut overwrites *options, so the caller's two reserved values can be carried
    // into the defaults.
    const NtConfOptions callerOptions = options ? *options : NtConfOptions{};
    fillNtConfDefaults(content, callerOptions.reserved1, callerOptions.reserved2);
    switch (file.status) {
    case platform::ReadStatus::Missing:
        platform::showMessage(kNtConfMissing, kErrorBox);
        handOut(content, texts, options, names);
        // Only a missing file is created. A null path counts as missing too, but then there is
        // nothing to write. The caller already has the defaults by now, even if the write fails.
        if (path && !writeNtConf(path, content)) platform::showMessage(kNtConfUnwritable, kErrorBox);
        return;
    case platform::ReadStatus::Unreadable:
        // It exists: the operator's settings may still be in it, so it is
        // never overwritten with the defaults.
        platform::showMessage(kNtConfUnreadable, kErrorBox);
        break;
    // Takes in an Ok status whose content did not decode. The file stays as it is, and the
    // defaults go to the caller only.
    default: platform::showMessage(kNtConfBroken, kErrorBox); break;
    }
    handOut(content, texts, options, names);
}

}  // namespace quelt::device
