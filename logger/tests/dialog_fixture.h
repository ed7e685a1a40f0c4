// The program idle on one simulated unit, with its settings dialogs opened
// through the main window's buttons, and the settings files read back as the
// program's next start would read them.
#pragma once

#include "program_fixture.h"

#include <functional>

#include "quelt/platform/text.h"
#include "quelt/testing/read_file.h"
#include "quelt/ui/data_exchange.h"

namespace quelt::logger::testing {

struct NtConfContent {
    std::array<std::string, 10> texts;
    NtConfOptions options{};
    std::array<std::string, 48> names;  // [card * 12 + channel]
};

inline NtConfContent readNtConfFile(const std::filesystem::path& file) {
    char t[10][256] = {};
    char names[48][255] = {};
    NtConfContent content;
    vConfigRead(file.c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], &content.options, names);
    for (int i = 0; i < 10; ++i) content.texts[i] = std::string(t[i], strnlen(t[i], 256));
    for (int i = 0; i < 48; ++i) content.names[i] = std::string(names[i], strnlen(names[i], 255));
    return content;
}

using quelt::testing::readWholeFile;

// Operator text against a 256-byte slot (255 bytes and the zero) and an edit
// of 255 characters: whether it fits whole, and if not, the prompt, which
// names how many of this text's characters fit.
struct SlotTextCase {
    const char* name;
    std::string text;
    bool fits;
    std::string prompt;
};

inline std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

inline std::vector<SlotTextCase> slotTextCases() {
    const std::string fits85 = "85 文字以内で入力してください。";
    return {
        {"255 ASCII characters", std::string(255, 'x'), true, ""},
        {"85 three-byte characters, 255 bytes", repeated("あ", 85), true, ""},
        {"86 characters, 256 bytes", repeated("あ", 85) + "x", false, fits85},
        {"86 three-byte characters, 258 bytes", repeated("あ", 86), false, fits85},
        {"2 ASCII and 85 three-byte characters, 257 bytes", "xx" + repeated("あ", 85), false,
         "86 文字以内で入力してください。"},
        {"100 three-byte characters, 300 bytes", repeated("あ", 100), false, fits85},
    };
}

// Types the case's text into an edit and presses Close: text that fits ends
// the dialog; text that does not brings its prompt, takes the focus to the
// edit and leaves the dialog open for the caller to leave.
inline void typeAndClose(ui::HeadlessBackend& backend, ui::Dialog& d, int edit, const SlotTextCase& c) {
    backend.type(d, edit, c.text);
    ASSERT_EQ(d.text(edit), c.text);
    backend.click(d, ui::kIdOk);
    EXPECT_EQ(d.hasEnded(), c.fits);
    if (c.fits) return;
    EXPECT_EQ(backend.boxTexts(), std::vector<std::string>{c.prompt});
    EXPECT_EQ(d.focus(), edit);
}

class DialogTest : public ProgramTest {
protected:
    // Started and idle: the interface timer's fifth tick has enabled the buttons.
    void startIdle() {
        ASSERT_TRUE(start()) << ::testing::PrintToString(backend.boxTexts());
        finishStartupDisplay();
        ASSERT_EQ(state().AppState, kIdle);
        backend.clearBoxes();
    }

    // Ends the program as the tear-down does, so that the next startIdle()
    // begins afresh (no timer left posting to the old window, no card open).
    void stopProgram() {
        if (dialog && dialog->isOpen()) dialog->endDialog(ui::kIdOk);
        dialog.reset();
        vStopMtimerIRQ();
        for (std::uint8_t card = 0; card < 4; ++card) bQueltClose(card);
    }

    // Presses a main-window button whose dialog driver acts on while it is open.
    void openWith(int button, int templateId, std::function<void(ui::Dialog&)> driver) {
        bool opened = false;
        backend.whenOpened(templateId, [&](ui::Dialog& d) {
            opened = true;
            driver(d);
        });
        ASSERT_TRUE(backend.click(dlg(), button));
        ASSERT_TRUE(opened);
    }

    std::filesystem::path ntConfPath() const { return dir / "NtConf.bin"; }
};

// The three ways to leave a dialog.
enum class Closing { CloseButton, Escape, CloseBox };

inline const char* closingName(Closing way) {
    switch (way) {
    case Closing::CloseButton: return "Close";
    case Closing::Escape: return "Escape";
    case Closing::CloseBox: return "close box";
    }
    return "";
}

inline void closeBy(ui::HeadlessBackend& backend, ui::Dialog& d, Closing way) {
    switch (way) {
    case Closing::CloseButton: backend.click(d, ui::kIdOk); break;
    case Closing::Escape: backend.pressEscape(d); break;
    case Closing::CloseBox: backend.pressCloseBox(d); break;
    }
}

}  // namespace quelt::logger::testing
