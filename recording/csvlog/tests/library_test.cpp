// The shared library as the program loads it: its entry points, its files
// flushed when it is unloaded, and its files read by an independent CSV reader.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "QueltLogm.h"
#include "quelt/platform/clock.h"
#include "quelt/platform/messages.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quelt::testing::readWholeFile;

// The macro must expand to a string literal, because it is joined to the rest of the path at
// compile time.
const char* const kLibrary = QUELT_BINARY_DIR "/bin/libQueltLogm.so";

// These names are looked up exactly as written, so the library must export them without C++ name
// mangling. A new entry point is covered only once it is added here.
const char* const kEntryPoints[] = {
    "iQueltSpaceCheckEX", "bQueltLoggerInit", "bQueltLoggerWrite", "vQueltAddProjyect",
    "vGetLogFilename",    "vQueltLoggerExit", "bQueltAddGpsWrite", "vQueltAddSetup",
    "vSetReicParam",      "vSetReicEnable",   "vQueltAddGpsRead",  "vQueltRingRestart",
};

// The entry points of one loaded copy of the library.
struct Api {
    // The pointer types come from the declarations in QueltLogm.h through decltype, so a changed
    // signature there changes them too. The struct has no destructor, so whoever calls load() also
    // calls dlclose on the handle.
    void* handle = nullptr;
    decltype(&bQueltLoggerInit) init = nullptr;
    decltype(&bQueltLoggerWrite) write = nullptr;
    decltype(&vGetLogFilename) fileName = nullptr;
    decltype(&vQueltLoggerExit) exit = nullptr;
    decltype(&iQueltSpaceCheckEX) space = nullptr;

    // RTLD_NOW makes an unresolved function fail here, not in the middle of a test. The result is
    // false if the library does not open or if a single one of the five symbols is missing.
    bool load() {
        handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        init = reinterpret_cast<decltype(init)>(::dlsym(handle, "bQueltLoggerInit"));
        write = reinterpret_cast<decltype(write)>(::dlsym(handle, "bQueltLoggerWrite"));
        fileName = reinterpret_cast<decltype(fileName)>(::dlsym(handle, "vGetLogFilename"));
        exit = reinterpret_cast<decltype(exit)>(::dlsym(handle, "vQueltLoggerExit"));
        space = reinterpret_cast<decltype(space)>(::dlsym(handle, "iQueltSpaceCheckEX"));
        return init && write && fileName && exit && space;
    }
};

// setup.folder points into this object's own folder string. A copy would still point at the first
// object's text, so the object has to stay alive and in place while setup is in use.
struct RunSetup {
    LoggerSetup setup{};
    UnitAddressTable table{};
    std::string folder;

    explicit RunSetup(const fs::path& base) : folder((base / "LogFile").string()) {
        setup.headerOn = 1;
        setup.folder = folder.c_str();
        table.inUse[0] = 1;
        table.inUse[3] = 1;
        // channelOn is indexed by channel then card, channelName by card then channel. Channels 0
        // and 4 are on, so a row shows values[0] and values[4]. The comma in "Flow, inlet" checks
        // that a title cannot split into two cells.
        for (int card : {0, 3}) {
            setup.channelOn[0][card] = 1;
            setup.channelOn[4][card] = 1;
            std::strcpy(setup.channelName[card][0], "Flow, inlet");
            std::strcpy(setup.channelName[card][4], "Level");
        }
    }
};

