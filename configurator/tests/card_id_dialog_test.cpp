/*
 * Drives the configurator dialog through a headless user interface and checks its texts, its
 * message boxes and the bytes of the table file. A test typically puts a file or an obstacle in a
 * temporary folder, opens the dialog, types and clicks, then compares the result with a table
 * built in memory. The backend collects message boxes across dialogs, so tests that reopen the
 * dialog clear them first. Answers to the save question are queued before the key or click that
 * raises it, because the question is answered while that call is running.
 */
#include "card_id_dialog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/headless.h"

namespace quelt::configurator {
namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;
using quelt::testing::readWholeFile;

// Passed in explicitly, so the expected addresses do not depend on the default network in the
// settings.
constexpr NetworkPrefix kNet = {192, 168, 100};

// Binary mode and truncation make the file exactly the given bytes. The stream closes on return,
// so the content is complete before a dialog reads it.
void writeBytes(const std::filesystem::path& file, const void* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The length is given explicitly because the table is full of zero bytes, at which a plain C
// string would end.
std::string bytesOf(const UnitAddressTable& table) { return {reinterpret_cast<const char*>(&table), sizeof table}; }

// What the summary shows for defaultTable(kNet): last octets 1 to 4, ports 9004 to 9007, all cards
// off.
const char* const kDefaultSummary =
    "OFF: CARDID=0  IP=192:168:100:1  PORT=9004 \r\n"
    "OFF: CARDID=1  IP=192:168:100:2  PORT=9005 \r\n"
    "OFF: CARDID=2  IP=192:168:100:3  PORT=9006 \r\n"
    "OFF: CARDID=3  IP=192:168:100:4  PORT=9007 \r\n";

// Member order matters: file is built from dir, and destruction runs in reverse, so the dialog
// goes before the folder and the backend.
struct Configurator : ::testing::Test {
    ui::HeadlessBackend ui;
    testing::TempDir dir;
    std::filesystem::path file = dir / "ConfId.cid";
    std::unique_ptr<CVANOMFCDlg> dialog;

    // Builds a new dialog each time, so a second call starts again from the file and loses the
    // state of the previous dialog.
    void open() {
        dialog = std::make_unique<CVANOMFCDlg>(dir.path(), kNet);
        dialog->open();
    }
    std::string summary() const { return dialog->text(kLabelSummary); }
    std::vector<std::string> fields() const {
        std::vector<std::string> out;
        for (int id : {kEditIp1, kEditIp2, kEditIp3, kEditIp4, kEditPort}) out.push_back(dialog->text(id));
        return out;
    }
    // A failed ASSERT in this helper, as in click, leaves only the helper; the calling test
    // carries on with its next statement.
    void typeAddress(const char* a, const char* b, const char* c, const char* d, const char* port) {
        ASSERT_TRUE(ui.type(*dialog, kEditIp1, a));
        ASSERT_TRUE(ui.type(*dialog, kEditIp2, b));
        ASSERT_TRUE(ui.type(*dialog, kEditIp3, c));
        ASSERT_TRUE(ui.type(*dialog, kEditIp4, d));
        ASSERT_TRUE(ui.type(*dialog, kEditPort, port));
    }
    void click(int id) { ASSERT_TRUE(ui.click(*dialog, id)); }
};

// Differs from the defaults in every address and port, so a test can tell a loaded table from the
// fallback. The in-use values 0, 1, 2, 0 cover off, on and a value that is neither.
UnitAddressTable sampleTable() {
    UnitAddressTable t{};
    for (int k = 0; k < 4; ++k) {
        t.ip1[k] = 10;
        t.ip2[k] = 0;
        t.ip3[k] = 7;
        t.ip4[k] = 20 + k;
        t.port[k] = 9100 + k;
    }
    t.inUse[1] = 1;
    t.inUse[2] = 2;  // anything but 1 is "not in use"
    return t;
}

// Follows the first run from start to end: no file, the read message, defaults on screen, and a
// file once the question is answered with Yes.
TEST_F(Configurator, MissingFileShowsTheReadMessageAndTheDefaultsThatYesSaves) {
    open();
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].text, "File open error.(ConfId.cid , read)");
    EXPECT_EQ(ui.boxes()[0].caption, "CardIdConfigurator");
    EXPECT_EQ(ui.boxes()[0].buttons, BoxButtons::Ok);
    EXPECT_EQ(summary(), kDefaultSummary);
    EXPECT_EQ(dialog->text(kLabelCardId), "CARDID=0");
    EXPECT_EQ(dialog->text(kLabelInUse), "OFF");
    EXPECT_EQ(fields(), (std::vector<std::string>{"192", "168", "100", "1", "9004"}));
    EXPECT_EQ(dialog->caption(), "CardIdConfigurator");

