// Start-up: the working buffers, NtConf.bin and OnInitDialog's steps.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <fmt/format.h>

#include "Quelt3.h"
#include "QueltLogSp.h"
#include "QueltLogm.h"
#include "app/main_dialog.h"
#include "ftp/ftp_status.h"
#include "quelt/platform/files.h"
#include "quelt/platform/messages.h"
#include "quelt/platform/periodic_timer.h"
#include "quelt/platform/text.h"
#include "quelt/unit_protocol.h"
#include "files/exit_files.h"
#include "files/reic_config.h"
#include "window/control_ids.h"
#include "window/program_icon.h"

namespace quelt::logger {

namespace platform = quelt::platform;

namespace {

constexpr const char* kMemoryFailure = "Memory allocation failure";
constexpr const char* kConfMissing =
    "I can not open the configuration file. Generate a default file and exit the application.";
constexpr const char* kConfBroken =
    "Configuration file error. If you want to generate a default configuration file, delete the current "
    "configuration file.";
constexpr const char* kConfIdUnreadable =
    "The card table ConfId.cid in the program folder can't be read. Create it with CardIdConfigurator.";
constexpr const char* kNoCardInUse =
    "No card is in use in ConfId.cid. Set at least one card in use with CardIdConfigurator.";
constexpr const char* kConfNotWritable =
    "The configuration file ConfMlt.scp exists but can't be opened for reading and writing. Check its "
    "permissions; it was left as it is.";

std::string joinPath(const char* folder, const char* name) { return std::string(folder) + name; }

}  // namespace

int CVANOMFCDlg::AllocateWorkBuffers() {
    state_.reset(new (std::nothrow) WorkingState());
    if (!state_) return 0;
    for (auto& slot : state_->ftpSettings) std::memset(slot, 0, kSlotSize);
    return 1;
}

void CVANOMFCDlg::FreeWorkBuffers() { state_.reset(); }

void CVANOMFCDlg::ClearNtConfStrings() {
    for (auto& slot : ws().ntConfStrings) std::memset(slot, 0, kSlotSize);
}

void CVANOMFCDlg::CopyNtConfString(int count, const char* source, char slot[kSlotSize]) {
    if (count < 0) count = 0;
    if (count > kSlotSize - 1) count = kSlotSize - 1;  // the slot keeps its terminating zero
    std::memset(slot, 0, kSlotSize);
    if (source) std::memcpy(slot, source, static_cast<std::size_t>(count));
}

void CVANOMFCDlg::LoadNtConf() {
    WorkingState& s = ws();
    s.ftpReady = 0;
    ClearNtConfStrings();
    const std::string path = joinPath(s.programFolder, "NtConf.bin");
    char(*t)[kSlotSize] = s.ntConfStrings;
    vConfigRead(path.c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], &s.appOptions,
                reinterpret_cast<char(*)[kChannelNameSize]>(s.channelNames));
    for (int i = 0; i < kNtConfSlots; ++i)
        CopyNtConfString(static_cast<int>(strnlen(s.ntConfStrings[i], kSlotSize)), s.ntConfStrings[i],
                         s.ftpSettings[i]);
    platform::copyToSlot(s.remoteFolder1, std::string("csv") + s.ftpSettings[kFtp1Subdir]);
    platform::copyToSlot(s.remoteFolder2, std::string("csv") + s.ftpSettings[kFtp2Subdir]);
    uploads().status().clearCsvCounts();
    s.ftpReady = 1;
}

bool CVANOMFCDlg::failStartup(const char* message) {
    // The dialog is ended first; the program shows the message when the
    // window has gone.
    fatalMessage_ = message;
    endDialog(ui::kIdOk);
    messageBox(message);
    return false;
}

