/*
 * Checks echo requests through the system prober and through a scripted one. The two system tests
 * hold a loopback guard, so a request to another address is refused; each result is an EchoResult,
 * with a reason text if the caller passes a string. The scripted test swaps the current prober for
 * a scope, sends through the accessor and then reads back the recorded requests.
 */
#include "quelt/platform/icmp.h"
#include "quelt/platform/loopback_guard.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace quelt::platform;
using namespace std::chrono_literals;

namespace {
constexpr std::string_view kPayload = "ICMP SEND DATA";
std::span<const std::uint8_t> payload() {
    // The span covers the literal's 14 bytes without the terminating zero; the storage is static,
    // so it stays valid after the return.
    return {reinterpret_cast<const std::uint8_t*>(kPayload.data()), kPayload.size()};
}
}  // namespace

TEST(IcmpEcho, GuardRefusesOtherAddressesWithoutSending) {
    ScopedLoopbackGuard guard;
    SystemEchoProber prober;
    std::string why;
    ::testing::internal::CaptureStderr();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(prober.echo({10, 0, 0, 1}, payload(), 1000ms, &why), EchoResult::error);
    // Waiting out the 1000 ms timeout would break this bound, so the refusal has to come before
    // any wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("refused ICMP echo to 10.0.0.1"), std::string::npos) << printed;
    EXPECT_NE(why.find("loopback guard"), std::string::npos);
}

TEST(IcmpEcho, LoopbackAnswersOrTheReasonIsClear) {
    ScopedLoopbackGuard guard;
    SystemEchoProber prober;
    std::string why;
    EchoResult result = prober.echo({127, 0, 0, 1}, payload(), 1000ms, &why);
    if (result == EchoResult::error) {
        // Neither a ping socket nor a raw socket is allowed here: the text must say so.
        EXPECT_NE(why.find("no ICMP socket allowed"), std::string::npos) << why;
    } else {
        EXPECT_EQ(result, EchoResult::reply);
    }
}

TEST(IcmpEcho, ScriptedProberReplacesTheSystemOneForItsScope) {
    EchoProber* before = &currentEchoProber();
    ScriptedEchoProber scripted(EchoResult::noReply);
    {
        ScopedEchoProber scope(scripted);
        EXPECT_EQ(&currentEchoProber(), &scripted);
        EXPECT_EQ(currentEchoProber().echo({192, 168, 1, 5}, payload(), 1000ms), EchoResult::noReply);
        // The scripted answer can change while the prober is installed and applies from the next
        // request on.
        scripted.setAnswer(EchoResult::reply);
        EXPECT_EQ(currentEchoProber().echo({127, 0, 0, 2}, payload(), 500ms), EchoResult::reply);
    }
    EXPECT_EQ(&currentEchoProber(), before);
    auto requests = scripted.requests();
    // Fatal on a wrong count, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, (std::array<std::uint8_t, 4>{192, 168, 1, 5}));
    EXPECT_EQ(std::string(requests[0].payload.begin(), requests[0].payload.end()), kPayload);
    EXPECT_EQ(requests[1].timeout, 500ms);
}
