// Writes the settings files of a demo program folder: NtConf.bin (polling,
// auto start, channel names, FTP off), ConfMlt.scp (the units' factory
// records) and ReicConfig.bin (bulletins on). ConfId.cid is written by the demo script itself.
//
//   tessalog3-demo-setup DIR [POLLING_MS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Quelt3.h"
#include "quelt/platform/files.h"
#include "quelt/platform/messages.h"
#include "files/reic_config.h"

namespace {
constexpr const char* kInitialisingMissingFile = "The configuration file can't be opened, so it will be initialized.";
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: tessalog3-demo-setup DIR [POLLING_MS]\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const unsigned polling = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 400;

    // The library's own defaults first (this writes a default NtConf.bin).
    char texts[10][256] = {};
    char names[48][255] = {};
    NtConfOptions options{};
    const std::string ntConf = folder + "/NtConf.bin";
    std::remove(ntConf.c_str());
    {
        // The library says in a box that it initialises the missing file: here
        // that is what was asked for, so that box is not passed on. Any other
        // box means the defaults were not written.
        quelt::platform::RecordingMessageHandler boxes;
        quelt::platform::ScopedMessageHandler scope(boxes);
        vConfigRead(ntConf.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                    texts[8], texts[9], &options, names);
        bool failed = false;
        for (const std::string& text : boxes.texts()) {
            if (text == kInitialisingMissingFile) continue;
            std::fprintf(stderr, "tessalog3-demo-setup: %s\n", text.c_str());
            failed = true;
        }
        if (failed) return 1;
    }
    options.samplingTimeMs = polling;
    options.autoStart = 1;
    options.ftp1Enabled = 0;
    options.ftp2Enabled = 0;
    options.alarmMail = 0;
    options.ringBufferMode = 0;
    // Infrasound mode with GPS lets the units' GPS time and the bulletins of
    // the demo's receiver into the rows and the status line.
    options.infrasoundMode = 1;
    options.gpsUsed = 1;
    for (int card = 0; card < 4; ++card) {
        for (int ch = 0; ch < 12; ++ch) {
            std::snprintf(names[card * 12 + ch], sizeof names[0], ch < 8 ? "Card%d AI%d" : "Card%d CNT%d", card,
                          ch < 8 ? ch : ch - 8);
        }
    }
    vConfigWrite(ntConf.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                 texts[8], texts[9], options, names);

    for (std::uint8_t card = 0; card < 4; ++card) {
        UnitRecord rec{};
        vQueltHardwareDefault(&rec);
        vDbWrite(rec, card);
    }
    const std::string confMlt = folder + "/ConfMlt.scp";
    if (bQueltSystemStore(confMlt.c_str(), UnitAddressTable{}) != 1) {
        std::fprintf(stderr, "tessalog3-demo-setup: cannot write %s\n", confMlt.c_str());
        return 1;
    }
    quelt::platform::setProgramFolder(folder);
    if (!quelt::logger::writeReicConfig({1, 0, 3})) return 1;
    return 0;
}
