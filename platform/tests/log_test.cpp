/*
 * Checks the one-line stderr log and the wrapper that turns an exception into a return value at a
 * C boundary. The wrapper reports through the same kind of line, so both tests capture stderr
 * around the calls and look at the text afterwards.
 */
#include "quelt/platform/c_boundary.h"
#include "quelt/platform/log.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using namespace quelt::platform;

TEST(Log, OneLineWithComponentAndLevelOnStderr) {
    testing::internal::CaptureStderr();
    log(LogLevel::warning, "Quelt3", "Register write error (512)");
    // An empty message still gives a full line, with the space after the last colon kept.
    log(LogLevel::error, "QueltLogm", "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Quelt3: warning: Register write error (512)\nQueltLogm: error: \n");
}

// An exception never leaves a guarded call: the caller gets the failure
// value and stderr one line naming the library.
TEST(CBoundary, GuardedCallAnswersAsAFailedCall) {
    EXPECT_EQ(guarded("QueltLogm", 0, [] { return 7; }), 7);

    testing::internal::CaptureStderr();
    // The second argument is what the caller gets back on a throw; a std::exception adds its
    // what() text to the line.
    EXPECT_EQ(guarded("QueltLogm", 0, []() -> int { throw std::runtime_error("disk gone"); }), 0);
    EXPECT_EQ(guarded("QueltTrlogMl", -1, []() -> int { throw std::bad_alloc(); }), -1);
    // An int carries no text, so its line ends after "boundary", without a colon or reason.
    EXPECT_EQ(guarded("QueltScp", 1.5, []() -> double { throw 42; }), 1.5);
    bool ran = false;
    guarded("QueltLogSp", [&] {
        ran = true;
        throw std::logic_error("bad state");
    });
    EXPECT_TRUE(ran);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QueltLogm: error: exception stopped at the C boundary: disk gone\n"), std::string::npos) << err;
    EXPECT_NE(err.find("QueltTrlogMl: error:"), std::string::npos) << err;
    EXPECT_NE(err.find("QueltScp: error: exception stopped at the C boundary\n"), std::string::npos) << err;
    EXPECT_NE(err.find("QueltLogSp: error: exception stopped at the C boundary: bad state\n"), std::string::npos)
        << err;
}
