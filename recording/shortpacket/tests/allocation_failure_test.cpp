// The entry points when the process runs out of memory: the failure comes
// back as the result, never as an exception through the C interface.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "QueltLogSp.h"
#include "quelt/testing/temp_dir.h"

namespace {
// While set, every allocation of the process fails.
std::atomic<bool> g_failAllocations{false};

void* allocate(std::size_t size) {
    if (g_failAllocations.load()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

// Out of line: the compiler would otherwise pair the inlined deletes with
// the allocations it sees and warn about a mismatch that is not there.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

namespace fs = std::filesystem;

TEST(ShortPacketOutOfMemory, EntryPointsReportInsteadOfThrowing) {
    quelt::testing::TempDir tmp;
    // Paths long enough that every copy of them needs the heap.
    const fs::path folder = tmp / "SPcache-with-a-name-longer-than-a-short-string";
    const std::string work = (folder / "work_file.bin").string();
    const std::string shortFile = (folder / "short_file.bin").string();
    LoggerSetup setup{};
    setup.channelOn[0][0] = 1;
    const double values[12] = {1.5};

    vQueltTypeSp(0);
    vQueltLoggerInitSp();
    g_failAllocations = true;
    const int refused =
        bQueltShortPacketWrite(values, folder.c_str(), work.c_str(), shortFile.c_str(), 1, 12, setup, 0);
    vQueltLoggerExitSp(work.c_str(), shortFile.c_str());
    g_failAllocations = false;
    EXPECT_EQ(refused, 0);

    // Memory back: the logger works as before.
    ASSERT_EQ(bQueltShortPacketWrite(values, folder.c_str(), work.c_str(), shortFile.c_str(), 1, 12, setup, 0), 1);
    vQueltLoggerExitSp(work.c_str(), shortFile.c_str());
    EXPECT_FALSE(fs::exists(work));
}

}  // namespace