TEST(QueltLogmLibrary, ExportsEveryEntryPoint) {
    void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    for (const char* name : kEntryPoints) EXPECT_NE(::dlsym(handle, name), nullptr) << name;
    // Internal helpers stay hidden.
    EXPECT_EQ(::dlsym(handle, "_ZN5quelt6csvlog12safeNamePartESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
    ::dlclose(handle);
}

// How a child process that wrote rows of card 0 ends.
enum class ChildEnd { Unload, Crash };

// Runs a child that loads the library, writes the rows and ends without
// vQueltLoggerExit; returns the text of the card's file as left on disk.
std::string rowsLeftByChild(const fs::path& dir, int rows, int ringBufferMode, ChildEnd end) {
    const fs::path pathFile = dir / "written-path";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    // The child ends through _exit or std::exit, never by returning into the test runner. Neither
    // unwinds the stack, so the caller's TempDir is not destroyed in the child and the parent can
    // still read the folder. Codes 2 and 3 tell a failed load from a refused row, and both reach
    // the caller as "child failed".
    if (child == 0) {
        Api api;
        if (!api.load()) ::_exit(2);
        RunSetup run(dir);
        api.init(run.setup, run.table);
        // With channels 0 and 4 on, each row ends in "1.5000,2.2500,", which the callers look for.
        const double values[12] = {1.5, 0, 0, 0, 2.25};
        const int32_t noData[12] = {};
        for (int i = 0; i < rows; ++i) {
            if (api.write(values, 0, noData, 0, i == 0 ? 1 : 0, run.table, ringBufferMode) != 1) ::_exit(3);
        }
        // The child's memory is not shared with the parent, so the path travels through a file.
        // The temporary stream closes at the end of its statement, so the path is on disk even
        // when _exit follows.
        char path[256];
        api.fileName(path, 0);
        std::ofstream(pathFile) << path;
        if (end == ChildEnd::Crash) ::_exit(0);  // no unload, no flush: what a crash leaves behind
        ::dlclose(api.handle);
        std::exit(0);
    }
    // Waiting first means the child has finished with the file before it is read. WEXITSTATUS has
    // a meaning only when WIFEXITED is true, hence the order of the tests.
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed";
    }
    // The inner call yields the CSV file's path, the outer one its text. The path was written
    // without a newline, so it can be used as it is.
    return readWholeFile(readWholeFile(pathFile));
}

// A program closed by its close box unloads the library without
// vQueltLoggerExit: unloading flushes the rows.
TEST(QueltLogmLibrary, UnloadingFlushesRowsThatWereNeverClosed) {
    quelt::testing::TempDir dir;
    const std::string text = rowsLeftByChild(dir.path(), 500, 0, ChildEnd::Unload);
    // 500 rows and two header lines make 502.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 502);
    EXPECT_TRUE(text.ends_with(",1.5000,2.2500,\n"));
}

// A program that dies (crash, kill) without unloading the library: every
// snapshot row written before, and every complete bank of ring-buffer rows,
// is in the file; only the rows of a bank still being written may be lost.
TEST(QueltLogmLibrary, RowsWrittenBeforeACrashAreInTheFile) {
    struct Case {
        int ringBufferMode;
        int rows;
        int expectedRows;
    };
    // In ring buffer mode 261 rows are written: two full banks of 128 must be found, and the five
    // rows in the third bank are not. Mode 0 must keep all 300.
    const Case cases[] = {{0, 300, 300}, {1, 2 * 128 + 5, 2 * 128}};
    for (const Case& c : cases) {
        quelt::testing::TempDir dir;
        const std::string text = rowsLeftByChild(dir.path(), c.rows, c.ringBufferMode, ChildEnd::Crash);
        const auto rows = std::count(text.begin(), text.end(), '\n') - 2;  // header and column lines
        EXPECT_EQ(rows, c.expectedRows) << "ring buffer mode " << c.ringBufferMode;
        // The file must also end with a whole row, not part of one.
        EXPECT_TRUE(text.ends_with("1.5000,2.2500,\n")) << text;
    }
}

TEST(QueltLogmLibrary, EntryPointsHandleOddArguments) {
    quelt::testing::TempDir dir;
    quelt::platform::VirtualClock clock;
    quelt::platform::ScopedClock useClock(clock);
    RunSetup run(dir.path());
    Api api;
    ASSERT_TRUE(api.load()) << ::dlerror();

    // The file itself need not exist, only its folder: a missing name in the temporary folder
    // still gives a positive result.
    EXPECT_GT(api.space((dir.path() / "anything.bin").c_str()), 0);
    EXPECT_GT(api.space((dir.path().string() + "/").c_str()), 0);
    EXPECT_EQ(api.space("/no/such/folder/file"), 0);
    EXPECT_EQ(api.space(nullptr), 0);
    EXPECT_EQ(api.space(std::string(300, 'a').c_str()), 0);

    const double values[12] = {};
    const int32_t noData[12] = {};
    EXPECT_EQ(api.write(values, 0, noData, 0, 1, run.table, 0), 0);  // no run yet
    EXPECT_EQ(api.init(run.setup, run.table), 1);
    EXPECT_EQ(api.write(nullptr, 0, noData, 0, 1, run.table, 0), 0);
    EXPECT_EQ(api.write(values, 0, noData, 200, 1, run.table, 0), 0);
    EXPECT_EQ(api.write(values, 0, noData, 3, 1, run.table, 0), 1);

    std::array<char, 256> path{};
    // Cards 4 and 255 are expected to give the path of card 3. Filling the buffer with 'x' first
    // shows that each call writes the whole path and its terminator. The date and time in the path
    // are those at which the virtual clock starts.
    for (uint8_t card : {3, 4, 255}) {
        path.fill('x');
        api.fileName(path.data(), card);
        EXPECT_EQ(std::string(path.data()), run.folder + "/2026_01_01/ID03_00_00_00.csv");
    }
    // The buffer still holds the path from card 255, so an empty string here proves that the call
    // cleared it.
    api.fileName(path.data(), 1);
    EXPECT_EQ(path[0], '\0');
    // There is no result to compare: the test passes if a null buffer and a second exit do not
    // crash.
    api.fileName(nullptr, 0);
    api.exit();
    api.exit();
    ::dlclose(api.handle);
}

// Python's csv module reads what the logger wrote; every title must stand
// above its own value.
TEST(QueltLogmLibrary, AnIndependentCsvReaderSeesTitlesAboveTheirValues) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    quelt::testing::TempDir dir;
    quelt::platform::VirtualClock clock;
    quelt::platform::ScopedClock useClock(clock);
    quelt::platform::RecordingMessageHandler boxes;
    quelt::platform::ScopedMessageHandler useBoxes(boxes);
    Api api;
    ASSERT_TRUE(api.load()) << ::dlerror();
    auto addProject = reinterpret_cast<decltype(&vQueltAddProjyect)>(::dlsym(api.handle, "vQueltAddProjyect"));
    auto addGps = reinterpret_cast<decltype(&bQueltAddGpsWrite)>(::dlsym(api.handle, "bQueltAddGpsWrite"));
    auto setReic = reinterpret_cast<decltype(&vSetReicParam)>(::dlsym(api.handle, "vSetReicParam"));
    auto reicEnable = reinterpret_cast<decltype(&vSetReicEnable)>(::dlsym(api.handle, "vSetReicEnable"));

    RunSetup run(dir.path());
    run.setup.diOn = 1;
    run.setup.gpsOn = 1;
    const double values[12] = {1.5, 0, 0, 0, -2.25};
    const int32_t noData[12] = {};
    std::array<char, 256> withGps{}, withReic{};

    api.init(run.setup, run.table);
    addProject("Bridge, north", "Tanaka", "pier");
    // Each fix is handed over before the row that must carry it: seconds 5.0 and 7.0 are expected
    // in the first and second row.
    addGps(GpsTime{2024, 5, 1, 12, 0, 5.0});
    ASSERT_EQ(api.write(values, 0xab, noData, 0, 1, run.table, 0), 1);
    addGps(GpsTime{2024, 5, 1, 12, 1, 7.0});
    ASSERT_EQ(api.write(values, 0x1, noData, 0, 0, run.table, 0), 1);
    api.fileName(withGps.data(), 0);

    // Bulletin cells line up with their titles when the row has no GPS cells.
    run.setup.gpsOn = 0;
    // A second init starts another run with the GPS cells off, and card 3 gives it a file name
    // different from the first.
    api.init(run.setup, run.table);
    reicEnable(1);
    setReic(1, 7, 2, SystemTime{2024, 5, 3, 1, 11, 59, 30, 0}, SystemTime{2024, 5, 3, 1, 11, 58, 0, 0}, 3, 301, 1, 35.5,
            139.25, 10.0, 6.8);
    ASSERT_EQ(api.write(values, 0, noData, 3, 1, run.table, 0), 1);
    // The path is fetched before exit, and exit comes before the script so that the reader sees
    // finished files.
    api.fileName(withReic.data(), 3);
    api.exit();
    ::dlclose(api.handle);

    const fs::path script = dir / "check.py";
    // The PY delimiter is needed because the script contains a parenthesis followed by a quote,
    // which would end a plain raw string.
    std::ofstream(script) << R"PY(
import csv, sys

def check(path, header_line, expected):
    with open(path, newline='', encoding='utf-8') as f:
        rows = list(csv.reader(f))
    header = [cell.strip() for cell in rows[header_line]]
    data = rows[header_line + 1:]
    assert data, 'no data rows'
    for row in data:
        # A row may end one cell short of the header: the GPS seconds carry no comma.
        extra = header[len(row):]
        assert len(row) <= len(header) and all(t == '' for t in extra), (header, row)
    for title, wanted in expected.items():
        # A title that appears twice (" Second " of the PC time and of the
        # GPS time) is named with " (last)" for its second appearance.
        if title.endswith(' (last)'):
            title = title[:-len(' (last)')]
            index = len(header) - 1 - header[::-1].index(title)
        else:
            index = header.index(title)
        got = [row[index] for row in data]
        assert got == wanted, (path, title, got, wanted)

check(sys.argv[1], 2, {
    'Flow， inlet': ['1.5000', '1.5000'],
    'Level': ['-2.2500', '-2.2500'],
    'DI15-0': ['Hab', 'H1'],
    'Year': ['2024', '2024'],
    'Dat': ['1', '1'],
    'Second': ['00.000', '00.000'],
    'Minute': ['0', '1'],
    'Second (last)': ['5.000', '7.000'],
    'Hour-minute': ['00:00 ', '00:00 '],
})
check(sys.argv[2], 2, {
    'Level': ['-2.2500'],
    'REIC': ['REIC'],
    'Info counter': ['7'],
    'Information update': ['RXTIME'],
    'Earthquake occurrence': ['OCCTIME'],
    'Information dispatch number': ['3'],
    'Sea(1)-Land0) judgment': ['1'],
    'Magnitude': ['6.800000'],
})
print('ok')
)PY";
    // The quotes keep a path with spaces in one argument. Sending stderr to stdout puts a Python
    // traceback into the output shown on failure.
    const std::string command =
        "/usr/bin/python3 '" + script.string() + "' '" + withGps.data() + "' '" + withReic.data() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
    // pclose waits for the script and returns its status, so a failed assertion in Python gives a
    // nonzero value here.
    EXPECT_EQ(::pclose(pipe), 0) << output;
    EXPECT_EQ(output, "ok\n");
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
