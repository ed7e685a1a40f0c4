// The sampling tick: one card served per message of the sampling timer.
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "QueltLogSp.h"
#include "QueltLogm.h"
#include "QueltPn.h"
#include "QueltSm.h"
#include "app/main_dialog.h"
#include "cycle/status_line.h"
#include "ftp/ftp_status.h"
#include "quelt/platform/clock.h"
#include "quelt/platform/text.h"
#include "recording/row_conversion.h"
#include "sound/alarm_sound.h"
#include "window/control_ids.h"

namespace quelt::logger {

namespace platform = quelt::platform;

namespace {

// The full-width colon the alarm texts carry.
constexpr const char* kWideColon = "\xEF\xBC\x9A";
// In a snapshot the analog words are 0 to 7, so the counter words start at index 8.
constexpr std::uint32_t kBankAnalogWords = 8;

// The default values stand for "no new bulletin": valid is 0 and only the received time may be
// filled in before the hand-over.
struct Bulletin {
    int valid = 0;
    int infoCounter = 0;
    int attribute = 0;
    SystemTime received{};
    SystemTime occurred{};
    int dispatchNumber = 0;
    int epicenterCode = 0;
    int seaLand = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double depth = 0.0;
    double magnitude = 0.0;
};

// The row logger gets every hand-over; the packet logger gets the same values only while short
// files are in use.
void handOver(const Bulletin& b, bool toPacketLogger) {
    vSetReicParam(b.valid, b.infoCounter, b.attribute, b.received, b.occurred, b.dispatchNumber, b.epicenterCode,
                  b.seaLand, b.latitude, b.longitude, b.depth, b.magnitude);
    if (toPacketLogger)
        vSetReicParam_short(b.valid, b.infoCounter, b.attribute, b.received, b.occurred, b.dispatchNumber,
                            b.epicenterCode, b.seaLand, b.latitude, b.longitude, b.depth, b.magnitude);
}

std::uint16_t smWord(std::uint8_t index) { return static_cast<std::uint16_t>(iQueltSmInteger(index)); }

// Takes six consecutive shared integers, year to second. A call with first = 2 uses 2 to 7 and one
// with first = 8 uses 8 to 13, which is why the dispatch number is read from 14.
void readSmTime(std::uint8_t first, SystemTime& t) {
    t.year = smWord(first);
    t.month = smWord(static_cast<std::uint8_t>(first + 1));
    t.day = smWord(static_cast<std::uint8_t>(first + 2));
    t.hour = smWord(static_cast<std::uint8_t>(first + 3));
    t.minute = smWord(static_cast<std::uint8_t>(first + 4));
    t.second = smWord(static_cast<std::uint8_t>(first + 5));
}

void clearDateAndTime(SystemTime& t) { t.year = t.month = t.day = t.hour = t.minute = t.second = 0; }

}  // namespace

// Serves one card per call: gate, status line, bulletin, read, conversion, recording, display and
// alarms. Each way out must re-arm the timer, or no further tick comes. Once the busy state is
// set, each way out must also put savedState back, or the gate would turn away all later ticks.
// nextCard does both at a normal end and DropCard after a failed read.
void CVANOMFCDlg::OnAcquisitionTick() {
    WorkingState& s = ws();

    // 1. Gate.
    switch (s.AppState) {
    case kStartupDisplay:
        platform::sleepMs(100);
        OnPaint();
        vReserMtimerIRQ();
        return;
    case kBusyIdle:
    case kBusyMeasuring:
    case kSettingsOperation:
    // During an exit the recorders are being closed: nothing may be
    // written to them any more.
    case kStartingOrExiting: vReserMtimerIRQ(); return;
    default: break;
    }
    // The state is saved before it is overwritten: idle (0) becomes 2 and measuring (1) becomes 3.
    // The busy value makes the gate reject a tick that is handled before this turn ends.
    s.savedState = s.AppState;
    s.AppState = s.AppState == kIdle ? kBusyIdle : kBusyMeasuring;
    const bool measuring = s.AppState == kBusyMeasuring;
    // An out-of-range served card falls back to card 0, since the number indexes the per-card
    // arrays below.
    const std::uint8_t card = s.servedCard < kCards ? s.servedCard : 0;
    const NtConfOptions& o = s.appOptions;
    const bool ringBuffer = o.ringBufferMode == 1;
    const bool packets = o.shortFileTransfer == 1;

    // 2. Status line.
    {
        ErrorCounts counts{};
        vQueltErrorReport(&counts[0], &counts[1], &counts[2], &counts[3], &counts[4]);
        const auto& shortUploads = uploads().status().shortUploadCount();
        const std::uint8_t shown = s.displayedCard < kCards ? s.displayedCard : 0;
        setText(kErrorCounters,
                fmt::format(" Cache:[{}] Error:[{}] ShortFile:[{}][{}]", static_cast<int>(s.recordCounter[shown]),
                            errorFigure(counts), shortUploads[0], shortUploads[1]));
    }

    // 3. Earthquake bulletin.
    if (o.infrasoundMode == 1 && s.reicOn == 1) {
        const int counter = iQueltSmInteger(0);
        Bulletin b;
        // A new bulletin is handed on until a row has carried it: in
        // ring-buffer mode most turns find no bank and record nothing.
        if (counter != s.lastCounter) s.bulletinUnrecorded = 1;
        // The short form needs all three conditions. If the counter goes from 7 to 8,
        // bulletinUnrecorded becomes 1 and the full bulletin is handed over with valid = 1. On the
        // next turn the counter equals lastCounter, but the full form is repeated until the flag
        // is cleared. A card that has recorded nothing yet also gets the full form.
        if (counter == s.lastCounter && s.recordCounter[card] != 0 && s.bulletinUnrecorded == 0) {
            b.received = s.reicReceivedTime;
        } else {
            b.valid = 1;
            b.infoCounter = counter;
            b.attribute = iQueltSmInteger(1);
            // Read into the state rather than into b, because later short hand-overs and the text
            // of step 9 use this time again.
            readSmTime(2, s.reicReceivedTime);
            readSmTime(8, b.occurred);
            b.received = s.reicReceivedTime;
            b.dispatchNumber = iQueltSmInteger(14);
            b.epicenterCode = iQueltSmInteger(15);
            b.seaLand = iQueltSmInteger(16);
            b.latitude = dQueltSmReal(0);
            b.longitude = dQueltSmReal(1);
            b.depth = dQueltSmReal(2);
            b.magnitude = dQueltSmReal(3);
        }
        handOver(b, packets);
        s.lastCounter = counter;
    } else {
        // Without a bulletin source the received time is zeroed, so neither the hand-over nor the
        // text of step 9 carries an earlier date.
        clearDateAndTime(s.reicReceivedTime);
        Bulletin b;
        b.received = s.reicReceivedTime;
        handOver(b, packets);
    }

    // 4. Card status panel.
    ShowCardStatus();

    // Values of this turn's read.
    std::uint32_t words[kSnapshotValues] = {};
    double boardTemperature = 0.0;
    // A failed card's turn has no read: its row and label carry no inputs
    // rather than an earlier read's.
    std::uint16_t digitalInputs = 0;

    auto nextCard = [&] {
        s.servedCard = bNextCardId(s.servedCard, s.cardTable);
        s.AppState = s.savedState;
        vReserMtimerIRQ();
    };
    // Turns of cards that are not on display leave the line alone. Only a bank turn has a status
    // to show, so a snapshot turn passes an empty one.
    auto showLinkLine = [&](bool bankTurn, const IrqStatus& status) {
        if (card != s.displayedCard) return;
        int last = 0, max = 0;
        double typical = 0.0;
        vUART_MONIT(&last, &typical, &max, card);
        const std::string text = bankTurn
                                     ? fmt::format("[{}:{}:{}:{}] [Current{} Typ{:.1f} Max{}]", s.bankCount[card],
                                                   status.statusA, status.statusC, status.statusB, last, typical, max)
                                     : fmt::format("Current{} Typ{:.1f} Max{}", last, typical, max);
        platform::copyToSlot(s.linkText, text);
        setText(kLinkLine, platform::readSlot(s.linkText));
    };

    // 5. A failed card.
    if (s.cardFailed[card] == 1) {
        if (measuring) {
            for (int ch = 0; ch < kChannels; ++ch) {
                s.trendSample.value[ch][card] = 0.0;
                s.trendSample.noData[ch][card] = 1;
            }
            // In ring-buffer mode the columns come with the rows of the
            // cards that record. While none does, each turn of the last
            // card adds one column of no data, so the graph's time moves on.
            if (ringBuffer && card == bLastId(s.cardTable) && trendWriter(s) == kCards) AddQueuedTrendColumn();
        }
        s.retryCounter[card] += 1;
        // With a retryCycle of 10, nine turns pass and the tenth tries to reopen the card. The
        // count starts again from 0 whether or not that works.
        if (s.retryCounter[card] >= o.retryCycle) {
            s.retryCounter[card] = 0;
            if (bQueltRetryOpen(s.cardTable, card) == 1) {
                if (!ringBuffer || SettleReopenedUnit(card, measuring)) {
                    platform::sleepMs(600);
                    // The card is read again from its next turn on; this turn still ends as one
                    // without data. The break mark makes its next bank restart the running time.
                    s.cardFailed[card] = 0;
                    s.bankBreak[card] = 1;
                } else {
                    // The unit took the retry's configuration but not the
                    // run or stop that follows it, or the rows it held could
                    // not all be taken: the card stays failed.
                    bQueltClose(card);
                }
            }
        }
        // While measuring in ring-buffer mode rows come only from banks, so a failed card has
        // nothing to record or show. In the other modes the turn goes on with zeros marked as no
        // data, which replace the values of the card served before.
        if (ringBuffer && measuring) {
            nextCard();
            return;
        }
        for (int ch = 0; ch < kChannels; ++ch) {
            s.channelValues[ch] = 0.0;
            s.noData[ch] = 1;
            s.alarmStates[ch] = 0;
        }
    } else if (ringBuffer && measuring) {
        // 6. Bank turn.
        IrqStatus status{};
        if (bQueltIrqStatus(&status, card) == 0) {
            DropCard(card);
            return;
        }
        // A bank that is not ready is no failure: the card stays open and is asked again on its
        // next turn.
        if (status.bufferReady != 1) {
            showLinkLine(true, status);
            nextCard();
            return;
        }
        s.bankCount[card] += 1;
        int bankInputs = 0;
        const int read = bQueltBufferRead(s.bankAnalog, s.bankCounters, &bankInputs, &s.lastGpsTime,
                                          &s.supplyLevel[card], &boardTemperature, card, s.zeroRequest[card]);
        s.zeroRequest[card] = 0;
        if (read == 0) {
            // The buffers still hold the previous bank: never record it twice.
            DropCard(card);
            return;
        }
        showLinkLine(true, status);
        digitalInputs = static_cast<std::uint16_t>(bankInputs & 0xFFFF);
        // Rows after a break take this bank's own GPS time, not the card's
        // running time from before it.
        if (s.bankBreak[card] != 0 || status.statusA != s.bankOverruns[card]) vQueltRingRestart(card);
        // Updated only after the comparison above and only after a good read. A bank that could
        // not be read therefore leaves the break pending and the old overrun count in place. With
        // a stored count of 3 and a status of 4, the running time is restarted and 4 is stored.
        s.bankBreak[card] = 0;
        s.bankOverruns[card] = status.statusA;
        BeginBank(card);
        const EnabledChannels enabled = enabledChannels(*this, card);
        // The read gives one set of digital inputs and one board temperature for the whole bank,
        // so all its rows share them.
        for (int row = 0; row < kBankRows; ++row) {
            convertRow(*this, card, enabled, s.bankAnalog[row], s.bankCounters[row], boardTemperature, false);
            RecordRow(card, digitalInputs, true);
        }
        ShowNewColumns(card);
    } else {
        // 6. Snapshot turn.
        if (bQueltBlockRead(words, &s.lastGpsTime, &boardTemperature, &s.supplyLevel[card], card,
                            s.zeroRequest[card]) == 0) {
            DropCard(card);
            return;
        }
        s.cardTemperature[card] = boardTemperature;
        // Cleared only after a successful read, so a request whose read failed is made again once
        // the card is back.
        s.zeroRequest[card] = 0;
        showLinkLine(false, IrqStatus{});
        // Word 12 follows the eight analog and four counter words, and only its low 16 bits are
        // kept: 0x00030005 gives 0x0005, shown as H5.
        digitalInputs = static_cast<std::uint16_t>(words[12] & 0xFFFF);
        // 7. Conversion.
        convertRow(*this, card, enabledChannels(*this, card), words, words + kBankAnalogWords, boardTemperature, true);
    }

    // 8. Recording of a snapshot turn (a failed card's included).
    if (!(ringBuffer && measuring)) {
        if (measuring) {
            // Tied to card 0, so that at most one packet is recorded in a round of the cards.
            if (packets && card == 0) RecordShortPacket();
            PrepareFileChange(card);
            RecordRow(card, digitalInputs, true);
            ShowNewColumns(card);
        } else {
            // Idle turns keep the count at 0, so a card's first turn of a new measurement gets the
            // full bulletin in step 3.
            s.recordCounter[card] = 0;
        }
    }

    // 9. GPS and bulletin text.
    if (o.infrasoundMode == 1) {
        const GpsTime& g = s.lastGpsTime;
        const SystemTime& r = s.reicReceivedTime;
        setText(kGpsReicLine, fmt::format("GPS:UTC-date[{}/{}/{}] time[{}:{}:{:.3f}] \n"
                                          "REIC:info-counter[{}]date[{}/{}/{}] time[{}:{}:{}]",
                                          g.year, g.month, g.day, g.hour, g.minute, g.seconds, s.lastCounter, r.year,
                                          r.month, r.day, r.hour, r.minute, r.second));
    }

    // 10. The displayed card's values.
    int alarm = 0;
    // Done on every completed turn, whether or not the card is displayed, and before the labels
    // are coloured. Both arrays hold kChannels ints, so the size fits one card's row exactly.
    std::memcpy(s.cardAlarmStates[card], s.alarmStates, sizeof s.alarmStates);
    s.digitalInputs = digitalInputs;
    if (card == s.displayedCard) {
        for (std::uint8_t ch = 0; ch < kChannels; ++ch) {
            // Disabled channels keep their label text and do not count towards the alarm sound.
            if (IsChannelEnabled(ch, card) != 1) continue;
            std::string text;
            // Only analog channels show dashes. A counter channel of a failed card shows its
            // zeroed value, " 0.00".
            if (s.noData[ch] == 1 && ch < kAnalogChannels) {
                text = " --";
            } else if (s.alarmStates[ch] == 1) {
                text = fmt::format(" {:.2f}{}warning", s.channelValues[ch], kWideColon);
            } else if (s.alarmStates[ch] == 2) {
                text = fmt::format(" {:.2f}{}careful", s.channelValues[ch], kWideColon);
            } else {
                text = fmt::format(" {:.2f}", s.channelValues[ch]);
            }
            setText(s.valueLabelIds[ch], text);
            // Only zero or non-zero matters here: states 1 and 2 together give 3. Because this
            // runs for the displayed card alone, other cards' alarms do not start the sound.
            alarm |= s.alarmStates[ch];
        }
        setText(kDigitalInputs, fmt::format(" DI=H{:x}", digitalInputs));
    }
    ApplyLabelColours();

    // 11. Alarm sound, played by its worker: the tick never waits for it.
    if (s.alarmSoundOn == 1 && alarm != 0) alarmSound().request(inProgramFolder(s, "A1.WAV"));

    // 12. Alarm mail.
    if (card == 0 && o.alarmMail == 1) {
        // Unlike the sound, the mail looks at all channels of card 0, whether or not that card is
        // displayed.
        bool any = false;
        for (int a : s.alarmStates) any = any || a != 0;
        if (any) iQueltPnEntry12(s.handOverPath, s.alarmStates, 0);
    }

    // 13. Next card.
    nextCard();
}

// Marks and closes the card but leaves AppState, the served card and the timer to the caller.
// Zeroing the retry count makes a full retryCycle pass before the first attempt to reopen. An
// out-of-range card skips the arrays but is still passed to bQueltClose.
void CVANOMFCDlg::FailCard(std::uint8_t card) {
    WorkingState& s = ws();
    if (card < kCards) {
        s.cardFailed[card] = 1;
        s.retryCounter[card] = 0;
    }
    bQueltClose(card);
}

// Fit only for use inside a tick, because it restores the savedState which that tick stored. The
// caller must return straight afterwards, since the next card is already chosen and the timer
// armed.
void CVANOMFCDlg::DropCard(std::uint8_t card) {
    WorkingState& s = ws();
    FailCard(card);
    s.AppState = s.savedState;
    s.servedCard = bNextCardId(s.servedCard, s.cardTable);
    vReserMtimerIRQ();
}

// A sensor type of 0 means the channel is disabled. Each call reloads workRecord for the given
// card, so whatever the record held before is replaced.
int CVANOMFCDlg::IsChannelEnabled(std::uint8_t channel, std::uint8_t card) {
    WorkingState& s = ws();
    vDbRead(&s.workRecord, card);
    return channel < kChannels && s.workRecord.sensorType[channel] != 0 ? 1 : 0;
}

// Not the plain opposite of IsChannelEnabled: for a channel of kChannels or above both return 0.
// It reloads workRecord in the same way.
int CVANOMFCDlg::IsChannelDisabled(std::uint8_t channel, std::uint8_t card) {
    WorkingState& s = ws();
    vDbRead(&s.workRecord, card);
    return channel < kChannels && s.workRecord.sensorType[channel] == 0 ? 1 : 0;
}

}  // namespace quelt::logger
