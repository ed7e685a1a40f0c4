// The Setting1 dialog (SC_CONF): channel settings of the displayed card, the
// polling period and retry cycle, the calibration of one channel and its
// live value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cycle/software_lpf.h"
#include "quelt/ui/dialog.h"

namespace quelt::logger {

class CVANOMFCDlg;
struct WorkingState;

namespace s1 {
enum : int {
    kDialogId = 142,
    kUnlock = 1534,
    kTypedNumber = 1532,
    kLiveValue = 1535,
    kChannelUp = 1515,
    kChannelDown = 1538,
    kChannelLabel = 1517,
    kTypeCaption = 1593,
    kTypeUp = 1514,
    kTypeDown = 1537,
    kTypeName = 1516,
    kCalibrationGroup = 1561,
    kZeroCaption = 1560,
    kZeroPosition = 1519,
    kZeroStart = 1521,
    kCalibrationCancel = 1523,
    kGainCaption = 1559,
    kGainPosition = 1520,
    kGainStart = 1522,
    kBeforeCaption = 1562,
    kBeforeUpper = 1526,
    kBeforeLower = 1527,
    kAfterCaption = 1563,
    kAfterUpper = 1524,
    kAfterLower = 1525,
    kScaling = 1531,
    kScalingState = 1497,
    kAlarmUpper = 1528,
    kAlarmLower = 1529,
    kAlarmMode = 1530,
    kUnused = 1574,
    kSignalName = 1533,
    kSamplingTime = 1513,
    kRetryCycle = 1518,
};
inline constexpr int kLiveTimerId = 1;
inline constexpr unsigned kLiveTimerMs = 100;
inline constexpr int kSignalNameChars = 40;
inline constexpr std::uint32_t kMaxSamplingTimeMs = 240000;
inline constexpr std::uint32_t kMaxRetryCycle = 100000000;
}  // namespace s1

// Display name of a sensor type code ("Unknown" for codes without one).
std::string_view SensorTypeName(std::uint32_t code);
// Name of an alarm mode 0-5; "Unknown" for any other value.
std::string_view AlarmModeName(int mode);

ui::DialogTemplate setting1DialogTemplate();

class SC_CONF : public ui::Dialog {
public:
    explicit SC_CONF(CVANOMFCDlg& parent);

    // ---- the dialog (setting1_dialog.cpp) ----
    void ShowChannel();
    void OnUnlock();
    void OnChannelUp();
    void OnChannelDown();
    void OnSensorTypeUp();
    void OnSensorTypeDown();
    void OnScalingOnOff();
    void OnAlarmMode();
    void StoreChannelSettings();
    void StoreAlarmAndName();
    void StoreOnClose();

    // ---- calibration and live value (setting1_calibration.cpp) ----
    void OnZeroCalibration();
    void OnGainCalibration();
    void OnCancelCalibration();
    void UpdateLiveValue();

    std::uint32_t selectedChannel = 0;
    int locked = 1;
    LpfTaps liveHistory{};

    // The fields, as the data exchange last read or showed them.
    int typedNumber = 0;
    double zeroPosition = 0, gainPosition = 0;
    double beforeUpper = 0, beforeLower = 0;
    double afterUpper = 0, afterLower = 0;
    double alarmUpper = 0, alarmLower = 0;
    std::uint32_t samplingTime = 0;
    std::string signalName;
    std::uint32_t retryCycle = 0;

    int unlockCode() const { return unlockCode_; }

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    WorkingState& ws();
    std::uint8_t card();
    bool counterChannel() const { return selectedChannel >= 8; }
    void showLockState();
    void showChannelLabel();
    void stepChannel(bool up);
    void stepSensorType(bool up);
    void storeCurrentChannel();
    void runCalibration(bool zero);

    CVANOMFCDlg& parent_;
    int unlockCode_;
    bool liveHistoryPrimed_ = false;
};

int RunSetting1Dialog(CVANOMFCDlg& main);

}  // namespace quelt::logger
