// What the two settings dialogs share: reading a field so that a value the
// range check refuses is never taken (the framework's own exchange has
// already assigned it by then), nor a text too long for its slot, and
// rewriting NtConf.bin from the working state.
#pragma once

#include <cstdint>
#include <string>

#include "Quelt3.h"
#include "app/working_state.h"
#include "quelt/ui/data_exchange.h"

namespace quelt::logger {

inline void exchangeChecked(ui::DataExchange& dx, int id, std::uint32_t& value, std::uint32_t min, std::uint32_t max) {
    std::uint32_t field = value;
    if (dx.unsignedInteger(id, field, min, max) && dx.saving()) value = field;
}

inline void exchangeChecked(ui::DataExchange& dx, int id, double& value, double min, double max) {
    double field = value;
    if (dx.number(id, field, min, max) && dx.saving()) value = field;
}

// maxBytes: the room of the text's slot without its terminating zero.
inline void exchangeChecked(ui::DataExchange& dx, int id, std::string& value, int maxChars, std::size_t maxBytes) {
    std::string field = value;
    if (dx.text(id, field, maxChars, maxBytes) && dx.saving()) value = std::move(field);
}

// The ten FTP strings, the options and the channel names into NtConf.bin
// (replaced as a whole by the device library).
inline void writeNtConf(const WorkingState& s) {
    const std::string path = inProgramFolder(s, "NtConf.bin");
    const auto& t = s.ntConfStrings;
    vConfigWrite(path.c_str(), t[kFtp1Server], t[kFtp1Login], t[kFtp1Password], t[kFtp1Directory], t[kFtp1Subdir],
                 t[kFtp2Server], t[kFtp2Login], t[kFtp2Password], t[kFtp2Directory], t[kFtp2Subdir], s.appOptions,
                 reinterpret_cast<const char(*)[kChannelNameSize]>(s.channelNames));
}

}  // namespace quelt::logger
