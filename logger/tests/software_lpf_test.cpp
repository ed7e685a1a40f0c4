/*
 * Checks a five-tap low-pass filter that keeps a separate history for each card and channel. The
 * first sample fills all taps of its channel; later ones shift the history down, with the newest
 * in tap 4. Most tests feed sequences through one helper and compare the truncated outputs, while
 * others read or write taps directly to see what the history holds.
 */
#include "cycle/software_lpf.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quelt::logger;

namespace {

// The filter is taken by reference, so its history carries over from one call to the next within a
// test.
std::vector<std::uint32_t> run(SoftwareLpf& lpf, std::uint8_t card, std::uint8_t channel,
                               const std::vector<std::uint32_t>& samples, bool on = true, bool infrasound = false) {
    std::vector<std::uint32_t> out;
    for (auto s : samples) out.push_back(lpf.filter(card, channel, s, on, infrasound));
    return out;
}

TEST(SoftwareLpf, SteadyInputComesOutOneCountLowBecauseTheCoefficientsSumBelowOne) {
    struct Case {
        std::uint32_t in, out;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{32768, 32767}, Case{65535, 65534}}) {
        // A new filter for each case, so that its first sample primes the taps and even the first
        // output is the steady one.
        SoftwareLpf lpf;
        EXPECT_EQ(run(lpf, 0, 0, {c.in, c.in, c.in, c.in, c.in, c.in, c.in}), std::vector<std::uint32_t>(7, c.out))
            << c.in;
    }
}

TEST(SoftwareLpf, StepResponseFollowsTheCoefficientsTruncated) {
    // Primed with 0, then a step to 10000: the partial sums of the
    // coefficients times 10000, each cut toward zero.
    SoftwareLpf lpf;
    EXPECT_EQ(run(lpf, 1, 3, {0, 10000, 10000, 10000, 10000, 10000, 10000}),
              (std::vector<std::uint32_t>{0, 851, 3337, 6662, 9148, 9999, 9999}));
}

TEST(SoftwareLpf, PrimingStartsFromTheFirstSampleAgainAfterTheSetting1Dialog) {
    SoftwareLpf lpf;
    EXPECT_EQ(run(lpf, 0, 2, {40000}), std::vector<std::uint32_t>{39999}) << "not a fraction of the sample";
    // Five zeros replace every tap. Without the new priming, 20000 would then meet four zeros and
    // come out near 1702.
    run(lpf, 0, 2, {0, 0, 0, 0, 0});
    lpf.requestPriming();
    EXPECT_EQ(run(lpf, 0, 2, {20000}), std::vector<std::uint32_t>{19999});
    for (int tap = 0; tap < kLpfTaps; ++tap) EXPECT_EQ(lpf.loadTap(0, 2, tap), 20000);
}

TEST(SoftwareLpf, OnlyTheLow16BitsEnterTheHistory) {
    SoftwareLpf lpf;
    // Both samples keep only 0x0100, which is 256, and the steady loss of one count gives 0xFF.
    EXPECT_EQ(run(lpf, 0, 0, {0xABCD0100, 0xFFFF0100}), (std::vector<std::uint32_t>{0xFF, 0xFF}));
    EXPECT_EQ(lpf.loadTap(0, 0, 4), 0x0100);
}

TEST(SoftwareLpf, EachCardAndChannelKeepsItsOwnHistory) {
    SoftwareLpf lpf;
    run(lpf, 0, 1, {1000, 1000});
    run(lpf, 1, 1, {50000, 50000});
    run(lpf, 0, 2, {7, 7});
    EXPECT_EQ(run(lpf, 0, 1, {1000}), std::vector<std::uint32_t>{999});
    EXPECT_EQ(run(lpf, 1, 1, {50000}), std::vector<std::uint32_t>{49999});
    EXPECT_EQ(run(lpf, 3, 1, {300}), std::vector<std::uint32_t>{299}) << "card 3 primes on its own first sample";
}

TEST(SoftwareLpf, SwitchedOffItPrimesButPassesAndLaterResumesFromThePrimedTaps) {
    SoftwareLpf lpf;
    EXPECT_EQ(run(lpf, 2, 0, {5000, 60000, 70}, /*on=*/false), (std::vector<std::uint32_t>{5000, 60000, 70}));
    for (int tap = 0; tap < kLpfTaps; ++tap) EXPECT_EQ(lpf.loadTap(2, 0, tap), 5000) << "history untouched while off";
    // Switched on: 5000 in taps 0-3 and the new 5000.
    EXPECT_EQ(run(lpf, 2, 0, {5000}), std::vector<std::uint32_t>{4999});
}

TEST(SoftwareLpf, ChannelFiveInInfrasoundModePassesUnchangedAndKeepsItsTaps) {
    SoftwareLpf lpf;
    // The second sample is wider than 16 bits, so a pass through the history would have cut it.
    EXPECT_EQ(run(lpf, 0, 5, {1000, 0x12345678, 3}, true, /*infrasound=*/true),
              (std::vector<std::uint32_t>{1000, 0x12345678, 3}));
    EXPECT_EQ(lpf.loadTap(0, 5, 4), 1000) << "primed by the first sample, then left alone";
    EXPECT_EQ(run(lpf, 0, 4, {1000, 1000}, true, true), (std::vector<std::uint32_t>{999, 999}));
    // Had the 3 entered the taps while the channel was bypassed, this output would fall below 999.
    EXPECT_EQ(run(lpf, 0, 5, {1000}, true, false), std::vector<std::uint32_t>{999});
}

TEST(SoftwareLpf, IndicesOutsideTheTablePassAndTouchNothing) {
    SoftwareLpf lpf;
    // Cards 0 to 3 and channels 0 to 7 are valid, so 4 and 8 are the first indices outside.
    EXPECT_EQ(lpf.filter(4, 0, 1234, true, false), 1234u);
    EXPECT_EQ(lpf.filter(255, 0, 1234, true, false), 1234u);
    EXPECT_EQ(lpf.filter(0, 8, 1234, true, false), 1234u);
    lpf.storeTap(4, 0, 0, 9);
    lpf.storeTap(0, 0, 5, 9);
    EXPECT_EQ(lpf.loadTap(4, 0, 0), 0);
    EXPECT_EQ(lpf.loadTap(0, 11, 0), 0);
    EXPECT_EQ(lpf.loadTap(0, 0, 5), 0);
}

TEST(SoftwareLpf, StoredTapsAreWhatTheNextStepUses) {
    SoftwareLpf lpf;
    // Uses up the first-sample priming, which would otherwise overwrite the tap stored next.
    run(lpf, 1, 7, {0});
    lpf.storeTap(1, 7, 1, 10000);  // becomes tap 0 after the shift
    EXPECT_EQ(lpf.loadTap(1, 7, 1), 10000);
    EXPECT_EQ(run(lpf, 1, 7, {0}), std::vector<std::uint32_t>{851});
}

}  // namespace
