// Project.bin through the program's read of the comment: only a 768-byte
// file changes it, and then to the third field up to its first zero. The
// comment then goes where the program puts it: the FTP status line, a CSV
// file name and the CSV header's project line.
#include <cstring>
#include <string>

#include <quelt/platform/clock.h>
#include <quelt/platform/files.h>
#include <quelt/platform/text.h>

#include "ftp/ftp_status.h"
#include "log_files.h"
#include "row_format.h"
#include "support/fuzz_support.h"

namespace {

using namespace quelt;
using namespace quelt::fuzz;

constexpr std::size_t kField = 256;
constexpr std::size_t kFileSize = 3 * kField;

void checkUses(const std::string& project, const std::string& name, const std::string& comment) {
    const std::string line = logger::ftpStatusLine(true, true, "csv1", "csv2", comment);
    QUELT_FUZZ_CHECK(line.size() < 4096);

    const std::string part = csvlog::safeNamePart(comment);
    QUELT_FUZZ_CHECK(part.find('/') == std::string::npos);
    QUELT_FUZZ_CHECK(part.find("..") == std::string::npos);
    for (char c : part) QUELT_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    platform::LocalTime time;
    time.hour = 23;
    time.minute = 59;
    time.second = 58;
    const std::string stem = csvlog::fileStem(3, time, &comment);
    QUELT_FUZZ_CHECK(stem.rfind("ID03_23_59_58", 0) == 0);
    QUELT_FUZZ_CHECK(stem.find('/') == std::string::npos);

    csvlog::TextBuffer out;
    csvlog::appendProjectLine(out, project, name, comment);
    QUELT_FUZZ_CHECK(out.size() == project.size() + name.size() + comment.size() + 6);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    messages();
    static const bool folderSet = [] {
        platform::setProgramFolder(workFolder());
        return true;
    }();
    (void)folderSet;
    const auto file = platform::programFolder() / "Project.bin";

    writeRaw(file, data, size);
    std::string comment = "untouched";
    logger::readProjectComment(comment);
    if (size != kFileSize) {
        QUELT_FUZZ_CHECK(comment == "untouched");
        return 0;
    }
    const auto field = [&](int i) {
        const char* at = reinterpret_cast<const char*>(data) + i * kField;
        return std::string(at, strnlen(at, kField));
    };
    QUELT_FUZZ_CHECK(comment == field(2));
    QUELT_FUZZ_CHECK(comment.size() <= kField);

    // Written again as the dialog writes it: each text in its own slot.
    char slots[3][kField];
    const std::string texts[3] = {field(0), field(1), comment};
    for (int i = 0; i < 3; ++i) platform::copyToSlot(slots[i], kField, texts[i]);
    writeRaw(file, reinterpret_cast<const std::uint8_t*>(slots), sizeof slots);
    std::string again;
    logger::readProjectComment(again);
    QUELT_FUZZ_CHECK(again == platform::readSlot(slots[2], kField));
    QUELT_FUZZ_CHECK(comment.rfind(again, 0) == 0);

    checkUses(texts[0], texts[1], comment);
    return 0;
}
