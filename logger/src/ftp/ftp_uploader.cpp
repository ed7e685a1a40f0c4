/*
 * Carries out one upload over its own FTP session and reports how far it got as a result code. All
 * names are checked before a session is opened; then come login, the destination directory, the
 * "csv" folder and, for log files, the day folder, followed by the put and its size check. These
 * steps depend on the session's current folder, so their order cannot change.
 */
#include "ftp/ftp_uploader.h"

#include <fmt/format.h>

namespace quelt::logger {

namespace platform = quelt::platform;

std::string formatDayFolder(const platform::LocalTime& date) {
    return fmt::format("{:04d}_{:02d}_{:02d}", date.year, date.month, date.day);
}

UploadOutcome FtpUploader::run(const UploadRequest& request) {
    const bool logFile = request.kind == UploadKind::LogFile;
    // Starts without a text, so a short file that gets past the folder steps reports only through
    // shortFileCompleted.
    UploadOutcome outcome{request.kind, request.target == 0 ? 0 : 1, kFtpNoText, false};
    const FtpTarget& target = request.settings;

    // Operator text is checked before anything is sent; what fails here is
    // reported as the connect step that would have used it.
    const auto endpoint = parseFtpServer(target.server);
    if (!endpoint || !isSafeCredential(target.login) || !isSafeCredential(target.password)) {
        outcome.resultCode = kFtpNoConnection;
        return outcome;
    }
    const auto destination = splitDestinationDirectory(target.directory);
    const std::string remoteFolder = remoteFolderName(target.subdir);
    const std::string remoteName =
        logFile ? request.source.path.filename().string() : shortFileRemoteName(request.shortFileCsv);
    // The day folder is checked for log files only: a short file leaves it empty, and an empty
    // name would be refused.
    if (!destination || !isSafeRemoteName(remoteFolder) || !isSafeRemoteName(remoteName) ||
        (logFile && !isSafeRemoteName(request.dayFolder))) {
        outcome.resultCode = kFtpDirectoryFailed;
        return outcome;
    }

    // The session belongs to this call, so every return below closes the connection.
    const std::unique_ptr<FtpSession> session =
        client_.open(*endpoint, FtpCredentials{target.login, target.password}, abort_);
    if (!session) {
        outcome.resultCode = kFtpNoHandle;
        return outcome;
    }
    if (!session->login()) {
        outcome.resultCode = kFtpNoConnection;
        return outcome;
    }
    // The destination directory is never created: it must be there.
    const bool entered =
        destination->fromRoot ? session->enterFromRoot(destination->folders) : session->enter(destination->folders);
    if (!entered) {
        outcome.resultCode = kFtpDirectoryFailed;
        return outcome;
    }

    enterOrCreate(*session, remoteFolder);
    if (logFile) {
        enterOrCreate(*session, request.dayFolder);
    } else {
        // The short file replaces its predecessor.
        session->remove(remoteName);
    }
    const bool verified = putVerified(*session, request.source, remoteName);
    if (logFile) {
        session->leave();
        outcome.resultCode = verified ? kFtpOk : kFtpVerifyFailed;
    } else {
        outcome.shortFileCompleted = verified;
    }
    return outcome;
}

// Trying to enter first spares an existing folder the create command. makeFolder reports nothing,
// so the next enter is what shows whether it worked: a missing folder that can be created takes
// two rounds.
void FtpUploader::enterOrCreate(FtpSession& session, const std::string& folder) {
    const std::string one[] = {folder};
    for (int attempt = 0; attempt < kFolderTries; ++attempt) {
        if (session.enter(one)) return;
        session.makeFolder(folder);
        platform::sleepMs(1);
    }
}

bool FtpUploader::putVerified(FtpSession& session, const UploadSource& source, const std::string& remoteName) {
    for (int attempt = 0; attempt < kPutAttempts; ++attempt) {
        if (const auto sent = session.put(source, remoteName)) {
            // A size that cannot be had is an empty optional and never equals sent, so it counts
            // as a failed attempt. With 1200 bytes sent and 1000 found, the whole file is sent
            // again.
            if (session.remoteSize(remoteName) == sent) return true;
        }
        platform::sleepMs(1);
    }
    return false;
}

}  // namespace quelt::logger
