// Measurement start and stop, and the alarm-sound button.
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "QueltLogSp.h"
#include "QueltLogm.h"
#include "QueltTrlogMl.h"
#include "app/main_dialog.h"
#include "ftp/ftp_status.h"
#include "graph/trend_view.h"
#include "quelt/platform/clock.h"
#include "quelt/platform/files.h"
#include "quelt/platform/text.h"
#include "recording/row_conversion.h"
#include "window/control_ids.h"

namespace quelt::logger {

namespace platform = quelt::platform;

namespace {

constexpr const char* kLoggerTitle = "Polyvane Logger";
constexpr std::size_t kProjectField = 256;
constexpr std::size_t kChannelNameLength = 49;

// Pixels per engineering unit of a channel's trend; 0 where the range has
// no width (or is not a number), so no division by zero reaches the plot.
double trendScale(int height, double upper, double lower) {
    const double span = upper - lower;
    if (span == 0.0 || !std::isfinite(span)) return 0.0;
    const double scale = static_cast<double>(height) / span;
    return std::isfinite(scale) ? scale : 0.0;
}

void enableMeasurementButtons(CVANOMFCDlg& dialog, bool on) {
    for (int id : {kSetting1Button, kProjectButton, kSetting2Button, kResetCounterButton}) dialog.enable(id, on);
}

// A start that cannot set up its recorders ends idle, and the window says
// so, whatever it showed before the press.
void endStartIdle(CVANOMFCDlg& dialog) {
    dialog.ws().AppState = kIdle;
    dialog.setText(kStartStop, "Start measurement >>");
    dialog.enable(kStartStop, true);
    enableMeasurementButtons(dialog, true);
}

// A card wrote rows in this measurement once its counters left their start
// values; only then is its current file this measurement's.
bool wroteThisMeasurement(const WorkingState& s, int card) {
    return s.firstFile[card] == 0 || s.recordCounter[card] != 0;
}

// The run flag of the card's stored record: that of the last configuration
// written to its unit, by a start, a stop or a retry that wrote it back.
std::int32_t storedRunFlag(WorkingState& s, std::uint8_t card) {
    vDbRead(&s.workRecord, card);
    return s.workRecord.runFlag;
}

// Ends the unit's ring-buffer run: it stops writing banks. false when the
// unit did not take the configuration.
bool stopRun(WorkingState& s, std::uint8_t card) {
    vDbRead(&s.workRecord, card);
    s.workRecord.reg5Nibble1 = 1;
    s.workRecord.reg5Nibble0 = 0;
    s.workRecord.runFlag = 0;
    return bQueltConfigration(&s.workRecord, card) != 0;
}

// Stops a unit whose last configuration may have left it sampling.
bool holdStopped(WorkingState& s, std::uint8_t card) { return storedRunFlag(s, card) == 0 || stopRun(s, card); }

// Begins the unit's ring-buffer run now. The run bit written to a unit that
// already samples does not begin a new run, and its banks would hand out
// rows sampled before this moment: such a unit is stopped first.
bool beginRun(WorkingState& s, std::uint8_t card) {
    if (!holdStopped(s, card)) return false;
    vDbRead(&s.workRecord, card);
    s.workRecord.reg5Nibble1 = 0;
    s.workRecord.reg5Nibble0 = 1;
    s.workRecord.runFlag = 1;
    s.workRecord.reg5Bits19to30 = 0;
    return bQueltConfigration(&s.workRecord, card) != 0;
}

// Records the rows a stopped unit still holds: a bank completed before the
// stop and not yet read by a tick, then the complete rows of the bank being
// filled. false when a read failed and some of them were not taken.
bool drainBanks(CVANOMFCDlg& dialog, std::uint8_t card) {
    WorkingState& s = dialog.ws();
    const EnabledChannels enabled = enabledChannels(dialog, card);
    auto recordBank = [&](int rows) {
        int bankInputs = 0;
        double boardTemperature = 0.0;
        if (bQueltBufferRead(s.bankAnalog, s.bankCounters, &bankInputs, &s.lastGpsTime, &s.supplyLevel[card],
                             &boardTemperature, card, s.zeroRequest[card]) == 0)
            return false;  // the buffers hold an earlier bank
        const auto inputs = static_cast<std::uint16_t>(bankInputs & 0xFFFF);
        // A file completed before a drained bank is sent like any other; the
        // one it opens goes at the end of the stop.
        dialog.BeginBank(card);
        for (int row = 0; row < rows; ++row) {
            convertRow(dialog, card, enabled, s.bankAnalog[row], s.bankCounters[row], boardTemperature, false);
            dialog.RecordRow(card, inputs, true);
        }
        dialog.ShowNewColumns(card);
        return true;
    };
    // The unit has stopped writing: its status now says what the banks hold
    // for good.
    IrqStatus status{};
    if (bQueltIrqStatus(&status, card) == 0) return false;
    // Banks overwritten unread since the card's last bank break its rows off,
    // as at a tick.
    if (s.bankBreak[card] != 0 || status.statusA != s.bankOverruns[card]) vQueltRingRestart(card);
    s.bankBreak[card] = 0;
    s.bankOverruns[card] = status.statusA;
    if (status.bufferReady == 1 && !recordBank(kBankRows)) return false;
    const auto bankStatus = static_cast<std::uint32_t>(status.bankStatus);
    bQueltLastBankCtrl(1, bankStatus, card);
    const bool taken = recordBank(completeRowsOf(bankStatus));
    bQueltLastBankCtrl(0, 0, card);
    // The card's rows break off here, most often inside a bank: what the
    // files hold of them reaches the disk now, and whatever the card records
    // next starts again from its own bank's time.
    vQueltRingRestart(card);
    return taken;
}

}  // namespace

void CVANOMFCDlg::OnStartStop() {
    WorkingState& s = ws();
    s.shortCounter = 0;
    uploads().status().clearShortCounts();

    switch (s.AppState) {
    case kIdle: break;
    case kMeasuring: {
        // Stop.
        if (isChecked(kOperationLock)) return;
        s.AppState = kIdle;
        if (s.appOptions.ringBufferMode == 1) {
            bool drained[kCards]{};
            for (std::uint8_t card = 0; card < kCards; ++card) {
                if (!cardInUse(s.cardTable, card) || s.cardFailed[card] != 0) continue;
                if (!stopRun(s, card) || !drainBanks(*this, card)) {
                    // The stop did not reach the unit, reached it only in
                    // part, or what the unit holds was not all taken. The
                    // measurement goes on without the card, whatever the
                    // last tick saw. Its slot keeps the stop: the retry that
                    // reopens it stops the unit, the rows it still holds are
                    // drained, and then its run begins again.
                    s.drainPending[card] = 1;
                    s.runPending[card] = 1;
                    FailCard(card);
                    resumeRuns(drained);
                    s.AppState = kMeasuring;
                    return;
                }
                drained[card] = true;
            }
        }
        StopRecording();
        setText(kStartStop, "Start measurement >>");
        if (s.appOptions.shortFileTransfer == 1) vQueltLoggerExitSp(s.workFilePath, s.shortFilePath);
        enable(kStartStop, true);
        enableMeasurementButtons(*this, true);
        return;
    }
    default:
        // A tick is suspended in a library message box (2, 3), a settings
        // operation runs (5), or the program starts or ends (4, 8): a start
        // now would be undone when the tick restores its state, and a stop
        // cannot wait for a tick on this same thread. The press is refused.
        return;
    }

    // Start.
    for (int card = 0; card < kCards; ++card) {
        s.zeroRequest[card] = 1;
        s.firstFile[card] = 1;
        s.recordCounter[card] = 0;
        // What a unit held at a stop cut short belonged to the measurement
        // that has ended.
        s.drainPending[card] = 0;
        s.trendRows[card].clear();
    }
    setText(kFtpResult, std::string(24, ' '));

    TrendGraphSetup graph{};
    const ui::Rect& plot = s.graph.graphRect;
    graph.left = plot.x;
    graph.top = plot.y;
    graph.right = plot.x + plot.width - 1;
    graph.bottom = plot.y + plot.height - 1;
    platform::copyToSlot(graph.folderText, platform::readSlot(s.logFolder));
    for (std::uint8_t card = 0; card < kCards; ++card) {
        if (!cardInUse(s.cardTable, card)) continue;
        vDbRead(&s.workRecord, card);
        const UnitRecord& r = s.workRecord;
        for (int ch = 0; ch < kChannels; ++ch) {
            graph.fullScale[ch][card] = s.graphSpanTable[ch][card];
            const double scale = trendScale(graph.bottom - graph.top, r.afterUpper[ch], r.afterLower[ch]);
            const double offset = scale * r.afterLower[ch];
            graph.scale[ch][card] = scale;
            graph.offset[ch][card] = std::isfinite(offset) ? offset : 0.0;
            graph.channelOn[ch][card] = r.sensorType[ch] != 0 ? 1 : 0;
        }
    }

    const NtConfOptions& o = s.appOptions;
    LoggerSetup& setup = s.loggerSetup;
    setup.diOn = o.saveDi;
    setup.title = kLoggerTitle;
    setup.folder = s.logFolder;
    setup.gpsOn = (o.infrasoundMode == 1 && o.gpsUsed != 0) ? 1 : 0;
    setup.headerOn = o.csvHeader;
    for (std::uint8_t card = 0; card < kCards; ++card) {
        if (!cardInUse(s.cardTable, card)) continue;
        vDbRead(&s.workRecord, card);
        for (int ch = 0; ch < kChannels; ++ch) {
            setup.channelOn[ch][card] = s.workRecord.sensorType[ch] != 0 ? 1 : 0;
            const std::string name = platform::readSlot(s.channelNames[card][ch]);
            platform::copyToSlot(setup.channelName[card][ch], platform::utf8Prefix(name, kChannelNameLength));
        }
    }
    // A mode switched since the last hand-over measures from this press.
    handRowIntervalToLoggers();
    if (bQueltLoggerInit(setup, s.cardTable) == 0) {
        endStartIdle(*this);
        return;
    }

    // Project.bin: three 256-byte texts. A file of any other size is not
    // taken in part.
    {
        std::string project, name;
        const platform::FileBytes file = platform::readFile(inProgramFolder(s, "Project.bin"), 3 * kProjectField);
        if (file.status == platform::ReadStatus::Ok && file.bytes.size() == 3 * kProjectField) {
            const char* bytes = reinterpret_cast<const char*>(file.bytes.data());
            project = platform::readSlot(bytes, kProjectField);
            name = platform::readSlot(bytes + kProjectField, kProjectField);
            platform::copyToSlot(s.projectComment, platform::readSlot(bytes + 2 * kProjectField, kProjectField));
        }
        vQueltAddProjyect(project.c_str(), name.c_str(), s.projectComment);
    }

    // A trend run still going (none is after a stop) ends before the fresh
    // one.
    bQueltExitGraphicBufferMl();
    if (bQueltInitializeGraphicBufferMl_EX(graph, s.cardTable) == 0) {
        endStartIdle(*this);
        return;
    }
    clearGraphForStart(*this);
    uploads().status().clearCsvCounts();

    setText(kStartStop, "Stop measurement ||");
    enable(kStartStop, true);
    enableMeasurementButtons(*this, false);

    if (o.shortFileTransfer == 1) {
        vQueltTypeSp(o.shortFileCsv);
        vQueltLoggerInitSp();
    }
    platform::copyToSlot(s.dayFolder, formatDayFolder(platform::localNow()));

    if (o.ringBufferMode == 1) {
        // Each unit's run begins at this press, whatever it went through
        // while idle (a retry, the configuration read at start-up), so no
        // earlier row reaches the files. A card whose unit this press cannot
        // reach is dropped and the others measure: like a card that had
        // already failed, its run begins when a retry reopens it.
        for (std::uint8_t card = 0; card < kCards; ++card) {
            s.bankCount[card] = 0;
            s.runPending[card] = cardInUse(s.cardTable, card) ? 1 : 0;
            if (!cardInUse(s.cardTable, card) || s.cardFailed[card] != 0) continue;
            if (beginRun(s, card))
                s.runPending[card] = 0;
            else
                FailCard(card);
        }
    }
    s.markerCounter = 0;
    s.AppState = kMeasuring;
}

void CVANOMFCDlg::resumeRuns(const bool (&drained)[kCards]) {
    WorkingState& s = ws();
    for (std::uint8_t card = 0; card < kCards; ++card) {
        if (!drained[card]) continue;
        // Its last rows are in the files; the rows of its new run are timed
        // from their own banks, not as if they followed on from those.
        s.bankBreak[card] = 1;
        if (beginRun(s, card)) continue;
        // It held nothing more: a retry begins its run.
        s.runPending[card] = 1;
        FailCard(card);
    }
}

bool CVANOMFCDlg::SettleReopenedUnit(std::uint8_t card, bool measuring) {
    WorkingState& s = ws();
    // Idle: nothing the unit samples belongs to a measurement, and the next
    // start begins its run.
    if (!measuring) return holdStopped(s, card);
    // A stop cut short: the retry wrote the stop, so the unit has stopped
    // (or, having lost its power, holds nothing). The rows it sampled up to
    // then are taken as a stop takes them, each bank timed from its own GPS
    // time, before its run begins again.
    if (s.drainPending[card] != 0) {
        if (!holdStopped(s, card)) return false;
        s.bankBreak[card] = 1;
        if (!drainBanks(*this, card)) return false;
        s.drainPending[card] = 0;
    }
    // Otherwise the retry wrote back the run the unit last took of this
    // measurement, which goes on as after any lost link. A unit the start
    // did not reach begins its run now: its rows come from its return on.
    if (s.runPending[card] == 0) return true;
    if (!beginRun(s, card)) return false;
    s.runPending[card] = 0;
    return true;
}

void CVANOMFCDlg::StopRecording() {
    WorkingState& s = ws();
    vQueltLoggerExit();
    FlushTrendRows();
    bQueltExitGraphicBufferMl();
    if (s.ftpReady != 1) return;
    for (int target = 0; target < 2; ++target) {
        const int enabled = target == 0 ? s.appOptions.ftp1Enabled : s.appOptions.ftp2Enabled;
        if (enabled != 1) continue;
        for (std::uint8_t card = 0; card < kCards; ++card) {
            if (!cardInUse(s.cardTable, card) || !wroteThisMeasurement(s, card)) continue;
            vGetLogFilename(s.uploadPath, card);
            UploadLogFile(s.uploadPath, target);
        }
    }
}

void CVANOMFCDlg::OnAlarmSound() {
    WorkingState& s = ws();
    s.alarmSoundOn = s.alarmSoundOn != 1 ? 1 : 0;
    setText(kAlarmSoundButton, s.alarmSoundOn == 1 ? "Alarm-OFF" : "Alarm-ON");
}

}  // namespace quelt::logger
