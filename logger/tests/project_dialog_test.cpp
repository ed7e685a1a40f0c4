// The Project dialog over the running program: Project.bin's three fields,
// the ways of closing, and the comment in the FTP status line.
#include "dialog_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "dialogs/project/project_dialog.h"
#include "dialogs/project/project_file.h"

namespace quelt::logger::testing {
namespace {

// Runs each test against a program already started with unit 0. A test may first write
// Project.bin, then hands a driver to openProject that types into the dialog and closes it, and
// afterwards compares the file, the program's state and the message boxes with what that way of
// closing should leave.
class ProjectDialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        addUnit(0);
        // Started last, so a Project.bin that a test writes is met by a program already running,
        // not by its start.
        startIdle();
    }
    std::filesystem::path projectFile() const { return dir / "Project.bin"; }
    // Each driver has to end the dialog itself: the tests look at the file as soon as this
    // returns, and their lambdas capture locals by reference.
    void openProject(std::function<void(ui::Dialog&)> driver) {
        openWith(kProjectButton, kProjectDialogId, std::move(driver));
    }
    static std::string field(const std::string& bytes, int index) {
        return bytes.substr(static_cast<std::size_t>(index) * 256, 256);
    }
};

TEST_F(ProjectDialog, FirstRunShowsEmptyTextsAndCloseWritesThreeZeroEndedFields) {
    openProject([&](ui::Dialog& d) {
        EXPECT_EQ(d.text(kProjectEdit), "");
        EXPECT_EQ(d.text(kProjectNameEdit), "");
        EXPECT_EQ(d.text(kProjectCommentEdit), "");
        backend.type(d, kProjectEdit, "P1");
        backend.type(d, kProjectNameEdit, "N2");
        EXPECT_TRUE(backend.click(d, ui::kIdOk));
        EXPECT_TRUE(d.hasEnded());
        EXPECT_EQ(d.result(), ui::kIdOk);
    });
    const std::string bytes = readWholeFile(projectFile());
    // Three fields of 256 bytes, at offsets 0, 256 and 512. This must stop the test on a short
    // file, since substr(256, 3) would throw and bytes[512] would be out of range.
    ASSERT_EQ(bytes.size(), 768u);
    // The length 3 is given because a string built from the bare literal would end before the
    // zero.
    EXPECT_EQ(bytes.substr(0, 3), std::string("P1\0", 3));
    EXPECT_EQ(bytes.substr(256, 3), std::string("N2\0", 3));
    // Nothing was typed as comment, so its field begins with the terminator.
    EXPECT_EQ(bytes[512], '\0');
    EXPECT_TRUE(backend.boxTexts().empty()) << ::testing::PrintToString(backend.boxTexts());
}

TEST_F(ProjectDialog, OpensAtAHundredPixelsFromTheScreensCornerWithItsOwnSize) {
    // Taken before the dialog opens, to compare with the main window's origin afterwards.
    const int originX = state().clientOrigin[0];
    const int originY = state().clientOrigin[1];
    openProject([&](ui::Dialog& d) {
        EXPECT_EQ(backend.windowPosition(d), (ui::Point{100, 100}));
        EXPECT_EQ(d.windowRect(), std::nullopt);
        EXPECT_TRUE(backend.isWindowShown(d));
        backend.pressEscape(d);
    });
    // The main window has not moved.
    EXPECT_EQ(state().clientOrigin[0], originX);
    EXPECT_EQ(state().clientOrigin[1], originY);
}

TEST_F(ProjectDialog, JapaneseTextsComeBackAndTheCommentReachesTheStatusLine) {
    const ProjectTexts texts{"地震観測プロジェクト", "観測所Ａ", "東側の坑道"};
    openProject([&](ui::Dialog& d) {
        backend.type(d, kProjectEdit, texts.project);
        backend.type(d, kProjectNameEdit, texts.name);
        backend.type(d, kProjectCommentEdit, texts.comment);
        backend.click(d, ui::kIdOk);
    });
    EXPECT_EQ(readProjectFile(projectFile()).texts, texts);
    // Closing with OK must also update the running program's copy, from which no restart is
    // needed.
    EXPECT_EQ(platform::readSlot(state().projectComment), texts.comment);
    EXPECT_NE(label(kFtpStatusLine).find("[" + texts.comment + "]"), std::string::npos) << label(kFtpStatusLine);

    // A second opening shows that the edits are filled with the saved texts.
    openProject([&](ui::Dialog& d) {
        EXPECT_EQ(d.text(kProjectEdit), texts.project);
        EXPECT_EQ(d.text(kProjectNameEdit), texts.name);
        EXPECT_EQ(d.text(kProjectCommentEdit), texts.comment);
        backend.pressEscape(d);
    });
}

