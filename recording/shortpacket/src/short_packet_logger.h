// The packet logger's state and its work file / short file handling.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "QueltLogSp.h"
#include "packet_format.h"
#include "quelt/gps_stamp.h"

namespace quelt::shortpacket {

// Owns the open work file and keeps the settings that shape the next packet. There is no lock, so
// calls must not overlap.
class ShortPacketLogger {
public:
    ShortPacketLogger() = default;
    // Unloading with a work file open keeps its packets: flushed, committed, closed.
    ~ShortPacketLogger();
    // A copy would close the same FILE a second time.
    ShortPacketLogger(const ShortPacketLogger&) = delete;
    ShortPacketLogger& operator=(const ShortPacketLogger&) = delete;

    // Resets only the number and the GPS hold; an open work file and the settings stay.
    void startRun();
    void handOverGps(const GpsTime& time) { stamp_.handOver(time); }
    // A packet uses up its number even when writing it fails, but not when the call returns before
    // the packet is built.
    int write(const double* value, const char* folder, const char* workFile, const char* shortFile,
              std::int32_t newFile, std::uint8_t count, const LoggerSetup& setup, std::int32_t packetGpsOn);
    void exit(const char* workFile, const char* shortFile);

    void setForm(std::int32_t form) { form_ = form; }
    void setRowInterval(double seconds) { rowInterval_ = seconds; }
    // Unless valid is 1 only the flag changes; the older values stay, and binary packets with the
    // REIC group still carry them.
    void setBulletin(const Bulletin& bulletin);
    void setReicGroup(std::int32_t enable) { reicGroup_ = enable; }

    std::int32_t packetNumber() const { return packetNumber_; }
    bool workFileOpen() const { return work_ != nullptr; }
    const recording::GpsStamp& gpsStamp() const { return stamp_; }

private:
    bool finishWorkFile(const char* shortFile);
    bool openWorkFile(const char* folder, const char* workFile);
    void closeWorkFile();

    std::FILE* work_ = nullptr;
    // Set once the file is open; the rename to the short file starts from this name.
    std::string workPath_;
    std::int32_t packetNumber_ = 0;
    std::int32_t form_ = 0;
    std::int32_t reicGroup_ = 0;
    Bulletin bulletin_{};
    double rowInterval_ = 0.0;
    recording::GpsStamp stamp_;
    std::string packet_;  // reused between packets
};

}  // namespace quelt::shortpacket
