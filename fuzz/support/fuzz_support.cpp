#include "fuzz_support.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace quelt::fuzz {

CountingMessages& messages() {
    static CountingMessages* handler = [] {
        auto* h = new CountingMessages;
        platform::setMessageHandler(h);
        return h;
    }();
    return *handler;
}

namespace {

struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quelt-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) fail(__FILE__, __LINE__, "mkdtemp");
        path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::filesystem::path& workFolder() {
    static Folder folder;
    return folder.path;
}

void writeRaw(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) fail(__FILE__, __LINE__, "cannot create the input file");
    if (size > 0 && std::fwrite(data, 1, size, f) != size) fail(__FILE__, __LINE__, "cannot write the input file");
    std::fclose(f);
}

void writeRaw(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    writeRaw(file, bytes.data(), bytes.size());
}

std::optional<std::vector<std::uint8_t>> readRaw(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quelt::fuzz

// libFuzzer's link line names the C++ library before the shared sanitizer
// runtime (the libraries need the shared one, see instrument.cmake). That
// order is harmless here: the C++ library defines no allocator of its own,
// so every allocation still reaches the sanitizer's.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "verify_asan_link_order=0";
}
