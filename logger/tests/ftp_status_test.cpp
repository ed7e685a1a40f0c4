/*
 * Checks how upload outcomes become the texts and counters shown to the user, and how the status
 * line and its project comment are built. The first two tests turn result codes into text,
 * directly and through an FtpStatus that reports to a recording view. The last test writes a
 * project file into a temporary program folder and reads the comment back, with each step relying
 * on the comment the step before left.
 */
#include "ftp/ftp_status.h"

#include "quelt/platform/files.h"
#include "quelt/testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace quelt::logger;
namespace platform = quelt::platform;
using ::testing::ElementsAre;

namespace {

class RecordingView : public FtpResultView {
public:
    void showFtpResult(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

TEST(FtpResultText, EachCodeHasItsText) {
    // Two different counts show that target 0 comes first in the text; the error texts carry no
    // counts.
    const std::array<int, 2> counts{3, 4};
    EXPECT_EQ(ftpResultText(kFtpOk, counts), "FTP-successful(3)(4)");
    EXPECT_EQ(ftpResultText(kFtpNoHandle, counts), "InternetOpen-Error");
    EXPECT_EQ(ftpResultText(kFtpNoConnection, counts), "InternetConnect-Error");
    EXPECT_EQ(ftpResultText(kFtpDirectoryFailed, counts), "FtpSetCurrentDirectory-Error");
    EXPECT_EQ(ftpResultText(kFtpVerifyFailed, counts), "Verift-Error");
    EXPECT_EQ(ftpResultText(5, counts), std::nullopt);
    EXPECT_EQ(ftpResultText(kFtpNoText, counts), std::nullopt);
}

TEST(FtpStatus, OutcomesCountPerTargetAndShowTheirText) {
    RecordingView view;
    FtpStatus status(view);
    status.apply({UploadKind::LogFile, 1, kFtpOk, false});
    status.apply({UploadKind::LogFile, 0, kFtpVerifyFailed, false});
    status.apply({UploadKind::LogFile, 0, kFtpOk, false});
    // This code with true raises the count of target 1 but shows nothing; with false, on the next
    // line, it neither counts nor shows. That is why six outcomes give only four texts.
    status.apply({UploadKind::ShortFile, 1, kFtpNoText, true});
    status.apply({UploadKind::ShortFile, 0, kFtpNoText, false});
    status.apply({UploadKind::ShortFile, 0, kFtpNoConnection, false});
    EXPECT_THAT(view.texts,
                ElementsAre("FTP-successful(0)(1)", "Verift-Error", "FTP-successful(1)(1)", "InternetConnect-Error"));
    EXPECT_EQ(status.csvUploadCount(), (std::array<int, 2>{1, 1}));
    EXPECT_EQ(status.shortUploadCount(), (std::array<int, 2>{0, 1}));

    status.clearCsvCounts();
    EXPECT_EQ(status.csvUploadCount(), (std::array<int, 2>{0, 0}));
    EXPECT_EQ(status.shortUploadCount(), (std::array<int, 2>{0, 1})) << "cleared on their own occasions";
    status.clearShortCounts();
    EXPECT_EQ(status.shortUploadCount(), (std::array<int, 2>{0, 0}));
}

TEST(FtpStatusLine, OneFormatPerCombinationOfTargets) {
    EXPECT_EQ(ftpStatusLine(true, true, "csv12", "csv34", "site A"), "FTP1[csv12]:2[csv34]:[site A]");
    EXPECT_EQ(ftpStatusLine(true, false, "csv12", "csv34", "site A"), "FTP1[csv12]:2[off]:[site A]");
    // The second target is shown as off whenever the first is off, even though it is switched on
    // itself.
    EXPECT_EQ(ftpStatusLine(false, true, "csv12", "csv34", "site A"), "FTP1[off]:2[off]:[site A]");
    EXPECT_EQ(ftpStatusLine(false, false, "csv12", "csv34", ""), "FTP1[off]:2[off]:[]");
}

TEST(FtpStatusLine, ProjectCommentComesFromTheThirdFieldOfProjectBin) {
    quelt::testing::TempDir dir;
    platform::setProgramFolder(dir.path());
    std::string comment = "before";

    readProjectComment(comment);
    EXPECT_EQ(comment, "before") << "no file: the comment stays";

    // 768 bytes are three fields of 256, so the third starts at offset 512.
    std::string file(768, '\0');
    const std::string field = "工場 A";
    file.replace(0, 7, "project");
    file.replace(512, field.size(), field);
    file[700] = 'z';  // after the terminator: not part of the comment
    std::ofstream(dir / "Project.bin", std::ios::binary) << file;
    readProjectComment(comment);
    EXPECT_EQ(comment, "工場 A");

    std::ofstream(dir / "Project.bin", std::ios::binary) << file.substr(0, 600);
    readProjectComment(comment);
    EXPECT_EQ(comment, "工場 A") << "a file of the wrong size is not half read";

    // A comment that fills its field has no null to end it, so the length must be capped at 256.
    file.replace(512, 256, std::string(256, 'c'));  // no terminator at all
    std::ofstream(dir / "Project.bin", std::ios::binary) << file;
    readProjectComment(comment);
    EXPECT_EQ(comment, std::string(256, 'c'));
    // The folder set above belongs to this test, so the setting is emptied before later tests run.
    platform::setProgramFolder({});
}

}  // namespace
