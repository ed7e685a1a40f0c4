// The application's working state: every value that more than one handler
// of Tessalog3 reads or writes. One object, allocated as a whole at start-up
// (AllocateWorkBuffers) and owned by the main dialog; only the user-interface
// thread touches it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Quelt3.h"
#include "QueltRecords.h"
#include "QueltTrlogMl.h"
#include "cycle/software_lpf.h"
#include "graph/graph_state.h"
#include "recording/trend_rows.h"

namespace quelt::logger {

inline constexpr int kAnalogChannels = 8;
inline constexpr int kCounterChannels = 4;
inline constexpr int kPathSize = 260;
inline constexpr int kSlotSize = 256;
inline constexpr int kChannelNameSize = 255;

// The global application state: the one guard between the tick, the settings
// dialogs and start/stop.
enum AppStateValue : int {
    kIdle = 0,
    kMeasuring = 1,
    kBusyIdle = 2,       // a tick begun idle, or Setting1's live read, runs
    kBusyMeasuring = 3,  // a tick begun while measuring runs
    kStartingOrExiting = 4,
    kSettingsOperation = 5,  // a Setting1 calibration runs
    kStartupDisplay = 8,
};

// The ten NtConf.bin strings, in their file order.
enum NtConfSlot : int {
    kFtp1Server,
    kFtp1Login,
    kFtp1Password,
    kFtp1Directory,
    kFtp1Subdir,
    kFtp2Server,
    kFtp2Login,
    kFtp2Password,
    kFtp2Directory,
    kFtp2Subdir,
    kNtConfSlots
};

using TextSlot = char[kSlotSize];
using PathBuffer = char[kPathSize];

struct WorkingState {
    int AppState = kStartingOrExiting;
    int savedState = kIdle;
    PathBuffer programFolder{};  // ends in '/'

    UnitAddressTable cardTable{};
    std::uint8_t displayedCard = 0;
    std::uint8_t servedCard = 0;
    int cardFailed[kCards]{};
    std::uint32_t retryCounter[kCards]{};
    std::uint32_t recordCounter[kCards]{};
    int zeroRequest[kCards]{1, 1, 1, 1};
    int firstFile[kCards]{1, 1, 1, 1};
    int supplyLevel[kCards]{100, 100, 100, 100};
    int bankCount[kCards]{};
    // A card's bank times follow on from its last row only while its banks
    // follow one another: 1 after a reconnection (the unit may have started
    // a fresh run or overwritten banks meanwhile) until the card's next bank.
    // bankOverruns is the unit's overrun count (status bits 16-27) at the
    // card's last bank read: a change means banks were overwritten unread.
    int bankBreak[kCards]{};
    std::int32_t bankOverruns[kCards]{};
    // 1 while the measurement's ring-buffer run has not begun at the card's
    // unit: the start skipped the card (it had failed) or could not reach
    // its unit, or a stop was cut short there. A retry that reopens the
    // card begins the run then.
    int runPending[kCards]{};
    // 1 while a unit whose stop was cut short (the link broke during the
    // stop's writes or its drain) may still hold rows of this measurement:
    // the retry that reopens the card drains them before its run begins
    // again. Cleared at each start.
    int drainPending[kCards]{};
    double cardTemperature[kCards]{};

    // The card just served.
    double channelValues[kChannels]{};
    int noData[kChannels]{};
    int alarmStates[kChannels]{};
    // Each card's alarm states from its latest turn: the displayed card's
    // labels take their colours from its own states, never from another
    // card's that happened to be served last.
    int cardAlarmStates[kCards][kChannels]{};
    std::uint16_t digitalInputs = 0;  // of the card just served

    GpsTime lastGpsTime{};
    SystemTime reicReceivedTime{};
    std::uint32_t bankAnalog[kBankRows][kAnalogChannels]{};
    std::uint32_t bankCounters[kBankRows][kCounterChannels]{};

    UnitRecord workRecord{};
    NtConfOptions appOptions{};
    TextSlot ntConfStrings[kNtConfSlots]{};
    TextSlot ftpSettings[kNtConfSlots]{};
    TextSlot remoteFolder1{};
    TextSlot remoteFolder2{};
    char channelNames[kCards][kChannels][kChannelNameSize]{};

    int reicOn = 0;
    int lastCounter = 0;
    int bulletinUnrecorded = 0;  // 1 from a new bulletin until a row carries it
    int lpfBits = 0;
    double lpfCoefficients[5]{0.08510633, 0.24867961, 0.33242811, 0.24867961, 0.08510633};
    SoftwareLpf lpf;  // lpfHistory and lpfPrimePending

    LoggerSetup loggerSetup{};
    TrendSample trendSample{};
    // Ring-buffer rows of each card not yet in a trend column.
    TrendRows trendRows[kCards];
    double graphSpanTable[kChannels][kCards]{};

    int alarmSoundOn = 1;
    int setting1Used = 0;
    int windowShown = 1;
    int startupTicks = 0;
    int redrawTicks = 0;
    int startupDone = 0;
    int clientOrigin[2]{};

    std::uint32_t shortCounter = 0;
    std::uint16_t markerCounter = 0;
    // The upload counts (csvUploadCount, shortUploadCount) live with the
    // uploads themselves: CVANOMFCDlg::uploads().status().
    int ftpReady = 0;

    TextSlot dayFolder{};
    TextSlot uploadPath{};
    PathBuffer logFolder{};
    PathBuffer packetFolder{};
    PathBuffer workFilePath{};
    PathBuffer shortFilePath{};
    TextSlot handOverPath{};
    TextSlot projectComment{};
    char linkText[512]{};

    int valueLabelIds[kChannels]{};
    int colorControlTable[48]{};  // control ids, in the colouring order

    GraphState graph;
};

// A file of the program folder.
inline std::string inProgramFolder(const WorkingState& s, const char* name) {
    return std::string(s.programFolder) + name;
}

inline bool cardInUse(const UnitAddressTable& table, int card) {
    return card >= 0 && card < kCards && table.inUse[card] == 1;
}

// The card whose ring-buffer rows write the trend columns (recording/hand_offs.cpp).
std::uint8_t trendWriter(const WorkingState& s);

}  // namespace quelt::logger
