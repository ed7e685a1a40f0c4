// The Setting2 dialog over the running program: options, FTP targets, the
// infrasound factor, GPS, REIC and low-pass switches and the sampling
// frequency, saved on every way of closing.
#include "dialog_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "dialogs/setting2/setting2_dialog.h"

namespace quelt::logger::testing {
namespace {

using namespace s2;

// Starts from one known set of stored values, so each test changes only the options it is about.
// The values reach the program when startIdle runs, which is why tests edit options, ntTexts and
// reic before that call.
class Setting2Dialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        addUnit(0);
        // Five texts per FTP target: server, login, password, directory, subdirectory. The order
        // must match kFtpEdits and the indexes such as kFtp1Login, because tests compare entry i
        // with edit i.
        ntTexts = {"ftp.one.local", "user1", "secret-one", "/data",   "7",
                   "ftp.two.local", "user2", "secret-two", "/backup", "9"};
        // The displayed frequency is 460800 divided by this value, so 4608 reads as 100 Hz per
        // channel.
        options.clockDividerSetting = 4608;
        options.infrasoundFactor = 1.5;
        // The tests touch the first value (REIC switch) and the last (low-pass bits). The 42
        // between them has to come through each save unchanged.
        reic = {0, 42, 0};
    }
    // The driver has finished by the time this returns. Tests rely on that: their lambdas capture
    // locals by reference, and the files are read on the next line.
    void openSetting2(std::function<void(ui::Dialog&)> driver) {
        openWith(kSetting2Button, kDialogId, std::move(driver));
    }
    void closeUntouched(Closing way = Closing::CloseButton) {
        openSetting2([&](ui::Dialog& d) { closeBy(backend, d, way); });
    }
};

TEST_F(Setting2Dialog, OpensWithTheStoredOptionsStringsAndSwitches) {
    options.shortFileTransfer = 1;
    options.csvHeader = 2;  // only 1 counts as on
    options.ftp2Enabled = 1;
    options.gpsUsed = 1;
    reic = {1, 42, kLpfHardwareBit};
    startIdle();
    // The expected states mix on and off, so a dialog that ticked every box, or swapped the two
    // FTP or low-pass switches, would fail.
    openSetting2([&](ui::Dialog& d) {
        EXPECT_TRUE(d.isChecked(kShortFileTransfer));
        EXPECT_FALSE(d.isChecked(kCsvHeader));
        EXPECT_TRUE(d.isChecked(kFtp2Enabled));
        EXPECT_FALSE(d.isChecked(kFtp1Enabled));
        EXPECT_TRUE(d.isChecked(kReic));
        EXPECT_FALSE(d.isChecked(kSoftwareLpf));
        EXPECT_TRUE(d.isChecked(kHardwareLpf));
        EXPECT_EQ(d.text(kGpsState), "GPS used");
        for (std::size_t i = 0; i < kFtpEdits.size(); ++i) EXPECT_EQ(d.text(kFtpEdits[i]), ntTexts[i]) << i;
        EXPECT_EQ(d.text(kInfrasoundFactor), "1.5");
        EXPECT_EQ(d.sliderPos(kSlider), 4608);
        EXPECT_EQ(d.text(kFrequency), "100.0000(Hz/CH)");
        backend.pressEscape(d);
    });
}

