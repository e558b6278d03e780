// app/client.cpp: the client's modules (app/client.h).
#include "app/client.h"

#include "core/application.h"
#include "ui/buttons.h"
#include "ui/loader_widgets.h"
#include "ui/ui_windows.h"

namespace vellory {

Client::Client(Application& app, online::OnlineServices services) : online_(app, services), screens_(app, online_) {
    ui::RegisterUiWindows(app);
    ui::RegisterButtons(app);
    url_sprites_ = ui::RegisterUrlSprites(app, screens_);
    ui::ProvideLoaderWidgets(app, screens_, *url_sprites_);
    slots_ = std::make_unique<SlotMachineModule>(app, online_);
}

Client::~Client() = default;

void Client::UseResourceServer(std::string base) {
    if (base.empty()) return;
    if (base.back() != '/') base += '/';
    screens::ResourceServers servers;
    servers.dev = servers.qa = servers.live = base;
    servers.settings_host = base.substr(0, base.size() - 1);
    screens_.SetResourceServers(servers);
}

}  // namespace vellory
