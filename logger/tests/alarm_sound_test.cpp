// The alarm sound's worker: a request never waits for the sound, one sound
// plays at a time, a request while one plays is dropped, results come back
// through the dialog's post.
#include "sound/alarm_sound.h"

#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/headless.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace quelt::logger {
namespace {

using namespace std::chrono_literals;

// A sound that lasts until the test lets it end.
class HeldSound final : public SoundOutput {
public:
    bool play(const std::filesystem::path& wav) override {
        std::unique_lock lock(mutex_);
        started_.push_back(wav);
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ > 0; });
        --released_;
        return result_;
    }
    void release(bool result = true) {
        std::lock_guard lock(mutex_);
        result_ = result;
        ++released_;
        changed_.notify_all();
    }
    bool waitStarted(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return started_.size() >= n; });
    }
    std::size_t started() {
        std::lock_guard lock(mutex_);
        return started_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::filesystem::path> started_;
    int released_ = 0;
    bool result_ = true;
};

// Runs the dialog's UI thread until the sound's results have come back.
int pumpUntil(ui::HeadlessBackend& backend, const AlarmSound& sound, int finished) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        backend.pump();
        if (sound.finished() >= finished || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(1ms);
    }
    return sound.finished();
}

TEST(AlarmSound, OneSoundAtATimeAndARequestWhileItPlaysIsDropped) {
    ui::HeadlessBackend backend;
    ui::Dialog window(ui::DialogTemplate{102, "Tessalog3", 100, 50, {}, false, {}});
    window.open();
    HeldSound output;
    AlarmSound sound(output, window.taskPost());

    EXPECT_TRUE(sound.request("/p/A1.WAV"));  // returns while the sound is held
    ASSERT_TRUE(output.waitStarted(1));
    EXPECT_FALSE(sound.request("/p/A1.WAV"));
    EXPECT_FALSE(sound.request("/p/A1.WAV"));
    EXPECT_EQ(sound.finished(), 0);

    output.release(true);
    ASSERT_EQ(pumpUntil(backend, sound, 1), 1);
    EXPECT_EQ(sound.failed(), 0);
    EXPECT_EQ(output.started(), 1u) << "dropped requests are not played later";

    // A sound that cannot be played is counted as such; the next one plays.
    EXPECT_TRUE(sound.request("/p/A1.WAV"));
    output.release(false);
    ASSERT_EQ(pumpUntil(backend, sound, 2), 2);
    EXPECT_EQ(sound.failed(), 1);
    EXPECT_TRUE(sound.request("/p/A1.WAV"));
    ASSERT_TRUE(output.waitStarted(3));
    output.release(true);
}

TEST(AlarmSound, SystemOutputWithoutADeviceFailsQuietly) {
    // aplay may be missing or find no sound device on a build machine; either
    // way play() answers false or true without ever waiting for an answer.
    auto output = makeSystemSoundOutput();
    const bool played = output->play("/nonexistent/A1.WAV");
    EXPECT_FALSE(played);
}

// The program's end while the system's player plays a sound that never
// ends (a player that ignores SIGTERM as well): the worker is joined at
// once and the player is gone, instead of the end waiting for it.
TEST(AlarmSound, EndingCutsTheSystemPlayerShort) {
    quelt::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "bin");
    const std::filesystem::path started = dir.path() / "player.pid";
    std::ofstream(dir.path() / "bin" / "aplay")
        << "#!/bin/sh\ntrap '' TERM INT HUP\necho $$ > '" << started.string() << ".tmp'\nmv '" << started.string()
        << ".tmp' '" << started.string() << "'\nwhile :; do sleep 1; done\n";
    ::chmod((dir.path() / "bin" / "aplay").c_str(), 0755);

    ui::HeadlessBackend backend;
    ui::Dialog window(ui::DialogTemplate{102, "Tessalog3", 100, 50, {}, false, {}});
    window.open();
    auto output = makeSystemSoundOutput();
    auto sound = std::make_unique<AlarmSound>(*output, window.taskPost());
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir.path() / "bin").string() + ":" + path).c_str(), 1);
    ASSERT_TRUE(sound->request(dir.path() / "A1.WAV"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(std::filesystem::exists(started)) << "the player did not start";
    const pid_t player = static_cast<pid_t>(std::stol(quelt::testing::readWholeFile(started)));

    std::promise<void> done;
    std::thread ending([&] {
        sound.reset();
        done.set_value();
    });
    const bool ended = done.get_future().wait_for(20s) == std::future_status::ready;
    if (!ended) ::kill(player, SIGKILL);  // lets the worker go, so the test can end
    ending.join();
    EXPECT_TRUE(ended) << "the end waited for the sound";
    EXPECT_NE(::kill(player, 0), 0) << "the player still runs";
}

// stop() from the program's end against a player that ends by itself. A
// pid that play() has reaped may already name another process, so stop()
// must signal the player only while it is still an unreaped child. The
// system output's seams put stop() into the moment between the player's end
// and play() letting go of it, and note whether each pid it signals is
// still ours.
TEST(AlarmSound, StopNeverSignalsAPlayerThatWasReaped) {
    struct Case {
        const char* name;
        const char* player;
        bool stopBetweenEndAndRelease;  // else after play() has returned
        std::size_t signals;
    };
    const Case cases[] = {
        {"player that succeeds, stop as it ends", "/bin/true", true, 1},
        {"player that fails, stop as it ends", "/bin/false", true, 1},
        {"stop after the sound", "/bin/true", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Signalled {
            pid_t pid;
            bool stillOurs;
        };
        std::vector<Signalled> signalled;
        pid_t ended = -1;
        std::unique_ptr<SoundOutput> output;
        SystemPlayer player;
        player.command = {c.player};
        player.ended = [&](pid_t pid) {
            ended = pid;
            if (c.stopBetweenEndAndRelease) output->stop();
        };
        player.signal = [&](pid_t pid, int signal) {
            siginfo_t info{};
            const bool stillOurs = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0;
            signalled.push_back({pid, stillOurs});
            // A reaped pid is never handed to kill here: it may be anyone's.
            return stillOurs ? ::kill(pid, signal) : 0;
        };
        output = makeSystemSoundOutput(player);
        output->play("/p/A1.WAV");
        if (!c.stopBetweenEndAndRelease) output->stop();

        ASSERT_GT(ended, 0) << "the player did not start";
        ASSERT_EQ(signalled.size(), c.signals);
        for (const Signalled& s : signalled) {
            EXPECT_EQ(s.pid, ended);
            EXPECT_TRUE(s.stillOurs) << "stop() signalled pid " << s.pid << " after it was reaped";
        }
        siginfo_t info{};
        EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT | WNOHANG), -1)
            << "play() left its player unreaped";
        EXPECT_FALSE(output->play("/p/A1.WAV")) << "a sound after stop()";
    }
}

}  // namespace
}  // namespace quelt::logger
