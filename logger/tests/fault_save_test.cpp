// A settings save killed at any moment (SIGKILL, as a crash or a power cut
// of the process would end it) leaves the file as it was or as it was to
// become, never a mixture, a short file or none; what a killed save may
// leave beside it is one temporary file, never read by the program and
// taken away by the next save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <quelt/testing/read_file.h>
#include <quelt/testing/temp_dir.h>

#include "Quelt3.h"
#include "dialogs/project/project_file.h"
#include "quelt/platform/files.h"
#include "files/reic_config.h"

namespace quelt::logger::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quelt::testing::readWholeFile;

// Writes version 0 or 1 of the file into the folder (the program folder is
// set to it), through the program's own writer.
using Writer = std::function<bool(const fs::path& folder, int version)>;

struct SaveCase {
    const char* name;
    const char* file;
    Writer write;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.file; }

UnitAddressTable tableOf(int version) {
    UnitAddressTable t{};
    for (int card = 0; card < 4; ++card) {
        t.ip1[card] = 127;
        t.ip4[card] = static_cast<std::uint8_t>(card + 1);
        t.port[card] = static_cast<std::uint16_t>(2000 + 100 * version + card);
        t.inUse[card] = card <= version ? 1 : 0;
    }
    return t;
}

const SaveCase kSaves[] = {
    {"ConfMlt", "ConfMlt.scp",
     [](const fs::path& folder, int version) {
         for (std::uint8_t card = 0; card < 4; ++card) {
             UnitRecord rec{};
             vQueltHardwareDefault(&rec);
             for (int ch = 0; ch < 12; ++ch) {
                 rec.sensorType[ch] = static_cast<std::uint32_t>(version == 0 ? 1 : 27);
                 rec.afterUpper[ch] = version == 0 ? 100.0 + ch : 5000.0 - ch;
             }
             vDbWrite(rec, card);
         }
         return bQueltSystemStore((folder / "ConfMlt.scp").c_str(), UnitAddressTable{}) == 1;
     }},
    {"NtConf", "NtConf.bin",
     [](const fs::path& folder, int version) {
         NtConfOptions o{};
         o.samplingTimeMs = version == 0 ? 1000 : 250;
         o.ringBufferMode = version;
         o.retryCycle = 3;
         char names[48][255] = {};
         for (int i = 0; i < 48; ++i) std::snprintf(names[i], sizeof names[i], "%s%d", version ? "Kanal" : "ch", i);
         const char* server = version == 0 ? "127.0.0.9" : "127.0.0.10";
         vConfigWrite((folder / "NtConf.bin").c_str(), server, "u", "p", "d", "1", server, "u", "p", "d", "2", o,
                      names);
         return true;
     }},
    {"ConfId", "ConfId.cid",
     [](const fs::path& folder, int version) {
         return bWriteCardID(tableOf(version), (folder / "ConfId.cid").c_str()) == 1;
     }},
    {"ReicConfig", "ReicConfig.bin",
     [](const fs::path&, int version) {
         return writeReicConfig({version, version == 0 ? 17 : 4242, version == 0 ? 3 : 1});
     }},
    {"Project", "Project.bin",
     [](const fs::path& folder, int version) {
         const ProjectTexts t{version ? "Brücke Nord" : "P", version ? "Messung 2" : "N", version ? "Lauf" : ""};
         return writeProjectFile(folder / "Project.bin", t).ok;
     }},
};

class KilledSave : public ::testing::TestWithParam<SaveCase> {
protected:
    void TearDown() override { platform::setProgramFolder({}); }

    quelt::testing::TempDir dir;
};

// Temporary files the saves left beside the file.
int leftovers(const fs::path& folder, const std::string& file) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name != file && name.rfind(file, 0) == 0) ++n;
    }
    return n;
}

TEST_P(KilledSave, LeavesTheOldOrTheNewFileWhole) {
    const SaveCase& c = GetParam();
    // Both versions as the writer makes them, for the comparison.
    std::array<std::string, 2> version;
    for (int v = 0; v < 2; ++v) {
        const fs::path ref = dir / ("ref" + std::to_string(v));
        fs::create_directories(ref);
        platform::setProgramFolder(ref);
        ASSERT_TRUE(c.write(ref, v));
        version[v] = readWholeFile(ref / c.file);
        ASSERT_FALSE(version[v].empty());
    }
    ASSERT_NE(version[0], version[1]) << "the two versions must differ to tell them apart";

    const fs::path folder = dir / "program";
    fs::create_directories(folder);
    platform::setProgramFolder(folder);
    ASSERT_TRUE(c.write(folder, 0));

    // How long one save takes here: the kills fall anywhere in up to two.
    const auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(c.write(folder, i % 2));
    const auto saveTime = std::max<Clock::duration>((Clock::now() - t0) / 10, std::chrono::microseconds(50));

    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(2 * saveTime).count());
    constexpr int kKills = 40;
    int seenOld = 0, seenNew = 0;
    for (int kill = 1; kill <= kKills; ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the two versions in turn until it is killed.
            ::close(ready[0]);
            bool told = false;
            for (int i = 1;; ++i) {
                if (!c.write(folder, i % 2)) ::_exit(3);
                if (!told) {
                    told = ::write(ready[1], "x", 1) == 1;
                    if (!told) ::_exit(4);
                }
            }
        }
        ::close(ready[1]);
        char x = 0;
        ASSERT_EQ(::read(ready[0], &x, 1), 1) << "the saving child did not start";
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

        const std::string now = readWholeFile(folder / c.file);
        ASSERT_TRUE(now == version[0] || now == version[1])
            << "kill " << kill << ": " << now.size() << " bytes, neither the old nor the new file";
        (now == version[0] ? seenOld : seenNew) += 1;
        // A killed save may leave its one temporary file; the next save
        // takes away those of writers that are gone, so they never pile up.
        ASSERT_LE(leftovers(folder, c.file), 1) << "kill " << kill;
    }
    const int left = leftovers(folder, c.file);
    RecordProperty("kills", kKills);
    RecordProperty("old_after_kill", seenOld);
    RecordProperty("new_after_kill", seenNew);
    RecordProperty("temporary_files_left", left);
    std::printf("%s: %d kills, old file %d times, new file %d times, %d temporary files left\n", c.file, kKills,
                seenOld, seenNew, left);
    // The program still loads and saves over what the kills left.
    ASSERT_TRUE(c.write(folder, 1));
    EXPECT_EQ(readWholeFile(folder / c.file), version[1]);
    EXPECT_EQ(leftovers(folder, c.file), 0);
}

INSTANTIATE_TEST_SUITE_P(SettingsFiles, KilledSave, ::testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelt::logger::testing
