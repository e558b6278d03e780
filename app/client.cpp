// app/client.cpp: the client's modules (app/client.h).
#include "app/client.h"

#include "core/application.h"
#include "core/money.h"
#include "platform/log.h"
#include "ui/buttons.h"
#include "ui/ui_windows.h"

namespace vellory {

namespace {

std::string Money(long long hundredths) {
    return FormatMoneyString(MoneyAmount(static_cast<std::int64_t>(hundredths)), std::nullopt, hundredths % 100 != 0);
}

// The end of each spin in the log, as a developer following a run reads it: where the reels
// stopped, what was won, the balance. The controls come back once the set-up has shown the last
// spin, then at the end of each spin.
void LogSpinEnds(SlotTemplate& slot) {
    slot.controls().SetUiState = [&slot, set_up = false](bool enabled) mutable {
        if (!enabled) return;
        if (!set_up) {
            set_up = true;
            return;
        }
        std::string stops;
        for (int stop : slot.stops()) stops += (stops.empty() ? "" : " ") + std::to_string(stop);
        Log("Spin ended: stops ", stops, ", ", slot.wins().win_lines.size(), " win lines, won ",
            Money(slot.wins().total_payout), ", balance ", Money(slot.balance()));
    };
}

}  // namespace

Client::Client(Application& app, online::OnlineServices services) : online_(app, services), screens_(app, online_) {
    ui::RegisterUiWindows(app);
    ui::RegisterButtons(app);
    url_sprites_ = ui::RegisterUrlSprites(app, screens_);
    slots_ = std::make_unique<SlotMachineModule>(app, online_);
    slots_->SetInstallControls(LogSpinEnds);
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
