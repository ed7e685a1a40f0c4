// What the main window shows of the uploads: the result text, the upload
// counts and the FTP and project status line. User-interface thread only.
#pragma once

#include "ftp/ftp_uploader.h"
#include "ftp/upload_queue.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quelt::logger {

// The main window's side: the result label (control 1513).
class FtpResultView {
public:
    virtual ~FtpResultView() = default;
    virtual void showFtpResult(const std::string& text) = 0;
};

// The text for a result code given the log-file counts after it, or nothing.
std::optional<std::string> ftpResultText(int code, const std::array<int, 2>& csvUploadCount);

// The line on control 1618. With target 1 off the line names no target at all.
std::string ftpStatusLine(bool ftp1Enabled, bool ftp2Enabled, std::string_view remoteFolder1,
                          std::string_view remoteFolder2, std::string_view projectComment);

// Takes the comment (third 256-byte field) from Project.bin in the program
// folder; a file that is missing or not of its size leaves comment as it was.
void readProjectComment(std::string& comment);

class FtpStatus {
public:
    explicit FtpStatus(FtpResultView& view) : view_(view) {}

    // Counts the outcome and shows its text.
    void apply(const UploadOutcome& outcome);

    // Cleared when NtConf.bin is loaded and at every measurement start.
    void clearCsvCounts() { csvUploadCount_ = {0, 0}; }
    // Cleared at start-up and at every press of Start/Stop.
    void clearShortCounts() { shortUploadCount_ = {0, 0}; }

    const std::array<int, 2>& csvUploadCount() const { return csvUploadCount_; }
    const std::array<int, 2>& shortUploadCount() const { return shortUploadCount_; }

private:
    FtpResultView& view_;
    std::array<int, 2> csvUploadCount_{0, 0};
    std::array<int, 2> shortUploadCount_{0, 0};
};

// The uploads as the main window uses them: ask from the user-interface
// thread, see outcomes there when they arrive.
class FtpUploads {
public:
    // Outcomes come back through post, the dialog's thread-safe post.
    FtpUploads(std::unique_ptr<FtpClient> client, UploadQueue::UiPost post, FtpResultView& view,
               UploadQueueOptions options = {});

    // A finished CSV file; dayFolder is the day it was started, taken now so
    // a later change of the caller's day never moves this file.
    bool uploadLogFile(const std::filesystem::path& path, int target, const FtpTarget& settings,
                       std::string_view dayFolder);
    // The short-packet file, read now: the packet logger may replace it
    // before the upload runs.
    bool uploadShortFile(const std::filesystem::path& path, int target, const FtpTarget& settings, bool shortFileCsv);

    FtpStatus& status() { return *status_; }
    // At exit: lets the waiting uploads finish for at most bound.
    std::size_t stop(std::chrono::milliseconds bound) { return queue_.stop(bound); }
    std::size_t unfinished() const { return queue_.unfinished(); }

private:
    std::shared_ptr<FtpStatus> status_;
    UploadQueue queue_;
};

}  // namespace quelt::logger
