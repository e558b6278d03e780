// app/client.cpp: the client's modules (app/client.h).
#include "app/client.h"

#include "core/application.h"
#include "core/screen/screen.h"
#include "core/screen/screen_scripts.h"
#include "core/shell/shell.h"
#include "online/session_data.h"
#include "ui/window_manager.h"
#include "ui/buttons.h"
#include "ui/loader_widgets.h"
#include "ui/ui_windows.h"

namespace vellory {

// Wires the client's modules to one application. The screens are built over the connection, and
// the image sprites and loader widgets over the screens, so the order of these lines matters.
// UseResourceServer passes one base address to the screens, while RunStatus reads the shell, the
// session and the dialog script.
Client::Client(Application& app, online::OnlineServices services)
    : app_(app), online_(app, services), screens_(app, online_) {
    ui::RegisterUiWindows(app);
    ui::RegisterButtons(app);
    url_sprites_ = ui::RegisterUrlSprites(app, screens_);
    ui::ProvideLoaderWidgets(app, screens_, *url_sprites_);
    slots_ = std::make_unique<SlotMachineModule>(app, online_);
}

// Members go in reverse order, so the slot machine and image sprites are gone before the screens
// and connection they were built from.
Client::~Client() = default;

std::string Client::RunStatus() {
    Shell& shell = app_.shell();
    const AnimationScreenPtr screen = shell.HasGame() ? shell.game().current_screen : nullptr;
    std::string line = "Run ends on screen '" + (screen ? screen->name : std::string()) + "', balance " +
                       std::to_string(online_.session().GetUserMoney());
    // Stays "none" unless the whole chain down to the window manager exists; an unknown alert
    // state counts as not showing.
    std::string alert = "none";
    if (screen && shell.game().scripts)
        if (ScreenScript* script = shell.game().scripts->Find("ui_windows"))
            if (auto* windows = dynamic_cast<ui::UiWindows*>(script->native()))
                if (windows->manager().IsAlertWindowShown().value_or(false)) alert = windows->manager().shown_alert_text();
    return line + ", alert showing: " + alert;
}

void Client::UseResourceServer(std::string base) {
    if (base.empty()) return;
    if (base.back() != '/') base += '/';
    screens::ResourceServers servers;
    servers.dev = servers.qa = servers.live = base;
    servers.settings_host = base.substr(0, base.size() - 1);
    screens_.SetResourceServers(servers);
}

}  // namespace vellory
