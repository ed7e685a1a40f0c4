// Project.bin through both of the program's readers: the Project dialog's
// and start-up's read of the comment. Only a 768-byte file is taken, by
// both alike; then each field is its text up to the first zero. What the
// dialog read it writes back with its own writer and reads again. The
// comment then goes where the program puts it: the FTP status line, a CSV
// file name and the CSV header's project line.
#include <cstring>
#include <string>

#include <quelt/platform/clock.h>
#include <quelt/platform/files.h>
#include <quelt/platform/text.h>

#include "dialogs/project/project_file.h"
#include "ftp/ftp_status.h"
#include "log_files.h"
#include "row_format.h"
#include "support/fuzz_support.h"

namespace {

using namespace quelt;
using namespace quelt::fuzz;

constexpr std::size_t kField = logger::kProjectFieldSize;

void checkUses(const logger::ProjectTexts& texts) {
    const std::string line = logger::ftpStatusLine(true, true, "csv1", "csv2", texts.comment);
    QUELT_FUZZ_CHECK(line.size() < 4096);

    const std::string part = csvlog::safeNamePart(texts.comment);
    QUELT_FUZZ_CHECK(part.find('/') == std::string::npos);
    QUELT_FUZZ_CHECK(part.find("..") == std::string::npos);
    for (char c : part) QUELT_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    platform::LocalTime time;
    time.hour = 23;
    time.minute = 59;
    time.second = 58;
    const csvlog::FileStem stem = csvlog::fileStem(3, time, &texts.comment);
    QUELT_FUZZ_CHECK(stem.fixed.rfind("ID03_23_59_58", 0) == 0);
    QUELT_FUZZ_CHECK((stem.fixed + stem.comment).find('/') == std::string::npos);

    csvlog::TextBuffer out;
    csvlog::appendProjectLine(out, texts.project, texts.name, texts.comment);
    QUELT_FUZZ_CHECK(out.size() == texts.project.size() + texts.name.size() + texts.comment.size() + 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    messages();
    static const bool folderSet = [] {
        platform::setProgramFolder(workFolder());
        return true;
    }();
    (void)folderSet;
    const auto file = platform::programFolder() / "Project.bin";

    writeRaw(file, data, size);
    const logger::ProjectFileRead read = logger::readProjectFile(file);
    std::string comment = "untouched";
    logger::readProjectComment(comment);
    if (size != logger::kProjectFileSize) {
        QUELT_FUZZ_CHECK(read.status == platform::ReadStatus::WrongSize);
        QUELT_FUZZ_CHECK((read.texts == logger::ProjectTexts{}));
        QUELT_FUZZ_CHECK(comment == "untouched");
        return 0;
    }
    const auto field = [&](int i) {
        const char* at = reinterpret_cast<const char*>(data) + i * kField;
        return std::string(at, strnlen(at, kField));
    };
    QUELT_FUZZ_CHECK(read.status == platform::ReadStatus::Ok);
    QUELT_FUZZ_CHECK((read.texts == logger::ProjectTexts{field(0), field(1), field(2)}));
    QUELT_FUZZ_CHECK(comment == read.texts.comment);

    // Closed with "Close": written by the dialog's writer, then read again;
    // a text filling its whole field loses what does not fit with its zero.
    QUELT_FUZZ_CHECK(logger::writeProjectFile(file, read.texts));
    const logger::ProjectFileRead again = logger::readProjectFile(file);
    QUELT_FUZZ_CHECK(again.status == platform::ReadStatus::Ok);
    const auto fitted = [](const std::string& text) { return std::string(platform::utf8Prefix(text, kField - 1)); };
    QUELT_FUZZ_CHECK(again.texts.project == fitted(read.texts.project));
    QUELT_FUZZ_CHECK(again.texts.name == fitted(read.texts.name));
    QUELT_FUZZ_CHECK(again.texts.comment == fitted(read.texts.comment));

    checkUses(read.texts);
    return 0;
}
