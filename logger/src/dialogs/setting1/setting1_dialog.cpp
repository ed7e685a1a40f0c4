// The Setting1 dialog: channel selection, sensor type, scaling and alarm of
// one channel, the lock, and the two stores.
#include "dialogs/setting1/setting1_dialog.h"

#include <fmt/format.h>

#include "Quelt3.h"
#include "app/main_dialog.h"
#include "dialogs/setting1/settings_fields.h"
#include "dialogs/setting1/unlock_code.h"
#include "quelt/platform/text.h"

namespace quelt::logger {

namespace platform = quelt::platform;
using namespace s1;

// Reads the unlock code once per dialog object and ties the control ids to their handlers. A new
// button needs both an entry in the template and a line here.
SC_CONF::SC_CONF(CVANOMFCDlg& parent)
    : ui::Dialog(setting1DialogTemplate()), parent_(parent), unlockCode_(readUnlockCode(parent.ws().programFolder)) {
    onCommand(kUnlock, [this] { OnUnlock(); });
    onCommand(kChannelDown, [this] { OnChannelDown(); });
    onCommand(kTypeDown, [this] { OnSensorTypeDown(); });
    onCommand(kChannelUp, [this] { OnChannelUp(); });
    onCommand(kTypeUp, [this] { OnSensorTypeUp(); });
    onCommand(kZeroStart, [this] { OnZeroCalibration(); });
    onCommand(kGainStart, [this] { OnGainCalibration(); });
    onCommand(kCalibrationCancel, [this] { OnCancelCalibration(); });
    onCommand(kScaling, [this] { OnScalingOnOff(); });
    onCommand(kAlarmMode, [this] { OnAlarmMode(); });
    // Storing hangs on the destruction of the dialog and not on the Close button, so it does not
    // depend on which button ended it.
    onDestroy([this] { StoreOnClose(); });
    onTimer([this](int id) {
        if (id == kLiveTimerId) UpdateLiveValue();
    });
}

WorkingState& SC_CONF::ws() { return parent_.ws(); }

std::uint8_t SC_CONF::card() { return ws().displayedCard; }

void SC_CONF::doDataExchange(ui::DataExchange& dx) {
    dx.integer(kTypedNumber, typedNumber);
    dx.number(kZeroPosition, zeroPosition);
    dx.number(kGainPosition, gainPosition);
    dx.number(kBeforeUpper, beforeUpper);
    dx.number(kBeforeLower, beforeLower);
    dx.number(kAfterUpper, afterUpper);
    dx.number(kAfterLower, afterLower);
    dx.number(kAlarmUpper, alarmUpper);
    dx.number(kAlarmLower, alarmLower);
    exchangeChecked(dx, kSamplingTime, samplingTime, 1, kMaxSamplingTimeMs);
    exchangeChecked(dx, kSignalName, signalName, kSignalNameChars, kChannelNameSize - 1);
    exchangeChecked(dx, kRetryCycle, retryCycle, 1, kMaxRetryCycle);
}

bool SC_CONF::onInitDialog() {
    selectedChannel = 0;
    locked = 1;
    setText(kChannelLabel, fmt::format("AnalogInputCH={}", 0));
    ShowChannel();
    showLockState();
    setTimer(kLiveTimerId, kLiveTimerMs);
    return true;
}

// Sets the buttons from the lock and the kind of channel. Stepping through channels and changing
// the alarm mode stay possible while locked; calibration needs an unlocked dialog and an analogue
// channel. The edit fields are not touched here: while locked, storeCurrentChannel limits what is
// taken from them.
void SC_CONF::showLockState() {
    const bool unlocked = locked == 0;
    enable(kTypeUp, unlocked);
    enable(kTypeDown, unlocked);
    enable(kChannelUp, true);
    enable(kChannelDown, true);
    const bool calibration = unlocked && !counterChannel();
    enable(kZeroStart, calibration);
    enable(kGainStart, calibration);
    enable(kCalibrationCancel, calibration);
    enable(kScaling, unlocked);
    enable(kAlarmMode, true);
}

void SC_CONF::showChannelLabel() {
    // Counter channels are numbered from 0 again, so channel 9 is shown as CounterCH=1.
    setText(kChannelLabel, counterChannel() ? fmt::format("CounterCH={}", selectedChannel - 8)
                                            : fmt::format("AnalogInputCH={}", selectedChannel));
}

// Fills the fields from a freshly read record of the card. Whatever was typed but not stored is
// overwritten, so a caller that wants to keep the edits must store them first, as stepChannel
// does.
void SC_CONF::ShowChannel() {
    WorkingState& s = ws();
    const std::uint8_t c = card();
    const std::uint32_t ch = selectedChannel;
    if (counterChannel()) {
        for (int id : {kZeroStart, kGainStart, kCalibrationCancel}) enable(id, false);
        setText(kTypeCaption, "Counter type");
    } else {
        setText(kTypeCaption, "Sensor type");
        // Needed when stepping from counter channel 8 down to 7: the branch above had switched
        // these buttons off, and they may come back only while unlocked.
        if (locked == 0)
            for (int id : {kZeroStart, kGainStart, kCalibrationCancel}) enable(id, true);
    }
    vDbRead(&s.workRecord, c);
    const UnitRecord& r = s.workRecord;
    setText(kTypeName, SensorTypeName(r.sensorType[ch]));
    setText(kScalingState, r.scaleOn[ch] == 1 ? "ON" : "OFF");
    setText(kAlarmMode, AlarmModeName(r.alarmMode[ch]));
    zeroPosition = r.zeroPosition[ch];
    gainPosition = r.gainPosition[ch];
    afterUpper = r.afterUpper[ch];
    afterLower = r.afterLower[ch];
    beforeUpper = r.beforeUpper[ch];
    beforeLower = r.beforeLower[ch];
    alarmUpper = r.alarmUpper[ch];
    alarmLower = r.alarmLower[ch];
    samplingTime = s.appOptions.samplingTimeMs;
    signalName = platform::readSlot(s.channelNames[c][ch], kChannelNameSize);
    retryCycle = s.appOptions.retryCycle;
    updateData(false);
    bQueltScpSetup(0, &s.workRecord, c);
}

// The same number unlocks and locks again, since a match flips the state. Any other number leaves
// the state as it is, without a message.
void SC_CONF::OnUnlock() {
    updateData(true);
    if (typedNumber != unlockCode_) return;
    locked = locked == 1 ? 0 : 1;
    showLockState();
}

// The lock state at the moment of the call picks the store. Positions, scaling limits, sampling
// time and retry cycle typed while locked are therefore not kept; the next ShowChannel replaces
// them.
void SC_CONF::storeCurrentChannel() {
    if (locked == 0)
        StoreChannelSettings();
    else
        StoreAlarmAndName();
}

// The store must run before selectedChannel changes, because both stores write the fields to the
// entries of that channel. Done afterwards, the old channel's values would land in the new one.
void SC_CONF::stepChannel(bool up) {
    storeCurrentChannel();
    // The twelve channels form a ring: up from 11 leads to 0, down from 0 leads to 11. An index
    // beyond 11 is brought back into the ring in either direction.
    if (up)
        selectedChannel = selectedChannel >= 11 ? 0 : selectedChannel + 1;
    else
        selectedChannel = selectedChannel == 0 || selectedChannel > 11 ? 11 : selectedChannel - 1;
    showChannelLabel();
    ShowChannel();
}

void SC_CONF::OnChannelUp() { stepChannel(true); }
void SC_CONF::OnChannelDown() { stepChannel(false); }

// Picks the neighbouring type for this channel, with the infrasound mode taken into account, and
// passes it to bQueltScpDefault. ShowChannel then reads the record again, so the fields show what
// the library holds and edits not yet stored are replaced.
void SC_CONF::stepSensorType(bool up) {
    WorkingState& s = ws();
    const std::uint8_t c = card();
    const std::uint32_t ch = selectedChannel;
    vDbRead(&s.workRecord, c);
    const std::uint32_t current = s.workRecord.sensorType[ch];
    const std::uint32_t next = up ? dwQueltSensorTypeNext_up(current, ch, s.appOptions.infrasoundMode)
                                  : dwQueltSensorTypeNext_down(current, ch, s.appOptions.infrasoundMode);
    s.workRecord.sensorType[ch] = next;
    bQueltScpDefault(next, c, static_cast<std::uint8_t>(ch));
    ShowChannel();
}

void SC_CONF::OnSensorTypeUp() { stepSensorType(true); }
void SC_CONF::OnSensorTypeDown() { stepSensorType(false); }

void SC_CONF::OnScalingOnOff() {
    WorkingState& s = ws();
    vDbRead(&s.workRecord, card());
    std::int32_t& on = s.workRecord.scaleOn[selectedChannel];
    // Any value other than 1 counts as off, so the first press turns it into 1.
    on = on == 1 ? 0 : 1;
    setText(kScalingState, on == 1 ? "ON" : "OFF");
    StoreChannelSettings();
}

void SC_CONF::OnAlarmMode() {
    WorkingState& s = ws();
    const std::uint8_t c = card();
    vDbRead(&s.workRecord, c);
    std::int32_t& mode = s.workRecord.alarmMode[selectedChannel];
    // A mode outside 0-5 (never written by this program) starts again at Off.
    mode = mode >= 0 && mode < 5 ? mode + 1 : 0;
    setText(kAlarmMode, AlarmModeName(mode));
    if (locked == 0) {
        StoreChannelSettings();
        return;
    }
    // Locked, the button changes the alarm mode and nothing else: the edits
    // wait for the store of the lock state they were typed in.
    bQueltScpSetup(0, &s.workRecord, c);
}

// Works on workRecord as it stands, without reading it again. OnScalingOnOff and an unlocked
// OnAlarmMode rely on this: they put the new state into the record first, and a vDbRead here would
// undo it before it is stored.
void SC_CONF::StoreChannelSettings() {
    WorkingState& s = ws();
    const std::uint8_t c = card();
    const std::uint32_t ch = selectedChannel;
    updateData(true);
    UnitRecord& r = s.workRecord;
    r.zeroPosition[ch] = zeroPosition;
    r.gainPosition[ch] = gainPosition;
    r.afterUpper[ch] = afterUpper;
    r.afterLower[ch] = afterLower;
    r.beforeUpper[ch] = beforeUpper;
    r.beforeLower[ch] = beforeLower;
    r.alarmUpper[ch] = alarmUpper;
    r.alarmLower[ch] = alarmLower;
    s.appOptions.samplingTimeMs = samplingTime;
    s.appOptions.retryCycle = retryCycle;
    platform::copyToSlot(s.channelNames[c][ch], signalName);
    // The unit record goes to the library. Sampling time, retry cycle and signal names lie outside
    // that record, so they need the second store.
    bQueltScpSetup(0, &r, c);
    writeNtConf(s);
}

// The store for the locked state: it starts from a fresh record and changes only the two alarm
// limits and the signal name, so the other settings go back as they were read.
void SC_CONF::StoreAlarmAndName() {
    WorkingState& s = ws();
    const std::uint8_t c = card();
    const std::uint32_t ch = selectedChannel;
    vDbRead(&s.workRecord, c);
    updateData(true);
    s.workRecord.alarmUpper[ch] = alarmUpper;
    s.workRecord.alarmLower[ch] = alarmLower;
    platform::copyToSlot(s.channelNames[c][ch], signalName);
    bQueltScpSetup(0, &s.workRecord, c);
    writeNtConf(s);
}

// Saves the channel on display; the channels visited before it were already stored by stepChannel.
void SC_CONF::StoreOnClose() {
    storeCurrentChannel();
    messageBox(" Please restart");
}

int RunSetting1Dialog(CVANOMFCDlg& main) {
    SC_CONF dialog(main);
    return dialog.runModal();
}

}  // namespace quelt::logger
