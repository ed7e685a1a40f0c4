/*
 * Drives Dialog through the headless backend, which stands in for the user, the clock and the
 * message loop. Scripts given to whenOpened act on a dialog when a modal run opens it, onBox and
 * queueAnswer do the same for message boxes, advance moves virtual time, and pump delivers what
 * was posted. Scripts and answers have to be set before the call that needs them, because runModal
 * returns only when the dialog is over. The tests go from single controls and timers to posting
 * across threads, nested runs that are ended from below, and the window's place and visibility.
 */
#include "quelt/ui/dialog.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quelt/ui/headless.h"

namespace quelt::ui {
namespace {

using namespace std::chrono_literals;
using platform::BoxAnswer;

enum : int { kAction = 10, kLabel = 11, kCheck = 12, kSlider = 13, kEdit = 14, kGraph = 15 };

// The id is what whenOpened matches, so nested dialogs built from this one template can each have
// their own script. kIdOk is the default button, the one Enter presses.
DialogTemplate sampleTemplate(int id = 50) {
    return DialogTemplate{id,
                          "Sample",
                          200,
                          100,
                          {"MS ゴシック", 9, false},
                          false,
                          {{kAction, ControlKind::Button, "+", {0, 0, 15, 15}, kPlain},
                           {kLabel, ControlKind::Label, "", {20, 0, 60, 12}, kSunken},
                           {kCheck, ControlKind::CheckBox, "Operation lock", {0, 20, 60, 8}, kPlain},
                           {kSlider, ControlKind::Slider, "", {0, 30, 100, 15}, kPlain},
                           {kEdit, ControlKind::Edit, "", {0, 50, 40, 15}, kPlain},
                           {kGraph, ControlKind::Surface, "", {100, 0, 20, 10}, kBlackFrame},
                           {kNoId, ControlKind::Label, "caption", {0, 70, 40, 8}, kPlain},
                           {kIdOk, ControlKind::DefaultButton, "Exit", {150, 80, 40, 15}, kPlain}}};
}

// Each test gets a fresh backend, and as a member of the fixture it outlives the dialogs that are
// local to the test body.
struct DialogFixture : ::testing::Test {
    HeadlessBackend ui;
};

TEST_F(DialogFixture, WaysOutEndWithTheirResults) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below can capture nothing and are handed the
        // backend and the dialog instead.
        void (*act)(HeadlessBackend&, Dialog&);
        int result;
    };
    const Case cases[] = {
        {"Enter presses the default button", [](HeadlessBackend& u, Dialog& d) { u.pressEnter(d); }, kIdOk},
        {"Escape cancels", [](HeadlessBackend& u, Dialog& d) { u.pressEscape(d); }, kIdCancel},
        {"close box cancels", [](HeadlessBackend& u, Dialog& d) { u.pressCloseBox(d); }, kIdCancel},
        {"default button click", [](HeadlessBackend& u, Dialog& d) { u.click(d, kIdOk); }, kIdOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog dialog(sampleTemplate());
        // Registered before runModal, which opens the dialog, lets this script act and returns
        // once the dialog has ended.
        ui.whenOpened(50, [&](Dialog& d) { c.act(ui, d); });
        EXPECT_EQ(dialog.runModal(), c.result);
        EXPECT_FALSE(dialog.isOpen());
    }
}

TEST_F(DialogFixture, BoundHandlersReplaceTheDefaultWaysOut) {
    // As the main window: Enter exits, Escape does nothing, the close box
    // has its own handling.
    Dialog dialog(sampleTemplate());
    int exits = 0, closes = 0, cancels = 0;
    dialog.onCommand(kIdOk, [&] { ++exits; });
    dialog.onCommand(kIdCancel, [&] { ++cancels; });
    dialog.onEscapeKey([] {});
    dialog.onCloseBox([&] { ++closes; });
    dialog.open();
    ui.pressEnter(dialog);
    ui.pressEscape(dialog);
    ui.pressCloseBox(dialog);
    // Each key reached its own handler and nothing else: Escape and the close box have handlers,
    // so neither falls through to the Cancel command, whose count stays 0.
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(cancels, 0);
    // A bound kIdOk handler replaces the ending too; a dialog that still wants to close must call
    // endDialog itself.
    EXPECT_FALSE(dialog.hasEnded());
    // With the default button disabled Enter does nothing at all.
    dialog.enable(kIdOk, false);
    ui.pressEnter(dialog);
    EXPECT_EQ(exits, 1);
}

TEST_F(DialogFixture, ADialogObjectRunsAgainAfterItClosed) {
    Dialog dialog(sampleTemplate());
    int ticks = 0;
    dialog.onTimer([&](int) { ++ticks; });
    // Two scripts for the same id are used up in order: this one serves the first run and the next
    // one the second.
    ui.whenOpened(50, [&](Dialog& d) { ui.pressEscape(d); });
    ui.whenOpened(50, [&](Dialog& d) {
        d.setTimer(1, 10);
        ui.advance(std::chrono::milliseconds(10));
        ui.pressEnter(d);
    });
    EXPECT_EQ(dialog.runModal(), kIdCancel);
    EXPECT_EQ(dialog.runModal(), kIdOk);
    // The timer handler was set before the first run and still works in the second, where one
    // period of 10 ms passes.
    EXPECT_EQ(ticks, 1);
}

TEST_F(DialogFixture, ADriverLeavingTheDialogOpenEndsItWithMinusOne) {
    Dialog dialog(sampleTemplate());
    // No script is set for id 50, so nothing ends the dialog; the run gives -1 instead of waiting
    // for input that cannot come.
    EXPECT_EQ(dialog.runModal(), -1);
}

TEST_F(DialogFixture, DisabledHiddenOrWrongControlsTakeNoInput) {
    Dialog dialog(sampleTemplate());
    int clicks = 0;
    dialog.onCommand(kAction, [&] { ++clicks; });
    dialog.open();
    EXPECT_TRUE(ui.click(dialog, kAction));
    dialog.enable(kAction, false);
    EXPECT_FALSE(ui.click(dialog, kAction));
    // Enabled again, so that the next refusal comes from hiding alone.
    dialog.enable(kAction, true);
    dialog.show(kAction, false);
    EXPECT_FALSE(ui.click(dialog, kAction));
    EXPECT_FALSE(ui.click(dialog, kLabel));
    EXPECT_FALSE(ui.type(dialog, kLabel, "x"));
    EXPECT_FALSE(ui.click(dialog, 999));
    // Only the first click ran the handler; the refused ones return false and leave it uncalled.
    EXPECT_EQ(clicks, 1);
}

TEST_F(DialogFixture, CheckBoxSliderAndSurfaceReportTheirInput) {
    Dialog dialog(sampleTemplate());
    std::vector<int> slider;
    std::pair<int, int> clicked{-1, -1};
    dialog.onCommand(kSlider, [&] { slider.push_back(dialog.sliderPos(kSlider)); });
    dialog.onSurfaceClick(kGraph, [&](int x, int y) { clicked = {x, y}; });
    dialog.open();
    dialog.setSliderRange(kSlider, 2, 16);
    ui.click(dialog, kCheck);
    EXPECT_TRUE(dialog.isChecked(kCheck));
    ui.click(dialog, kCheck);
    EXPECT_FALSE(dialog.isChecked(kCheck));
    // The range is 2 to 16, so 40 is held at 16, and that is the position the handler reads.
    ui.moveSlider(dialog, kSlider, 40);
    ui.moveSlider(dialog, kSlider, 5);
    EXPECT_EQ(slider, (std::vector<int>{16, 5}));
    // The surface is 20 x 10 dialog units: 30 x 15 pixels.
    ASSERT_NE(dialog.surface(kGraph), nullptr);
    EXPECT_EQ(dialog.surface(kGraph)->width(), 30);
    EXPECT_EQ(dialog.surface(kGraph)->height(), 15);
    EXPECT_TRUE(ui.clickSurface(dialog, kGraph, 29, 14));
    // Valid x runs from 0 to 29, so 30 is the first column outside. The click is refused and
    // clicked keeps the earlier point.
    EXPECT_FALSE(ui.clickSurface(dialog, kGraph, 30, 0));
    EXPECT_EQ(clicked, (std::pair<int, int>{29, 14}));
}

TEST_F(DialogFixture, LabelsRepaintOnlyWhenTextOrColourChanges) {
    Dialog dialog(sampleTemplate());
    dialog.open();
    dialog.setText(kLabel, "ID0:10.0V");
    dialog.setText(kLabel, "ID0:10.0V");
    dialog.setColours(kLabel, rgb(50, 255, 50), rgb(0, 0, 0));
    dialog.setColours(kLabel, rgb(50, 255, 50), rgb(0, 0, 0));
    // Four calls but two changes: the first setText and the first setColours. The repeats cost no
    // repaint, and opening is not counted.
    EXPECT_EQ(ui.repaints(dialog, kLabel), 2);
    EXPECT_EQ(dialog.textColour(kLabel), rgb(50, 255, 50));
    EXPECT_EQ(dialog.backgroundColour(kLabel), rgb(0, 0, 0));
    // No colours were set for this control, so there is no value rather than some default colour.
    EXPECT_FALSE(dialog.textColour(kAction).has_value());
}

TEST_F(DialogFixture, TimersFollowVirtualTimeAndCoalesceWhenTheThreadIsBusy) {
    Dialog dialog(sampleTemplate());
    std::vector<long long> fired;
    auto start = ui.clock().now();
    bool busy = false;
    dialog.onTimer([&](int id) {
        EXPECT_EQ(id, 1);
        fired.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(ui.clock().now() - start).count());
        // sleepMs moves the same virtual clock: entered at 4500, the handler returns at 7700.
        if (busy) platform::sleepMs(3200);  // the handler blocks the thread
    });
    dialog.open();
    dialog.setTimer(1, 1500);
    // Stops one millisecond short of the third tick, so that busy can be set just before it.
    ui.advance(4499ms);
    EXPECT_EQ(fired, (std::vector<long long>{1500, 3000}));
    busy = true;
    ui.advance(1ms);  // 4500: blocks until 7700, so 6000 and 7500 come as one
    busy = false;
    ui.advance(1300ms);  // to 9000: the merged message at 7700, then on schedule
    // The tick after the late one comes at 9000, which is 6 x 1500 from the start, not at 7700 +
    // 1500 = 9200: a late message does not shift the schedule.
    EXPECT_EQ(fired, (std::vector<long long>{1500, 3000, 4500, 7700, 9000}));
    dialog.killTimer(1);
    ui.advance(10s);
    EXPECT_EQ(fired.size(), 5u);
}