TEST_F(Setting2Dialog, PasswordsAreMaskedAndNeverShownOrStoredInClear) {
    startIdle();
    openSetting2([&](ui::Dialog& d) {
        for (int id : {kFtp1PasswordEdit, kFtp2PasswordEdit}) {
            // Stops the driver before the null control is dereferenced on the next line.
            ASSERT_NE(d.control(id), nullptr);
            EXPECT_NE(d.control(id)->tpl.style & ui::kPassword, 0u) << id;
        }
        // The counterpart: ordinary edits must lack the style, so masking every field would not
        // pass.
        for (int id : {kFtp1ServerEdit, kFtp1LoginEdit, kFtp2DirectoryEdit})
            EXPECT_EQ(d.control(id)->tpl.style & ui::kPassword, 0u) << id;
        backend.type(d, kFtp1PasswordEdit, "n3w-Pass");
        backend.click(d, ui::kIdOk);
    });
    const std::string file = readWholeFile(ntConfPath());
    // Covers both the password just typed and one that was only loaded and written back.
    for (const char* password : {"n3w-Pass", "secret-two"})
        EXPECT_EQ(file.find(password), std::string::npos) << password;
    // The reader still returns the typed password, so the file holds it in a form that can be
    // reversed, not a one-way hash.
    EXPECT_EQ(readNtConfFile(ntConfPath()).texts[kFtp1Password], "n3w-Pass");
    for (const std::string& text : backend.boxTexts()) EXPECT_EQ(text.find("Pass"), std::string::npos) << text;
}

TEST_F(Setting2Dialog, EveryWayOfClosingSavesEverythingAndAsksForARestart) {
    for (Closing way : {Closing::CloseButton, Closing::Escape, Closing::CloseBox}) {
        SCOPED_TRACE(closingName(way));
        // Only the first pass starts the program. Later passes continue with the state the
        // previous closing left, so the same clicks flip each switch back again.
        if (!dialog) startIdle();
        const int before = backend.boxTexts().size();
        openSetting2([&](ui::Dialog& d) {
            backend.click(d, kShortFileTransfer);
            backend.click(d, kRingBuffer);
            backend.click(d, kReic);
            backend.click(d, kSoftwareLpf);
            backend.type(d, kFtp1ServerEdit, "ftp.three.local");
            backend.type(d, kFtp2SubdirEdit, "12");
            backend.type(d, kInfrasoundFactor, "2.5");
            closeBy(backend, d, way);
        });
        const auto boxes = backend.boxTexts();
        // Message boxes pile up over the passes, so the check is for exactly one more than before.
        // A refusal or a failed write would add another.
        ASSERT_EQ(static_cast<int>(boxes.size()), before + 1);
        EXPECT_EQ(boxes.back(), " Please restart");

        const NtConfContent file = readNtConfFile(ntConfPath());
        EXPECT_EQ(file.texts[kFtp1Server], "ftp.three.local");
        EXPECT_EQ(file.texts[kFtp2Subdir], "12");
        // The login, the divider and the sampling time were not touched in the dialog. They show
        // that a save carries the remaining settings along instead of resetting them.
        EXPECT_EQ(file.texts[kFtp1Login], "user1");
        EXPECT_EQ(file.options.infrasoundFactor, 2.5);
        EXPECT_EQ(file.options.clockDividerSetting, 4608);
        EXPECT_EQ(file.options.samplingTimeMs, 60000u);
        // The main window has reloaded the file.
        EXPECT_EQ(state().appOptions.shortFileTransfer, file.options.shortFileTransfer);
        EXPECT_EQ(state().appOptions.ringBufferMode, file.options.ringBufferMode);
        // The remote folder is derived from the subdirectory text: "12" becomes "csv12".
        EXPECT_EQ(platform::readSlot(state().remoteFolder2), "csv12");
        const ReicSettings saved = readReicConfig();
        EXPECT_EQ(saved, (ReicSettings{state().reicOn, 42, state().lpfBits}));
        // The factor is also copied into the database record of each of the four cards, although
        // SetUp adds only unit 0. The record is cleared first, so a read that fills nothing cannot
        // pass with an old value.
        for (std::uint8_t card = 0; card < 4; ++card) {
            UnitRecord rec{};
            vDbRead(&rec, card);
            EXPECT_EQ(rec.infrasoundGain, 2.5) << int(card);
        }
    }
    // Three toggles in a row: each switch ends on, off, on.
    EXPECT_EQ(state().appOptions.shortFileTransfer, 1);
    EXPECT_EQ(state().reicOn, 1);
    EXPECT_EQ(state().lpfBits, kLpfSoftwareBit);
}

