#include "short_packet_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "quelt/platform/clock.h"
#include "quelt/platform/files.h"

namespace quelt::shortpacket {

namespace {

constexpr std::int32_t kTextForm = 1;
constexpr std::int32_t kBinaryForm = 0;

bool flushAndCommit(std::FILE* file) {
    const bool flushed = std::fflush(file) == 0;
    return ::fsync(::fileno(file)) == 0 && flushed;
}

// Makes a rename in the folder survive a power cut.
void commitFolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

double pcSecondsNow() {
    const platform::LocalTime t = platform::localNow();
    return recording::GpsStamp::pcSecondsOf(t.second, t.millisecond);
}

}  // namespace

ShortPacketLogger::~ShortPacketLogger() { closeWorkFile(); }

void ShortPacketLogger::closeWorkFile() {
    if (!work_) return;
    flushAndCommit(work_);
    std::fclose(work_);
    work_ = nullptr;
}

void ShortPacketLogger::startRun() {
    packetNumber_ = 0;
    stamp_.clearHold();
}

void ShortPacketLogger::setBulletin(const Bulletin& bulletin) {
    bulletin_.valid = bulletin.valid;
    if (bulletin.valid == 1) bulletin_ = bulletin;
}

// The finished work file becomes the short file by a rename, so the short
// file is always either the previous one or the whole new one. When the
// rename fails the work file stays open under its name and further packets
// go on into it: they will reach the short file with the next rotation.
bool ShortPacketLogger::finishWorkFile(const char* shortFile) {
    const bool committed = flushAndCommit(work_);
    if (!shortFile || std::rename(workPath_.c_str(), shortFile) != 0) return false;
    std::fclose(work_);
    work_ = nullptr;
    commitFolderOf(shortFile);
    return committed;
}

bool ShortPacketLogger::openWorkFile(const char* folder, const char* workFile) {
    if (folder && *folder) platform::createFolder(folder);
    if (!workFile || !*workFile) return false;
    work_ = std::fopen(workFile, "w+e");
    if (!work_) return false;
    workPath_ = workFile;
    return true;
}

int ShortPacketLogger::write(const double* value, const char* folder, const char* workFile, const char* shortFile,
                             std::int32_t newFile, std::uint8_t count, const LoggerSetup& setup,
                             std::int32_t packetGpsOn) {
    bool ok = true;
    if (newFile == 1) {
        if (work_) ok = finishWorkFile(shortFile);
        if (!work_ && !openWorkFile(folder, workFile)) return 0;
    }
    if (!work_) return 0;  // no run started, or its work file could not be opened
    const int channels = std::min<int>(count, kChannels);
    if (channels > 0 && !value) return 0;

    double recorded[kChannels];
    int k = 0;
    for (int ch = 0; ch < channels; ++ch) {
        if (setup.channelOn[ch][0] == 1) recorded[k++] = value[ch];
    }

    PacketContent packet;
    packet.number = packetNumber_;
    packetNumber_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(packetNumber_) + 1u);
    packet.values = std::span<const double>(recorded, static_cast<std::size_t>(k));
    GpsTime written{};
    if (packetGpsOn != 0) {
        written = stamp_.stampSnapshot(pcSecondsNow(), rowInterval_, true);
        packet.gps = &written;
    }

    packet_.clear();
    if (form_ == kTextForm) {
        if (reicGroup_ == 1 && bulletin_.valid == 1) packet.reic = &bulletin_;
        appendTextPacket(packet_, packet);
    } else {
        if (reicGroup_ == 1 && form_ == kBinaryForm) packet.reic = &bulletin_;
        appendBinaryPacket(packet_, packet);
    }
    if (std::fwrite(packet_.data(), 1, packet_.size(), work_) != packet_.size()) return 0;
    return ok ? 1 : 0;
}

void ShortPacketLogger::exit(const char* workFile, const char* shortFile) {
    closeWorkFile();
    if (workFile) platform::deleteFile(workFile);
    if (shortFile) platform::deleteFile(shortFile);
}

}  // namespace quelt::shortpacket
