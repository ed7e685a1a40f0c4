// The Setting2 dialog (DIO): options, FTP targets, sampling frequency.
#pragma once

#include <array>
#include <string>

#include "quelt/ui/dialog.h"

namespace quelt::logger {

class CVANOMFCDlg;
struct WorkingState;

namespace s2 {
enum : int {
    kDialogId = 144,
    kShortFileTransfer = 1613,
    kShortFileCsv = 1625,
    kSaveDi = 1612,
    kInfrasoundMode = 1616,
    kAlarmMail = 1615,
    kCsvHeader = 1622,
    kRingBuffer = 1628,
    kAutoStart = 1629,
    kReic = 1630,
    kFtp1Enabled = 1614,
    kFtp2Enabled = 1624,
    kSoftwareLpf = 1632,
    kHardwareLpf = 1631,
    kFtp1ServerEdit = 1617,
    kFtp1LoginEdit = 1534,
    kFtp1PasswordEdit = 1535,
    kFtp1DirectoryEdit = 1536,
    kFtp1SubdirEdit = 1537,
    kFtp2ServerEdit = 1623,
    kFtp2LoginEdit = 1540,
    kFtp2PasswordEdit = 1541,
    kFtp2DirectoryEdit = 1542,
    kFtp2SubdirEdit = 1543,
    kInfrasoundFactor = 1539,
    kGpsPlus = 1620,
    kGpsState = 1619,
    kGpsMinus = 1621,
    kSlider = 1626,
    kFrequency = 1627,
};
inline constexpr int kSliderMin = 31;
inline constexpr int kSliderMax = 18432;
inline constexpr int kFtpTextChars = 255;
inline constexpr double kFactorMin = 0.1;
inline constexpr double kFactorMax = 50.0;
// The edits of the ten FTP strings, in NtConf.bin's order.
inline constexpr std::array<int, 10> kFtpEdits{
    kFtp1ServerEdit, kFtp1LoginEdit, kFtp1PasswordEdit, kFtp1DirectoryEdit, kFtp1SubdirEdit,
    kFtp2ServerEdit, kFtp2LoginEdit, kFtp2PasswordEdit, kFtp2DirectoryEdit, kFtp2SubdirEdit};
}  // namespace s2

ui::DialogTemplate setting2DialogTemplate();

class DIO : public ui::Dialog {
public:
    explicit DIO(CVANOMFCDlg& parent);

    void OnGpsPlus();
    void OnGpsMinus();
    void OnSliderScroll();
    void ShowSamplingFrequency(int position);
    void SaveOptions();

    std::array<std::string, 10> ftpTexts;  // NtConf.bin's order
    double infrasoundFactor = 0.0;

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    WorkingState& ws();
    void showGps();

    CVANOMFCDlg& parent_;
    // The clock divider is taken from the slider only once the operator has
    // moved it: a stored value outside the slider's range stays as it is.
    bool sliderMoved_ = false;
};

int RunSetting2Dialog(CVANOMFCDlg& main);

}  // namespace quelt::logger
