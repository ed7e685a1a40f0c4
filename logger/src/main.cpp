// Tessalog3: the operator's program. One instance per user; the main dialog
// runs modally and the program ends when it closes.
//
//   Tessalog3 [--folder DIR]
//
// DIR is the program folder, the base of every file name of the program
// (default: the executable's own folder).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>

#include "app/main_dialog.h"
#include "quelt/platform/files.h"
#include "quelt/platform/process.h"
#include "quelt/ui/wx_backend.h"

namespace {

using quelt::logger::CVANOMFCDlg;

int usage() {
    std::fputs("usage: Tessalog3 [--folder DIR]\n", stderr);
    return 2;
}

// SIGTERM, SIGINT and SIGHUP act as the close box. They are blocked in every
// thread and taken by one thread with sigwait, which only posts a message:
// nothing runs in a signal handler.
class CloseSignals {
public:
    // Before any thread starts, so all inherit the mask.
    CloseSignals() {
        sigemptyset(&set_);
        for (int s : {SIGTERM, SIGINT, SIGHUP, kStopSignal}) sigaddset(&set_, s);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }

    // Takes the signals for the dialog until the watch goes, which must be
    // before the dialog does.
    class Watch {
    public:
        Watch(const sigset_t& set, CVANOMFCDlg& dialog) {
            thread_ = std::thread([this, &set, &dialog] {
                for (;;) {
                    int signal = 0;
                    if (sigwait(&set, &signal) != 0) continue;
                    // kStopSignal from anyone else is taken and forgotten:
                    // were it to end the thread, every later close signal
                    // would stay pending for good.
                    if (signal == kStopSignal) {
                        if (stopping_.load()) return;
                        continue;
                    }
                    dialog.post(quelt::logger::kMsgCloseRequest);
                }
            });
        }
        ~Watch() {
            stopping_.store(true);
            pthread_kill(thread_.native_handle(), kStopSignal);
            thread_.join();
        }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        std::atomic<bool> stopping_{false};
        std::thread thread_;
    };

    const sigset_t& set() const { return set_; }

private:
    static constexpr int kStopSignal = SIGUSR1;
    sigset_t set_{};
};

// The close signals are blocked before anything else of the process runs:
// the executable's pre-initialisation comes before the libraries' own
// initialisers and before main. A close signal that arrives while the
// program loads stays pending for the watch, instead of ending the program
// by its default action, and no thread a library starts can take it.
void blockCloseSignalsAtLoad(int, char**, char**) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

__attribute__((section(".preinit_array"), used)) void (*const blockAtLoad)(int, char**,
                                                                           char**) = blockCloseSignalsAtLoad;

}  // namespace

int main(int argc, char** argv) {
    // First of all, before any other step can take time or start a thread:
    // a close signal from now on waits, pending, until the dialog's watch
    // takes it, and then closes the program as usual.
    const CloseSignals signals;

    std::filesystem::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--folder" && i + 1 < argc)
            folder = argv[++i];
        else if (arg.rfind("--folder=", 0) == 0)
            folder = arg.substr(9);
        else if (arg == "--help" || arg == "-h")
            return usage() - 2;
        else
            return usage();
    }

    // A second start ends at once and says nothing; the first runs on.
    quelt::platform::InstanceLock instance("QORA_ORBU");
    if (!instance.acquired()) return 0;

    if (!folder.empty()) {
        std::error_code ec;
        folder = std::filesystem::absolute(folder, ec);
        if (ec || !std::filesystem::is_directory(folder)) {
            std::fprintf(stderr, "Tessalog3: the program folder %s does not exist\n", folder.c_str());
            return 2;
        }
        quelt::platform::setProgramFolder(folder);
    }

    quelt::ui::WxBackend backend(argc, argv);
    if (!backend.ok()) {
        std::fputs("Tessalog3: cannot open a window (is DISPLAY set?)\n", stderr);
        return 1;
    }
    quelt::ui::setApplicationName("Tessalog3");
    {
        CVANOMFCDlg dialog;
        const CloseSignals::Watch watch(signals.set(), dialog);
        dialog.runModal();
        // An Exit while measuring queued each card's last CSV file; the
        // upload worker gets a bounded time to send them before the end.
        dialog.finishUploads(std::chrono::seconds(15));
        // The window is gone; its destruction still used the packet paths,
        // so the working state is released only now.
        dialog.FreeWorkBuffers();
    }
    return 0;
}
