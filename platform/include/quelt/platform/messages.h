// Message boxes and the beep. The program installs a handler (the GUI shows a
// real modal box; tests record and answer). With no handler the text goes to
// stderr and the box's default answer is returned.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::platform {

enum class BoxButtons { Ok, YesNo, OkCancel };
enum class BoxIcon { None, Error, Warning, Information, Question };
enum class BoxAnswer { Ok, Cancel, Yes, No };

struct MessageBox {
    std::string text;
    std::string caption;
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
};

// The answer a box gives when nobody is there to press a button: its first button.
BoxAnswer defaultAnswer(BoxButtons buttons);
// The answer that does least: No, Cancel or OK.
BoxAnswer refusalAnswer(BoxButtons buttons);

class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual BoxAnswer show(const MessageBox& box) = 0;
    virtual void beep() = 0;
};

// Installs the process-wide handler; nullptr restores the stderr default.
// Returns the handler that was installed before.
MessageHandler* setMessageHandler(MessageHandler* handler);

// Never throws: a box that cannot be shown (its handler fails) leaves a
// diagnostic line and gives the box's default answer, so callers at the C
// boundary and in destructors can show one anywhere.
BoxAnswer showMessage(std::string_view text, std::string_view caption, BoxButtons buttons = BoxButtons::Ok,
                      BoxIcon icon = BoxIcon::None) noexcept;
void beep() noexcept;

// Test handler: records every box and beep, answers from a script (then with
// each box's default answer), and may run an action while a box is "open".
class RecordingMessageHandler : public MessageHandler {
public:
    BoxAnswer show(const MessageBox& box) override;
    void beep() override;

    void queueAnswer(BoxAnswer answer);
    void onShow(std::function<void(const MessageBox&)> action);

    std::vector<MessageBox> boxes() const;
    std::vector<std::string> texts() const;
    int beeps() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<MessageBox> boxes_;
    std::deque<BoxAnswer> answers_;
    std::function<void(const MessageBox&)> action_;
    int beeps_ = 0;
};

// Installs a handler for the life of the object and restores the previous one.
class ScopedMessageHandler {
public:
    explicit ScopedMessageHandler(MessageHandler& handler);
    ~ScopedMessageHandler();
    ScopedMessageHandler(const ScopedMessageHandler&) = delete;
    ScopedMessageHandler& operator=(const ScopedMessageHandler&) = delete;

private:
    MessageHandler* previous_;
};

}  // namespace quelt::platform
