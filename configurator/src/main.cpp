// CardIdConfigurator: edits ConfId.cid in the working folder. It connects to
// nothing; the table it writes is read by Tessalog3.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "card_id_dialog.h"
#include "quelt/ui/wx_backend.h"

namespace {

class CVANOMFCApp {
public:
    // Runs the one dialog modally; the program ends when it closes.
    bool InitInstance() {
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::current_path(ec);
        if (ec) folder.clear();  // no working folder: load and save report it
        quelt::configurator::CVANOMFCDlg dialog(folder);
        dialog.runModal();
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    quelt::ui::WxBackend backend(argc, argv);
    if (!backend.ok()) {
        std::fputs("CardIdConfigurator: cannot open a window (is DISPLAY set?)\n", stderr);
        return 1;
    }
    CVANOMFCApp app;
    app.InitInstance();
    return 0;
}