    ui.queueAnswer(BoxAnswer::Yes);
    ui.pressEnter(*dialog);
    auto boxes = ui.boxes();
    // The read message from opening is still the first entry, so the save question is the second
    // and no write error followed it.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Do you want to save the changes?");
    EXPECT_EQ(boxes[1].buttons, BoxButtons::YesNo);
    EXPECT_EQ(boxes[1].icon, BoxIcon::Question);
    EXPECT_EQ(dialog->result(), ui::kIdOk);
    EXPECT_EQ(readWholeFile(file), bytesOf(defaultTable(kNet)));
    // Six arrays of four 32-bit integers: 6 x 4 x 4 = 96 bytes.
    EXPECT_EQ(readWholeFile(file).size(), 96u);
}

// No box may appear here: a table of the right size loads silently.
TEST_F(Configurator, AnExistingTableIsShownAndSummarised) {
    const UnitAddressTable t = sampleTable();
    writeBytes(file, &t, sizeof t);
    open();
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(summary(),
              "OFF: CARDID=0  IP=10:0:7:20  PORT=9100 \r\n"
              "ON : CARDID=1  IP=10:0:7:21  PORT=9101 \r\n"
              "OFF: CARDID=2  IP=10:0:7:22  PORT=9102 \r\n"
              "OFF: CARDID=3  IP=10:0:7:23  PORT=9103 \r\n");
    click(kButtonNextCard);
    EXPECT_EQ(dialog->text(kLabelInUse), "ON");
    EXPECT_EQ(fields(), (std::vector<std::string>{"10", "0", "7", "21", "9101"}));
    click(kButtonNextCard);
    EXPECT_EQ(dialog->text(kLabelInUse), "OFF");  // inUse 2
}

// Leaving with Escape also shows that opening a broken file does not repair or overwrite it.
TEST_F(Configurator, ABrokenTableIsNeverHalfTakenNorTouchedWithoutYes) {
    const UnitAddressTable t = sampleTable();
    struct Case {
        const char* what;
        std::size_t size;
    };
    // 95 and 97 sit on either side of the one accepted size, 96, so the size check has to be exact
    // and not just a minimum.
    const Case cases[] = {{"empty", 0}, {"short", 40}, {"one byte short", 95}, {"one byte long", 97}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> content(c.size, 0x5A);
        // The short cases hold the start of a genuine table, so a partial load would show up as
        // 10:0:7 addresses in the summary. The 97-byte case is a whole table followed by one
        // filler byte. The guard avoids calling memcpy with the pointer of an empty vector, which
        // may be null.
        if (c.size > 0) std::memcpy(content.data(), &t, std::min(c.size, sizeof t));
        writeBytes(file, content.data(), content.size());
        const std::string before = readWholeFile(file);
        ui.clearBoxes();
        open();
        EXPECT_EQ(ui.boxTexts(), (std::vector<std::string>{"File open error.(ConfId.cid , read)"}));
        EXPECT_EQ(summary(), kDefaultSummary);
        ui.pressEscape(*dialog);
        EXPECT_EQ(dialog->result(), ui::kIdCancel);
        EXPECT_EQ(readWholeFile(file), before);
    }
}

// Presses beyond an end must not be counted: "+++++-" stops at card 3 and then steps back to 2,
// where counting all five would have ended at 4.
TEST_F(Configurator, PlusAndMinusStopAtTheEnds) {
    struct Case {
        const char* presses;
        int card;
    };
    const Case cases[] = {{"+++++", 3}, {"-", 0}, {"++-", 1}, {"+++++-", 2}, {"+++---", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presses);
        open();
        for (const char* p = c.presses; *p; ++p) click(*p == '+' ? kButtonNextCard : kButtonPreviousCard);
        EXPECT_EQ(dialog->selected(), c.card);
        EXPECT_EQ(dialog->text(kLabelCardId), "CARDID=" + std::to_string(c.card));
        // The defaults give each card its own last octet and port, so these two fields prove that
        // the card's data changed along with its label.
        EXPECT_EQ(dialog->text(kEditIp4), std::to_string(c.card + 1));
        EXPECT_EQ(dialog->text(kEditPort), std::to_string(9004 + c.card));
    }
}

