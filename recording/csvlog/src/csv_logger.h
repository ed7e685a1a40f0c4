// The logger's state and the behaviour behind each export. One instance per
// process (exports.cpp); its destructor closes the files flushed and synced,
// so nothing buffered is lost when the library is unloaded.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "QueltRecords.h"
#include "log_files.h"
#include "quelt/gps_stamp.h"
#include "row_format.h"

namespace quelt::csvlog {

struct RowInput {
    const double* values = nullptr;  // 12
    std::uint16_t digitalInputs = 0;
    const std::int32_t* noData = nullptr;  // 12
    std::uint8_t card = 0;
    bool newFile = false;
    bool ringBufferMode = false;
};

class CsvLogger {
public:
    enum class Phase : std::uint8_t { Loaded = 1, RunSetUp = 2, RowsWritten = 3 };

    CsvLogger() = default;
    ~CsvLogger();
    CsvLogger(const CsvLogger&) = delete;
    CsvLogger& operator=(const CsvLogger&) = delete;

    void init(const LoggerSetup& setup, const UnitAddressTable& table);
    bool write(const RowInput& row, const UnitAddressTable& table);
    void exit();

    void setProject(const char* project, const char* name, const char* comment);
    std::string lastFilePath(std::uint8_t card) const;
    void setRowInterval(double seconds) { rowInterval_ = seconds; }
    void handOverGps(const GpsTime& time) { stamp_.handOver(time); }
    // The card's banks broke off: its next ring-buffer row takes the time
    // handed over with it instead of following the card's last row, and the
    // rows written since the last bank's end are handed to the system now.
    void restartRingTimes(std::uint8_t card);
    GpsTime lastGpsTime() const { return stamp_.lastTime(); }
    void setBulletin(const ReicBulletin& bulletin);
    void setReicColumns(std::int32_t enable) { reicColumns_ = enable; }

    Phase phase() const { return phase_; }

private:
    GpsTime stampRing(const RowInput& row);
    bool startFile(std::uint8_t card, bool ringBufferMode);
    bool openFile(std::uint8_t card);
    void writeHeader(std::uint8_t card, bool ringBufferMode);
    bool commit(std::uint8_t card, bool handOver = true);
    void closeFile(std::uint8_t card, bool report);

    Phase phase_ = Phase::Loaded;
    LoggerSetup setup_{};
    std::array<CsvFile, kCards> files_;
    std::array<bool, kCards> writeErrorShown_{};
    // A file of this file period could not be opened: the card's next row
    // tries again, and the open error is reported once a file period.
    std::array<bool, kCards> openPending_{};
    std::array<bool, kCards> openErrorShown_{};
    std::array<std::uint32_t, kCards> ringRows_{};  // ring-buffer rows in the current file
    std::array<std::string, kCards> columnText_;
    std::array<std::string, kCards> lastFilePath_;
    std::string project_, name_, comment_;
    std::int32_t projectSet_ = 0;
    std::int32_t reicColumns_ = 0;
    ReicBulletin bulletin_;
    double rowInterval_ = 0.0;
    recording::GpsStamp stamp_;
    std::array<recording::GpsStamp::RingCard, kCards> ringCards_{};  // each card's ring-buffer rows
    std::array<bool, kCards> ringRestart_{};                         // the card's next ring row starts again
    TextBuffer text_;
};

}  // namespace quelt::csvlog
