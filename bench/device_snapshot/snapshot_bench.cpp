// Snapshot round trips per second over loopback against the unit simulator,
// beside a plain socket ping-pong (1-byte request, 44-byte reply) measured in
// the same run. The ratio says what the simulator's decoding, logging and
// word building cost on top of the bare socket round trip.
#include "quelt/platform/loopback_guard.h"
#include "quelt/platform/tcp.h"
#include "quelt/simulator/unit_sim.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include "quelt/bench/counter_reporter.h"

using namespace quelt::platform;
using namespace quelt::simulator;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kReplyBytes = 44;

// Both benchmarks go through this one client routine with the same reply size, so their difference
// comes from the server side.
bool roundTrip(TcpConnection& connection, std::uint8_t command) {
    std::uint8_t reply[kReplyBytes];
    return connection.sendAll(&command, 1, 1000ms) == IoStatus::ok &&
           connection.receiveExact(reply, sizeof reply, 1000ms) == IoStatus::ok;
}

void BM_SnapshotRoundTrip(benchmark::State& state) {
    UnitSimulator unit;
    std::string error;
    if (!unit.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int k = 0; k < 8; ++k) unit.setAnalog(k, Signal::sine(32768, 1000, 1 + k));
    TcpConnection connection;
    if (connection.connect(Ipv4Endpoint{unit.address(), unit.port()}, 2000ms) != IoStatus::ok) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state) {
        if (!roundTrip(connection, readCommand(reg::kSnapshot))) {
            state.SkipWithError("snapshot round trip failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The bare socket: one thread answering every byte with 44 bytes.
void BM_PingPongBaseline(benchmark::State& state) {
    TcpListener listener;
    // Port 0 lets the system pick a free port; listener.endpoint() then gives the client the real
    // one.
    if (listener.listen(Ipv4Endpoint{{127, 0, 0, 1}, 0}) != IoStatus::ok) {
        state.SkipWithError("listen failed");
        return;
    }
    std::atomic<bool> done{false};
    // The thread uses listener and done by reference, so it has to be joined before this function
    // returns. If no client arrives, accept gives up after 5 s and the thread ends.
    std::thread server([&] {
        TcpConnection peer;
        if (listener.accept(peer, 5000ms) != IoStatus::ok) return;
        std::uint8_t reply[kReplyBytes] = {};
        std::uint8_t request;
        // done is looked at only between requests; a thread waiting for a byte is released by the
        // closed connection or the 2 s limit.
        while (!done && peer.receiveExact(&request, 1, 2000ms) == IoStatus::ok)
            if (peer.sendAll(reply, sizeof reply, 1000ms) != IoStatus::ok) break;
    });
    TcpConnection connection;
    // There is no early return here: destroying a thread that is still joinable terminates the
    // program, so the failure path also has to reach join().
    if (connection.connect(listener.endpoint(), 2000ms) != IoStatus::ok) {
        state.SkipWithError("connect failed");
    } else {
        for (auto _ : state) {
            if (!roundTrip(connection, 0xFF)) {
                state.SkipWithError("ping-pong failed");
                break;
            }
        }
    }
    // The connection is closed before the join so that a server blocked in receive wakes up and
    // join() need not wait out the 2 s limit.
    done = true;
    connection.close();
    server.join();
    state.SetItemsProcessed(state.iterations());
}

// Real time is used because the server's share of the work runs on another thread, which the
// calling thread's CPU time would miss.
BENCHMARK(BM_PingPongBaseline)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SnapshotRoundTrip)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    ScopedLoopbackGuard guard;
    benchmark::Initialize(&argc, argv);
    // This rate comes from SetItemsProcessed, so the ratio compares round trips per second and
    // higher is better.
    quelt::bench::CounterReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (const auto ratio = reporter.ratio("BM_SnapshotRoundTrip", "BM_PingPongBaseline")) {
        std::printf("snapshot round trips / plain ping-pong: %.3f (%.0f/s vs %.0f/s; target at least 0.8)\n", *ratio,
                    *reporter.value("BM_SnapshotRoundTrip"), *reporter.value("BM_PingPongBaseline"));
    }
    return 0;
}
