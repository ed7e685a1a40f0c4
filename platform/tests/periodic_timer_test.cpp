/*
 * Drives a periodic timer that posts through a callback and then holds back further posts until it
 * is re-armed. The poster counts the calls and can delay or re-arm from inside one. Some tests use
 * a long period and tick by hand, which posts synchronously; others let the timer's thread run at
 * 5 ms and poll the count.
 */
#include "quelt/platform/periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace quelt::platform;
using namespace std::chrono_literals;

namespace {

class CountingPoster {
public:
    TimerPost callback() {
        // The callback points to this poster instead of copying it, so the counts land in the
        // object that the test reads.
        return [this] { post(); };
    }
    void post() {
        inPost = true;
        if (postDuration.count() > 0) std::this_thread::sleep_for(postDuration);
        if (rearmOnPost) timer->rearm();
        // Counted after the delay and the re-arm, so a test that sees the new count knows that
        // both are over.
        ++posts;
        inPost = false;
    }
    // The two atomics are written on the timer's thread while the test reads them. The plain
    // fields below are set before the start or while no post can run.
    std::atomic<int> posts{0};
    std::atomic<bool> inPost{false};
    std::chrono::milliseconds postDuration{0};
    bool rearmOnPost = false;
    PeriodicTimer* timer = nullptr;
};

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 2000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(PeriodicTimer, PeriodHasAFloorOfFiveMilliseconds) {
    struct Case {
        std::uint32_t asked, used;
    } cases[] = {{0, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 6}, {100, 100}};
    // 0, 3 and 4 are raised to 5, while 6 stays 6: the floor is a minimum, not a rounding step.
    for (auto c : cases) {
        PeriodicTimer timer;
        CountingPoster poster;
        ASSERT_TRUE(timer.start(c.asked, poster.callback()));
        EXPECT_EQ(timer.periodMs(), c.used) << c.asked;
        timer.stop();
    }
}

TEST(PeriodicTimer, SecondStartChangesNeitherPeriodNorPoster) {
    PeriodicTimer timer;
    CountingPoster first, second;
    ASSERT_TRUE(timer.start(1000, first.callback()));
    EXPECT_FALSE(timer.start(5, second.callback()));
    EXPECT_EQ(timer.periodMs(), 1000u);
    timer.tickNow();
    EXPECT_EQ(first.posts, 1);
    EXPECT_EQ(second.posts, 0);
}

TEST(PeriodicTimer, OneMessagePendingUntilRearmed) {
    PeriodicTimer timer;
    CountingPoster poster;
    ASSERT_TRUE(timer.start(100000, poster.callback()));  // the thread never fires in this test
    // The first tick posts and sets pending; the other nine are swallowed.
    for (int i = 0; i < 10; ++i) timer.tickNow();
    EXPECT_EQ(poster.posts, 1);
    EXPECT_TRUE(timer.pending());
    timer.rearm();
    EXPECT_FALSE(timer.pending());
    // Of these two ticks only the first posts, which gives 1 + 1 = 2: ticks swallowed earlier are
    // not made up for.
    timer.tickNow();
    timer.tickNow();
    EXPECT_EQ(poster.posts, 2);
}

TEST(PeriodicTimer, ThreadPostsOnceWithoutRearmAndKeepsGoingWithIt) {
    PeriodicTimer timer;
    CountingPoster poster;
    ASSERT_TRUE(timer.start(5, poster.callback()));
    ASSERT_TRUE(waitFor([&] { return poster.posts >= 1; }));
    std::this_thread::sleep_for(40ms);  // eight periods pass without a re-arm
    EXPECT_EQ(poster.posts, 1);
    timer.rearm();
    ASSERT_TRUE(waitFor([&] { return poster.posts >= 2; }));
    // The second post has left the timer pending, so no callback can read these fields until the
    // re-arm below.
    poster.rearmOnPost = true;
    poster.timer = &timer;
    timer.rearm();
    ASSERT_TRUE(waitFor([&] { return poster.posts >= 6; })) << "a consumer that re-arms gets every period";
    timer.stop();
}

TEST(PeriodicTimer, NothingIsPostedAfterStopReturns) {
    PeriodicTimer timer;
    CountingPoster poster;
    poster.rearmOnPost = true;
    poster.timer = &timer;
    // A post of 3 ms in a period of 5 ms makes it likely that stop arrives while one is in
    // progress.
    poster.postDuration = 3ms;
    ASSERT_TRUE(timer.start(5, poster.callback()));
    ASSERT_TRUE(waitFor([&] { return poster.posts >= 2; }));
    timer.stop();
    EXPECT_FALSE(poster.inPost) << "stop must wait for a post in progress";
    int after = poster.posts;
    std::this_thread::sleep_for(30ms);
    // A tick by hand must also do nothing once the timer is stopped.
    timer.tickNow();
    EXPECT_EQ(poster.posts, after);
    EXPECT_FALSE(timer.running());
    EXPECT_EQ(timer.periodMs(), 0u);
}

TEST(PeriodicTimer, StopAndRearmWithoutATimerAreHarmless) {
    PeriodicTimer timer;
    timer.stop();
    timer.rearm();
    EXPECT_FALSE(timer.running());
    EXPECT_FALSE(timer.pending());
}

TEST(PeriodicTimer, RestartTakesTheNewPeriodAndBeginsArmed) {
    PeriodicTimer timer;
    CountingPoster poster;
    ASSERT_TRUE(timer.start(100000, poster.callback()));
    // Leaves a post pending on purpose: if that state survived the restart, the last tick would be
    // swallowed and the count would stay at 1.
    timer.tickNow();
    EXPECT_TRUE(timer.pending());
    timer.stop();
    EXPECT_FALSE(timer.pending());
    ASSERT_TRUE(timer.start(250, poster.callback()));
    EXPECT_EQ(timer.periodMs(), 250u);
    EXPECT_FALSE(timer.pending());
    timer.tickNow();
    EXPECT_EQ(poster.posts, 2);
}

TEST(PeriodicTimer, DestructorStopsTheThread) {
    // Declared outside the inner scope so that the count can still be read after the timer is
    // destroyed.
    CountingPoster poster;
    {
        PeriodicTimer timer;
        poster.rearmOnPost = true;
        poster.timer = &timer;
        ASSERT_TRUE(timer.start(5, poster.callback()));
        ASSERT_TRUE(waitFor([&] { return poster.posts >= 1; }));
    }
    int after = poster.posts;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(poster.posts, after);
}
