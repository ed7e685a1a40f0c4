// Shared by the fuzz targets: a check that stops the run with a message
// (libFuzzer keeps the input that broke it), a message handler that only
// counts, a private folder, and raw file access without the fsync of the
// settings writers, so one execution stays within milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <quelt/platform/messages.h>

namespace quelt::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::abort();
}

#define QUELT_FUZZ_CHECK(condition)                                            \
    do {                                                                       \
        if (!(condition)) ::quelt::fuzz::fail(__FILE__, __LINE__, #condition); \
    } while (0)

// Counts boxes and remembers the texts of the current execution; a run of
// millions of executions must not keep every box.
class CountingMessages : public platform::MessageHandler {
public:
    platform::BoxAnswer show(const platform::MessageBox& box) override {
        texts.push_back(box.text);
        return platform::defaultAnswer(box.buttons);
    }
    void beep() override { ++beeps; }
    void clear() {
        texts.clear();
        beeps = 0;
    }
    bool shown(const std::string& text) const {
        for (const std::string& t : texts)
            if (t == text) return true;
        return false;
    }

    std::vector<std::string> texts;
    int beeps = 0;
};

// Installs a CountingMessages handler for the whole process once.
CountingMessages& messages();

// A folder of this process under TMPDIR, removed at exit.
const std::filesystem::path& workFolder();

// Writes the bytes as they are (no temporary file, no fsync).
void writeRaw(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size);
void writeRaw(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
// The file's bytes, or nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> readRaw(const std::filesystem::path& file);

inline bool sameBytes(const void* a, const void* b, std::size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

}  // namespace quelt::fuzz
