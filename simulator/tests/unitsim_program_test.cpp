/*
 * Starts the real unitsim binary as a child process and checks it from outside, through its TCP
 * port, its exit code and its captured output. Each test writes a card table into a temporary
 * directory, passes the path with --cid and reads out.txt afterwards. One test covers a served
 * card up to a stop by SIGINT, the other a table that must be refused.
 */
#include "QueltRecords.h"
#include "quelt/platform/loopback_guard.h"
#include "quelt/platform/tcp.h"
#include "quelt/simulator/unit_sim.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace std::chrono_literals;

namespace {

const std::string kProgram = std::string(QUELT_BINARY_DIR) + "/bin/unitsim";

// Runs unitsim with its output in a file; returns the process id.
pid_t spawnUnitsim(const std::vector<std::string>& args, const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: descriptor 1 is opened on the file first, then copied to 2, so both
    // streams share one file offset and neither overwrites the other.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The array borrows the strings' own buffers, so kProgram and args must outlive the
    // posix_spawn call; the closing null pointer marks the end of the list.
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno; -1 lets callers test for a pid
    // above 0.
    return rc == 0 ? pid : -1;
}

// Polls for about five seconds (500 times 10 ms). Returns the exit code, -1 when a signal ended
// the process, or -2 when it had to be killed; the last waitpid reaps it so no zombie stays
// behind.
int waitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -2;
}

// Binding to port 0 makes the system choose an unused port, which is read back before the probe
// goes out of scope.
std::uint16_t freePort() {
    quelt::platform::TcpListener probe;
    probe.listen(quelt::platform::Ipv4Endpoint{{127, 0, 0, 1}, 0});
    return probe.port();
}

}  // namespace

TEST(UnitsimProgram, ServesTheCardTableAndStopsOnCtrlC) {
    quelt::platform::ScopedLoopbackGuard guard;
    quelt::testing::TempDir dir;
    UnitAddressTable table{};
    std::uint16_t port = freePort();
    // Only the non-zero octets are set; the table starts zeroed, so slot 1 reads 127.0.0.1.
    table.ip1[1] = 127, table.ip4[1] = 1, table.port[1] = port, table.inUse[1] = 1;
    {
        // The inner block closes the stream, so the whole table is on disk before the child opens
        // it.
        std::ofstream out(dir / "ConfId.cid", std::ios::binary);
        out.write(reinterpret_cast<const char*>(&table), sizeof table);
    }
    pid_t pid = spawnUnitsim({"--cid", (dir / "ConfId.cid").string()}, dir / "out.txt");
    ASSERT_GT(pid, 0);
    quelt::platform::TcpConnection connection;
    // The child needs time to start listening, so refused connections are retried.
    for (int i = 0; i < 200; ++i) {
        if (connection.connect(quelt::platform::Ipv4Endpoint{{127, 0, 0, 1}, port}, 100ms) ==
            quelt::platform::IoStatus::ok)
            break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(connection.isOpen()) << quelt::testing::readWholeFile(dir / "out.txt");
    std::uint8_t command = quelt::simulator::readCommand(quelt::simulator::reg::kIdentification);
    std::uint8_t reply[4] = {};
    ASSERT_EQ(connection.sendAll(&command, 1, 1000ms), quelt::platform::IoStatus::ok);
    ASSERT_EQ(connection.receiveExact(reply, 4, 2000ms), quelt::platform::IoStatus::ok);
    EXPECT_EQ(reply[3], 0x5A);
    ::kill(pid, SIGINT);
    // A 0 here means unitsim handled SIGINT and exited by itself; death by the signal's default
    // action would give -1.
    EXPECT_EQ(waitExit(pid), 0);
    std::string out = quelt::testing::readWholeFile(dir / "out.txt");
    EXPECT_NE(out.find("card 1 on 127.0.0.1:" + std::to_string(port)), std::string::npos) << out;
    EXPECT_NE(out.find("stopped"), std::string::npos) << out;
}

TEST(UnitsimProgram, RefusesAPrivateAddressWithoutListening) {
    quelt::testing::TempDir dir;
    UnitAddressTable table{};
    table.ip1[0] = 192, table.ip2[0] = 168, table.ip3[0] = 0, table.ip4[0] = 10, table.port[0] = 9010;
    table.inUse[0] = 1;
    {
        std::ofstream out(dir / "ConfId.cid", std::ios::binary);
        out.write(reinterpret_cast<const char*>(&table), sizeof table);
    }
    pid_t pid = spawnUnitsim({"--cid", (dir / "ConfId.cid").string()}, dir / "out.txt");
    ASSERT_GT(pid, 0);
    // Had unitsim gone on serving, waitExit would return -2 instead of 1.
    EXPECT_EQ(waitExit(pid), 1);
    EXPECT_NE(quelt::testing::readWholeFile(dir / "out.txt").find("not a loopback address"), std::string::npos);
}