TEST_F(Configurator, UpdateSettingTakesTheFieldsAndTheInUseStateIntoTheTable) {
    open();
    click(kButtonNextCard);  // card 1
    // The blanks around 172 and 9 must be ignored when the fields are read, and 65535 is the
    // highest port the field accepts.
    typeAddress(" 172", "16", "0", "9 ", "65535");
    click(kButtonUseOfDevice);
    EXPECT_EQ(dialog->text(kLabelInUse), "ON");
    EXPECT_EQ(summary(), kDefaultSummary);  // the summary shows the table, not the fields
    click(kButtonUpdateSetting);
    EXPECT_EQ(summary(),
              "OFF: CARDID=0  IP=192:168:100:1  PORT=9004 \r\n"
              "ON : CARDID=1  IP=172:16:0:9  PORT=65535 \r\n"
              "OFF: CARDID=2  IP=192:168:100:3  PORT=9006 \r\n"
              "OFF: CARDID=3  IP=192:168:100:4  PORT=9007 \r\n");

    ui.queueAnswer(BoxAnswer::Yes);
    // Clicking OK takes the same path as pressing Enter in the other tests.
    click(ui::kIdOk);
    // Only card 1 differs from the defaults, so the byte comparison also catches a write into
    // another card's entry.
    UnitAddressTable expected = defaultTable(kNet);
    expected.ip1[1] = 172;
    expected.ip2[1] = 16;
    expected.ip3[1] = 0;
    expected.ip4[1] = 9;
    expected.port[1] = 65535;
    expected.inUse[1] = 1;
    const std::string written = readWholeFile(file);
    EXPECT_EQ(written, bytesOf(expected));
    // Little-endian int32 arrays: card 1's port at 64 + 4, its in-use flag at 80 + 4.
    ASSERT_EQ(written.size(), 96u);
    // 65535 is FF FF 00 00 in little-endian order, so the two low bytes come first.
    EXPECT_EQ(static_cast<unsigned char>(written[68]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(written[69]), 0xFF);
    EXPECT_EQ(written[84], 1);
}

TEST_F(Configurator, EditsAndInUseNotTakenOverAreDropped) {
    open();
    typeAddress("1", "2", "3", "4", "5");
    click(kButtonUseOfDevice);
    // Going to card 1 and back reloads card 0 from the table, which drops both the typed fields
    // and the toggle.
    click(kButtonNextCard);
    click(kButtonPreviousCard);
    EXPECT_EQ(fields(), (std::vector<std::string>{"192", "168", "100", "1", "9004"}));
    EXPECT_EQ(dialog->text(kLabelInUse), "OFF");

    // Pressed twice the in-use state is back where it was; the table never moved.
    click(kButtonUseOfDevice);
    // The first press shows ON and the second returns to OFF, the state that was loaded.
    click(kButtonUseOfDevice);
    EXPECT_EQ(dialog->text(kLabelInUse), "OFF");

    // Typed but not taken over: Save writes the table as it was.
    typeAddress("1", "2", "3", "4", "5");
    ui.queueAnswer(BoxAnswer::Yes);
    click(ui::kIdOk);
    EXPECT_EQ(readWholeFile(file), bytesOf(defaultTable(kNet)));
}

// Each case spoils one field and leaves the others valid, so the prompt and the focus must point
// to that field.
TEST_F(Configurator, BadFieldsBringTheStandardPromptAndChangeNothing) {
    struct Case {
        const char* what;
        int field;
        const char* text;
        const char* prompt;
    };
    // There are two kinds of prompt: a number outside the limits gets the one naming the range,
    // and text that is no integer gets the general one. 99999999999 does not fit in 32 bits and
    // gets the general prompt, while 65536 is readable and gets the range.
    const Case cases[] = {
        {"octet 256", kEditIp1, "256", "0 から 255 までの整数を入力してください。"},
        {"negative octet", kEditIp4, "-1", "0 から 255 までの整数を入力してください。"},
        {"port 65536", kEditPort, "65536", "0 から 65535 までの整数を入力してください。"},
        {"not a number", kEditIp3, "1.2", "整数を入力してください。"},
        {"empty", kEditIp2, "", "整数を入力してください。"},
        {"huge", kEditPort, "99999999999", "整数を入力してください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        // Toggled first so that a partial update would be visible: had the in-use state been
        // stored despite the bad field, the table would no longer equal the defaults.
        click(kButtonUseOfDevice);
        ASSERT_TRUE(ui.type(*dialog, c.field, c.text));
        // Removes the read message that opening without a file has produced, leaving only the
        // prompt to count.
        ui.clearBoxes();
        click(kButtonUpdateSetting);
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_EQ(ui.boxes()[0].text, c.prompt);
        EXPECT_EQ(ui.boxes()[0].caption, "CardIdConfigurator");
        EXPECT_EQ(dialog->focus(), c.field);
        EXPECT_EQ(summary(), kDefaultSummary);
        EXPECT_EQ(bytesOf(dialog->table()), bytesOf(defaultTable(kNet)));
    }
}

// The update has already changed the table in memory; No must keep that change out of the file
// while still closing the dialog with OK.
TEST_F(Configurator, SaveAnsweredNoLeavesTheFileAlone) {
    const UnitAddressTable t = sampleTable();
    writeBytes(file, &t, sizeof t);
    open();
    typeAddress("1", "2", "3", "4", "5");
    click(kButtonUpdateSetting);
    ui.queueAnswer(BoxAnswer::No);
    ui.pressEnter(*dialog);
    EXPECT_EQ(dialog->result(), ui::kIdOk);
    EXPECT_EQ(readWholeFile(file), bytesOf(t));
}

// onOk saves the table before the base class checks the fields. The port 70000 therefore stops the
// dialog from closing, but the defaults, which never received that value, are already in the file.
TEST_F(Configurator, SaveWithABadFieldWritesTheTableButStaysOpen) {
    open();
    ASSERT_TRUE(ui.type(*dialog, kEditPort, "70000"));
    ui.queueAnswer(BoxAnswer::Yes);
    ui.pressEnter(*dialog);
    EXPECT_FALSE(dialog->hasEnded());
    EXPECT_EQ(ui.boxTexts().back(), "0 から 65535 までの整数を入力してください。");
    EXPECT_EQ(readWholeFile(file), bytesOf(defaultTable(kNet)));
}

// The save fails after Yes, and the dialog must still end with OK instead of holding the operator
// in it.
TEST_F(Configurator, AFailedSaveIsReportedAndTheDialogStillCloses) {
    // A folder in the file's place: it cannot be read as a table nor replaced.
    std::filesystem::create_directory(file);
    open();
    ui.queueAnswer(BoxAnswer::Yes);
    ui.pressEnter(*dialog);
    EXPECT_EQ(ui.boxTexts(),
              (std::vector<std::string>{"File open error.(ConfId.cid , read)", "Do you want to save the changes?",
                                        "File open error.(ConfId.cid , write)"}));
    EXPECT_EQ(dialog->result(), ui::kIdOk);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    // No temporary file is left behind either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The table is changed in memory first, so there would be something to save; neither way out may
// ask about it.
TEST_F(Configurator, EscapeAndTheCloseBoxEndWithoutQuestionOrSave) {
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "escape");
        open();
        click(kButtonUseOfDevice);
        click(kButtonUpdateSetting);
        // Clears the read message from opening, so that an empty list later proves no question was
        // asked.
        ui.clearBoxes();
        if (closeBox)
            ui.pressCloseBox(*dialog);
        else
            ui.pressEscape(*dialog);
        EXPECT_EQ(dialog->result(), ui::kIdCancel);
        EXPECT_TRUE(ui.boxes().empty());
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(Configurator, AWorkingFolderTooLongForThePathFailsBothWays) {
    // The folder is only named, not created. Its last part alone gives 250 + 1 + 10 = 261
    // characters, over the 255 that fit, however short the temporary path is.
    const std::filesystem::path deep = dir.path() / std::string(250, 'd');
    dialog = std::make_unique<CVANOMFCDlg>(deep, kNet);
    dialog->open();
    EXPECT_STREQ(dialog->path(), "");
    ui.queueAnswer(BoxAnswer::Yes);
    ui.pressEnter(*dialog);
    EXPECT_EQ(ui.boxTexts(),
              (std::vector<std::string>{"File open error.(ConfId.cid , read)", "Do you want to save the changes?",
                                        "File open error.(ConfId.cid , write)"}));
    // Nothing was written under a shortened name either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST_F(Configurator, TablePathIsTheWorkingFolderAndTheFileName) {
    open();
    EXPECT_EQ(std::string(dialog->path()), (dir.path() / "ConfId.cid").string());
}

TEST_F(Configurator, AReadOnlyTableCountsAsMissing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens read-only files for writing";
    const UnitAddressTable t = sampleTable();
    writeBytes(file, &t, sizeof t);
    // The owner can still read the file, so a load that opened it for reading only would succeed;
    // it is the read-and-write mode that makes it count as missing.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    open();
    EXPECT_EQ(ui.boxTexts(), (std::vector<std::string>{"File open error.(ConfId.cid , read)"}));
    EXPECT_EQ(summary(), kDefaultSummary);
    // Saving cannot write it either: the defaults shown never replace it.
    ui.queueAnswer(BoxAnswer::Yes);
    ui.pressEnter(*dialog);
    EXPECT_EQ(ui.boxTexts().back(), "File open error.(ConfId.cid , write)");
    EXPECT_EQ(dialog->result(), ui::kIdOk);
    // The table on disk must survive unchanged even though the operator answered Yes to saving the
    // defaults.
    EXPECT_EQ(readWholeFile(file), bytesOf(t));
}

// Runs as root too: a name that leads to something other than a plain file
// cannot be opened as a table, and the save must not put a file in its place.
TEST_F(Configurator, ATableNameThatIsNoFileIsNeverReplaced) {
    struct Case {
        const char* what;
        // Puts the obstacle at the table's name; the second argument is the folder around it, used
        // for the link's target. The member after it is the file type that must still be found
        // there after the save.
        void (*make)(const std::filesystem::path& file, const std::filesystem::path& dir);
        std::filesystem::file_type left;
    };
    const Case cases[] = {
        {"link to a folder",
         [](const std::filesystem::path& file, const std::filesystem::path& dir) {
             std::filesystem::create_directory(dir / "elsewhere");
             std::filesystem::create_directory_symlink(dir / "elsewhere", file);
         },
         std::filesystem::file_type::directory},
        {"socket",
         [](const std::filesystem::path& file, const std::filesystem::path&) {
             // Binding creates the socket's entry in the folder, and closing the descriptor does
             // not remove it, so the name still leads to a socket when the dialog opens.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(fd, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // Strictly less, because the copy into the fixed-size sun_path also needs room for
             // the terminating zero.
             ASSERT_LT(file.native().size(), sizeof address.sun_path);
             std::strcpy(address.sun_path, file.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         std::filesystem::file_type::socket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own folder, so the entries counted at the end cannot come from the
        // case before.
        testing::TempDir place;
        const std::filesystem::path name = place / "ConfId.cid";
        c.make(name, place.path());
        ui.clearBoxes();
        dialog = std::make_unique<CVANOMFCDlg>(place.path(), kNet);
        dialog->open();
        ui.queueAnswer(BoxAnswer::Yes);
        ui.pressEnter(*dialog);
        EXPECT_EQ(ui.boxTexts(),
                  (std::vector<std::string>{"File open error.(ConfId.cid , read)", "Do you want to save the changes?",
                                            "File open error.(ConfId.cid , write)"}));
        EXPECT_EQ(dialog->result(), ui::kIdOk);
        // status() follows links, so the link case reports the type of its target, a directory; a
        // table saved over the link would report a regular file.
        EXPECT_EQ(std::filesystem::status(name).type(), c.left);
        // Nothing but what was there: no table, no temporary file.
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(place.path())) {
            ++entries;
            EXPECT_TRUE(entry.path().filename() == "ConfId.cid" || entry.path().filename() == "elsewhere")
                << entry.path();
        }
        // The link case leaves two entries, the link and its target folder; the socket case leaves
        // one.
        EXPECT_LE(entries, 2u);
    }
}

}  // namespace
}  // namespace quelt::configurator
