/*
 * Turns upload outcomes into the counts and texts the main window shows, and the window's upload
 * calls into queued requests. A call fills an UploadRequest and hands it to the queue; once the
 * worker has run it, the outcome comes back through the post function to FtpStatus::apply, which
 * counts first and then builds the text. The counts have no lock, so apply and the clear calls
 * must stay on one thread, and the post function has to deliver there.
 */
#include "ftp/ftp_status.h"

#include "quelt/platform/files.h"
#include "quelt/platform/text.h"

#include <fmt/format.h>

namespace quelt::logger {

namespace platform = quelt::platform;

namespace {
constexpr std::size_t kProjectField = 256;
constexpr std::size_t kProjectFileSize = 3 * kProjectField;
}  // namespace

// The counts must already include the upload being reported: kFtpOk with {3, 1} gives
// "FTP-successful(3)(1)". kFtpNoText and unknown codes give nothing, and the caller then leaves
// the label as it is.
std::optional<std::string> ftpResultText(int code, const std::array<int, 2>& csvUploadCount) {
    switch (code) {
    case kFtpOk: return fmt::format("FTP-successful({})({})", csvUploadCount[0], csvUploadCount[1]);
    case kFtpNoHandle: return "InternetOpen-Error";
    case kFtpNoConnection: return "InternetConnect-Error";
    case kFtpDirectoryFailed: return "FtpSetCurrentDirectory-Error";
    case kFtpVerifyFailed: return "Verift-Error";
    default: return std::nullopt;
    }
}

std::string ftpStatusLine(bool ftp1Enabled, bool ftp2Enabled, std::string_view remoteFolder1,
                          std::string_view remoteFolder2, std::string_view projectComment) {
    if (ftp1Enabled && ftp2Enabled)
        return fmt::format("FTP1[{}]:2[{}]:[{}]", remoteFolder1, remoteFolder2, projectComment);
    if (ftp1Enabled) return fmt::format("FTP1[{}]:2[off]:[{}]", remoteFolder1, projectComment);
    return fmt::format("FTP1[off]:2[off]:[{}]", projectComment);
}

void readProjectComment(std::string& comment) {
    const platform::FileBytes file = platform::readFile(platform::programFolder() / "Project.bin", kProjectFileSize);
    // The exact size, 768 bytes, keeps the 256-byte read at offset 512 inside the buffer.
    if (file.status != platform::ReadStatus::Ok || file.bytes.size() != kProjectFileSize) return;
    comment = platform::readSlot(reinterpret_cast<const char*>(file.bytes.data()) + 2 * kProjectField, kProjectField);
}

void FtpStatus::apply(const UploadOutcome& outcome) {
    // Folded to 0 or 1, so it is a valid index into both count arrays.
    const int target = outcome.target == 0 ? 0 : 1;
    // A short file that reaches the put carries kFtpNoText whether it succeeds or not, so this
    // count is its only trace. Its earlier failures, such as a refused login, do show their text.
    if (outcome.kind == UploadKind::ShortFile && outcome.shortFileCompleted) ++shortUploadCount_[target];
    if (outcome.resultCode == kFtpOk) ++csvUploadCount_[target];
    if (const auto text = ftpResultText(outcome.resultCode, csvUploadCount_)) view_.showFtpResult(*text);
}

// The member order matters: status_ is built before queue_, whose handler needs it, and on
// destruction the queue joins its worker before status_ goes.
FtpUploads::FtpUploads(std::unique_ptr<FtpClient> client, UploadQueue::UiPost post, FtpResultView& view,
                       UploadQueueOptions options)
    : status_(std::make_shared<FtpStatus>(view)),
      queue_(
          std::move(client), std::move(post),
          [weak = std::weak_ptr<FtpStatus>(status_)](const UploadOutcome& outcome) {
              // An outcome that arrives after the window let go is not shown.
              if (const auto status = weak.lock()) status->apply(outcome);
          },
          options) {}

bool FtpUploads::uploadLogFile(const std::filesystem::path& path, int target, const FtpTarget& settings,
                               std::string_view dayFolder) {
    UploadRequest request;
    request.kind = UploadKind::LogFile;
    request.target = target == 0 ? 0 : 1;
    request.settings = settings;
    request.dayFolder = std::string(dayFolder);
    request.source.path = path;
    // False means the queue is stopping or full; no outcome follows then.
    return queue_.enqueue(std::move(request));
}

bool FtpUploads::uploadShortFile(const std::filesystem::path& path, int target, const FtpTarget& settings,
                                 bool shortFileCsv) {
    UploadRequest request;
    request.kind = UploadKind::ShortFile;
    request.target = target == 0 ? 0 : 1;
    request.settings = settings;
    request.shortFileCsv = shortFileCsv;
    request.source.path = path;
    // A missing file stays a path: its attempts then fail as they always did.
    platform::FileBytes content = platform::readFile(path);
    if (content.status == platform::ReadStatus::Ok) request.source.bytes = std::move(content.bytes);
    return queue_.enqueue(std::move(request));
}

}  // namespace quelt::logger
