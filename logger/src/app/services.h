// What the program reaches outside itself besides the libraries: starting
// other programs and playing the alarm sound. Tests put recording stand-ins
// in their place.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"

namespace quelt::logger {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts argv[0] with the arguments that follow, without a shell and
    // without waiting for it; false when it could not be started.
    virtual bool start(const std::vector<std::string>& argv) = 0;
    // Opens the folder in the desktop's file manager without waiting.
    virtual bool openFolder(const std::filesystem::path& folder) { return start({"xdg-open", folder.string()}); }
};

// Plays one WAV file to the end; called on the sound worker's thread only.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual bool play(const std::filesystem::path& wav) = 0;
    // From any thread, once, as the program ends: cuts short the sound under
    // way, and any play() after it returns false at once.
    virtual void stop() {}
};

struct ProgramServices {
    ProcessLauncher* launcher = nullptr;  // null: the system's own
    SoundOutput* sound = nullptr;         // null: the system's own
    // The FTP client the uploads use; null: the curl client.
    std::unique_ptr<FtpClient> ftpClient;
};

}  // namespace quelt::logger
