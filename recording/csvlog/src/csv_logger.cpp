#include "csv_logger.h"

#include <algorithm>

#include "quelt/platform/clock.h"
#include "quelt/platform/files.h"
#include "quelt/platform/messages.h"
#include "quelt/platform/text.h"

namespace quelt::csvlog {

namespace {

constexpr std::size_t kProjectTextBytes = 255;
constexpr std::size_t kChannelNameSlot = sizeof(LoggerSetup::channelName[0][0]);

std::string boundedText(const char* text) {
    if (!text) return {};
    return std::string(platform::utf8Prefix(text, kProjectTextBytes));
}

void reportOpenError() { platform::showMessage("CSV file open error", "Error", platform::BoxButtons::Ok); }
void reportWriteError() { platform::showMessage("CSV file write error", "Error", platform::BoxButtons::Ok); }

}  // namespace

CsvLogger::~CsvLogger() {
    // Unloading: nobody is left to answer a message box.
    for (std::uint8_t card = 0; card < kCards; ++card) closeFile(card, false);
}

void CsvLogger::init(const LoggerSetup& setup, const UnitAddressTable& table) {
    setup_ = setup;
    if (setup_.folder) (void)platform::createFolder(setup_.folder);
    for (int card = 0; card < kCards; ++card) {
        if (table.inUse[card] != 1) continue;
        std::string text = "  ";
        for (int channel = 0; channel < kChannels; ++channel) {
            if (setup_.channelOn[channel][card] != 1) continue;
            text += columnTitle(platform::readSlot(setup_.channelName[card][channel], kChannelNameSlot));
            text += " , ";
        }
        columnText_[card] = std::move(text);
    }
    openPending_ = {};
    phase_ = Phase::RunSetUp;
}

bool CsvLogger::write(const RowInput& row, const UnitAddressTable& table) {
    if (phase_ == Phase::Loaded) return false;
    if (row.card >= kCards || table.inUse[row.card] != 1) return false;
    if (!row.values || !row.noData) return false;
    const std::uint8_t card = row.card;
    if (row.newFile) openErrorShown_[card] = false;
    if ((row.newFile || openPending_[card]) && !startFile(card, row.ringBufferMode)) {
        // A row lost for want of a file was still sampled: the card's
        // ring-buffer times go on over it, so the rows of the file that
        // opens later keep their times.
        if (openPending_[card] && row.ringBufferMode && setup_.gpsOn == 1) (void)stampRing(row);
        return false;
    }
    if (!files_[card].isOpen()) return false;

    // The cells up to the GPS time go straight into reserved room: a row is
    // formatted at every sample of every card.
    constexpr std::size_t kRowRoom = kMaxPcTimeCells + kChannels * kMaxValueCell + kMaxDigitalInputCell + kMaxGpsCells;
    text_.resize(kRowRoom);
    char* const start = text_.data();
    char* p = start;
    platform::LocalTime now{};
    if (!row.ringBufferMode) {
        now = platform::localNow();
        p = writePcTimeCells(p, now.hour, now.minute, now.second, now.millisecond);
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        if (setup_.channelOn[channel][card] != 1) continue;
        if (row.noData[channel] == 1) {
            *p++ = '-';
            *p++ = '-';
            *p++ = ',';
        } else {
            p = writeValueCell(p, row.values[channel]);
        }
    }
    if (setup_.diOn == 1) p = writeDigitalInputCell(p, row.digitalInputs);
    if (setup_.gpsOn == 1) {
        const GpsTime written =
            row.ringBufferMode ? stampRing(row)
                               : stamp_.stampSnapshot(recording::GpsStamp::pcSecondsOf(now.second, now.millisecond),
                                                      rowInterval_, phase_ == Phase::RowsWritten);
        p = writeGpsCells(p, written);
    }
    text_.resize(static_cast<std::size_t>(p - start));
    if (bulletin_.valid == 1 && !(row.ringBufferMode && row.newFile)) appendReicBlock(text_, bulletin_);
    text_.push_back('\n');

    // Each snapshot row reaches the system at once, so a crash of the program
    // loses no row; ring-buffer rows arrive a bank of 128 at a time and are
    // handed over at the end of each bank: the caller begins every file with
    // a bank's first row, so that is every 128th row of the file.
    const bool handOver = !row.ringBufferMode || ++ringRows_[card] % kBankRows == 0;
    if (!commit(card, handOver)) return false;
    phase_ = Phase::RowsWritten;
    return true;
}

void CsvLogger::restartRingTimes(std::uint8_t card) {
    if (card >= kCards) return;
    ringRestart_[card] = true;
    // Most often the rows break off inside a bank (the last rows a stop
    // drained), where no bank's end would hand them over.
    if (!files_[card].isOpen()) return;
    text_.clear();
    (void)commit(card);
}

GpsTime CsvLogger::stampRing(const RowInput& row) {
    const bool startAgain = row.newFile || ringRestart_[row.card];
    ringRestart_[row.card] = false;
    return stamp_.stampRing(startAgain, rowInterval_, ringCards_[row.card]);
}

bool CsvLogger::startFile(std::uint8_t card, bool ringBufferMode) {
    closeFile(card, true);
    openPending_[card] = !openFile(card);
    if (openPending_[card]) {
        // A folder removed or a disk error would otherwise bring a box with
        // every row of the card.
        if (!openErrorShown_[card]) reportOpenError();
        openErrorShown_[card] = true;
        return false;
    }
    if (setup_.headerOn != 1) return true;
    writeHeader(card, ringBufferMode);
    return commit(card);
}

bool CsvLogger::openFile(std::uint8_t card) {
    const platform::LocalTime started = platform::localNow();
    const auto dayFolder = dayFolderPath(setup_.folder ? setup_.folder : "", started);
    if (!setup_.folder || !dayFolder) return false;
    (void)platform::createFolder(*dayFolder);
    const bool header = setup_.headerOn == 1;
    if (!files_[card].create(*dayFolder, fileStem(card, started, header ? nullptr : &comment_))) return false;
    lastFilePath_[card] = files_[card].path();
    writeErrorShown_[card] = false;
    ringRows_[card] = 0;
    return true;
}

void CsvLogger::writeHeader(std::uint8_t card, bool ringBufferMode) {
    text_.clear();
    appendText(text_, setup_.title ? std::string_view(setup_.title) : kDefaultTitle);
    text_.push_back('\n');
    if (projectSet_ == 1) appendProjectLine(text_, project_, name_, comment_);
    appendColumnLine(text_, columnText_[card],
                     {.ringBufferMode = ringBufferMode,
                      .digitalInputs = setup_.diOn == 1,
                      .gps = setup_.gpsOn == 1,
                      .reic = reicColumns_ == 1});
}

bool CsvLogger::commit(std::uint8_t card, bool handOver) {
    if (files_[card].write({text_.data(), text_.size()}, handOver)) return true;
    // Once per file: a full disk fails every row after the first.
    if (!writeErrorShown_[card]) reportWriteError();
    writeErrorShown_[card] = true;
    return false;
}

void CsvLogger::closeFile(std::uint8_t card, bool report) {
    if (!files_[card].isOpen()) return;
    const bool ok = files_[card].close();
    if (!ok && report && !writeErrorShown_[card]) reportWriteError();
}

void CsvLogger::exit() {
    for (std::uint8_t card = 0; card < kCards; ++card) closeFile(card, true);
    openPending_ = {};
}

void CsvLogger::setProject(const char* project, const char* name, const char* comment) {
    project_ = boundedText(project);
    name_ = boundedText(name);
    comment_ = boundedText(comment);
    projectSet_ = 1;
}

std::string CsvLogger::lastFilePath(std::uint8_t card) const {
    return lastFilePath_[std::min<std::uint8_t>(card, kCards - 1)];
}

void CsvLogger::setBulletin(const ReicBulletin& bulletin) {
    if (bulletin.valid == 1) {
        bulletin_ = bulletin;
    } else {
        bulletin_.valid = bulletin.valid;
    }
}

}  // namespace quelt::csvlog
