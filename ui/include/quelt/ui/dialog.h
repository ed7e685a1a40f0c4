// A modal dialog shaped like the dialog framework the programs were designed
// for: a template, handlers bound to control ids, data exchange with range
// checks, timers, and messages and tasks posted from other threads.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/platform/messages.h"
#include "quelt/platform/periodic_timer.h"
#include "quelt/ui/backend.h"
#include "quelt/ui/dialog_template.h"
#include "quelt/ui/pixel_buffer.h"

namespace quelt::ui {

class DataExchange;
class PostQueue;

// A thread-safe post of a task to a dialog's UI thread.
using TaskPost = std::function<void(std::function<void()>)>;

// The live state of one control.
struct ControlState {
    ControlTemplate tpl;
    std::string text;
    bool enabled = true;
    bool shown = true;
    bool checked = false;
    std::optional<Colour> textColour;  // unset: the system colours
    std::optional<Colour> backgroundColour;
    std::optional<FontDesc> font;  // unset: the dialog font
    int maxChars = 0;              // edits: 0 = no limit
    int sliderMin = 0;
    int sliderMax = 100;
    int sliderPos = 0;
    PixelBuffer surface;  // surfaces only, in screen pixels
};

class Dialog {
public:
    explicit Dialog(DialogTemplate tpl);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const DialogTemplate& dialogTemplate() const { return tpl_; }

    // Runs the dialog modally and returns the result it was ended with.
    int runModal();
    // The first half of runModal: creates the window and initialises the
    // dialog without waiting. Tests drive an opened dialog step by step.
    void open();
    // Ends the modal run with a result (from inside a handler).
    void endDialog(int result);
    // For a request to close from outside the window, which may come while
    // anything is open: ends every modal run opened above this dialog's own,
    // innermost first (Backend::endRunsAbove). Call it only on the way to
    // ending this dialog.
    void endRunsAbove();
    bool isOpen() const { return open_; }
    bool hasEnded() const { return ended_; }
    int result() const { return result_; }

    // Handlers. A command handler bound to kIdOk or kIdCancel replaces
    // onOk()/onCancel(); the key and close-box handlers replace onEnter(),
    // onEscape() and onClose().
    void onCommand(int id, std::function<void()> handler);
    void onEnterKey(std::function<void()> handler);
    void onEscapeKey(std::function<void()> handler);
    void onCloseBox(std::function<void()> handler);
    void onTimer(std::function<void(int timerId)> handler);
    void onMessage(unsigned message, std::function<void()> handler);
    void onSurfaceClick(int id, std::function<void(int x, int y)> handler);
    void onDestroy(std::function<void()> handler);
    // Runs each time the window is painted (after its controls are drawn).
    void onPaint(std::function<void()> handler);
    // The window moved: x, y is where its client area now is on the screen.
    void onMove(std::function<void(int x, int y)> handler);
    // The window was shown or hidden; minimising hides it, restoring shows
    // it again.
    void onShowWindow(std::function<void(bool shown)> handler);
    // The window was minimised (true) or restored (false); reported beside
    // the show change that goes with it.
    void onMinimise(std::function<void(bool minimised)> handler);

    // Controls. An unknown id is ignored (reads give empty values), as the
    // framework ignored a missing control.
    void setText(int id, std::string_view text);
    std::string text(int id) const;
    void enable(int id, bool on);
    bool isEnabled(int id) const;
    void show(int id, bool on);
    bool isShown(int id) const;
    void setCheck(int id, bool on);
    bool isChecked(int id) const;
    void setColours(int id, Colour text, Colour background);
    std::optional<Colour> textColour(int id) const;
    std::optional<Colour> backgroundColour(int id) const;
    void setFont(int id, const FontDesc& font);
    void setMaxChars(int id, int maxChars);
    void setSliderRange(int id, int min, int max);
    void setSliderPos(int id, int pos);
    int sliderPos(int id) const;
    // The surface's pixels: the control's client area, i.e. its rectangle
    // less the 2-pixel edge of a sunken control. Call invalidate() after
    // drawing: the whole surface, or only the area that changed.
    PixelBuffer* surface(int id);
    void invalidate(int id);
    void invalidate(int id, const Rect& area);
    // After moving the pixels of area dx columns within it (copyRect, as a
    // scroll does): the backend moves what it shows too. The columns left
    // without a source count as changed; anything drawn after the move is
    // invalidated as usual.
    void scrolled(int id, const Rect& area, int dx);
    void setFocus(int id);
    int focus() const { return focus_; }
    void setCaption(std::string caption);
    const std::string& caption() const { return tpl_.caption; }
    // The picture the window system shows for the window (title bar, task
    // bar); empty while none was given.
    void setIcon(PixelBuffer icon);
    const PixelBuffer& icon() const { return icon_; }
    // Moves and sizes the whole window, frame included, in screen pixels.
    void setWindowRect(const Rect& pixels);
    const std::optional<Rect>& windowRect() const { return windowRect_; }
    // Moves the whole window, frame included, to a screen position and
    // brings it to the top; its size stays as it is.
    void placeAt(int x, int y);
    // Where the dialog last asked its window to be, by either call above.
    const std::optional<Point>& windowPosition() const { return windowPosition_; }

