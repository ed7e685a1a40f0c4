// The library as the program links it: exactly the entry points are
// exported, and a run through them writes files that an independent reader
// (Python's struct module) decodes as the packet layout says.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "QueltLogSp.h"
#include "quelt/testing/exports.h"
#include "quelt/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Returns what the command prints to standard output; the exit status is dropped. If the pipe
// cannot be opened the result is empty, which then fails the caller's comparison.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
    return output;
}

TEST(ShortPacketExports, LibraryExportsExactlyItsEntryPoints) {
    const std::set<std::string> listed = quelt::testing::listedExports(QUELT_LOGSP_EXPORTS);
    // Guards the comparison below against a list that was read empty or short; the header declares
    // eight functions.
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(quelt::testing::exportedSymbols(QUELT_LOGSP_FILE), listed);
}

// One packet of each kind of binary packet, read back with struct.unpack.
constexpr const char* kDecoder = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
def take(fmt):
    global pos
    values = struct.unpack_from('<' + fmt, data, pos)
    pos += struct.calcsize('<' + fmt)
    return values
# packet 0: channels 0 and 5, no groups
n, a, b, end = take('i') + take('dd') + take('i')
print('p0', n, a, b, end)
# packet 1: GPS group
n, a, b = take('i') + take('dd')
y, mo, d, h, mi, s = take('iiiiid')
end, = take('i')
print('p1', n, a, b, y, mo, d, h, mi, '%.3f' % s, end)
# packet 2: GPS and REIC groups
n, a, b = take('i') + take('dd')
take('iiiiid')
reic = take('ii6H6Hiiidddd')
end, = take('i')
print('p2', n, ' '.join(str(v) for v in reic), end)
print('rest', len(data) - pos)
)PY";

// The three packets take 24, 52 and 128 bytes. The decoder moves on by the size of each part, so
// one wrong length shifts everything after it, and "rest 0" shows that the 204 bytes were used up.
TEST(ShortPacketExports, BinaryPacketsDecodeWithPythonStruct) {
    quelt::testing::TempDir tmp;
    const fs::path folder = tmp / "SPcache";
    const std::string work = (folder / "work_file.bin").string();
    const std::string shortFile = (folder / "short_file.bin").string();
    const fs::path script = tmp / "decode.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python reads it.
    std::ofstream(script) << kDecoder;

    LoggerSetup setup{};
    setup.channelOn[0][0] = 1;
    setup.channelOn[5][0] = 1;
    // The values are exact in binary, so Python prints them back in the same short form.
    const double values[12] = {1.25, 0, 0, 0, 0, -7.5, 0, 0, 0, 0, 0, 0};

    // The logger is static and shared by the whole process, so the form and packet number are set
    // here rather than assumed.
    vQueltTypeSp(0);
    vQueltLoggerInitSp();
    vQueltAddSetupSp(1.0);
    ASSERT_EQ(bQueltShortPacketWrite(values, folder.c_str(), work.c_str(), shortFile.c_str(), 1, 12, setup, 0), 1);
    // The time must be handed over before the write that is to carry it.
    bQueltAddGpsWriteSp(GpsTime{2025, 12, 31, 23, 59, 58.5});
    ASSERT_EQ(bQueltShortPacketWrite(values, folder.c_str(), work.c_str(), shortFile.c_str(), 0, 12, setup, 1), 1);
    vSetReicEnable_short(1);
    // The weekday (3) and the milliseconds at the end of each SystemTime have no place in the
    // packet, so the expected text lacks them.
    vSetReicParam_short(1, 17, 3, SystemTime{2025, 12, 3, 31, 23, 50, 1, 0}, SystemTime{2025, 12, 3, 31, 23, 49, 30, 0},
                        4, 350, 0, 35.25, 139.75, 40.0, 5.5);
    // The decoder reads past this packet's GPS group without printing it, so only its length is
    // checked.
    bQueltAddGpsWriteSp(GpsTime{2026, 1, 1, 0, 0, 1.0});
    ASSERT_EQ(bQueltShortPacketWrite(values, folder.c_str(), work.c_str(), shortFile.c_str(), 0, 12, setup, 1), 1);
    // The next file makes the three packets the short file.
    ASSERT_EQ(bQueltShortPacketWrite(values, folder.c_str(), work.c_str(), shortFile.c_str(), 1, 12, setup, 0), 1);

    // With 2>&1 a Python error lands in the compared text and shows up in the failure message.
    const std::string decoded = run(std::string(QUELT_PYTHON) + " '" + script.string() + "' '" + shortFile + "' 2>&1");
    EXPECT_EQ(decoded,
              "p0 0 1.25 -7.5 1\n"
              "p1 1 1.25 -7.5 2025 12 31 23 59 58.500 2\n"
              "p2 2 17 3 2025 12 31 23 50 1 2025 12 31 23 49 30 4 350 0 35.25 139.75 40.0 5.5 3\n"
              "rest 0\n");

    vQueltLoggerExitSp(work.c_str(), shortFile.c_str());
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(fs::exists(shortFile));
    // The switch outlives the exit call, so it is turned off for tests that run later in this
    // process.
    vSetReicEnable_short(0);
}

}  // namespace
