// One upload from start to end: connect and enter the destination directory,
// enter (or create) the remote folders, put, verify, close. Runs on the
// upload worker; its outcome is shown on the user-interface thread.
#pragma once

#include "ftp/ftp_client.h"

#include "quelt/platform/clock.h"

#include <atomic>
#include <string>

namespace quelt::logger {

// One FTP target's strings from NtConf.bin.
struct FtpTarget {
    std::string server;  // "host" or "host:port"
    std::string login;
    std::string password;
    std::string directory;  // destination directory, must exist on the server
    std::string subdir;     // the remote folder is "csv" + subdir
};

enum class UploadKind { LogFile, ShortFile };

// Result codes towards the result text.
inline constexpr int kFtpOk = 0;
inline constexpr int kFtpNoHandle = 1;
inline constexpr int kFtpNoConnection = 2;
inline constexpr int kFtpDirectoryFailed = 3;
inline constexpr int kFtpVerifyFailed = 4;
inline constexpr int kFtpNoText = -1;

inline constexpr int kFolderTries = 30;
inline constexpr int kPutAttempts = 32;

struct UploadRequest {
    UploadKind kind = UploadKind::LogFile;
    int target = 0;  // 0 = target 1, 1 = target 2
    FtpTarget settings;
    std::string dayFolder;      // log files only: the day the file was started
    bool shortFileCsv = false;  // short file only: its remote name
    UploadSource source;
};

struct UploadOutcome {
    UploadKind kind = UploadKind::LogFile;
    int target = 0;
    int resultCode = kFtpNoText;  // the text to show, kFtpNoText for none
    bool shortFileCompleted = false;
};

// "%04d_%02d_%02d" of a local date.
std::string formatDayFolder(const quelt::platform::LocalTime& date);

// Remote name of the short-packet file.
inline const char* shortFileRemoteName(bool csv) { return csv ? "short_file.csv" : "short_file.bin"; }

class FtpUploader {
public:
    FtpUploader(FtpClient& client, const std::atomic<bool>* abort) : client_(client), abort_(abort) {}
    UploadOutcome run(const UploadRequest& request);

private:
    // Up to 30 tries of entering, creating after each failure; after the last
    // the upload goes on in the folder it is in.
    void enterOrCreate(FtpSession& session, const std::string& folder);
    // Up to 32 attempts of put and verify.
    bool putVerified(FtpSession& session, const UploadSource& source, const std::string& remoteName);

    FtpClient& client_;
    const std::atomic<bool>* abort_;
};

}  // namespace quelt::logger
