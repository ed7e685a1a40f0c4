/*
 * Checks where message boxes and beeps go: to the installed handler, or without one to stderr for
 * a box and nowhere for a beep. Scoped objects install a handler and put the previous one back, so
 * they nest. The recording handler keeps what it was shown, answers from a queue and can run a
 * callback while a box is open.
 */
#include "quelt/platform/messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace quelt::platform;

TEST(Messages, DefaultAnswerIsTheFirstButton) {
    EXPECT_EQ(defaultAnswer(BoxButtons::Ok), BoxAnswer::Ok);
    EXPECT_EQ(defaultAnswer(BoxButtons::OkCancel), BoxAnswer::Ok);
    EXPECT_EQ(defaultAnswer(BoxButtons::YesNo), BoxAnswer::Yes);
}

TEST(Messages, WithoutHandlerTextGoesToStderr) {
    testing::internal::CaptureStderr();
    // The caption is printed in brackets before the text, the reverse of the argument order; a
    // call that names no buttons is answered Ok.
    EXPECT_EQ(showMessage("Time out", "Zero calibration error"), BoxAnswer::Ok);
    beep();  // no handler: nothing to do, must not crash
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Zero calibration error] Time out\n");
}

TEST(Messages, RecordingHandlerRecordsAndAnswersFromScript) {
    RecordingMessageHandler handler;
    ScopedMessageHandler installed(handler);
    // No is not the default for a YesNo box, so this answer can only come from the queue.
    handler.queueAnswer(BoxAnswer::No);
    EXPECT_EQ(showMessage("Do you want to exit?", "Tessalog3", BoxButtons::YesNo, BoxIcon::Question), BoxAnswer::No);
    // Script used up: the box's default answer.
    EXPECT_EQ(showMessage("Again?", "Tessalog3", BoxButtons::YesNo), BoxAnswer::Yes);
    beep();
    ASSERT_EQ(handler.boxes().size(), 2u);
    EXPECT_EQ(handler.boxes()[0].caption, "Tessalog3");
    EXPECT_EQ(handler.boxes()[0].icon, BoxIcon::Question);
    EXPECT_EQ(handler.texts()[1], "Again?");
    EXPECT_EQ(handler.beeps(), 1);
}

TEST(Messages, ActionRunsWhileTheBoxIsOpenAndMayShowAnother) {
    RecordingMessageHandler handler;
    ScopedMessageHandler installed(handler);
    int depth = 0;
    handler.onShow([&](const MessageBox& box) {
        // If the callback also runs for the inner box, that box's text fails the first test, so
        // the recursion ends there.
        if (box.text == "outer" && depth++ == 0) showMessage("inner", "x");
    });
    showMessage("outer", "x");
    // The outer box has to be recorded before its callback runs; otherwise "inner" would come
    // first.
    EXPECT_EQ(handler.texts(), (std::vector<std::string>{"outer", "inner"}));
}

TEST(Messages, ScopedHandlerRestoresThePreviousOne) {
    RecordingMessageHandler outer, inner;
    ScopedMessageHandler a(outer);
    {
        ScopedMessageHandler b(inner);
        showMessage("to inner", "x");
    }
    showMessage("to outer", "x");
    EXPECT_EQ(inner.texts(), std::vector<std::string>{"to inner"});
    EXPECT_EQ(outer.texts(), std::vector<std::string>{"to outer"});
}

// Boxes are shown from C entry points and destructors: a handler that fails
// must neither escape nor vanish without a trace.
TEST(Messages, AHandlerThatFailsGivesTheDefaultAnswerAndLeavesALine) {
    class FailingHandler : public MessageHandler {
    public:
        BoxAnswer show(const MessageBox&) override { throw std::runtime_error("no display"); }
        // Not a std::exception, so a catch for that type alone would let it escape from beep.
        void beep() override { throw 7; }
    } failing;
    ScopedMessageHandler scoped(failing);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(showMessage("Disk full", "Tessalog3", BoxButtons::YesNo), BoxAnswer::Yes);
    beep();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    // The box text is logged along with the reason, so a message that could not be shown is still
    // readable.
    EXPECT_NE(err.find("Disk full"), std::string::npos) << err;
    EXPECT_NE(err.find("beep failed"), std::string::npos) << err;
}
