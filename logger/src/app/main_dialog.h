// Tessalog3's main dialog (template 102). It owns the working state and runs
// every handler of the program on the user-interface thread. The handlers
// are grouped by concern, one file each:
//   startup/startup.cpp              OnInitDialog and the working buffers
//   exits/interface_timer.cpp        interface timer, idle entry, every way out
//   window/main_window.cpp           labels, colours, status panel, buttons
//   cycle/acquisition_tick.cpp       the sampling tick
//   recording/hand_offs.cpp          rows, packets, trend columns, uploads
//   measurement/start_stop.cpp       start, stop and the alarm-sound button
//   graph/trend_view.cpp             the trend graph
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/services.h"
#include "app/working_state.h"
#include "quelt/ui/dialog.h"

namespace quelt::logger {

class FtpUploads;
class AlarmSound;
class DialogFtpView;

// Messages posted to the main dialog from other threads.
inline constexpr unsigned kMsgAcquisitionTick = 0x0BE4;  // the sampling timer
inline constexpr unsigned kMsgCloseRequest = 0x0BE6;     // SIGTERM, SIGINT, SIGHUP
inline constexpr int kInterfaceTimerId = 1;
inline constexpr unsigned kInterfaceTimerMs = 1500;

class CVANOMFCDlg : public ui::Dialog {
public:
    explicit CVANOMFCDlg(ProgramServices services = {});
    ~CVANOMFCDlg() override;

    // The working state; it exists from OnInitDialog's second step until
    // FreeWorkBuffers.
    WorkingState& ws() { return *state_; }
    const WorkingState& ws() const { return *state_; }
    bool hasWorkingState() const { return state_ != nullptr; }

    // ---- start-up (startup/startup.cpp) ----
    int AllocateWorkBuffers();
    void FreeWorkBuffers();
    void LoadNtConf();
    void ClearNtConfStrings();
    static void CopyNtConfString(int count, const char* source, char slot[kSlotSize]);
    // The message shown after the dialog ended on a fatal start-up error
    // (empty when none): the program shows it once the window is gone.
    const std::string& fatalMessage() const { return fatalMessage_; }

    // ---- interface timer and exits (exits/interface_timer.cpp) ----
    void OnTimer(int timerId);
    void EnterIdleState();
    void OnOK();
    void OnCancel();
    void OnCloseBox();
    // SIGTERM, SIGINT or SIGHUP: the close box, whatever is open.
    void OnCloseRequest();
    void OnDestroy();

    // ---- main window (window/main_window.cpp) ----
    void ShowChannelPanel();
    void SetChannelNameLabel(const char* name, int controlId, std::uint8_t channel);
    void ShowCardAddress(std::uint8_t card);
    void ShowCardStatus();
    void ResizeMainWindow();
    void ApplyLabelColours();
    void ApplyLabelColour(int entry);
    void ShowFtpStatusLine();
    void OnNextCard();
    void OnPreviousCard();
    // After "+" or "-": the new card's address, graph and channel panel.
    void ShowDisplayedCard();
    void OnResetCounter();
    void OnCsvData();
    void OnSetting1();
    void OnSetting2();
    void OnProject();
    void OnPaint();
    void OnMove(int x, int y);
    void OnShowWindow(bool show);
    bool minimised() const { return minimised_; }
    // What was last handed over: the sampling timer's period (start-up,
    // Setting1) and the loggers' row interval (start-up, Setting1, Start).
    std::uint32_t samplingPeriodMs() const { return samplingPeriodMs_; }
    double rowInterval() const { return rowInterval_; }
    void setMinimised(bool on) { minimised_ = on; }

    // ---- acquisition cycle (cycle/acquisition_tick.cpp) ----
    void OnAcquisitionTick();
    // The tick's way out after a failed read: the card is dropped, the
    // state the tick began in is restored and the timer re-armed.
    void DropCard(std::uint8_t card);
    // The card is given up until a retry reopens it. A press (Start, Stop,
    // the counter reset) whose write fails at a card calls this and then
    // sets the state it ends in itself: what the last tick saved says
    // nothing about the press.
    void FailCard(std::uint8_t card);
    int IsChannelEnabled(std::uint8_t channel, std::uint8_t card);
    int IsChannelDisabled(std::uint8_t channel, std::uint8_t card);