TEST_F(DialogFixture, PostsFromOtherThreadsRunOnTheUiThreadAndStopAtClose) {
    // On the heap, so that the test can destroy the dialog while the post made from it lives on.
    auto dialog = std::make_unique<Dialog>(sampleTemplate());
    std::atomic<int> handled{0};
    const auto uiThread = std::this_thread::get_id();
    dialog->onMessage(0x0BE4, [&] {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        ++handled;
    });
    dialog->open();
    auto post = dialog->timerPost(0x0BE4);
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) post();
    });
    worker.join();
    // The worker has finished and its posts are queued, yet no handler has run: posting never
    // calls the handler itself.
    EXPECT_EQ(handled.load(), 0);
    ui.pump();
    // Each post is delivered on its own; unlike timer ticks, messages with the same id are not
    // merged.
    EXPECT_EQ(handled.load(), 100);

    // A post that outlives its dialog posts into nothing.
    dialog.reset();
    post();
    ui.pump();
    EXPECT_EQ(handled.load(), 100);
}

TEST_F(DialogFixture, TasksRunOnTheUiThreadInPostingOrderWithMessages) {
    Dialog dialog(sampleTemplate());
    std::vector<std::string> ran;
    std::vector<std::thread::id> threads;
    // Every entry records its kind and the position at which it ran, giving m0, t1, m2 and so on.
    dialog.onMessage(7, [&] {
        ran.push_back("m" + std::to_string(ran.size()));
        threads.push_back(std::this_thread::get_id());
    });
    dialog.open();
    // The worker holds only the posts, never the dialog.
    TaskPost postTask = dialog.taskPost();
    platform::TimerPost postMessage = dialog.timerPost(7);
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            postMessage();
            postTask([&] {
                ran.push_back("t" + std::to_string(ran.size()));
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    worker.join();
    EXPECT_TRUE(ran.empty()) << "nothing runs before the UI thread delivers";
    ui.pump();
    ASSERT_EQ(ran.size(), 100u);
    // The worker alternates message and task, so even positions must be messages and odd ones
    // tasks. Separate queues for the two kinds would break this pattern.
    for (std::size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], (i % 2 == 0 ? "m" : "t") + std::to_string(i));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(DialogFixture, ATaskPostedByATaskWaitsForTheNextDelivery) {
    Dialog dialog(sampleTemplate());
    dialog.open();
    int first = 0, second = 0;
    dialog.postTask([&] {
        ++first;
        dialog.postTask([&] { ++second; });
    });
    // One pump delivers what was waiting when it began. A task that keeps posting itself therefore
    // cannot keep a pump from returning.
    ui.pump();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    ui.pump();
    EXPECT_EQ(second, 1);
}

// Counts its own destruction; posts once more from its destructor, as a
// task holding the last reference to a worker's state might.
struct DropWitness {
    DropWitness(std::shared_ptr<int> count, TaskPost post) : count(std::move(count)), post(std::move(post)) {}
    // A copy would be destroyed as well and count twice.
    DropWitness(const DropWitness&) = delete;
    ~DropWitness() {
        ++*count;
        // Runs while the dialog is dropping the task that held this witness, so dropping must cope
        // with a new post arriving in the middle of it.
        post([] {});
    }
    std::shared_ptr<int> count;
    TaskPost post;
};

TEST_F(DialogFixture, TasksAreDroppedNotRunOnceTheDialogHasClosed) {
    auto dialog = std::make_unique<Dialog>(sampleTemplate());
    dialog->open();
    TaskPost post = dialog->taskPost();
    auto destroyed = std::make_shared<int>(0);
    int ran = 0;
    // Makes a task that owns its witness. The shared_ptr lets the closure be copied although the
    // witness cannot be; the count goes up once, when the last copy of the closure is gone.
    auto task = [&] {
        auto witness = std::make_shared<DropWitness>(destroyed, post);
        return [&ran, witness] { ++ran; };
    };

    // Queued before the close and never delivered: dropped at the close.
    post(task());
    dialog->userEscape();
    // The dialog is already open and has ended by Escape, so this run only closes it and hands
    // back the result.
    EXPECT_EQ(dialog->runModal(), kIdCancel);
    // Checked before the pump: the close itself destroys the task, not a later delivery.
    EXPECT_EQ(*destroyed, 1) << "a dropped task is destroyed at once, and may post while it is";
    ui.pump();

    // Posted after the dialog has gone, from another thread.
    dialog.reset();
    std::thread worker([&] { post(task()); });
    worker.join();
    ui.pump();
    EXPECT_EQ(ran, 0);
    // The second task met no dialog at all and was destroyed too, not kept in a queue.
    EXPECT_EQ(*destroyed, 2);
}

TEST_F(DialogFixture, NestedModalRunsAndBoxesMayActWhileOpen) {
    Dialog outer(sampleTemplate(50));
    int inner = 0;
    // The click handler runs a whole dialog and then a box before it returns, so outer's own run
    // stays underneath both. It ends with kIdOk only after the box was answered Yes.
    outer.onCommand(kAction, [&] {
        Dialog sub(sampleTemplate(60));
        inner = sub.runModal();
        if (outer.messageBox("Do you want to exit?", platform::BoxButtons::YesNo, platform::BoxIcon::Question) ==
            BoxAnswer::Yes)
            outer.endDialog(kIdOk);
    });
    ui.whenOpened(60, [&](Dialog& d) { ui.pressEscape(d); });
    // While the question is open, a posted message and a posted task still run.
    int ticks = 0, tasks = 0;
    outer.onMessage(7, [&] { ++ticks; });
    // Called while the box is open and before its answer is taken, so the pump here plays the part
    // of the box's own loop.
    ui.onBox([&](const platform::MessageBox&) {
        outer.post(7);
        // The worker gets a copy of the post, not the dialog, and is joined before the pump so
        // that its task is certainly queued.
        std::thread worker([post = outer.taskPost(), &tasks] { post([&tasks] { ++tasks; }); });
        worker.join();
        ui.pump();
    });
    ui.queueAnswer(BoxAnswer::Yes);
    ui.whenOpened(50, [&](Dialog& d) { ui.click(d, kAction); });
    EXPECT_EQ(outer.runModal(), kIdOk);
    EXPECT_EQ(inner, kIdCancel);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(tasks, 1);
}

// A request to close from outside, taken while a nested dialog runs: the
// nested dialog ends with Cancel, and a question asked on the way out gets
// No, unseen by its script, until the outer run has returned.
TEST_F(DialogFixture, EndingTheRunsAboveEndsNestedDialogsAndRefusesBoxesOnTheWayOut) {
    Dialog outer(sampleTemplate(50));
    int inner = 0;
    // Starts as the opposite of what is expected, so the No checked below must have come from the
    // box.
    BoxAnswer onTheWayOut = BoxAnswer::Yes;
    // Both calls are needed: the first ends what runs above outer, the second gives outer its own
    // result. The kAction handler is still on the stack at that point and goes on after its nested
    // run returns.
    outer.onMessage(7, [&] {
        outer.endRunsAbove();
        outer.endDialog(kIdOk);
    });
    outer.onCommand(kAction, [&] {
        Dialog sub(sampleTemplate(60));
        inner = sub.runModal();
        onTheWayOut = outer.messageBox("Save?", platform::BoxButtons::YesNo, platform::BoxIcon::Question);
        Dialog later(sampleTemplate(70));
        EXPECT_EQ(later.runModal(), kIdCancel) << "a dialog opened on the way out ends at once";
    });
    // Delivers the close request from inside the nested run. The script never ends sub itself, so
    // the Cancel it gets comes from endRunsAbove.
    ui.whenOpened(60, [&](Dialog&) {
        outer.post(7);
        ui.pump();
    });
    bool laterDriven = false;
    ui.whenOpened(70, [&](Dialog&) { laterDriven = true; });
    // Queued to show that a box refused on the way out does not ask for it: the result is No
    // although a Yes is waiting.
    ui.queueAnswer(BoxAnswer::Yes);
    ui.whenOpened(50, [&](Dialog& d) { ui.click(d, kAction); });
    EXPECT_EQ(outer.runModal(), kIdOk);
    EXPECT_EQ(inner, kIdCancel);
    EXPECT_EQ(onTheWayOut, BoxAnswer::No);
    EXPECT_FALSE(laterDriven);
    // Once the outer run is over, boxes are answered as before.
    ui.queueAnswer(BoxAnswer::Yes);
    // Shown without a dialog, after the outer run has returned: the refusal ends with that run.
    EXPECT_EQ(platform::showMessage("Again?", "Sample", platform::BoxButtons::YesNo), BoxAnswer::Yes);
}

// A close request queued behind an item that opens a box (a sampling tick
// and a signal taken in one wake-up): the box's loop delivers the request,
// which puts the box away unanswered, instead of leaving it behind the box.
TEST_F(DialogFixture, ACloseRequestQueuedBehindABoxIsDeliveredWhileTheBoxIsOpen) {
    Dialog outer(sampleTemplate(50));
    outer.onMessage(7, [&] {
        outer.endRunsAbove();
        outer.endDialog(kIdOk);
    });
    BoxAnswer answer = BoxAnswer::Yes;
    outer.onMessage(
        8, [&] { answer = outer.messageBox("Keep it?", platform::BoxButtons::YesNo, platform::BoxIcon::Question); });
    bool endedWhileOpen = false;
    ui.onBox([&](const platform::MessageBox&) {
        // A pump inside the pump that delivered message 8. It takes message 7, which was still
        // waiting, and so ends outer while the box is open.
        ui.pump();  // the box's own loop
        endedWhileOpen = outer.hasEnded();
    });
    ui.queueAnswer(BoxAnswer::Yes);
    outer.open();
    // The order matters: 8 opens the box and 7, the close request, waits behind it.
    outer.post(8);
    outer.post(7);
    ui.pump();
    EXPECT_TRUE(endedWhileOpen) << "the close request waited for the box";
    EXPECT_EQ(answer, BoxAnswer::No);
    // The dialog had ended during the pump, so this run returns its result without waiting for
    // input.
    EXPECT_EQ(outer.runModal(), kIdOk);
}

// A message posted before the dialog opens (a close request during start-up)
// waits for it and runs once it is open.
TEST_F(DialogFixture, APostBeforeTheDialogOpensRunsOnceItIsOpen) {
    Dialog dialog(sampleTemplate());
    int received = 0;
    dialog.onMessage(7, [&] { ++received; });
    std::thread poster([&] { dialog.post(7); });
    poster.join();
    // With no window open the message is neither delivered nor lost; it stays until a pump after
    // opening.
    ui.pump();
    EXPECT_EQ(received, 0);
    dialog.open();
    ui.pump();
    EXPECT_EQ(received, 1);
    dialog.endDialog(kIdOk);
    // endDialog only marks the dialog as ended; this run closes it, so the next post meets a
    // closed dialog.
    dialog.runModal();
    dialog.post(7);  // after it closed: dropped
    ui.pump();
    EXPECT_EQ(received, 1);
}

TEST_F(DialogFixture, DestroyHandlerStillSeesTheControlsAndTimersStop) {
    // Declared outside the block so that it can be checked after the dialog has been destroyed.
    std::string seen;
    {
        Dialog dialog(sampleTemplate());
        dialog.onDestroy([&] { seen = dialog.text(kEdit); });
        int fired = 0;
        dialog.onTimer([&](int) { ++fired; });
        dialog.open();
        dialog.setTimer(3, 100);
        ui.type(dialog, kEdit, "typed");
        ui.pressEscape(dialog);
        EXPECT_EQ(dialog.runModal(), kIdCancel);
        // Ten periods of the 100 ms timer pass after the close, and none may reach the handler.
        ui.advance(1s);
        EXPECT_EQ(fired, 0);
    }
    EXPECT_EQ(seen, "typed");
}

TEST_F(DialogFixture, MovesAndShowChangesReachTheDialogWhileItIsOpen) {
    Dialog dialog(sampleTemplate());
    std::vector<Point> moves;
    std::vector<bool> shows;
    int paints = 0;
    dialog.onMove([&](int x, int y) { moves.push_back({x, y}); });
    dialog.onShowWindow([&](bool shown) { shows.push_back(shown); });
    dialog.onPaint([&] { ++paints; });
    ui.move(dialog, 5, 6);
    ui.showWindow(dialog, false);
    EXPECT_TRUE(moves.empty()) << "no window yet";
    EXPECT_TRUE(shows.empty()) << "no window yet";

    dialog.open();
    EXPECT_TRUE(ui.isWindowShown(dialog));
    ui.move(dialog, 30, 40);
    ui.move(dialog, 30, 40);  // the same place: no move
    ui.move(dialog, -200, 15);
    ui.showWindow(dialog, false);
    // Already hidden, so no second notification: shows ends up as one false and one true.
    ui.showWindow(dialog, false);
    EXPECT_FALSE(ui.isWindowShown(dialog));
    EXPECT_EQ(paints, 0);
    ui.showWindow(dialog, true);
    EXPECT_EQ(paints, 1) << "what is uncovered is painted";
    EXPECT_EQ(moves, (std::vector<Point>{{30, 40}, {-200, 15}}));
    EXPECT_EQ(shows, (std::vector<bool>{false, true}));
    EXPECT_EQ(ui.windowPosition(dialog), (Point{-200, 15}));

    // Ended but not yet closed by a run; the window exists, and still the handlers are not told of
    // the changes below.
    dialog.endDialog(kIdOk);
    ui.move(dialog, 1, 2);
    ui.showWindow(dialog, false);
    EXPECT_EQ(moves.size(), 2u) << "an ended dialog takes no notifications";
    EXPECT_EQ(shows.size(), 2u) << "an ended dialog takes no notifications";
}

TEST_F(DialogFixture, PlacingMovesTheWindowAndKeepsItsSize) {
    Dialog dialog(sampleTemplate());
    std::vector<Point> moves;
    dialog.onMove([&](int x, int y) { moves.push_back({x, y}); });
    // Asked before the window exists: it is created there.
    dialog.placeAt(7, 8);
    EXPECT_EQ(ui.windowPosition(dialog), std::nullopt);
    dialog.open();
    // The place asked for early is kept and used for creation, and it is no move: moves starts
    // with (100, 100) below.
    EXPECT_EQ(ui.windowPosition(dialog), (Point{7, 8}));

    dialog.placeAt(100, 100);
    EXPECT_EQ(ui.windowPosition(dialog), (Point{100, 100}));
    EXPECT_EQ(dialog.windowPosition(), (Point{100, 100}));
    // windowRect has a value only once a rectangle was asked for; placeAt alone gives a position
    // and no size.
    EXPECT_EQ(dialog.windowRect(), std::nullopt) << "the template's size stays";
    EXPECT_EQ(moves, (std::vector<Point>{{100, 100}}));

    // After a rectangle was asked for, placing keeps its size.
    dialog.setWindowRect({0, 0, 400, 300});
    dialog.placeAt(20, 30);
    EXPECT_EQ(dialog.windowRect(), (Rect{20, 30, 400, 300}));
    EXPECT_EQ(ui.windowPosition(dialog), (Point{20, 30}));
    // setWindowRect counts as a move as well, to its corner (0, 0).
    EXPECT_EQ(moves, (std::vector<Point>{{100, 100}, {0, 0}, {20, 30}}));
}

}  // namespace
}  // namespace quelt::ui
