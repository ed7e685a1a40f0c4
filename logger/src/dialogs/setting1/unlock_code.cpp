/*
 * Finds one integer entry in a small text file, reading the file whole and walking it line by line
 * with key and value trimmed of blanks.
 */
#include "dialogs/setting1/unlock_code.h"

#include <string>
#include <string_view>

#include "quelt/platform/files.h"
#include "quelt/ui/data_exchange.h"

namespace quelt::logger {

namespace {
constexpr std::size_t kSettingsMaxBytes = 64 * 1024;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    // Empty text and text of blanks alone both end here, before the subtraction below would work
    // on npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}
}  // namespace

int readUnlockCode(const std::filesystem::path& folder) {
    const platform::FileBytes file = platform::readFile(folder / kProgramSettingsName, kSettingsMaxBytes);
    if (file.status != platform::ReadStatus::Ok) return kDefaultUnlockCode;
    const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    int code = kDefaultUnlockCode;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(start, end - start));
        // Moved on before the skips below, so an ignored line still advances the loop. Without a
        // final newline, start becomes size + 1 and the loop ends.
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || trimmed(line.substr(0, eq)) != "unlockCode") continue;
        int value = 0;
        // The last entry wins, even a bad one: a valid number followed by "unlockCode=x" gives the
        // default.
        code = ui::parseInteger(trimmed(line.substr(eq + 1)), value) ? value : kDefaultUnlockCode;
    }
    return code;
}

}  // namespace quelt::logger
