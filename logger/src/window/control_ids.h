// Control ids of the main dialog (template 102).
#pragma once

namespace quelt::logger {

enum : int {
    kMainDialogId = 102,
    kIdExit = 1,
    kIdHiddenCancel = 2,
    kValueLabel0 = 1400,    // + channel: live value
    kReadoutLabel0 = 1460,  // + channel: value at a clicked graph column
    kNameLabel0 = 1472,     // + channel: signal name
    kSwatch0 = 1484,        // + channel: colour swatch
    kStartStop = 1496,
    kGpsReicLine = 1497,
    kLinkLine = 1498,
    kAlarmSoundButton = 1499,
    kSetting1Button = 1500,
    kCsvDataButton = 1501,
    kDigitalInputs = 1502,
    kProjectButton = 1503,
    kPollingInterval = 1504,
    kGraphPlot = 1505,
    kGraphTimeStrip = 1506,
    kGraphPercentStrip = 1507,
    kSetting2Button = 1508,
    kErrorCounters = 1509,
    kFtpResult = 1513,
    kCardAddress = 1514,
    kDiskWarning = 1517,
    kNextCardButton = 1536,
    kPreviousCardButton = 1565,
    kCardStatus0 = 1566,  // + card
    kResetCounterButton = 1573,
    kOperationLock = 1596,
    kFtpStatusLine = 1618,
};

}  // namespace quelt::logger