    const ControlState* control(int id) const;
    const std::vector<ControlState>& controls() const { return controls_; }

    // Reads the fields into the dialog's variables (true) or shows the
    // variables in the fields (false). Stops at the first field that fails,
    // after its prompt; returns false then.
    bool updateData(bool saveAndValidate);

    // A box with the program's name as caption.
    platform::BoxAnswer messageBox(std::string_view text, platform::BoxButtons buttons = platform::BoxButtons::Ok,
                                   platform::BoxIcon icon = platform::BoxIcon::None);

    void setTimer(int timerId, unsigned periodMs);
    void killTimer(int timerId);
    // Thread-safe: queues a message for the dialog's UI thread. Messages
    // posted before the dialog first opens wait for it; those posted after
    // it closed are dropped.
    void post(unsigned message);
    // Thread-safe: queues a task that runs on the dialog's UI thread, in
    // posting order with the messages. Like a message, a task is dropped
    // (destroyed, never run) once the dialog has closed or ended.
    void postTask(std::function<void()> task);
    // The periodic timer's post: queues message for this dialog, and does
    // nothing once the dialog has gone.
    platform::TimerPost timerPost(unsigned message);
    // postTask for workers: holds the dialog's queue, not the dialog, so it
    // may outlive the dialog and then posts into nothing.
    TaskPost taskPost();

    // Operator input, called by the backends.
    void userCommand(int id);
    void userEditText(int id, std::string_view text);
    void userSlider(int id, int pos);
    void userEnter();
    void userEscape();
    void userCloseBox();
    void userSurfaceClick(int id, int x, int y);
    void userPaint();
    void userMove(int x, int y);
    void userShow(bool shown);
    void userMinimise(bool minimised);
    void timerFired(int timerId);
    // Runs the messages and tasks posted so far (UI thread).
    void deliverPosted();

    // Backend's own per-dialog data.
    void setBackendData(std::shared_ptr<void> data) { backendData_ = std::move(data); }
    void* backendData() const { return backendData_.get(); }

protected:
    // The framework's overridables.
    virtual bool onInitDialog() { return true; }
    virtual void doDataExchange(DataExchange&) {}
    virtual void onOk();      // reads the fields; ends with kIdOk when they pass
    virtual void onCancel();  // ends with kIdCancel
    virtual void onEnter();   // the default button's command
    virtual void onEscape();  // the cancel command
    virtual void onClose();   // the close box: the cancel command

private:
    ControlState* find(int id);
    // area clipped to the surface control id; nothing when it misses it.
    std::optional<Rect> surfaceArea(int id, const Rect& area);
    const ControlState* find(int id) const;
    void changed(int id, ControlChange change);
    void close();

    DialogTemplate tpl_;
    Backend& backend_;
    std::vector<ControlState> controls_;
    std::map<int, std::size_t> index_;
    std::map<int, std::function<void()>> commands_;
    std::map<unsigned, std::function<void()>> messages_;
    std::map<int, std::function<void(int, int)>> clicks_;
    std::function<void(int)> timerHandler_;
    std::function<void()> destroyHandler_;
    std::function<void()> paintHandler_;
    std::function<void(int, int)> moveHandler_;
    std::function<void(bool)> showHandler_;
    std::function<void(bool)> minimiseHandler_;
    std::function<void()> enterHandler_;
    std::function<void()> escapeHandler_;
    std::function<void()> closeHandler_;
    std::optional<Rect> windowRect_;
    std::optional<Point> windowPosition_;
    PixelBuffer icon_;
    std::vector<int> timers_;
    std::shared_ptr<PostQueue> posts_;
    std::shared_ptr<void> backendData_;
    int focus_ = kNoId;
    bool open_ = false;
    bool ended_ = false;
    int result_ = -1;
};

}  // namespace quelt::ui
