// The sampling timer: period floor, one pending message, re-arm, stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <dlfcn.h>

#include "Quelt3.h"
#include "driver_state.h"

namespace quelt::device {
namespace {

using namespace std::chrono_literals;

void countPost(void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

class SamplingTimer : public ::testing::Test {
protected:
    void SetUp() override { resetDriverStateForTesting(); }
    void TearDown() override {
        vStopMtimerIRQ();
        resetDriverStateForTesting();
    }
    static platform::PeriodicTimer& timer() { return driverState().timer; }

    // Waits (real time, bounded) until the count reaches n.
    bool waitFor(int n) {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (posts.load() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return posts.load() >= n;
    }

    std::atomic<int> posts{0};
};

TEST_F(SamplingTimer, PeriodNeverBelowFiveMilliseconds) {
    struct Case {
        uint32_t asked;
        uint32_t used;
    };
    for (const Case c : {Case{0, 5}, Case{3, 5}, Case{5, 5}, Case{100, 100}}) {
        vStartTimerIRQ(c.asked, countPost, &posts);
        EXPECT_EQ(timer().periodMs(), c.used) << c.asked;
        vStopMtimerIRQ();
        EXPECT_EQ(timer().periodMs(), 0u);
    }
}

TEST_F(SamplingTimer, SecondStartKeepsPeriodAndTarget) {
    std::atomic<int> other{0};
    vStartTimerIRQ(1000, countPost, &posts);
    vStartTimerIRQ(5, countPost, &other);
    EXPECT_EQ(timer().periodMs(), 1000u);
    timer().tickNow();
    EXPECT_EQ(posts.load(), 1);
    EXPECT_EQ(other.load(), 0);
}

TEST_F(SamplingTimer, OneMessagePendingUntilRearmed) {
    vStartTimerIRQ(1000, countPost, &posts);
    for (int i = 0; i < 5; ++i) timer().tickNow();
    EXPECT_EQ(posts.load(), 1);
    vReserMtimerIRQ();
    timer().tickNow();
    timer().tickNow();
    EXPECT_EQ(posts.load(), 2);
}

TEST_F(SamplingTimer, RealPeriodsPostOnceAndAgainAfterRearm) {
    vStartTimerIRQ(5, countPost, &posts);
    ASSERT_TRUE(waitFor(1));
    std::this_thread::sleep_for(30ms);  // six periods pass unanswered
    EXPECT_EQ(posts.load(), 1);
    vReserMtimerIRQ();
    ASSERT_TRUE(waitFor(2));
}

TEST_F(SamplingTimer, NoPostAfterStop) {
    vStartTimerIRQ(5, countPost, &posts);
    ASSERT_TRUE(waitFor(1));
    vReserMtimerIRQ();
    vStopMtimerIRQ();
    const int seen = posts.load();
    vReserMtimerIRQ();  // with no timer running this only clears the flag
    std::this_thread::sleep_for(25ms);
    EXPECT_EQ(posts.load(), seen);
    vStopMtimerIRQ();  // nothing running: harmless

    // Stop then start: the new period, armed from the start.
    vStartTimerIRQ(7, countPost, &posts);
    EXPECT_EQ(timer().periodMs(), 7u);
    EXPECT_FALSE(timer().pending());
    ASSERT_TRUE(waitFor(seen + 1));
}

TEST_F(SamplingTimer, NullCallbackStartsNothing) {
    vStartTimerIRQ(5, nullptr, nullptr);
    EXPECT_FALSE(timer().running());
    EXPECT_FALSE(driverState().timerRunning);
}

// Leaving the process with the timer running stops it before the state
// goes away: the exit is clean.
TEST(SamplingTimerUnload, ExitWithRunningTimerIsClean) {
    EXPECT_EXIT(
        {
            static std::atomic<int> count{0};
            vStartTimerIRQ(
                5,
                [](void*) {
                    count.fetch_add(1);
                    vReserMtimerIRQ();
                },
                nullptr);
            // A loaded machine may hold the first tick back: wait for it, bounded.
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            while (count.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
            std::exit(count.load() > 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Unloading the library stops a running timer before its state goes away:
// no tick arrives afterwards.
TEST(SamplingTimerUnload, UnloadStopsTheTimer) {
    struct Ticks {
        std::atomic<int> posts{0};
        void (*rearm)() = nullptr;
    };
    static Ticks ticks;
    void* library = ::dlopen(QUELT_BINARY_DIR "/bin/libQuelt3.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Start = void (*)(uint32_t, QueltSamplingPost, void*);
    const auto start = reinterpret_cast<Start>(::dlsym(library, "vStartTimerIRQ"));
    ticks.rearm = reinterpret_cast<void (*)()>(::dlsym(library, "vReserMtimerIRQ"));
    ASSERT_NE(start, nullptr);
    ASSERT_NE(ticks.rearm, nullptr);
    start(
        5,
        [](void* t) {
            auto* ticks = static_cast<Ticks*>(t);
            ticks->posts.fetch_add(1);
            ticks->rearm();  // keeps it posting every period
        },
        &ticks);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (ticks.posts.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_GE(ticks.posts.load(), 3);

    ASSERT_EQ(::dlclose(library), 0);
    if (::dlopen(QUELT_BINARY_DIR "/bin/libQuelt3.so", RTLD_NOW | RTLD_NOLOAD) != nullptr)
        GTEST_SKIP() << "the library stays loaded after dlclose here";
    const int seen = ticks.posts.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.posts.load(), seen);
}

}  // namespace
}  // namespace quelt::device