bool CVANOMFCDlg::onInitDialog() {
    // 1. The window's icon.
    setIcon(programIcon());

    // 2. The working state as a whole.
    if (!AllocateWorkBuffers()) return failStartup(kMemoryFailure);
    WorkingState& s = ws();

    // 3. The program folder, ending in a separator.
    std::string folder = platform::programFolder().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (folder.size() >= kPathSize - 32) return failStartup("The program folder's path is too long.");
    platform::copyToSlot(s.programFolder, folder);

    // 4-5. A stale exit marker goes; the folders are made.
    deleteExitMarker();
    platform::copyToSlot(s.logFolder, folder + "LogFile");
    platform::copyToSlot(s.packetFolder, folder + "SPcache");
    platform::copyToSlot(s.workFilePath, folder + "SPcache/work_file.bin");
    platform::copyToSlot(s.shortFilePath, folder + "SPcache/short_file.bin");
    platform::createFolder(s.logFolder);
    platform::createFolder(s.packetFolder);

    // 6. Only the comment of Project.bin is kept now.
    std::string comment;
    readProjectComment(comment);
    platform::copyToSlot(s.projectComment, comment);

    // 7. Starting.
    s.AppState = kStartingOrExiting;
    s.alarmSoundOn = 1;
    s.setting1Used = 0;
    s.windowShown = 1;
    s.lpf.reset();
    s.startupDone = s.redrawTicks = s.startupTicks = 0;
    s.shortCounter = 0;
    uploads().status().clearShortCounts();
    for (int card = 0; card < kCards; ++card) {
        s.cardFailed[card] = 0;
        s.retryCounter[card] = 0;
        s.recordCounter[card] = 0;
        s.supplyLevel[card] = 100;
        s.zeroRequest[card] = 1;
        s.firstFile[card] = 1;
        s.bankCount[card] = 0;
        for (int ch = 0; ch < kChannels; ++ch) s.graphSpanTable[ch][card] = 0.0;
    }
    for (int& a : s.alarmStates) a = 0;

    // 8. ReicConfig.bin.
    const ReicSettings reic = readReicConfig();
    s.reicOn = reic.reicOn;
    s.lastCounter = reic.lastCounter;
    s.lpfBits = reic.lpfBits;
    vSetReicEnable(s.reicOn);
    vSetReicEnable_short(s.reicOn);

    // 9-10. FTP state and the label tables.
    s.ftpReady = 0;
    for (int k = 0; k < kChannels; ++k) s.valueLabelIds[k] = kValueLabel0 + k;
    {
        int i = 0;
        for (int k = 0; k < kChannels; ++k) {
            s.colorControlTable[i++] = kValueLabel0 + k;
            s.colorControlTable[i++] = kNameLabel0 + k;
        }
        s.colorControlTable[i++] = kDigitalInputs;
        for (int k = 0; k < kChannels; ++k) s.colorControlTable[i++] = kReadoutLabel0 + k;
        for (int id : std::initializer_list<int>{kCardAddress, kCardStatus0, kCardStatus0 + 1, kCardStatus0 + 2,
                                                 kCardStatus0 + 3, kErrorCounters, kDiskWarning, kPollingInterval,
                                                 kGpsReicLine, kFtpResult, kFtpStatusLine})
            s.colorControlTable[i++] = id;
    }

    // 11. The card table. A file that cannot be read is named to the
    // operator, and so is a table with no card in use: every timer period
    // and row interval is divided by the number of cards in use.
    const std::string confId = joinPath(s.programFolder, "ConfId.cid");
    if (bReadCardID(&s.cardTable, confId.c_str()) == 0) return failStartup(kConfIdUnreadable);
    if (bIoCount(s.cardTable) == 0) return failStartup(kNoCardInUse);

    // 12-15. Fonts: the labels' 10-point Gothic.
    const ui::FontDesc labelFont{"MS ゴシック", 10, false};
    for (int k = 0; k < kChannels; ++k) setFont(kNameLabel0 + k, labelFont);
    for (int k = 0; k < kChannels; ++k) setFont(kValueLabel0 + k, labelFont);
    for (int k = 0; k < kChannels; ++k) setFont(kReadoutLabel0 + k, labelFont);
    for (int id : {kCardAddress, kErrorCounters, kDiskWarning, kPollingInterval, kDigitalInputs})
        setFont(id, labelFont);
    ApplyLabelColours();

    // 16-17. Settings; the library's link boxes are silenced for the run.
    LoadNtConf();
    vQueltErrorMessageStop(1);

    // 18-19. ConfMlt.scp opens and configures every card in use.
    const std::string confMlt = joinPath(s.programFolder, "ConfMlt.scp");
    if (bQueltSystemLoad(confMlt.c_str(), s.cardTable) == 0) {
        std::uint8_t loadStatus = 0;
        bQueltBootStatus(0, &loadStatus);
        if (loadStatus == 1) {
            switch (platform::readFile(confMlt, 64 * 1024, platform::OpenMode::ReadWrite).status) {
            case platform::ReadStatus::Missing:
                bQueltSystemStore(confMlt.c_str(), s.cardTable);
                return failStartup(kConfMissing);
            case platform::ReadStatus::Unreadable:
                // It exists: the operator's settings may be in it, so it is
                // never replaced by the defaults.
                return failStartup(kConfNotWritable);
            default: return failStartup(kConfBroken);
            }
        }
    }

    // 20. Every card that came up gets the program's options and one
    // auto-zero measurement. A card that did not come up gets them in its
    // stored record only: the retry that reopens it writes that record, so
    // it returns on the same clock as the others, not on whatever an
    // earlier start-up left in ConfMlt.scp.
    unitsClockDivider_ = s.appOptions.clockDividerSetting;
    for (std::uint8_t card = 0; card < kCards; ++card) {
        if (!cardInUse(s.cardTable, card)) continue;
        std::uint8_t loadStatus = 0;
        const bool cameUp = bQueltBootStatus(card, &loadStatus) == 1;
        vDbRead(&s.workRecord, card);
        applyStartupOptions(s.workRecord);
        if (cameUp) {
            bQueltConfigration(&s.workRecord, card);
            bQueltAutoZero(card);
        }
        vDbWrite(s.workRecord, card);
    }

    // 21-23.
    for (std::uint8_t card = 0; card < kCards; ++card) {
        if (!cardInUse(s.cardTable, card)) continue;
        std::uint8_t loadStatus = 0;
        s.cardFailed[card] = bQueltBootStatus(card, &loadStatus) == 0 ? 1 : 0;
    }
    s.displayedCard = bFastId(s.cardTable);
    s.servedCard = bFastId(s.cardTable);
    s.lpf.reset();

    // 24-26. The buttons wait for the interface timer's fifth tick.
    for (int id : {kStartStop, kNextCardButton, kPreviousCardButton, kResetCounterButton, kAlarmSoundButton,
                   kCsvDataButton, kSetting1Button, kProjectButton, kSetting2Button, kIdExit})
        enable(id, false);
    s.AppState = kStartupDisplay;
    s.startupTicks = 0;
    platform::copyToSlot(s.handOverPath, joinPath(s.programFolder, "SmtpPn.bin"));

    // 27. The outside programs.
    startOutsidePrograms();

    // 28-30. The sampling timer and the loggers' row interval.
    startSamplingTimer();
    handRowIntervalToLoggers();

    // 31-32.
    setCheck(kOperationLock, false);
    setTimer(kInterfaceTimerId, kInterfaceTimerMs);
    return true;
}

