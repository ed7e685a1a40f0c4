/*
 * Checks that PumpedPoster holds tasks back until pump() is called, then runs them in posting
 * order on the calling thread. Each post() calls the wake-up function, if one was given. pump()
 * returns the number of tasks it ran.
 */
#include "ui_post.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quelt::logger;
using ::testing::ElementsAre;

namespace {

TEST(PumpedPoster, TasksFromAnotherThreadRunOnThePumpingThreadInOrderAfterAWakeUp) {
    std::atomic<int> wakes{0};
    PumpedPoster poster([&] { ++wakes; });
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) poster.post([&, i] {
            ran.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    });
    // After the join the worker posts nothing more, so the counts below are final.
    worker.join();
    EXPECT_EQ(wakes.load(), 3);
    EXPECT_TRUE(ran.empty()) << "nothing runs before the pump";
    EXPECT_EQ(poster.pump(), 3);
    EXPECT_THAT(ran, ElementsAre(0, 1, 2));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(poster.pump(), 0);
}

TEST(PumpedPoster, TaskPostedWhilePumpingWaitsForTheNextPump) {
    PumpedPoster poster;
    int second = 0;
    poster.post([&] { poster.post([&] { ++second; }); });
    EXPECT_EQ(poster.pump(), 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(poster.pump(), 1);
    EXPECT_EQ(second, 1);
}

} // namespace
