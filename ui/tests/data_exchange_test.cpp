/*
 * Checks how the text of edit fields becomes typed variables and back, first through the parsers
 * and formatters alone and then through a whole dialog. FieldsDialog ties five edits to its
 * members in doDataExchange, and the fixture opens it on a headless backend, which writes the
 * members into the edits. The later tests then type or set text, start a reading with
 * updateData(true) or the Enter key, and compare the return value, the members, the recorded boxes
 * and the focus. Fields are read in the order doDataExchange lists them, so one bad field decides
 * what happens to the rest.
 */
#include "quelt/ui/data_exchange.h"

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quelt/ui/dialog.h"
#include "quelt/ui/headless.h"

namespace quelt::ui {
namespace {

using platform::BoxButtons;
using platform::BoxIcon;

TEST(FieldParsers, IntegerAcceptsOnlyWholeDecimalsInRange) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // The limits of a 32-bit int pass and one past the top is refused. The lowest value is written
    // as -2147483647 - 1 because the literal 2147483648 does not fit an int before the minus is
    // applied. Blanks around the number are accepted, but not between sign and digits.
    const Case cases[] = {
        {"12", true, 12},
        {"  7 ", true, 7},
        {"-3", true, -3},
        {"+4", true, 4},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"1.5", false, 0},
        {"12a", false, 0},
        {"0x10", false, 0},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
        {"- 3", false, 0},
    };
    for (const Case& c : cases) {
        int value = 0;
        EXPECT_EQ(parseInteger(c.text, value), c.ok) << '"' << c.text << '"';
        // The 0 in the refused rows is a filler: what a failed parse leaves in value is not
        // checked.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(FieldParsers, UnsignedRefusesSignAndOverflow) {
    std::uint32_t value = 0;
    EXPECT_TRUE(parseUnsigned("4294967295", value));
    EXPECT_EQ(value, 4294967295u);
    // One past 2^32 - 1, the largest 32-bit value: it must be refused, not wrapped round to 0.
    EXPECT_FALSE(parseUnsigned("4294967296", value));
    EXPECT_FALSE(parseUnsigned("-1", value));
    EXPECT_FALSE(parseUnsigned("", value));
}

TEST(FieldParsers, NumberIgnoresTheDesktopLocaleAndRefusesNonFinite) {
    // A German desktop writes 1,5; the fields still read and show points.
    const char* before = std::setlocale(LC_ALL, nullptr);
    // A copy, because a later setlocale call may overwrite the string the pointer refers to.
    std::string saved = before ? before : "C";
    // Where this locale is not installed, setlocale returns null and changes nothing; the expected
    // results below are the same either way.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    double value = 0;
    EXPECT_TRUE(parseNumber(" 2.5 ", value));
    EXPECT_EQ(value, 2.5);
    EXPECT_TRUE(parseNumber("1e3", value));
    EXPECT_EQ(value, 1000.0);
    // 1e999 is well formed but beyond the largest double, about 1.8e308, so it would become
    // infinity and is refused like inf.
    for (const char* bad : {"1,5", "nan", "inf", "-inf", "", "1e999"}) EXPECT_FALSE(parseNumber(bad, value)) << bad;
    // Output has at most 15 significant digits: 17 would show 0.1 as 0.10000000000000001, while
    // 1/3 gets fifteen threes.
    EXPECT_EQ(formatNumber(0.1), "0.1");
    EXPECT_EQ(formatNumber(1.0 / 3.0), "0.333333333333333");
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECT, not ASSERT, so a failing one still reaches this line.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(FieldParsers, PromptsTakeTheirLimits) {
    EXPECT_EQ(formatPrompt(prompt::kIntegerRange, "0", "255"), "0 から 255 までの整数を入力してください。");
    EXPECT_EQ(formatPrompt(prompt::kMaxChars, "40"), "40 文字以内で入力してください。");
}

// A dialog with one field of each kind, read in this order.
enum : int { kInt = 100, kUint = 101, kReal = 102, kText = 103, kSlotText = 104 };

class FieldsDialog : public Dialog {
public:
    // FontDesc{}, not {}: GCC 12 at -O3 takes the braced font's face for uninitialised.
    FieldsDialog()
        : Dialog(DialogTemplate{7,
                                "Fields",
                                100,
                                100,
                                FontDesc{},
                                false,
                                {{kInt, ControlKind::Edit, "", {}, kPlain},
                                 {kUint, ControlKind::Edit, "", {}, kPlain},
                                 {kReal, ControlKind::Edit, "", {}, kPlain},
                                 {kText, ControlKind::Edit, "", {}, kPlain},
                                 {kSlotText, ControlKind::Edit, "", {}, kPlain},
                                 {kIdOk, ControlKind::DefaultButton, "OK", {}, kPlain}}}) {}

    int octet = 10;
    std::uint32_t period = 1000;
    double factor = 1.5;
    std::string name = "ch";
    std::string slotText = "old";  // for a slot of 9 bytes with its zero

protected:
    // One list serves both directions: opening the dialog shows the members in the edits, and
    // updateData(true) reads the edits back into the members. The order of the calls is the order
    // of reading, which the tests rely on.
    void doDataExchange(DataExchange& dx) override {
        dx.integer(kInt, octet, 0, 255);
        dx.unsignedInteger(kUint, period, 1, 240000);
        dx.number(kReal, factor, 0.1, 50);
        dx.text(kText, name, 5);
        // The last argument limits the bytes as well as the characters: three Japanese characters
        // are within five characters but take nine bytes in UTF-8.
        dx.text(kSlotText, slotText, 5, 8);
    }
};

// The backend is declared before the dialog, so it is constructed first and destroyed last. The
// application name set before opening is the caption the prompts are expected to carry.
struct ExchangeFixture : ::testing::Test {
    HeadlessBackend ui;
    FieldsDialog dialog;
    void SetUp() override {
        setApplicationName("FieldsApp");
        dialog.open();
    }
};

TEST_F(ExchangeFixture, OpeningShowsTheVariables) {
    EXPECT_EQ(dialog.text(kInt), "10");
    EXPECT_EQ(dialog.text(kUint), "1000");
    EXPECT_EQ(dialog.text(kReal), "1.5");
    EXPECT_EQ(dialog.text(kText), "ch");
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(ExchangeFixture, FirstBadFieldPromptsTakesFocusAndStopsTheReading) {
    // A null prompt means the whole reading succeeds; focus is compared only when there is a
    // prompt. The last four members are the variables as they should stand after the reading.
    struct Case {
        const char* what;
        const char* intText;
        const char* uintText;
        const char* realText;
        const char* textText;
        const char* prompt;
        int focus;
        int octet;
        std::uint32_t period;
        double factor;
        const char* name;
    };
    // Unreadable fields keep their variable; a value out of range has been
    // taken already; fields after the failure keep theirs.
    const Case cases[] = {
        {"all good", "20", "500", "2.5", "abc", nullptr, kNoId, 20, 500, 2.5, "abc"},
        {"int unreadable", "x", "500", "2.5", "abc", "整数を入力してください。", kInt, 10, 1000, 1.5, "ch"},
        {"int above range", "256", "500", "2.5", "abc", "0 から 255 までの整数を入力してください。", kInt, 256, 1000,
         1.5, "ch"},
        {"int below range", "-1", "500", "2.5", "abc", "0 から 255 までの整数を入力してください。", kInt, -1, 1000, 1.5,
         "ch"},
        {"uint negative", "20", "-5", "2.5", "abc", "正の整数を入力してください。", kUint, 20, 1000, 1.5, "ch"},
        {"uint zero", "20", "0", "2.5", "abc", "1 から 240000 までの整数を入力してください。", kUint, 20, 0, 1.5, "ch"},
        {"uint too big", "20", "240001", "2.5", "abc", "1 から 240000 までの整数を入力してください。", kUint, 20,
         240001, 1.5, "ch"},
        {"real unreadable", "20", "500", "1,5", "abc", "数字を入力してください。", kReal, 20, 500, 1.5, "ch"},
        {"real below", "20", "500", "0.09", "abc", "0.1 から 50 までの数字を入力してください。", kReal, 20, 500, 0.09,
         "ch"},
        {"real above", "20", "500", "50.1", "abc", "0.1 から 50 までの数字を入力してください。", kReal, 20, 500, 50.1,
         "ch"},
        {"real edges", "20", "500", "50", "abc", nullptr, kNoId, 20, 500, 50.0, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one dialog, so the variables go back to their starting values; otherwise
        // a field that was never read would show what an earlier case stored.
        dialog.octet = 10;
        dialog.period = 1000;
        dialog.factor = 1.5;
        dialog.name = "ch";
        ui.clearBoxes();
        ASSERT_TRUE(ui.type(dialog, kInt, c.intText));
        ASSERT_TRUE(ui.type(dialog, kUint, c.uintText));
        ASSERT_TRUE(ui.type(dialog, kReal, c.realText));
        ASSERT_TRUE(ui.type(dialog, kText, c.textText));
        const bool ok = dialog.updateData(true);
        EXPECT_EQ(ok, c.prompt == nullptr);
        auto boxes = ui.boxes();
        if (c.prompt) {
            // ASSERT, because the lines below index the first box.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.prompt);
            EXPECT_EQ(boxes[0].caption, "FieldsApp");
            EXPECT_EQ(boxes[0].buttons, BoxButtons::Ok);
            EXPECT_EQ(boxes[0].icon, BoxIcon::Warning);
            EXPECT_EQ(dialog.focus(), c.focus);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // These show where the reading stopped. For "int above range" 256 is stored and then fails
        // 0 to 255, so period stays 1000 although its edit holds 500.
        EXPECT_EQ(dialog.octet, c.octet);
        EXPECT_EQ(dialog.period, c.period);
        // Exact comparison works because the typed text and the expected literal are the same
        // decimal number and round to the same double.
        EXPECT_EQ(dialog.factor, c.factor);
        EXPECT_EQ(dialog.name, c.name);
    }
}

TEST_F(ExchangeFixture, TextLimitIsCountedInCharactersAndHoldsTheEdit) {
    // The edit takes no more than five characters, Japanese ones included.
    ASSERT_TRUE(ui.type(dialog, kText, "日本語テキスト"));
    // Seven characters were typed and five stay. They take 15 bytes, so a limit counted in bytes
    // would have cut far earlier.
    EXPECT_EQ(dialog.text(kText), "日本語テキ");
    EXPECT_TRUE(dialog.updateData(true));
    EXPECT_EQ(dialog.name, "日本語テキ");

    // Text set by the program past the limit is refused when read.
    dialog.setText(kText, "abcdefg");
    EXPECT_FALSE(dialog.updateData(true));
    EXPECT_EQ(ui.boxTexts().back(), "5 文字以内で入力してください。");
    // This field has no byte limit, and its text is stored even though the reading fails, as with
    // a number out of range.
    EXPECT_EQ(dialog.name, "abcdefg");
}

TEST_F(ExchangeFixture, TextWhoseBytesDoNotFitItsSlotIsRefusedWhole) {
    struct Case {
        const char* text;
        const char* prompt;  // null: it fits
    };
    // At most five characters and eight bytes. A text whose bytes do not fit
    // is told how many of its own characters do, counted whole from its start.
    const Case cases[] = {
        {"abcde", nullptr},
        {"ab日本", nullptr},
        {"日本語", "2 文字以内で入力してください。"},
        {"abc日本", "4 文字以内で入力してください。"},
        {"a😀😀", "2 文字以内で入力してください。"},
        // Over both limits: no more than the character limit fits.
        {"abcdefghi", "5 文字以内で入力してください。"},
        {"日本語テキスト", "2 文字以内で入力してください。"},
    };
    // The number in a prompt is the count of leading characters that fit both limits. For "abc日本"
    // the bytes are 3 + 3 + 3 = 9, one too many; the first four characters take 6, so the prompt
    // says 4. For "abcdefghi" eight characters would fit the bytes, but the character limit makes
    // it 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dialog.slotText = "old";
        ui.clearBoxes();
        // Set by the program, since typing would cut the text at the character limit and the
        // longest cases would never reach the reading.
        dialog.setText(kSlotText, c.text);
        // The other edits still hold the valid values from opening, so the reading gets as far as
        // this last field.
        EXPECT_EQ(dialog.updateData(true), c.prompt == nullptr);
        EXPECT_EQ(dialog.slotText, c.prompt ? "old" : c.text);
        if (c.prompt) {
            EXPECT_EQ(ui.boxTexts(), std::vector<std::string>{c.prompt});
            EXPECT_EQ(dialog.focus(), kSlotText);
        }
    }
}

TEST_F(ExchangeFixture, OkStaysOpenOnABadFieldAndEndsWhenFixed) {
    ASSERT_TRUE(ui.type(dialog, kInt, "999"));
    // Nothing is bound to kIdOk, so Enter takes the default way out: it reads the fields and ends
    // the dialog only if they pass. 999 is above 255, so the dialog stays.
    ui.pressEnter(dialog);
    EXPECT_FALSE(dialog.hasEnded());
    ASSERT_TRUE(ui.type(dialog, kInt, "9"));
    ui.pressEnter(dialog);
    EXPECT_TRUE(dialog.hasEnded());
    EXPECT_EQ(dialog.result(), kIdOk);
    EXPECT_EQ(dialog.octet, 9);
}

}  // namespace
}  // namespace quelt::ui
