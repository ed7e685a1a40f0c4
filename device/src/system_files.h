// ConfMlt.scp (the cards' start-up and shut-down with the record store) and
// NtConf.bin (the application's settings, stored here on its behalf).
#pragma once

#include "Quelt3.h"
#include "config_files.h"

namespace quelt::device {

// Reads ConfMlt.scp into the record store (a broken file changes nothing)
// and opens and configures every card in use; true when all succeeded.
bool loadSystem(const char* path, const UnitAddressTable& table);
// Writes the record store, then stops and closes every card in use.
bool storeSystem(const char* path, const UnitAddressTable& table);

// NtConf.bin with its ten texts in the order of vConfigWrite's arguments; a
// file that cannot be written is reported in a box.
void writeSettingsFile(const char* path, const char* const texts[kNtTextCount], const NtConfOptions& options,
                       const char (*names)[kNtNameSize]);
// Fills the caller's buffers (null ones are skipped); a missing file is
// replaced by the defaults, a broken or unreadable one gives the defaults.
void readSettingsFile(const char* path, char* const texts[kNtTextCount], NtConfOptions* options,
                      char (*names)[kNtNameSize]);

}  // namespace quelt::device