void CVANOMFCDlg::startOutsidePrograms() {
    // A close request that came during the start-up (through one of its
    // boxes) has already ended the dialog: the program is on its way out,
    // and a program started now would only have to end again.
    if (hasEnded()) return;
    const WorkingState& s = ws();
    if (s.appOptions.alarmMail == 1) launcher().start({joinPath(s.programFolder, "QueltSmtpModule")});
    if (s.reicOn == 1) launcher().start({joinPath(s.programFolder, "seisrecv")});
}

void CVANOMFCDlg::startSamplingTimer() {
    const WorkingState& s = ws();
    const std::uint8_t n = bIoCount(s.cardTable);
    samplingPeriodMs_ = s.appOptions.samplingTimeMs / (n ? n : 1);
    vStartTimerIRQ(samplingPeriodMs_, &CVANOMFCDlg::postAcquisitionTick, this);
}

void CVANOMFCDlg::applyStartupOptions(UnitRecord& r) const {
    const WorkingState& s = ws();
    r.clockDivider = unitsClockDivider_;
    r.hardwareLpf = (s.lpfBits & kLpfHardwareBit) ? 1 : 0;
    r.reg7Bit28 = 1;
    r.infrasoundMode = s.appOptions.infrasoundMode == 1 ? 1 : 0;
    r.reg11High8 = s.appOptions.ringBufferMode == 1 ? 0 : (s.appOptions.infrasoundMode == 1 ? 15 : 0);
    for (int& c : r.counterReset) c = 0;
    r.infrasoundGain = s.appOptions.infrasoundFactor;
    r.reg2Low = 0;
    r.reg2High = 0;
}

double CVANOMFCDlg::rowIntervalInEffect() const {
    // Ring-buffer rows come at the units' own clock, which start-up set: a
    // divider stored since acts only after a restart. The unit runs on
    // what its register took of the divider.
    if (ws().appOptions.ringBufferMode == 1)
        return unit::clockDividerRegister(static_cast<std::uint32_t>(unitsClockDivider_)) /
               static_cast<double>(unit::kSamplingClockHz);
    // Snapshot rows come one per sampling message, which the timer posts no
    // faster than its shortest period.
    return std::max(samplingPeriodMs_, platform::PeriodicTimer::kMinimumPeriodMs) / 1000.0;
}

void CVANOMFCDlg::handRowIntervalToLoggers() {
    rowInterval_ = rowIntervalInEffect();
    vQueltAddSetup(rowInterval_);
    vQueltAddSetupSp(rowInterval_);
}

}  // namespace quelt::logger
