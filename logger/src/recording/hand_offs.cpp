// What goes to the three recorders with every row, and the uploads at each
// file change.
#include <filesystem>
#include <system_error>

#include "QueltLogSp.h"
#include "QueltLogm.h"
#include "QueltTrlogMl.h"
#include "app/main_dialog.h"
#include "ftp/ftp_status.h"
#include "quelt/platform/clock.h"
#include "quelt/platform/text.h"

namespace quelt::logger {

namespace platform = quelt::platform;

namespace {

// 4096 rows a file: the counter grows by 12 a row.
constexpr std::uint32_t kCountsPerRow = 12;
constexpr std::uint32_t kLastRowOfFile = 49139;
// What the counter grows by over a ring-buffer bank.
constexpr std::uint32_t kBankCounts = kBankRows * kCountsPerRow;
constexpr std::uint32_t kLastPacketOfFile = 63;
constexpr std::uint16_t kColumnsBetweenMarkers = 255;

FtpTarget targetSettings(const WorkingState& s, int target) {
    const int base = target == 0 ? kFtp1Server : kFtp2Server;
    return FtpTarget{platform::readSlot(s.ftpSettings[base + 0]), platform::readSlot(s.ftpSettings[base + 1]),
                     platform::readSlot(s.ftpSettings[base + 2]), platform::readSlot(s.ftpSettings[base + 3]),
                     platform::readSlot(s.ftpSettings[base + 4])};
}

bool anyTarget(const NtConfOptions& o) { return o.ftp1Enabled == 1 || o.ftp2Enabled == 1; }

}  // namespace

// In ring-buffer mode the trend columns are written as the last card in use
// that records rows records its own: a failed card records none, and the
// others' lines would stand still behind it. kCards while no card records.
std::uint8_t trendWriter(const WorkingState& s) {
    for (int card = kCards - 1; card >= 0; --card)
        if (cardInUse(s.cardTable, card) && s.cardFailed[card] == 0) return static_cast<std::uint8_t>(card);
    return kCards;
}

void CVANOMFCDlg::PrepareFileChange(std::uint8_t card) {
    WorkingState& s = ws();
    if (card >= kCards) return;
    if (s.recordCounter[card] == 0 && anyTarget(s.appOptions) && s.ftpReady == 1 && s.firstFile[card] == 0)
        vGetLogFilename(s.uploadPath, card);
}

// In ring-buffer mode every file of a card begins with the first row of one
// of its banks, so a file of 4096 rows spans exactly 32 banks. Three
// hand-offs rely on it: the name of the file a bank's rows will close is
// fetched once, here, before the bank's first row; the CSV logger hands a
// file's rows to the system at every 128th row of the file, a bank's end;
// and its ring rule times a new file's first row from the bank's own time.
// A card's rows only ever leave a file inside a bank through a part bank,
// the last rows a stop drains from a unit. When the card's run begins again
// inside the same measurement (a Stop cut short, a unit drained on its
// return), its next bank ends that file and begins the next one, which is
// uploaded as at any other file change.
void CVANOMFCDlg::BeginBank(std::uint8_t card) {
    WorkingState& s = ws();
    if (card >= kCards) return;
    if (s.recordCounter[card] % kBankCounts != 0) {
        s.recordCounter[card] = 0;
        s.firstFile[card] = 0;
    }
    PrepareFileChange(card);
}

void CVANOMFCDlg::RecordRow(std::uint8_t card, std::uint16_t digitalInputs, bool uploadsOn) {
    WorkingState& s = ws();
    if (card >= kCards) return;
    const NtConfOptions& o = s.appOptions;
    if (o.infrasoundMode == 1 && o.gpsUsed != 0) bQueltAddGpsWrite(s.lastGpsTime);

    const bool newFile = s.recordCounter[card] == 0;
    bQueltLoggerWrite(s.channelValues, digitalInputs, s.noData, card, newFile ? 1 : 0, s.cardTable, o.ringBufferMode);
    // A ring-buffer file's first row carries no bulletin; the rows after it do.
    if (!(newFile && o.ringBufferMode == 1)) s.bulletinUnrecorded = 0;

    if (uploadsOn && newFile && s.ftpReady == 1 && s.firstFile[card] == 0) {
        if (o.ftp1Enabled == 1) UploadLogFile(s.uploadPath, 0);
        if (o.ftp2Enabled == 1) UploadLogFile(s.uploadPath, 1);
        if (anyTarget(o)) platform::copyToSlot(s.dayFolder, formatDayFolder(platform::localNow()));
    }

    if (s.recordCounter[card] >= kLastRowOfFile) {
        s.recordCounter[card] = 0;
        s.firstFile[card] = 0;
    } else {
        s.recordCounter[card] += kCountsPerRow;
    }

    WriteTrendColumn(card);
}

// The view adds whatever columns came since its last step: those written
// with the other cards' rows show at the displayed card's next step. A
// bank's columns come in one step: a step per row would move the whole
// picture 128 times a bank, which at the units' faster rates costs the
// window's thread the next banks.
void CVANOMFCDlg::ShowNewColumns(std::uint8_t card) {
    if (card == ws().displayedCard) PlotGraphColumn();
}

void CVANOMFCDlg::WriteTrendColumn(std::uint8_t card) {
    WorkingState& s = ws();
    if (card >= kCards) return;
    if (s.appOptions.ringBufferMode == 1) {
        s.trendRows[card].push(s.channelValues, s.noData);
        if (card == trendWriter(s)) AddQueuedTrendColumn();
        return;
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        s.trendSample.value[ch][card] = s.channelValues[ch];
        s.trendSample.noData[ch][card] = s.noData[ch];
    }
    if (card == bLastId(s.cardTable)) AddTrendColumn();
}

void CVANOMFCDlg::AddQueuedTrendColumn() {
    WorkingState& s = ws();
    for (std::uint8_t card = 0; card < kCards; ++card)
        if (cardInUse(s.cardTable, card)) s.trendRows[card].popInto(s.trendSample, card);
    AddTrendColumn();
}

void CVANOMFCDlg::FlushTrendRows() {
    WorkingState& s = ws();
    auto waiting = [&] {
        for (const TrendRows& rows : s.trendRows)
            if (rows.size() > 0) return true;
        return false;
    };
    if (!waiting()) return;
    while (waiting()) AddQueuedTrendColumn();
    PlotGraphColumn();
}

void CVANOMFCDlg::AddTrendColumn() {
    WorkingState& s = ws();
    const bool marker = s.markerCounter > kColumnsBetweenMarkers;
    s.markerCounter = marker ? 0 : static_cast<std::uint16_t>(s.markerCounter + 1);
    bQueltWriteGraphicBufferMl(s.trendSample, marker ? 1 : 0, s.cardTable);
}

void CVANOMFCDlg::RecordShortPacket() {
    WorkingState& s = ws();
    const NtConfOptions& o = s.appOptions;
    if (o.infrasoundMode == 1 && o.gpsUsed != 0) bQueltAddGpsWriteSp(s.lastGpsTime);

    const bool newFile = s.shortCounter == 0;
    bQueltShortPacketWrite(s.channelValues, s.packetFolder, s.workFilePath, s.shortFilePath, newFile ? 1 : 0, kChannels,
                           s.loggerSetup, o.gpsUsed);
    if (newFile && s.ftpReady == 1) {
        if (o.ftp1Enabled == 1) UploadShortFile(0);
        if (o.ftp2Enabled == 1) UploadShortFile(1);
    }
    s.shortCounter = s.shortCounter >= kLastPacketOfFile ? 0 : s.shortCounter + 1;
}

void CVANOMFCDlg::UploadLogFile(const char* path, int target) {
    const WorkingState& s = ws();
    const std::string file = path ? platform::readSlot(path, kSlotSize) : std::string();
    // No file of this card has been named yet: there is nothing to send.
    if (file.empty()) return;
    uploads().uploadLogFile(file, target, targetSettings(s, target), platform::readSlot(s.dayFolder));
}

void CVANOMFCDlg::UploadShortFile(int target) {
    const WorkingState& s = ws();
    const std::filesystem::path file = platform::readSlot(s.shortFilePath);
    // Before the packet logger has completed a short file (the first packet
    // of a measurement) there is nothing to send.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    uploads().uploadShortFile(file, target, targetSettings(s, target), s.appOptions.shortFileCsv == 1);
}

}  // namespace quelt::logger
