/*
 * Takes one picture of the user interface and then closes what it showed. arm() starts a one-shot
 * timer for the first dialog, and the timer calls take(), which picks a window, has grab() read
 * its pixels, and writes a PNG and a title file. It then ends any open message box and queues the
 * dialog's closing. forget() clears the dialog pointer that take() reads, so it has to run before
 * a dialog goes away.
 */
#include "screenshot.h"

#include <wx/wx.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "shared.h"

namespace quelt::ui::wxbackend {

namespace {

// Compares each byte with the same channel of the first pixel: byte 7 is checked against byte 1.
// An image of one pixel or none counts as uniform.
bool uniform(const wxImage& image) {
    const unsigned char* data = image.GetData();
    const long n = static_cast<long>(image.GetWidth()) * image.GetHeight() * 3;
    for (long i = 3; i < n; ++i)
        if (data[i] != data[i % 3]) return false;
    return true;
}

}  // namespace

wxImage grab(wxTopLevelWindow* w) {
    w->Raise();
    w->Update();
    const wxSize size = w->GetClientSize();
    wxBitmap bitmap(size);
    {
        wxMemoryDC memory(bitmap);
        wxClientDC client(w);
        memory.Blit(0, 0, size.x, size.y, &client, 0, 0);
    }
    wxImage image = bitmap.ConvertToImage();
    if (!image.IsOk() || uniform(image)) {
        // Some toolkits cannot read a window back; the screen can.
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        const wxPoint origin = w->ClientToScreen(wxPoint(0, 0));
        memory.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
        // The bitmap must be out of the memory context before it is converted; above, the end of
        // the block does this.
        memory.SelectObject(wxNullBitmap);
        image = bitmap.ConvertToImage();
    }
    return image;
}

class ScreenshotHook::Timer final : public wxTimer {
public:
    explicit Timer(ScreenshotHook& hook) : hook_(hook) {}
    void Notify() override { hook_.take(); }

private:
    ScreenshotHook& hook_;
};

ScreenshotHook::ScreenshotHook(WxBackend::Impl& backend) : backend_(backend) {}

// Defined here because unique_ptr needs the complete Timer to destroy it.
ScreenshotHook::~ScreenshotHook() = default;

void ScreenshotHook::arm(Dialog& dialog) {
    if (armed_) return;
    const char* path = std::getenv("QUELT_UI_SCREENSHOT");
    if (!path || !*path) return;
    // Set only once a path is found, and never cleared, so later dialogs are ignored even after
    // forget().
    armed_ = true;
    dialog_ = &dialog;
    long after = 1500;
    if (const char* ms = std::getenv("QUELT_UI_SCREENSHOT_AFTER_MS")) after = std::strtol(ms, nullptr, 10);
    timer_ = std::make_unique<Timer>(*this);
    // Text that is not a number parses as 0 and, like a negative delay, becomes 1 ms.
    timer_->StartOnce(static_cast<int>(after > 0 ? after : 1));
}

void ScreenshotHook::forget(Dialog& dialog) {
    if (dialog_ == &dialog) dialog_ = nullptr;
}

void ScreenshotHook::stop() { timer_.reset(); }

void ScreenshotHook::take() {
    WxBackend::Impl* impl = &backend_;
    // A message box open over (or before) the dialog is what the
    // operator sees, so it is the picture then.
    const ModalRun* box = impl->openBox();
    wxTopLevelWindow* w = box ? box->window : nullptr;
    if (!w && dialog_) w = impl->window(*dialog_);
    const char* path = std::getenv("QUELT_UI_SCREENSHOT");
    if (!w || !path) return;
    const wxImage image = grab(w);
    if (!image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
        std::fprintf(stderr, "quelt-ui: screenshot not saved to %s\n", path);
    std::ofstream(std::string(path) + ".title") << toUtf8(w->GetTitle()) << '\n';

    if (box) box->window->EndModal(box->refusal);
    Dialog* dialog = dialog_;
    // Queued so that the dialog is closed from the event loop, not inside the timer's call.
    wxTheApp->CallAfter([impl, dialog] {
        // The dialog may have gone while only a message box was left open.
        if (!dialog || !impl->window(*dialog)) return;
        dialog->userCloseBox();
        // A dialog that refuses its close box still ends the test run.
        if (impl->window(*dialog) && !dialog->hasEnded()) dialog->endDialog(kIdCancel);
    });
}

}  // namespace quelt::ui::wxbackend
