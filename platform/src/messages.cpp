/*
 * Routes message boxes and beeps to the handler held in one process-wide atomic pointer.
 * showMessage lets that handler answer; with none installed, the text goes to stderr and the
 * button set's default answer comes back. RecordingMessageHandler keeps the boxes it is shown and
 * replies from a queue, all under its own mutex, while ScopedMessageHandler installs a handler for
 * its own lifetime and then puts the previous one back.
 */
#include "quelt/platform/messages.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "quelt/platform/log.h"

namespace quelt::platform {

namespace {
// Not owned: a handler must outlive its installation and also any call still running through a
// pointer loaded before the exchange.
std::atomic<MessageHandler*> g_handler{nullptr};
}

BoxAnswer defaultAnswer(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::YesNo: return BoxAnswer::Yes;
    case BoxButtons::OkCancel:
    case BoxButtons::Ok: break;
    }
    return BoxAnswer::Ok;
}

// The answer that declines; a box with only an Ok button offers no way to decline, so it gives Ok.
BoxAnswer refusalAnswer(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::YesNo: return BoxAnswer::No;
    case BoxButtons::OkCancel: return BoxAnswer::Cancel;
    case BoxButtons::Ok: break;
    }
    return BoxAnswer::Ok;
}

MessageHandler* setMessageHandler(MessageHandler* handler) { return g_handler.exchange(handler); }

// Building the box can throw as well as the handler, so both sit inside the try. Either failure is
// logged and ends in the default answer, which for YesNo is Yes.
BoxAnswer showMessage(std::string_view text, std::string_view caption, BoxButtons buttons, BoxIcon icon) noexcept {
    try {
        MessageBox box{std::string(text), std::string(caption), buttons, icon};
        if (MessageHandler* handler = g_handler.load()) return handler->show(box);
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
    } catch (const std::exception& e) {
        log(LogLevel::error, "messages", "a message box could not be shown:");
        log(LogLevel::error, "messages", e.what());
        log(LogLevel::error, "messages", text);
    } catch (...) {
        log(LogLevel::error, "messages", "a message box could not be shown:");
        log(LogLevel::error, "messages", text);
    }
    return defaultAnswer(buttons);
}

void beep() noexcept {
    try {
        if (MessageHandler* handler = g_handler.load()) handler->beep();
    } catch (...) {
        log(LogLevel::error, "messages", "beep failed");
    }
}

BoxAnswer RecordingMessageHandler::show(const MessageBox& box) {
    std::function<void(const MessageBox&)> action;
    // A queued answer replaces this default without being checked against the buttons of the box.
    BoxAnswer answer = defaultAnswer(box.buttons);
    {
        std::lock_guard lock(mutex_);
        boxes_.push_back(box);
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        action = action_;
    }
    // Run outside the lock: the action may well show another box.
    if (action) action(box);
    return answer;
}

void RecordingMessageHandler::beep() {
    std::lock_guard lock(mutex_);
    ++beeps_;
}

void RecordingMessageHandler::queueAnswer(BoxAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

void RecordingMessageHandler::onShow(std::function<void(const MessageBox&)> action) {
    std::lock_guard lock(mutex_);
    action_ = std::move(action);
}

std::vector<MessageBox> RecordingMessageHandler::boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::vector<std::string> RecordingMessageHandler::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& box : boxes_) out.push_back(box.text);
    return out;
}

int RecordingMessageHandler::beeps() const {
    std::lock_guard lock(mutex_);
    return beeps_;
}

// The onShow action survives a clear and keeps running for later boxes.
void RecordingMessageHandler::clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
    answers_.clear();
    beeps_ = 0;
}

ScopedMessageHandler::ScopedMessageHandler(MessageHandler& handler) : previous_(setMessageHandler(&handler)) {}

// Nested scopes must end in reverse order, or an ended scope's handler is installed again.
ScopedMessageHandler::~ScopedMessageHandler() { setMessageHandler(previous_); }

}  // namespace quelt::platform