    // ---- recording hand-offs and uploads (recording/hand_offs.cpp) ----
    void PrepareFileChange(std::uint8_t card);
    // Before the first row of each ring-buffer bank a card records.
    void BeginBank(std::uint8_t card);
    // One row's CSV cells and trend column.
    void RecordRow(std::uint8_t card, std::uint16_t digitalInputs, bool uploads);
    // After a card's snapshot row or the last row of its ring-buffer bank:
    // the view takes the columns written since its last step.
    void ShowNewColumns(std::uint8_t card);
    void WriteTrendColumn(std::uint8_t card);
    // The column of all cards, once the last card in use has its values in
    // it.
    void AddTrendColumn();
    // In ring-buffer mode: a column of the oldest waiting row of each card.
    void AddQueuedTrendColumn();
    // Writes the ring-buffer rows still waiting, a column each.
    void FlushTrendRows();
    void RecordShortPacket();
    // Queues the CSV file at path for FTP target 0 or 1; never waits.
    void UploadLogFile(const char* path, int target);
    void UploadShortFile(int target);

    // ---- measurement start and stop (measurement/start_stop.cpp) ----
    void OnStartStop();
    void StopRecording();
    // A unit that a retry has just reopened, in ring-buffer mode: it samples
    // while its card measures and is held stopped otherwise. false when the
    // unit did not take the configuration.
    bool SettleReopenedUnit(std::uint8_t card, bool measuring);
    // A Stop cut short at a card measures on: the cards it had already
    // stopped and drained begin their runs again.
    void resumeRuns(const bool (&drained)[kCards]);
    void OnAlarmSound();

    // ---- trend graph (graph/trend_view.cpp) ----
    void SetupGraph();
    void RedrawGraph();
    int PlotGraphColumn();
    void OnGraphClick(int x, int y);

    // ---- services ----
    ProcessLauncher& launcher();
    // The upload and sound workers: their results come back as tasks
    // through the dialog's own post (taskPost()).
    FtpUploads& uploads();
    AlarmSound& alarmSound();
    // At the program's end: the uploads still waiting (the last CSV files
    // of an Exit while measuring) get up to bound to finish; then the rest
    // are dropped. Returns how many were dropped or cancelled.
    std::size_t finishUploads(std::chrono::milliseconds bound);
    // The sampling timer's post: called on the timer thread.
    static void postAcquisitionTick(void* dialog);

protected:
    bool onInitDialog() override;
    void onOk() override { OnOK(); }
    void onCancel() override { OnCancel(); }
    void onEscape() override { OnCancel(); }
    void onClose() override { OnCloseBox(); }

private:
    void bindHandlers();
    bool failStartup(const char* message);
    void startOutsidePrograms();
    // The program's options for a unit, as start-up configures it.
    void applyStartupOptions(UnitRecord& record) const;
    // Seconds between rows as the cards deliver them in the mode now set.
    double rowIntervalInEffect() const;
    void handRowIntervalToLoggers();
    void startSamplingTimer();

    std::unique_ptr<WorkingState> state_;
    ProgramServices services_;
    std::unique_ptr<ProcessLauncher> ownLauncher_;
    std::unique_ptr<SoundOutput> ownSound_;
    std::unique_ptr<DialogFtpView> ftpView_;
    std::unique_ptr<FtpUploads> uploads_;
    std::unique_ptr<AlarmSound> alarmSound_;
    std::string fatalMessage_;
    bool minimised_ = false;
    std::uint32_t samplingPeriodMs_ = 0;
    // The clock divider start-up gave the units; it changes only with a
    // restart, whatever Setting2 stores meanwhile.
    std::int32_t unitsClockDivider_ = 0;
    double rowInterval_ = 0.0;
};

// The program's dialog template, control for control.
ui::DialogTemplate mainDialogTemplate();

}  // namespace quelt::logger