TEST_F(ProjectDialog, EscapeAndTheCloseBoxLeaveTheFileAsItWas) {
    const ProjectTexts old{"old project", "old name", "old comment"};
    ASSERT_TRUE(writeProjectFile(projectFile(), old));
    // Raw bytes, so a change behind a text's terminator would show too.
    const std::string before = readWholeFile(projectFile());
    for (Closing way : {Closing::Escape, Closing::CloseBox}) {
        openProject([&](ui::Dialog& d) {
            backend.type(d, kProjectEdit, "new project");
            backend.type(d, kProjectCommentEdit, "new comment");
            closeBy(backend, d, way);
            EXPECT_EQ(d.result(), ui::kIdCancel) << closingName(way);
        });
        EXPECT_EQ(readWholeFile(projectFile()), before) << closingName(way);
        // Reopening catches abandoned texts that were kept in memory although the file is
        // unchanged.
        openProject([&](ui::Dialog& d) {
            EXPECT_EQ(d.text(kProjectEdit), old.project) << closingName(way);
            EXPECT_EQ(d.text(kProjectCommentEdit), old.comment) << closingName(way);
            backend.pressEscape(d);
        });
    }
    // The file was written after the program started, so the old comment can only have reached the
    // slot through the dialog's openings.
    EXPECT_EQ(platform::readSlot(state().projectComment), old.comment);
}

TEST_F(ProjectDialog, TextsThatDoNotFitTheirFieldAreRefusedAndTheFileKept) {
    // The expected content, carried from round to round: an accepted text stays in it for all
    // later cases.
    ProjectTexts stored{"old project", "old name", "old comment"};
    ASSERT_TRUE(writeProjectFile(projectFile(), stored));
    const int edits[] = {kProjectEdit, kProjectNameEdit, kProjectCommentEdit};
    // Same order as edits, so index i means one field in both arrays.
    std::string ProjectTexts::*const fields[] = {&ProjectTexts::project, &ProjectTexts::name, &ProjectTexts::comment};
    for (const SlotTextCase& c : slotTextCases()) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(::testing::Message() << c.name << ", field " << i);
            backend.clearBoxes();
            const std::string before = readWholeFile(projectFile());
            openProject([&](ui::Dialog& d) {
                typeAndClose(backend, d, edits[i], c);
                // An ended dialog means the text was accepted; a refused one stays open, with the
                // file untouched, and needs Escape.
                if (d.hasEnded()) return;
                EXPECT_EQ(readWholeFile(projectFile()), before);
                backend.pressEscape(d);
            });
            // With i = 1 an accepted text replaces only stored.name; a refused text changes
            // nothing.
            if (c.fits) stored.*fields[i] = c.text;
            EXPECT_EQ(readProjectFile(projectFile()).texts, stored);
            EXPECT_EQ(platform::readSlot(state().projectComment), stored.comment);
        }
    }
}

TEST_F(ProjectDialog, AFileOfAnotherSizeIsBrokenShowsNothingAndIsReplacedOnClose) {
    {
        // The inner block closes the stream, so the bytes are on disk before the dialog reads
        // them.
        std::ofstream out(projectFile(), std::ios::binary);
        // 300 bytes would fill the first field and part of the second, so a reader that accepted a
        // partial file would show x's.
        out << std::string(300, 'x');
    }
    openProject([&](ui::Dialog& d) {
        EXPECT_EQ(d.text(kProjectEdit), "");
        EXPECT_EQ(d.text(kProjectNameEdit), "");
        backend.type(d, kProjectCommentEdit, "C3");
        backend.click(d, ui::kIdOk);
    });
    EXPECT_EQ(readProjectFile(projectFile()).texts, (ProjectTexts{"", "", "C3"}));
}

TEST_F(ProjectDialog, AReadOnlyFileIsKeptAndTheOperatorIsTold) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may replace a read-only file";
    ASSERT_TRUE(writeProjectFile(projectFile(), {"kept", "", ""}));
    ASSERT_EQ(::chmod(projectFile().c_str(), 0444), 0);
    const std::string before = readWholeFile(projectFile());
    openProject([&](ui::Dialog& d) {
        EXPECT_EQ(d.text(kProjectEdit), "kept");
        backend.type(d, kProjectEdit, "changed");
        backend.click(d, ui::kIdOk);
        // The failed write does not hold the dialog open; the operator learns of it from the box
        // checked below.
        EXPECT_TRUE(d.hasEnded());
    });
    EXPECT_EQ(readWholeFile(projectFile()), before);
    // Exactly one box, checked before its text is indexed.
    ASSERT_EQ(backend.boxTexts().size(), 1u);
    EXPECT_NE(backend.boxTexts()[0].find("Project.bin"), std::string::npos) << backend.boxTexts()[0];
}

}  // namespace
}  // namespace quelt::logger::testing
