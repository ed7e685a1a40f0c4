// C entry points of libQueltSm.so: the bulletin that seisrecv left in the
// program folder.
#include "QueltSm.h"
#include "bulletin_file.h"
#include "watched_file.h"

#include "quelt/platform/files.h"

namespace {

using quelt::outside::Bulletin;

// The file is looked at when the counter is read; the other fields come from
// what that look found, so the fields a caller reads after the counter all
// belong to that counter's bulletin even if a new one arrives meanwhile.
class CurrentBulletin {
public:
    const Bulletin& refresh() {
        std::optional<std::string> text;
        if (file_.changed(quelt::platform::programFolder() / quelt::outside::kBulletinFileName, text)) {
            // Anything but a whole bulletin reads as none: never old fields
            // under a new counter, never part of a file.
            std::optional<Bulletin> parsed;
            if (text) parsed = quelt::outside::parseBulletin(*text);
            bulletin_ = parsed.value_or(Bulletin{});
        }
        looked_ = true;
        return bulletin_;
    }
    const Bulletin& held() { return looked_ ? bulletin_ : refresh(); }

private:
    quelt::outside::WatchedFile file_{quelt::outside::kBulletinFileLimit};
    Bulletin bulletin_;
    bool looked_ = false;
};

CurrentBulletin g_bulletin;

}  // namespace

extern "C" {

int32_t iQueltSmInteger(uint8_t index) {
    if (index >= quelt::outside::kBulletinIntegers) return 0;
    try {
        const Bulletin& b = index == quelt::outside::field::kCounter ? g_bulletin.refresh() : g_bulletin.held();
        return b.integers[index];
    } catch (...) {
        return 0;
    }
}

double dQueltSmReal(uint8_t index) {
    if (index >= quelt::outside::kBulletinReals) return 0.0;
    try {
        return g_bulletin.held().reals[index];
    } catch (...) {
        return 0.0;
    }
}

}  // extern "C"