// A check box has only two states, so a stored 2 is loaded as off and closing writes 0, even when
// nobody clicks it.
TEST_F(Setting2Dialog, AnOptionHeldAsTwoIsShownOffAndSavedAsZero) {
    options.saveDi = 2;
    options.autoStart = 2;
    startIdle();
    openSetting2([&](ui::Dialog& d) {
        EXPECT_FALSE(d.isChecked(kSaveDi));
        EXPECT_FALSE(d.isChecked(kAutoStart));
        backend.click(d, ui::kIdOk);
    });
    const NtConfContent file = readNtConfFile(ntConfPath());
    EXPECT_EQ(file.options.saveDi, 0);
    EXPECT_EQ(file.options.autoStart, 0);
}

TEST_F(Setting2Dialog, TheSliderShowsSamplesPerSecondOfEachChannelAndIsStoredWhenMoved) {
    struct Case {
        int position;
        const char* text;
    };
    startIdle();
    // 460800 / 31 = 14864.5161, 460800 / 18432 = 25 and 460800 / 4608 = 100. The first two
    // positions are the ends of the slider.
    for (const Case c : {Case{31, "14864.5161(Hz/CH)"}, Case{18432, "25.0000(Hz/CH)"}, Case{4608, "100.0000(Hz/CH)"}}) {
        openSetting2([&](ui::Dialog& d) {
            EXPECT_TRUE(backend.moveSlider(d, kSlider, c.position));
            EXPECT_EQ(d.text(kFrequency), c.text);
            backend.click(d, ui::kIdOk);
        });
        EXPECT_EQ(readNtConfFile(ntConfPath()).options.clockDividerSetting, c.position);
        EXPECT_EQ(state().appOptions.clockDividerSetting, c.position);
    }
}

// The slider can only stand at 31 to 18432, so a stored 32767 puts it at 18432 and a stored 20 at
// 31. The frequency text still uses the stored value: 460800 / 32767 = 14.0629.
TEST_F(Setting2Dialog, AStoredDividerOutsideTheSliderStaysUnlessTheSliderIsMoved) {
    struct Case {
        int stored;
        int sliderAt;
        const char* text;
    };
    for (const Case c : {Case{32767, 18432, "14.0629(Hz/CH)"}, Case{20, 31, "23040.0000(Hz/CH)"}}) {
        SCOPED_TRACE(c.stored);
        // A new stored divider is picked up only at a start, so the program is stopped before the
        // option changes.
        stopProgram();
        options.clockDividerSetting = c.stored;
        startIdle();
        openSetting2([&](ui::Dialog& d) {
            EXPECT_EQ(d.sliderPos(kSlider), c.sliderAt);
            EXPECT_EQ(d.text(kFrequency), c.text);
            backend.click(d, ui::kIdOk);
        });
        EXPECT_EQ(readNtConfFile(ntConfPath()).options.clockDividerSetting, c.stored);
        openSetting2([&](ui::Dialog& d) {
            // The slider is moved to the place where it already stands. That still counts as a
            // move and replaces the stored divider, so comparing positions would not be enough to
            // detect it.
            backend.moveSlider(d, kSlider, c.sliderAt);
            backend.pressEscape(d);
        });
        EXPECT_EQ(readNtConfFile(ntConfPath()).options.clockDividerSetting, c.sliderAt);
    }
}

