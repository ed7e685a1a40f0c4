// NtConf.bin through the library's read: a file of the wrong size gives the
// defaults and stays as it was; a good one gives its unmasked texts (each
// ending within its slot), options and names, writes back to the same
// values, and its texts pass or fail the checks the uploads and the CSV
// header apply, never half.
#include <cstring>
#include <string>
#include <string_view>

#include "Quelt3.h"
#include "config_files.h"
#include "ftp/remote_names.h"
#include "row_format.h"
#include "support/fuzz_support.h"

namespace {

using namespace quelt;
using namespace quelt::fuzz;

struct Buffers {
    char texts[10][256];
    NtConfOptions options;
    char names[48][255];

    explicit Buffers(char fill) {
        std::memset(texts, fill, sizeof texts);
        std::memset(&options, fill, sizeof options);
        std::memset(names, fill, sizeof names);
    }
    void read(const std::filesystem::path& file) {
        vConfigRead(file.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                    texts[8], texts[9], &options, names);
    }
    void write(const std::filesystem::path& file) const {
        vConfigWrite(file.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                     texts[8], texts[9], options, names);
    }
    std::string_view text(int i) const { return {texts[i], strnlen(texts[i], 256)}; }
    std::string_view name(int i) const { return {names[i], strnlen(names[i], 255)}; }
};

bool hasControl(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// The uploads refuse what could change a command or a URL.
void checkUploadTexts(const Buffers& b) {
    for (int target = 0; target < 2; ++target) {
        const int base = 5 * target;
        if (const auto server = logger::parseFtpServer(b.text(base))) {
            QUELT_FUZZ_CHECK(!server->host.empty() && server->port != 0);
            QUELT_FUZZ_CHECK(server->host.find_first_of("/@?# ") == std::string::npos);
            QUELT_FUZZ_CHECK(!hasControl(server->host));
        }
        for (int credential : {base + 1, base + 2}) {
            if (logger::isSafeCredential(b.text(credential)))
                QUELT_FUZZ_CHECK(b.text(credential).find_first_of("\r\n") == std::string_view::npos);
        }
        if (const auto destination = logger::splitDestinationDirectory(b.text(base + 3))) {
            QUELT_FUZZ_CHECK(destination->fromRoot || !destination->folders.empty());
            for (const std::string& folder : destination->folders) QUELT_FUZZ_CHECK(logger::isSafeRemoteName(folder));
        }
    }
}

// A channel name becomes one column title of the CSV header.
void checkColumnTitles(const Buffers& b) {
    for (int i = 0; i < 48; ++i) {
        const std::string title = csvlog::columnTitle(b.name(i));
        QUELT_FUZZ_CHECK(title.find(',') == std::string::npos);
        QUELT_FUZZ_CHECK(!hasControl(title));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    messages();
    static const auto file = workFolder() / "NtConf.bin";
    static const auto back = workFolder() / "NtConfBack.bin";

    writeRaw(file, data, size);
    messages().clear();
    Buffers got('#');
    got.read(file);

    const auto kept = readRaw(file);
    QUELT_FUZZ_CHECK(kept && kept->size() == size && sameBytes(kept->data(), data, size));

    if (size != device::kNtConfFileSize) {
        // Broken: the defaults, with the caller's reserved words, and one box.
        QUELT_FUZZ_CHECK(messages().texts.size() == 1);
        device::NtConfContent defaults{};
        std::int32_t reserved1 = 0;
        std::int32_t reserved2 = 0;
        std::memset(&reserved1, '#', 4);
        std::memset(&reserved2, '#', 4);
        device::fillNtConfDefaults(defaults, reserved1, reserved2);
        for (int i = 0; i < 10; ++i) QUELT_FUZZ_CHECK(got.text(i) == std::string_view(defaults.texts[i]));
        QUELT_FUZZ_CHECK(sameBytes(&got.options, &defaults.options, sizeof got.options));
        return 0;
    }

    QUELT_FUZZ_CHECK(messages().texts.empty());
    device::NtConfContent expected{};
    std::memcpy(&expected, data, size);
    for (auto& text : expected.texts) device::maskSlot(text, device::kNtTextSize);
    for (int i = 0; i < 10; ++i) {
        QUELT_FUZZ_CHECK(std::memchr(got.texts[i], 0, 256) != nullptr);
        const std::string_view want(expected.texts[i], strnlen(expected.texts[i], 255));
        QUELT_FUZZ_CHECK(got.text(i) == want);
    }
    QUELT_FUZZ_CHECK(sameBytes(&got.options, &expected.options, sizeof got.options));
    for (int i = 0; i < 48; ++i) {
        QUELT_FUZZ_CHECK(std::memchr(got.names[i], 0, 255) != nullptr);
        QUELT_FUZZ_CHECK(got.name(i) == std::string_view(expected.names[i], strnlen(expected.names[i], 254)));
    }

    // Saved by a settings dialog and read at the next start-up.
    got.write(back);
    QUELT_FUZZ_CHECK(messages().texts.empty());
    Buffers again('%');
    again.read(back);
    QUELT_FUZZ_CHECK(messages().texts.empty());
    for (int i = 0; i < 10; ++i) QUELT_FUZZ_CHECK(again.text(i) == got.text(i));
    QUELT_FUZZ_CHECK(sameBytes(&again.options, &got.options, sizeof got.options));
    for (int i = 0; i < 48; ++i) QUELT_FUZZ_CHECK(again.name(i) == got.name(i));

    checkUploadTexts(got);
    checkColumnTitles(got);
    return 0;
}
