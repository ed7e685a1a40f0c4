// The Setting1 dialog's template (227 x 433 dialog units, top to bottom) and
// the names it shows for sensor types and alarm modes.
#include <array>

#include "dialogs/setting1/setting1_dialog.h"

namespace quelt::logger {

namespace {

constexpr std::string_view kUnknown = "Unknown";

// The position is the sensor type code, so an entry inserted or removed shifts the names of all
// codes after it. Codes without a name keep a kUnknown entry to hold their place: 35 is one, which
// puts Infrasound-DC/PQZ21(CTC0) at 36. The size is fixed at 52; with fewer entries the code would
// still compile, and the last codes would show an empty name.
constexpr std::array<std::string_view, 52> kSensorTypeNames{
    "unused",
    "Thermocouple-K",
    "Thermocouple-K*",
    "Thermocouple-J",
    "Thermocouple-J*",
    "Thermocouple-E",
    "Thermocouple-E*",
    "Thermocouple-T",
    "Thermocouple-T*",
    "Thermocouple-R",
    "Thermocouple-R*",
    "Thermocouple-S",
    "Thermocouple-S*",
    "Thermocouple-N",
    "Thermocouple-N*",
    "Thermocouple-B",
    "Thermocouple-B*",
    "Pt100",
    "JPt100",
    "±10mV",
    "±100mV",
    "±1V",
    "±10V",
    "4-20mA(500Ω)",
    "4-20mA(350Ω)",
    "4-20mA(47ΩOnBoard)",
    "0-4096mV",
    "4x encoder counter (Z not used)",
    "4x encoder counter (Z used)",
    "2x encoder counter (Z not used)",
    "2x encoder counter (Z used)",
    "1x encoder counter (Z not used)",
    "1x encoder counter (Z used)",
    "up / down counter (Z not used)",
    "up / down counter (Z used)",
    kUnknown,  // 35
    "Infrasound-DC/PQZ21(CTC0)",
    "Temperature/PQZ21(CTC2)",
    kUnknown,
    kUnknown,
    kUnknown,  // 38-40
    "Infrasound-AC/PQZ21(CTC1)",
    "Infrasound-AC/PQZ21(CTC1 -mid)",
    "Infrasound-AC/PQZ21(CTC1 -lpw)",
    "Infrasound-DC/PQZ21(CTC0 -mid)",
    "Infrasound-DC/PQZ21(CTC0 -low)",
    "Accelerometer/PQZ21(AI0-2)",
    "Sound level meter(Z)/PQZ21(AI3)",
    "Barometer/PQZ21(AI4)",
    "Infrasound-HF/PQZ24(AI3)",
    "Infrasound-LF/PQZ24(CTC0)",
    "Temperature/PQZ24(CTC1)",
};

// Indexed by alarm mode. OnAlarmMode steps from 0 to 5 with a limit of its own, so a seventh name
// also needs that limit raised.
constexpr std::array<std::string_view, 6> kAlarmModeNames{"Off", "Over", "Under", "In-area", "Out-Area", "2step"};

}  // namespace

// The code is unsigned, so one comparison covers everything outside the table: 51 is the last
// named code, 52 gives Unknown. The returned view refers to a string literal and stays valid.
std::string_view SensorTypeName(std::uint32_t code) {
    return code < kSensorTypeNames.size() ? kSensorTypeNames[code] : kUnknown;
}

// The mode is signed, so it is also tested against 0 before it is used as an index; -1 gives
// Unknown.
std::string_view AlarmModeName(int mode) {
    return mode >= 0 && mode < static_cast<int>(kAlarmModeNames.size()) ? kAlarmModeNames[mode] : kUnknown;
}

// Builds the layout that the SC_CONF constructor hands to its base class. Controls that the dialog
// reads, fills or switches carry an id from s1, while plain captions use kNoId. The texts of
// several controls are only starting values that ShowChannel replaces.
ui::DialogTemplate setting1DialogTemplate() {
    using ui::ControlKind;
    using namespace s1;
    ui::DialogTemplate t;
    t.id = kDialogId;
    t.caption = "Setting1";
    t.width = 227;
    // The lowest group box ends at 360 + 70 = 430, so anything added below it needs a larger
    // height.
    t.height = 433;
    t.font = {"MS Shell Dlg", 8, false};
    // Most controls are plain, hence the default style; the four numbers are left, top, width and
    // height.
    auto add = [&](int id, ControlKind kind, const char* text, int x, int y, int w, int h,
                   unsigned style = ui::kPlain) {
        t.controls.push_back({id, kind, text, {x, y, w, h}, style});
    };

    add(kUnlock, ControlKind::Button, "Unlock", 5, 4, 40, 14);
    // The password style hides the number while it is typed; doDataExchange still reads it as an
    // integer.
    add(kTypedNumber, ControlKind::Edit, "", 48, 5, 60, 12, ui::kPassword);
    // The constructor of SC_CONF registers no command for this id: the settings are stored when
    // the dialog is destroyed.
    add(ui::kIdOk, ControlKind::DefaultButton, "Close", 170, 4, 52, 14);
    add(ui::kNoId, ControlKind::Label, "Measured value of selected channel", 5, 22, 150, 8);
    // Rewritten by UpdateLiveValue on every timer tick that finds the program idle, and left empty
    // when the read fails.
    add(kLiveValue, ControlKind::Label, "", 5, 32, 217, 12, ui::kSunken);

    add(ui::kNoId, ControlKind::Label, "Channnel", 5, 50, 42, 8);
    add(kChannelUp, ControlKind::Button, "+", 50, 48, 15, 12);
    add(kChannelLabel, ControlKind::Label, "", 67, 48, 120, 12, ui::kSunken);
    add(kChannelDown, ControlKind::Button, "-", 190, 48, 15, 12);
    // ShowChannel changes this caption to "Counter type" for channels 8 to 11, so the width has to
    // suit both texts.
    add(kTypeCaption, ControlKind::Label, "Sensor type", 5, 66, 44, 8);
    add(kTypeUp, ControlKind::Button, "+", 50, 64, 15, 12);
    add(kTypeName, ControlKind::Label, "", 67, 64, 120, 12, ui::kSunken);
    add(kTypeDown, ControlKind::Button, "-", 190, 64, 15, 12);

    add(kCalibrationGroup, ControlKind::GroupBox, "Calibration", 3, 80, 221, 72);
    add(kZeroCaption, ControlKind::Label, " Zero calibration position", 8, 93, 88, 8);
    add(kZeroPosition, ControlKind::Edit, "", 97, 91, 44, 12);
    add(kZeroStart, ControlKind::Button, "Zero calibration start", 144, 90, 77, 14);
    // One button serves both searches, as OnCancelCalibration makes no difference between zero and
    // gain.
    add(kCalibrationCancel, ControlKind::Button, " Calibration cancell", 144, 106, 77, 14);
    add(kGainCaption, ControlKind::Label, "Gain calibration position", 8, 125, 88, 8);
    add(kGainPosition, ControlKind::Edit, "", 97, 123, 44, 12);
    add(kGainStart, ControlKind::Button, "Gain calibration start", 144, 122, 77, 14);
    add(ui::kNoId, ControlKind::Label, " For calibration, repeat zero and gain alternately.", 8, 140, 212, 8);

    add(ui::kNoId, ControlKind::GroupBox, "Scalling", 3, 156, 221, 82);
    add(kBeforeCaption, ControlKind::Label, "Before conversion", 8, 169, 62, 8);
    add(ui::kNoId, ControlKind::Label, "Upper", 72, 169, 22, 8);
    add(kBeforeUpper, ControlKind::Edit, "", 95, 167, 50, 12);
    add(ui::kNoId, ControlKind::Label, "Lower", 148, 169, 22, 8);
    add(kBeforeLower, ControlKind::Edit, "", 171, 167, 50, 12);
    add(kAfterCaption, ControlKind::Label, "After conversion", 8, 185, 62, 8);
    add(ui::kNoId, ControlKind::Label, "Upper", 72, 185, 22, 8);
    add(kAfterUpper, ControlKind::Edit, "", 95, 183, 50, 12);
    add(ui::kNoId, ControlKind::Label, "Lower", 148, 185, 22, 8);
    add(kAfterLower, ControlKind::Edit, "", 171, 183, 50, 12);
    add(kScaling, ControlKind::Button, "on/off", 8, 199, 40, 14);
    // The state has a label of its own because the button beside it keeps its "on/off" caption.
    add(kScalingState, ControlKind::Label, "", 52, 200, 30, 12, ui::kSunken);
    add(ui::kNoId, ControlKind::Label,
        "In the case of temperature, after conversion, it represents the top and bottom of the trend graph. It "
        "has no meaning before conversion.",
        8, 216, 212, 18, ui::kMultiline);

    add(ui::kNoId, ControlKind::GroupBox, "Alarm configration", 3, 242, 221, 34);
    // The button doubles as the display of the mode: ShowChannel and OnAlarmMode replace this
    // caption with a name from kAlarmModeNames.
    add(kAlarmMode, ControlKind::Button, "Mode", 8, 255, 50, 14);
    add(ui::kNoId, ControlKind::Label, "Upper", 62, 258, 22, 8);
    add(kAlarmUpper, ControlKind::Edit, "", 85, 256, 50, 12);
    add(ui::kNoId, ControlKind::Label, "Lower", 140, 258, 22, 8);
    add(kAlarmLower, ControlKind::Edit, "", 163, 256, 50, 12);
    add(kUnused, ControlKind::Label, "", 200, 244, 20, 8, ui::kHidden);

    add(ui::kNoId, ControlKind::GroupBox, "Signal name (Up to 40 characters)", 3, 280, 221, 30);
    // The limit of 40 characters named in the caption is applied in doDataExchange through
    // kSignalNameChars, so the two must be changed together.
    add(kSignalName, ControlKind::Edit, "", 8, 293, 212, 12);

    add(ui::kNoId, ControlKind::GroupBox, "Sampling time (Polling)", 3, 314, 221, 42);
    // Sampling time and retry cycle belong to the whole program, not to a channel, so they stay
    // the same while stepping through the channels.
    add(kSamplingTime, ControlKind::Edit, "", 8, 327, 60, 12);
    add(ui::kNoId, ControlKind::Label, "msec", 72, 329, 20, 8);
    add(ui::kNoId, ControlKind::Label, "10msec-240000msec(4minute)", 8, 343, 150, 8);

    add(ui::kNoId, ControlKind::GroupBox, "Retry cycle", 3, 360, 221, 70);
    // A multiplier, not a time: by the text below, a sampling time of 1000 msec and a retry cycle
    // of 30 mean a retry every 30 seconds.
    add(kRetryCycle, ControlKind::Edit, "", 8, 373, 60, 12);
    add(ui::kNoId, ControlKind::Label,
        "If communication with the device is not possible, retry will be performed at \"sampling time x retry "
        "period\".",
        8, 390, 212, 36, ui::kMultiline);
    return t;
}

}  // namespace quelt::logger
