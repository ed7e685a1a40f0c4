/*
 * Connects the main dialog's messages, timer, surface clicks and buttons to their handlers, and
 * builds the services behind them on first use. A service the caller passed in is preferred;
 * otherwise a system-backed one is made and owned by the dialog. The upload and sound workers send
 * their results back through taskPost(), so the destructor ends both before the rest of the dialog
 * goes. The sampling timer enters on its own thread and only posts a message, which the bound
 * handler turns into a tick.
 */
#include "app/main_dialog.h"

#include "ftp/ftp_client.h"
#include "ftp/ftp_status.h"
#include "quelt/platform/process.h"
#include "sound/alarm_sound.h"
#include "window/control_ids.h"

#include <string>
#include <unistd.h>

namespace quelt::logger {

// The FTP result line of the main window.
class DialogFtpView final : public FtpResultView {
public:
    explicit DialogFtpView(ui::Dialog& dialog) : dialog_(dialog) {}
    void showFtpResult(const std::string& text) override { dialog_.setText(kFtpResult, text); }

private:
    ui::Dialog& dialog_;
};

namespace {

class SystemLauncher final : public ProcessLauncher {
public:
    // The outside programs learn the program's pid: one that starts only
    // after the program has ended (and so has another parent) ends at once.
    bool start(const std::vector<std::string>& argv) override {
        return platform::startProgram(argv,
                                      {std::string(platform::kParentPidVariable) + "=" + std::to_string(::getpid())});
    }
    bool openFolder(const std::filesystem::path& folder) override { return platform::openInFileManager(folder); }
};

}  // namespace

CVANOMFCDlg::CVANOMFCDlg(ProgramServices services) : ui::Dialog(mainDialogTemplate()), services_(std::move(services)) {
    // uploads() dereferences this view when it builds its worker, so it has to exist before any
    // handler can run.
    ftpView_ = std::make_unique<DialogFtpView>(*this);
    bindHandlers();
}

CVANOMFCDlg::~CVANOMFCDlg() {
    // The workers go first: none may post into a dialog that is going away
    // (their posts hold only the dialog's queue, which drops them once it has
    // closed).
    alarmSound_.reset();
    // A bound of zero gives waiting uploads no time to finish. finishUploads() has to be called
    // earlier, while uploads_ still exists, to let them complete.
    if (uploads_) uploads_->stop(std::chrono::milliseconds(0));
    uploads_.reset();
}

void CVANOMFCDlg::bindHandlers() {
    onMessage(kMsgAcquisitionTick, [this] { OnAcquisitionTick(); });
    onMessage(kMsgCloseRequest, [this] { OnCloseRequest(); });
    onTimer([this](int id) { OnTimer(id); });
    onDestroy([this] { OnDestroy(); });
    onPaint([this] { OnPaint(); });
    onMove([this](int x, int y) { OnMove(x, y); });
    onShowWindow([this](bool shown) { OnShowWindow(shown); });
    onMinimise([this](bool on) { setMinimised(on); });
    onSurfaceClick(kGraphPlot, [this](int x, int y) { OnGraphClick(x, y); });
    onCommand(kStartStop, [this] { OnStartStop(); });
    onCommand(kAlarmSoundButton, [this] { OnAlarmSound(); });
    onCommand(kCsvDataButton, [this] { OnCsvData(); });
    onCommand(kSetting1Button, [this] { OnSetting1(); });
    onCommand(kSetting2Button, [this] { OnSetting2(); });
    onCommand(kProjectButton, [this] { OnProject(); });
    onCommand(kNextCardButton, [this] { OnNextCard(); });
    onCommand(kPreviousCardButton, [this] { OnPreviousCard(); });
    onCommand(kResetCounterButton, [this] { OnResetCounter(); });
}

// A launcher from the caller is used but not owned. Otherwise one SystemLauncher is made at the
// first call and kept.
ProcessLauncher& CVANOMFCDlg::launcher() {
    if (services_.launcher) return *services_.launcher;
    if (!ownLauncher_) ownLauncher_ = std::make_unique<SystemLauncher>();
    return *ownLauncher_;
}

FtpUploads& CVANOMFCDlg::uploads() {
    if (!uploads_) {
        // The client is moved out of services_, which can happen only once; later calls find
        // uploads_ set and skip this block.
        std::unique_ptr<FtpClient> client = std::move(services_.ftpClient);
        if (!client) client = makeCurlFtpClient(CurlFtpOptions{});
        uploads_ = std::make_unique<FtpUploads>(std::move(client), taskPost(), *ftpView_);
    }
    return *uploads_;
}

AlarmSound& CVANOMFCDlg::alarmSound() {
    if (!alarmSound_) {
        SoundOutput* output = services_.sound;
        if (!output) {
            // AlarmSound works on a reference to this output. ownSound_ is declared before
            // alarmSound_ in the class, so it is destroyed after it.
            ownSound_ = makeSystemSoundOutput();
            output = ownSound_.get();
        }
        alarmSound_ = std::make_unique<AlarmSound>(*output, taskPost());
    }
    return *alarmSound_;
}

// Tests uploads_ directly instead of calling uploads(), which would build a worker only to stop
// it.
std::size_t CVANOMFCDlg::finishUploads(std::chrono::milliseconds bound) { return uploads_ ? uploads_->stop(bound) : 0; }

// Runs on the timer thread, so it must not touch the working state.
void CVANOMFCDlg::postAcquisitionTick(void* dialog) { static_cast<CVANOMFCDlg*>(dialog)->post(kMsgAcquisitionTick); }

}  // namespace quelt::logger
