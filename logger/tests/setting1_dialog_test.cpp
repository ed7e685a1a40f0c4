// The Setting1 dialog over the running program on a simulated unit: the
// lock, channel and sensor-type steps, the two stores, the field checks, the
// calibration searches and the live value.
#include "dialog_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "dialogs/setting1/setting1_dialog.h"
#include "dialogs/setting1/unlock_code.h"

namespace quelt::logger::testing {
namespace {

using namespace s1;
using simulator::Signal;

// Puts a simulated unit on card 0 and drives the dialog through callbacks. A test sets records and
// options, calls startIdle, then passes openSetting1 a driver that operates the open dialog and
// ends by closing it. What a store did is read back from the library's record, NtConf.bin and the
// program's state.
class Setting1Dialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        addUnit(0);
        // Tests of refused or dropped input look for this 5 afterwards, so it has to differ from
        // the values they type.
        options.retryCycle = 5;
    }
    void openSetting1(std::function<void(SC_CONF&)> driver) {
        // The cast to a reference throws if another dialog was opened, so a driver cannot run on
        // the wrong one.
        openWith(kSetting1Button, kDialogId, [&](ui::Dialog& d) { driver(dynamic_cast<SC_CONF&>(d)); });
    }
    // The button toggles: the right code unlocks a locked dialog and locks an unlocked one, so a
    // second call with the same code undoes the first. The default is the code in force when the
    // settings file supplies no valid one.
    void unlock(SC_CONF& d, const std::string& code = "4827") {
        backend.type(d, kTypedNumber, code);
        backend.click(d, kUnlock);
    }
    // Reads the library's own copy, which shows a store at once, even while the dialog is still
    // open.
    UnitRecord libraryRecord(std::uint8_t card = 0) {
        UnitRecord rec{};
        vDbRead(&rec, card);
        return rec;
    }
    // The lock covers the sensor type and scaling buttons, while channel and alarm mode stay
    // usable. Calibration needs two things, an unlocked dialog and an analog channel: channels 0
    // to 7 are analog, 8 to 11 are counters.
    void expectLocked(const SC_CONF& d, bool lockedNow) {
        EXPECT_EQ(d.locked, lockedNow ? 1 : 0);
        EXPECT_EQ(d.isEnabled(kTypeUp), !lockedNow);
        EXPECT_EQ(d.isEnabled(kTypeDown), !lockedNow);
        EXPECT_EQ(d.isEnabled(kScaling), !lockedNow);
        EXPECT_TRUE(d.isEnabled(kChannelUp));
        EXPECT_TRUE(d.isEnabled(kChannelDown));
        EXPECT_TRUE(d.isEnabled(kAlarmMode));
        const bool calibration = !lockedNow && d.selectedChannel < 8;
        for (int id : {kZeroStart, kGainStart, kCalibrationCancel}) EXPECT_EQ(d.isEnabled(id), calibration) << id;
    }
    // Changes whenever the file is replaced: a freed inode number may come
    // back for the next file, its modification time does not.
    static std::tuple<ino_t, time_t, long> fileStamp(const std::filesystem::path& file) {
        struct stat st {};
        // A file that cannot be examined gives a zeroed stamp, so two stamps of a missing file
        // compare equal.
        if (::stat(file.c_str(), &st) != 0) return {};
        return {st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    // Snapshot reads the unit has answered so far.
    std::size_t snapshotReads() {
        std::size_t n = 0;
        // The comparison adds 0 or 1 per event. The count keeps growing, so tests take it before a
        // step and look at the difference.
        for (const auto& e : unit(0).events()) n += e.kind == simulator::Event::Kind::read && e.reg == 31;
        return n;
    }
};

TEST(Setting1Names, SensorTypesWithoutANameAreUnknownAndAlarmModesHaveSix) {
    EXPECT_EQ(SensorTypeName(0), "unused");
    EXPECT_EQ(SensorTypeName(2), "Thermocouple-K*");
    EXPECT_EQ(SensorTypeName(22), "±10V");
    EXPECT_EQ(SensorTypeName(25), "4-20mA(47ΩOnBoard)");
    EXPECT_EQ(SensorTypeName(36), "Infrasound-DC/PQZ21(CTC0)");
    EXPECT_EQ(SensorTypeName(51), "Temperature/PQZ24(CTC1)");
    // The codes include gaps between named types, such as 35 just below 36, and the largest
    // unsigned value. The lookup has to answer for any code a record may hold.
    for (std::uint32_t code : {35u, 38u, 39u, 40u, 52u, 1000u, 0xFFFFFFFFu}) EXPECT_EQ(SensorTypeName(code), "Unknown");
    const char* modes[] = {"Off", "Over", "Under", "In-area", "Out-Area", "2step"};
    for (int m = 0; m < 6; ++m) EXPECT_EQ(AlarmModeName(m), modes[m]);
    EXPECT_EQ(AlarmModeName(6), "Unknown");
    EXPECT_EQ(AlarmModeName(-1), "Unknown");
}

TEST_F(Setting1Dialog, OpensLockedOnChannelZeroWithItsSettings) {
    records[0].alarmMode[0] = 2;
    records[0].scaleOn[0] = 1;
    records[0].zeroPosition[0] = 12.5;
    std::strcpy(channelNames[0], "Pressure");
    startIdle();
    openSetting1([&](SC_CONF& d) {
        EXPECT_EQ(d.text(kChannelLabel), "AnalogInputCH=0");
        EXPECT_EQ(d.text(kTypeCaption), "Sensor type");
        EXPECT_EQ(d.text(kTypeName), "±10V");
        EXPECT_EQ(d.text(kScalingState), "ON");
        EXPECT_EQ(d.text(kAlarmMode), "Under");
        EXPECT_EQ(d.text(kZeroPosition), "12.5");
        EXPECT_EQ(d.text(kGainPosition), "9000");
        EXPECT_EQ(d.text(kSamplingTime), "60000");
        EXPECT_EQ(d.text(kRetryCycle), "5");
        EXPECT_EQ(d.text(kSignalName), "Pressure");
        // The edit that takes the unlock code masks what is typed.
        EXPECT_NE(d.control(kTypedNumber)->tpl.style & ui::kPassword, 0u);
        expectLocked(d, true);
        backend.pressEscape(d);
    });
    // The restart message comes even though Escape closed the dialog with nothing changed.
    EXPECT_EQ(backend.boxTexts(), std::vector<std::string>{" Please restart"});
    EXPECT_EQ(state().setting1Used, 1);
}

TEST_F(Setting1Dialog, ChannelsWrapBothWaysAndCounterChannelsHaveNoCalibration) {
    startIdle();
    openSetting1([&](SC_CONF& d) {
        unlock(d);
        backend.click(d, kChannelDown);
        // One step down from channel 0 wraps to 11, which is shown as counter 3 because the eight
        // analog channels come first.
        EXPECT_EQ(d.selectedChannel, 11u);
        EXPECT_EQ(d.text(kChannelLabel), "CounterCH=3");
        EXPECT_EQ(d.text(kTypeCaption), "Counter type");
        EXPECT_EQ(d.text(kTypeName), "up / down counter (Z not used)");
        expectLocked(d, false);
        const std::size_t reads = snapshotReads();
        // The buttons are disabled on a counter channel, so the handlers are called directly. They
        // have to refuse by themselves, and the unchanged read count shows that no search ran.
        d.OnZeroCalibration();
        d.OnGainCalibration();
        d.OnCancelCalibration();
        EXPECT_EQ(snapshotReads(), reads);
        backend.click(d, kChannelUp);
        EXPECT_EQ(d.text(kChannelLabel), "AnalogInputCH=0");
        EXPECT_EQ(d.text(kTypeCaption), "Sensor type");
        expectLocked(d, false);
        // Eight steps up from channel 0 reach channel 8, the first counter.
        for (int i = 0; i < 8; ++i) backend.click(d, kChannelUp);
        EXPECT_EQ(d.text(kChannelLabel), "CounterCH=0");
        backend.pressEscape(d);
    });
}

TEST_F(Setting1Dialog, OnlyTheUnlockCodeSwitchesTheLockInEitherDirection) {
    startIdle();
    openSetting1([&](SC_CONF& d) {
        EXPECT_EQ(d.unlockCode(), 4827);
        unlock(d, "1234");
        expectLocked(d, true);
        // A wrong code is refused silently.
        EXPECT_TRUE(backend.boxTexts().empty());
        unlock(d);
        expectLocked(d, false);
        backend.click(d, kUnlock);  // the number stays in its edit
        expectLocked(d, true);
        backend.pressEscape(d);
    });
}

TEST_F(Setting1Dialog, TheUnlockCodeComesFromTheProgramsSettingsFile) {
    struct Case {
        const char* file;
        int code;
    };
    startIdle();
    // A comment line, CRLF endings, other keys and a negative code are all accepted. A value that
    // is not wholly a number, or a file without the key, leaves 4827 in force.
    for (const Case c : {Case{"# site\nunlockCode = 1234\n", 1234}, Case{"unlockCode=-77\r\nother=1\n", -77},
                         Case{"unlockCode=12ab\n", 4827}, Case{"unlock=1\n", 4827}}) {
        // The file is replaced while the program keeps running, so each opening must pick up the
        // code anew. The temporary stream has closed before the dialog opens.
        std::ofstream(dir / kProgramSettingsName) << c.file;
        openSetting1([&](SC_CONF& d) {
            EXPECT_EQ(d.unlockCode(), c.code) << c.file;
            unlock(d, std::to_string(c.code));
            expectLocked(d, false);
            backend.pressEscape(d);
        });
    }
}

TEST_F(Setting1Dialog, SensorTypesStepThroughTheLibrarysListInBothModes) {
    for (int infrasound : {0, 1}) {
        SCOPED_TRACE(infrasound);
        // The mode is an option the program starts with, so it has to be stopped before the option
        // changes and started again after.
        stopProgram();
        options.infrasoundMode = infrasound;
        startIdle();
        const NtConfContent before = readNtConfFile(ntConfPath());
        openSetting1([&](SC_CONF& d) {
            unlock(d);
            for (std::uint32_t channel : {0u, 11u}) {
                // One step down from channel 0 wraps to counter channel 11, so both kinds of
                // channel are stepped.
                if (channel == 11) backend.click(d, kChannelDown);
                const auto stamp = fileStamp(ntConfPath());
                for (int button : {kTypeUp, kTypeDown}) {
                    for (int step = 0; step < 40; ++step) {
                        // The expected type comes from the library's own step function, applied to
                        // the record before the click. The test thus follows the library's list
                        // and needs no copy of it.
                        const std::uint32_t current = libraryRecord().sensorType[channel];
                        const std::uint32_t next = button == kTypeUp
                                                       ? dwQueltSensorTypeNext_up(current, channel, infrasound)
                                                       : dwQueltSensorTypeNext_down(current, channel, infrasound);
                        backend.click(d, button);
                        ASSERT_EQ(libraryRecord().sensorType[channel], next) << channel << " step " << step;
                        EXPECT_EQ(d.text(kTypeName), SensorTypeName(next));
                    }
                }
                EXPECT_TRUE(fileStamp(ntConfPath()) == stamp) << "a type step writes no NtConf.bin";
            }
            backend.pressEscape(d);
        });
        EXPECT_EQ(readNtConfFile(ntConfPath()).options.samplingTimeMs, before.options.samplingTimeMs);
    }
}

TEST_F(Setting1Dialog, ModeStepsThroughTheSixAlarmModesAndScalingToggles) {
    // Neither 0 nor 1: the first press must store 1 and the second 0.
    records[0].scaleOn[0] = 3;
    startIdle();
    openSetting1([&](SC_CONF& d) {
        unlock(d);
        // The channel starts at Off, so the sixth press wraps back to it.
        for (const char* name : {"Over", "Under", "In-area", "Out-Area", "2step", "Off"}) {
            backend.click(d, kAlarmMode);
            EXPECT_EQ(d.text(kAlarmMode), name);
        }
        EXPECT_EQ(libraryRecord().alarmMode[0], 0);
        backend.click(d, kScaling);  // any value other than 1 turns it on
        EXPECT_EQ(d.text(kScalingState), "ON");
        EXPECT_EQ(libraryRecord().scaleOn[0], 1);
        backend.click(d, kScaling);
        EXPECT_EQ(d.text(kScalingState), "OFF");
        EXPECT_EQ(libraryRecord().scaleOn[0], 0);
        backend.pressEscape(d);
    });
}

TEST_F(Setting1Dialog, LockedStoresKeepAlarmLimitsAndNameAndDropTheRest) {
    startIdle();
    openSetting1([&](SC_CONF& d) {
        backend.type(d, kSamplingTime, "500");
        backend.type(d, kRetryCycle, "9");
        backend.type(d, kZeroPosition, "33");
        backend.type(d, kAlarmUpper, "7.5");
        backend.type(d, kSignalName, "Flow");
        // Changing the channel stores the fields of the one being left, which is how 7.5 and
        // "Flow" reach channel 0.
        backend.click(d, kChannelUp);
        // The typed 500 was dropped, and the edit shows the period in force again.
        EXPECT_EQ(d.text(kSamplingTime), "60000");
        backend.type(d, kAlarmLower, "-4");
        backend.type(d, kSignalName, "Level");
        closeBy(backend, d, Closing::CloseBox);
    });
    const UnitRecord rec = libraryRecord();
    EXPECT_EQ(rec.alarmUpper[0], 7.5);
    // The typed 33 was dropped because the dialog was locked, while the alarm limit typed beside
    // it was kept.
    EXPECT_EQ(rec.zeroPosition[0], 0.0);
    EXPECT_EQ(rec.alarmLower[1], -4.0);
    const NtConfContent file = readNtConfFile(ntConfPath());
    EXPECT_EQ(file.names[0], "Flow");
    EXPECT_EQ(file.names[1], "Level");
    EXPECT_EQ(file.options.samplingTimeMs, 60000u);
    EXPECT_EQ(file.options.retryCycle, 5u);
    EXPECT_EQ(state().appOptions.samplingTimeMs, 60000u);
}

TEST_F(Setting1Dialog, TheModeButtonWhileLockedStoresTheAlarmModeAlone) {
    startIdle();
    // The whole file is captured, so a rewrite that altered any byte of it would show.
    const std::string ntConf = readWholeFile(ntConfPath());
    openSetting1([&](SC_CONF& d) {
        backend.type(d, kSamplingTime, "500");
        backend.type(d, kZeroPosition, "33");
        backend.type(d, kBeforeUpper, "20");
        // While locked, this press stores the new mode and leaves the other typed fields out,
        // including the sampling time and the zero position.
        backend.click(d, kAlarmMode);
        EXPECT_EQ(d.text(kAlarmMode), "Over");
        const UnitRecord rec = libraryRecord();
        EXPECT_EQ(rec.alarmMode[0], 1);
        EXPECT_EQ(rec.zeroPosition[0], 0.0);
        EXPECT_EQ(rec.beforeUpper[0], 10000.0);
        EXPECT_EQ(state().appOptions.samplingTimeMs, 60000u);
        EXPECT_EQ(readWholeFile(ntConfPath()), ntConf);
        backend.pressEscape(d);
    });
    // The mode survives Escape because the press had already stored it; closing this way adds none
    // of the typed fields.
    EXPECT_EQ(libraryRecord().alarmMode[0], 1);
    EXPECT_EQ(libraryRecord().zeroPosition[0], 0.0);
    EXPECT_EQ(readNtConfFile(ntConfPath()).options.samplingTimeMs, 60000u);
}

TEST_F(Setting1Dialog, UnlockedStoresKeepEverythingAndTheMainWindowTakesTheNewPeriod) {
    startIdle();
    openSetting1([&](SC_CONF& d) {
        unlock(d);
        backend.type(d, kZeroPosition, "1.25");
        backend.type(d, kGainPosition, "8000");
        backend.type(d, kBeforeUpper, "5000");
        backend.type(d, kBeforeLower, "-5000");
        backend.type(d, kAfterUpper, "100");
        backend.type(d, kAfterLower, "-100");
        backend.type(d, kAlarmUpper, "80");
        backend.type(d, kAlarmLower, "-80");
        backend.type(d, kSamplingTime, "500");
        backend.type(d, kRetryCycle, "3");
        // Multi-byte characters must come back from the file unchanged.
        backend.type(d, kSignalName, "温度センサー");
        backend.click(d, ui::kIdOk);
        EXPECT_TRUE(d.hasEnded());
    });
    const UnitRecord rec = libraryRecord();
    EXPECT_EQ(rec.zeroPosition[0], 1.25);
    EXPECT_EQ(rec.gainPosition[0], 8000.0);
    EXPECT_EQ(rec.beforeUpper[0], 5000.0);
    EXPECT_EQ(rec.beforeLower[0], -5000.0);
    EXPECT_EQ(rec.afterUpper[0], 100.0);
    EXPECT_EQ(rec.afterLower[0], -100.0);
    EXPECT_EQ(rec.alarmUpper[0], 80.0);
    EXPECT_EQ(rec.alarmLower[0], -80.0);
    const NtConfContent file = readNtConfFile(ntConfPath());
    EXPECT_EQ(file.options.samplingTimeMs, 500u);
    EXPECT_EQ(file.options.retryCycle, 3u);
    EXPECT_EQ(file.names[0], "温度センサー");
    // Storing one name and two options must leave the other texts of the file as they were.
    EXPECT_EQ(file.texts, ntTexts);
    // The new period acts on the running program and its label, 500 ms shown as 0.500 sec,
    // although the restart message is still given.
    EXPECT_EQ(state().appOptions.samplingTimeMs, 500u);
    EXPECT_EQ(label(kPollingInterval), "Polling interval 0.500 sec");
    EXPECT_EQ(backend.boxTexts(), std::vector<std::string>{" Please restart"});
}

TEST_F(Setting1Dialog, TheSignalNameEditTakesFortyCharacters) {
    startIdle();
    openSetting1([&](SC_CONF& d) {
        // Typing stops at the edit's limit, so 10 of the 50 characters are lost. The remaining 40
        // must be stored in full.
        backend.type(d, kSignalName, std::string(50, 'n'));
        EXPECT_EQ(d.text(kSignalName), std::string(40, 'n'));
        backend.click(d, ui::kIdOk);
    });
    EXPECT_EQ(readNtConfFile(ntConfPath()).names[0], std::string(40, 'n'));
}

TEST_F(Setting1Dialog, FieldsAreCheckedInOrderAndARefusedValueIsNeverStored) {
    struct Case {
        const char* name;
        int id;
        std::string text;
        std::string prompt;
    };
    const std::string sampling = "1 から 240000 までの整数を入力してください。";
    const std::string retry = "1 から 100000000 までの整数を入力してください。";
    const std::string positive = "正の整数を入力してください。";
    const std::string number = "数字を入力してください。";
    // A number outside its range gets the prompt that names the range, as 0 and 240001 do for the
    // sampling time. Text that is not an unsigned integer, such as "-5" or nothing, gets the
    // general prompt instead.
    const std::vector<Case> cases{
        {"typed number not a number", kTypedNumber, "48x", "整数を入力してください。"},
        {"typed number empty", kTypedNumber, "", "整数を入力してください。"},
        {"zero position not a number", kZeroPosition, "1.2.3", number},
        {"after lower empty", kAfterLower, "", number},
        {"alarm lower not a number", kAlarmLower, "low", number},
        {"sampling time 0", kSamplingTime, "0", sampling},
        {"sampling time above", kSamplingTime, "240001", sampling},
        {"sampling time negative", kSamplingTime, "-5", positive},
        {"sampling time empty", kSamplingTime, "", positive},
        {"signal name too long", kSignalName, std::string(41, 's'), "40 文字以内で入力してください。"},
        {"retry cycle 0", kRetryCycle, "0", retry},
        {"retry cycle above", kRetryCycle, "100000001", retry},
        {"retry cycle not a number", kRetryCycle, "3 times", positive},
    };
    startIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its restart message behind, and exactly one box is expected
        // below.
        backend.clearBoxes();
        openSetting1([&](SC_CONF& d) {
            // Unlocking leaves its number in the typed-number edit, which is checked like the
            // other fields, so the cases for that edit overwrite it.
            unlock(d);
            // Set as a program would: the edit's own limit is not in the way.
            d.setText(c.id, c.text);
            // The retry cycle is the last field checked. With a second bad value there, a single
            // box proves that checking stops at the first refusal. The retry cases keep their own
            // text.
            if (c.id != kRetryCycle) d.setText(kRetryCycle, "x");  // a later field, never reached
            backend.click(d, ui::kIdOk);
            EXPECT_FALSE(d.hasEnded());
            ASSERT_EQ(backend.boxTexts().size(), 1u) << ::testing::PrintToString(backend.boxTexts());
            EXPECT_EQ(backend.boxTexts()[0], c.prompt);
            EXPECT_EQ(d.focus(), c.id);
            // Escape must still close the dialog with the refused text in place, and without
            // storing it.
            backend.pressEscape(d);
        });
        EXPECT_EQ(backend.boxTexts().back(), " Please restart");
        const NtConfContent file = readNtConfFile(ntConfPath());
        EXPECT_EQ(file.options.samplingTimeMs, 60000u);
        EXPECT_EQ(file.options.retryCycle, 5u);
        EXPECT_EQ(file.names[0], "");
        EXPECT_EQ(state().appOptions.samplingTimeMs, 60000u);
    }
}

TEST_F(Setting1Dialog, ZeroAndSpanCalibrationFindTheTypedPositionsOnTheUnitsInput) {
    // Counts on either side of 0x8000 stand for positive and negative inputs, so these are two
    // positive ones, 3000 and 20000 above the middle.
    const std::uint32_t zeroInput = 0x8000u + 3000;
    const std::uint32_t spanInput = 0x8000u + 20000;
    startIdle();
    openSetting1([&](SC_CONF& d) {
        unlock(d);
        // On channel 2, a search that worked on channel 0 by mistake would leave the conversion
        // checked below unchanged.
        backend.click(d, kChannelUp);
        backend.click(d, kChannelUp);
        ASSERT_EQ(d.selectedChannel, 2u);
        unit(0).setAnalog(2, Signal::steady(zeroInput));
        backend.type(d, kZeroPosition, "90");
        const std::size_t reads = snapshotReads();
        EXPECT_TRUE(backend.click(d, kZeroStart));
        // One zero search takes 16 snapshot reads of the unit.
        EXPECT_EQ(snapshotReads() - reads, 16u);
        EXPECT_EQ(state().AppState, kIdle);
        EXPECT_EQ(libraryRecord().zeroPosition[2], 90.0);
        // Success is judged by converting the same raw count through the library: with the
        // coefficients found, the input must come out within 0.5 of the typed position.
        EXPECT_NEAR(dQueltLinCoef(zeroInput, 0.0, nullptr, nullptr, 0, 2), 90.0, 0.5);

        unit(0).setAnalog(2, Signal::steady(spanInput));
        backend.type(d, kGainPosition, "6000");
        EXPECT_TRUE(backend.click(d, kGainStart));
        EXPECT_EQ(state().AppState, kIdle);
        // The span search works the same way on the second input, aiming at the typed gain
        // position.
        EXPECT_NEAR(dQueltLinCoef(spanInput, 0.0, nullptr, nullptr, 0, 2), 6000.0, 0.5);
        EXPECT_EQ(d.text(kZeroPosition), "90");  // the edits stay as typed

        backend.click(d, kCalibrationCancel);
        // Cancelling puts the channel back to neutral coefficients, offset 0 and factor 1, in the
        // library's record and not just on screen.
        const UnitRecord rec = libraryRecord();
        EXPECT_EQ(rec.zeroCoef[2], 0.0);
        EXPECT_EQ(rec.spanCoef[2], 1.0);
        backend.pressEscape(d);
    });
}

TEST_F(Setting1Dialog, NoSearchOrRefreshStartsWhileTheLibraryIsBusy) {
    startIdle();
    openSetting1([&](SC_CONF& d) {
        unlock(d);
        // One refresh first, so that there is a shown value to compare with.
        backend.advance(100ms);
        const std::string shown = d.text(kLiveValue);
        // The input changes now, so a refresh that ran in spite of the busy state would alter the
        // text.
        unit(0).setAnalog(0, Signal::steady(0x9000));
        for (int busy : {kBusyIdle, kSettingsOperation}) {
            state().AppState = busy;
            const std::size_t reads = snapshotReads();
            backend.click(d, kZeroStart);
            backend.click(d, kGainStart);
            // Three refresh periods of 100 ms pass for each busy state.
            backend.advance(300ms);
            EXPECT_EQ(snapshotReads(), reads) << busy;
            EXPECT_EQ(d.text(kLiveValue), shown) << busy;
            EXPECT_EQ(state().AppState, busy);
        }
        // The busy value was set by the test, so the test has to put it back before the dialog
        // closes.
        state().AppState = kIdle;
        backend.pressEscape(d);
    });
}

TEST_F(Setting1Dialog, TheLiveValueIsFilteredFromTheFirstRefresh) {
    // 34002, or 84d2 in hex. The expected text ends in that raw count, while the value before it
    // is converted from the filtered count 34001.
    const std::uint32_t raw = 0x8000u + 1234;
    records[0].sensorType[1] = 23;  // 4-20 mA: no current is a broken loop
    startIdle();
    unit(0).setAnalog(0, Signal::steady(raw));
    unit(0).setAnalog(1, Signal::steady(0));
    int burnout = 0;
    dQueltLinCoef(0, 0.0, &burnout, nullptr, 0, 1);
    // Makes sure a zero count really is a broken loop for this type; otherwise the "--" expected
    // below would prove nothing.
    ASSERT_EQ(burnout, 1);
    unit(0).setCounter(1, Signal::steady(4321));
    openSetting1([&](SC_CONF& d) {
        // The filtered count of a steady input is one below it: the
        // coefficients sum to just under 1 and the sum is truncated.
        const std::string expected =
            fmt::format("{:.2f} hex={:x}", dQueltLinCoef(raw - 1, 0.0, nullptr, nullptr, 0, 0), raw);
        EXPECT_EQ(d.text(kLiveValue), "");
        // The text must be the same from the first refresh on, with no run-up from zero.
        for (int refresh = 0; refresh < 3; ++refresh) {
            backend.advance(100ms);
            EXPECT_EQ(d.text(kLiveValue), expected) << refresh;
            EXPECT_EQ(state().AppState, kIdle);
        }
        // The five history entries equal the first sample, which is why the filter needs no time
        // to settle.
        EXPECT_EQ(d.liveHistory, (LpfTaps{raw & 0xFFFF, raw & 0xFFFF, raw & 0xFFFF, raw & 0xFFFF, raw & 0xFFFF}));

        backend.click(d, kChannelUp);
        // The history still holds channel 0's samples: five refreshes wash them out.
        backend.advance(500ms);
        EXPECT_EQ(d.text(kLiveValue), "--");

        // Eight steps from channel 1 reach channel 9, which is counter 1.
        for (int i = 0; i < 8; ++i) backend.click(d, kChannelUp);
        ASSERT_EQ(d.selectedChannel, 9u);
        backend.advance(100ms);
        // A counter shows its plain count after a single refresh, without the hex part and
        // unaffected by the samples of the analog channel before it.
        EXPECT_EQ(d.text(kLiveValue), "4321.00");
        backend.pressEscape(d);
    });
}

TEST_F(Setting1Dialog, ALiveValueThatCannotBeReadShowsNothing) {
    startIdle();
    unit(0).setAnalog(0, Signal::steady(0x9000));
    openSetting1([&](SC_CONF& d) {
        backend.advance(100ms);
        EXPECT_NE(d.text(kLiveValue), "");
        // Closes the card in the library under the open dialog, so the next read fails. The old
        // value must disappear instead of standing there as if it were current, and the state must
        // return to idle.
        bQueltClose(0);
        backend.advance(100ms);
        EXPECT_EQ(d.text(kLiveValue), "");
        EXPECT_EQ(state().AppState, kIdle);
        backend.pressEscape(d);
    });
}

// Card 1's unit is down when Setting1 opens on it: what the operator closes
// the dialog with is kept in the card's record, reaches the unit when a retry
// reopens the card, and is saved at Exit. Each case is one way a store of
// the dialog runs.
// What card 1's channel 0 keeps.
struct KeptSettings {
    // The defaults describe a channel the dialog left alone, ±10V with scaling and alarm off, so a
    // case names only what it changes.
    std::uint32_t sensorType = 22;
    std::int32_t scaleOn = 0;
    double afterUpper = 10000.0;
    double preScale = 1.0;  // recomputed by the store: the slope of the scaling
    std::int32_t alarmMode = 0;
    double alarmUpper = 9000.0;
};

// One sequence of operator steps and what must come of it. The flags are carried out in operate's
// fixed order, whatever combination a case sets.
struct DownCardCase {
    const char* name;
    bool unlocked = false;
    bool typeDown = false;  // ±10V to ±1V, whose input range code the unit shows
    bool scaling = false;
    bool mode = false;
    // Pairs of a control and the text typed into it.
    std::vector<std::pair<int, std::string>> typed{};
    Closing closing = Closing::CloseButton;
    KeptSettings kept{};
    // After the unit's return: its input range code of channel 0, and the
    // alarm state of an input near 5000.
    std::uint32_t inputRange = 0;
    int alarmState = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const DownCardCase& c, std::ostream* os) { *os << c.name; }

class Setting1DownCard : public Setting1Dialog, public ::testing::WithParamInterface<DownCardCase> {
protected:
    // Unlocking comes first because the type and scaling buttons are disabled while locked. Typing
    // comes last because a type step also moves the channel's limits: alarmUpper goes from 9000 to
    // 900 in the unlocked case.
    void operate(SC_CONF& d, const DownCardCase& c) {
        if (c.unlocked) unlock(d);
        if (c.typeDown) backend.click(d, kTypeDown);
        if (c.scaling) backend.click(d, kScaling);
        if (c.mode) backend.click(d, kAlarmMode);
        for (const auto& [id, text] : c.typed) backend.type(d, id, text);
        closeBy(backend, d, c.closing);
        ASSERT_TRUE(d.hasEnded());
    }
    static void expectKept(const UnitRecord& r, const KeptSettings& k) {
        EXPECT_EQ(r.sensorType[0], k.sensorType);
        EXPECT_EQ(r.scaleOn[0], k.scaleOn);
        EXPECT_EQ(r.afterUpper[0], k.afterUpper);
        // This value is computed, so rounding in the last places is tolerated; the others must
        // match exactly.
        EXPECT_DOUBLE_EQ(r.preScale[0], k.preScale);
        EXPECT_EQ(r.alarmMode[0], k.alarmMode);
        EXPECT_EQ(r.alarmUpper[0], k.alarmUpper);
    }
};

TEST_P(Setting1DownCard, WhatTheDialogClosesWithIsKeptReachesTheUnitAndIsSaved) {
    const DownCardCase& c = GetParam();
    addUnit(1);
    // Inputs switched to zero read no offset: the auto-zero leaves the values
    // as the type converts them.
    for (int ch = 0; ch < 8; ++ch) unit(1).setZeroReading(ch, 0x8000);
    startIdle();
    // The unit goes down only after a normal start, and the program must notice it in its own
    // polling before the dialog opens.
    unit(1).setPowered(false);
    for (int turn = 0; turn < 4 && state().cardFailed[1] == 0; ++turn) tick(1);
    ASSERT_EQ(state().cardFailed[1], 1);
    // Setting1 opens on the displayed card, so card 1 has to be brought up first.
    ASSERT_TRUE(backend.click(dlg(), kNextCardButton));
    ASSERT_EQ(state().displayedCard, 1);

    openSetting1([&](SC_CONF& d) { operate(d, c); });
    {
        SCOPED_TRACE("the stored record");
        expectKept(libraryRecord(1), c.kept);
    }

    // Half of the positive range, about 5000 on ±10V. With mode Over and a limit of 777 that
    // raises alarm state 1; with the limit still at 9000, or the mode Off, the state stays 0.
    unit(1).setAnalog(0, Signal::steady(0x8000u + 0x4000u));
    unit(1).setPowered(true);
    // The reopening is left to the program's own retry, and the bound keeps a card that stays down
    // from hanging the test.
    for (int turn = 0; turn < 20 && state().cardFailed[1] != 0; ++turn) tick(1);
    ASSERT_EQ(state().cardFailed[1], 0) << "the retry did not bring the unit back";
    // The register shows that the stored sensor type reached the hardware: code 2 after the step
    // to ±1V, 0 for an unchanged ±10V.
    EXPECT_EQ(settledRegister(unit(1), simulator::reg::kInputRange, 0xFu, c.inputRange), c.inputRange);
    // The alarm state needs readings taken after the card's return.
    tick(2);
    EXPECT_EQ(state().cardAlarmStates[1][0], c.alarmState) << label(kValueLabel0);

    backend.clearBoxes();
    // The answer has to be queued before the click, because the question is asked while the click
    // is being handled.
    backend.queueAnswer(platform::BoxAnswer::Yes);
    ASSERT_TRUE(backend.click(dlg(), kIdExit));
    ASSERT_TRUE(dlg().hasEnded());
    ASSERT_EQ(backend.boxTexts(), std::vector<std::string>{"Do you want to save your settings?"});
    dialog.reset();
    // The records are blanked before loading, so the values compared below can come only from the
    // saved file.
    for (std::uint8_t card = 0; card < 4; ++card) {
        UnitRecord blank{};
        vDbWrite(blank, card);
    }
    ASSERT_EQ(bQueltSystemLoad((dir / "ConfMlt.scp").c_str(), UnitAddressTable{}), 1);
    SCOPED_TRACE("ConfMlt.scp");
    expectKept(libraryRecord(1), c.kept);
}

// In the unlocked case the step to ±1V makes the ranges -1000 to 1000. Typing 1234 as the upper
// end then gives a slope of (1234 + 1000) / 2000 = 1.117. The locked cases show that an alarm
// limit is stored on closing and that a Mode press is kept even when Escape follows.
INSTANTIATE_TEST_SUITE_P(
    Stores, Setting1DownCard,
    ::testing::Values(
        DownCardCase{.name = "unlocked full store",
                     .unlocked = true,
                     .typeDown = true,
                     .scaling = true,
                     .typed = {{kAfterUpper, "1234"}},
                     .kept = {.sensorType = 21,
                              .scaleOn = 1,
                              .afterUpper = 1234.0,
                              .preScale = 2234.0 / 2000.0,
                              .alarmUpper = 900.0},
                     .inputRange = 2},
        DownCardCase{.name = "locked store", .typed = {{kAlarmUpper, "777"}}, .kept = {.alarmUpper = 777.0}},
        DownCardCase{.name = "locked Mode press", .mode = true, .closing = Closing::Escape, .kept = {.alarmMode = 1}},
        DownCardCase{.name = "locked Mode press and store",
                     .mode = true,
                     .typed = {{kAlarmUpper, "777"}},
                     .kept = {.alarmMode = 1, .alarmUpper = 777.0},
                     .alarmState = 1}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in a parameter name, and the
        // case names contain spaces.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace quelt::logger::testing