TEST_F(Setting2Dialog, GpsButtonsToggleBetweenZeroAndOneAtOnce) {
    struct Case {
        int before;
        int button;
        int after;
    };
    // Plus turns 1 into 0 and anything else into 1; minus turns 0 into 1 and anything else into 0.
    // The two buttons therefore differ only for a stored 2: plus gives 1, minus gives 0.
    for (const Case c : {Case{2, kGpsPlus, 1}, Case{2, kGpsMinus, 0}, Case{1, kGpsPlus, 0}, Case{0, kGpsPlus, 1},
                         Case{0, kGpsMinus, 1}, Case{1, kGpsMinus, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.before << (c.button == kGpsPlus ? " +" : " -"));
        stopProgram();
        options.gpsUsed = c.before;
        startIdle();
        openSetting2([&](ui::Dialog& d) {
            backend.click(d, c.button);
            // Ticks running while the dialog is open see it at once.
            EXPECT_EQ(state().appOptions.gpsUsed, c.after);
            EXPECT_EQ(d.text(kGpsState), c.after != 0 ? "GPS used" : "GPS not used");
            backend.pressEscape(d);
        });
        EXPECT_EQ(readNtConfFile(ntConfPath()).options.gpsUsed, c.after);
    }
}

// A refusal by OK keeps the dialog open with the focus on the bad field. Escape then closes it
// even though the bad text is still there, and the stored value is kept for that field.
TEST_F(Setting2Dialog, FieldsAreCheckedInOrderAndARefusedValueIsNeverStored) {
    struct Case {
        const char* name;
        int id;
        std::string text;
        std::string prompt;
    };
    const std::string range = "0.1 から 50 までの数字を入力してください。";
    const std::string number = "数字を入力してください。";
    // The numbers lie just outside the range of 0.1 to 50, and 256 characters is one more than the
    // limit.
    const std::vector<Case> cases{
        {"factor below", kInfrasoundFactor, "0.09", range},
        {"factor above", kInfrasoundFactor, "50.1", range},
        {"factor not a number", kInfrasoundFactor, "abc", number},
        {"factor empty", kInfrasoundFactor, "", number},
        {"login too long", kFtp1LoginEdit, std::string(256, 'l'), "255 文字以内で入力してください。"},
        {"subdir too long", kFtp2SubdirEdit, std::string(256, '9'), "255 文字以内で入力してください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopProgram();
        startIdle();
        openSetting2([&](ui::Dialog& d) {
            // Set as a program would: the edit's own limit is not in the way.
            d.setText(c.id, c.text);
            // 99 is out of range too. Seeing only the FTP prompt proves that checking stops at the
            // first bad field and that the factor comes after the FTP texts.
            if (c.id != kInfrasoundFactor) d.setText(kInfrasoundFactor, "99");  // a later field, never reached
            backend.click(d, ui::kIdOk);
            EXPECT_FALSE(d.hasEnded());
            ASSERT_EQ(backend.boxTexts().size(), 1u);
            EXPECT_EQ(backend.boxTexts()[0], c.prompt);
            EXPECT_EQ(d.focus(), c.id);
            backend.pressEscape(d);
        });
        EXPECT_EQ(backend.boxTexts().back(), " Please restart");
        const NtConfContent file = readNtConfFile(ntConfPath());
        // In the two FTP cases this also shows that the 99 left in the factor field was not saved
        // by Escape.
        EXPECT_EQ(file.options.infrasoundFactor, 1.5);
        EXPECT_EQ(file.texts[kFtp1Login], "user1");
        EXPECT_EQ(file.texts[kFtp2Subdir], "9");
    }
}

TEST_F(Setting2Dialog, TheFactorsLimitsAreAccepted) {
    startIdle();
    for (const char* text : {"0.1", "50"}) {
        openSetting2([&](ui::Dialog& d) {
            backend.type(d, kInfrasoundFactor, text);
            backend.click(d, ui::kIdOk);
            EXPECT_TRUE(d.hasEnded()) << text;
        });
        // The comparison is exact, so the factor must be stored at full double precision; 0.1 cut
        // to a float would fail.
        EXPECT_EQ(readNtConfFile(ntConfPath()).options.infrasoundFactor, std::stod(text));
    }
    // One restart notice per closing and nothing else, so neither limit raised a prompt.
    EXPECT_EQ(backend.boxTexts(), (std::vector<std::string>{" Please restart", " Please restart"}));
}

TEST_F(Setting2Dialog, FtpEditsTakeAtMost255Characters) {
    startIdle();
    openSetting2([&](ui::Dialog& d) {
        // Typing respects the limit of the edit, so 300 characters are cut to 255 and OK then
        // accepts them without a prompt.
        backend.type(d, kFtp1DirectoryEdit, std::string(300, 'd'));
        EXPECT_EQ(d.text(kFtp1DirectoryEdit).size(), 255u);
        backend.click(d, ui::kIdOk);
    });
    EXPECT_EQ(readNtConfFile(ntConfPath()).texts[kFtp1Directory], std::string(255, 'd'));
}

TEST_F(Setting2Dialog, FtpTextsThatDoNotFitTheirSlotAreRefusedAndTheStoredTextKept) {
    startIdle();
    // The expected texts build up over the whole run, since the program is not restarted between
    // cases. A text that fits becomes the new expectation for its field; a refused one leaves the
    // earlier text.
    std::array<std::string, 10> stored = ntTexts;
    for (const SlotTextCase& c : slotTextCases()) {
        for (std::size_t i = 0; i < kFtpEdits.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << c.name << ", field " << i);
            backend.clearBoxes();
            openSetting2([&](ui::Dialog& d) {
                typeAndClose(backend, d, kFtpEdits[i], c);
                if (!d.hasEnded()) backend.pressEscape(d);  // saves everything else as read
            });
            if (c.fits) stored[i] = c.text;
            // All ten texts are compared, so a value that spills into a neighbouring field is
            // caught as well.
            EXPECT_EQ(readNtConfFile(ntConfPath()).texts, stored);
            EXPECT_EQ(platform::readSlot(state().ntConfStrings[i]), stored[i]);
        }
    }
}

TEST_F(Setting2Dialog, AReicConfigThatCannotBeWrittenIsReportedAndTheRestIsSaved) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may replace a read-only file";
    startIdle();
    // Done after the start, when the file exists and has been read; from here on only the save can
    // fail.
    ASSERT_EQ(::chmod((dir / kReicConfigName).c_str(), 0444), 0);
    const std::string before = readWholeFile(dir / kReicConfigName);
    openSetting2([&](ui::Dialog& d) {
        backend.click(d, kReic);
        backend.type(d, kFtp1ServerEdit, "ftp.four.local");
        backend.click(d, ui::kIdOk);
    });
    EXPECT_EQ(readWholeFile(dir / kReicConfigName), before);
    const auto boxes = backend.boxTexts();
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Creation of REIC / LPF setting file fails. Disk access fails."),
              boxes.end())
        << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes.back(), " Please restart");
    EXPECT_EQ(readNtConfFile(ntConfPath()).texts[kFtp1Server], "ftp.four.local");
    // The running program takes the new switch position although the file still holds the old one.
    EXPECT_EQ(state().reicOn, 1);
}

TEST_F(Setting2Dialog, ClosingUntouchedChangesNoSetting) {
    options.ftp1Enabled = 1;
    options.infrasoundMode = 1;
    options.clockDividerSetting = 9216;
    // Several low-pass bits are set at once, and the save must keep them all.
    reic = {1, 42, 3};
    startIdle();
    const NtConfContent before = readNtConfFile(ntConfPath());
    closeUntouched(Closing::CloseBox);
    const NtConfContent after = readNtConfFile(ntConfPath());
    EXPECT_EQ(after.texts, before.texts);
    // Compares the raw bytes, so options without a control in this dialog are covered too.
    EXPECT_EQ(std::memcmp(&after.options, &before.options, sizeof(NtConfOptions)), 0);
    EXPECT_EQ(readReicConfig(), (ReicSettings{1, 42, 3}));
}

}  // namespace
}  // namespace quelt::logger::testing
