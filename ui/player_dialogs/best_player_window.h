// ui/player_dialogs/best_player_window.h: the best-player prize window: place, rating and prize,
// a share box ticked at every show, and its button that collects the prize ("prize.collect") and
// shares. A prize is shown once per screen until collected. Other half:
// ui/player_dialogs/best_player_window.cpp.
#pragma once

#include <optional>
#include <set>

#include "ui/player_dialogs/player_services.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

const WindowLayout& BestPlayerWindowLayout();

class BestPlayerDialog {
public:
    BestPlayerDialog(WindowManager& manager, PlayerServices services);

    // `coins_or_diamonds` 1 for coins, anything else diamonds; `count` in hundredths of a coin or
    // whole diamonds.
    void ShowWinnerOfBestPlayerWindow(int place, const std::string& type, int coins_or_diamonds, double count,
                                      std::optional<double> prize_id);
    void WinnerOfBestPlayerCheck();
    void CloseWinnerOfBestPlayerWindow();

    bool checked() const { return checked_; }
    const std::set<double>& shown_prizes() const { return shown_; }

private:
    struct ShareData {
        bool win_diamonds = false;
        int place = 0;
        std::string rating_name;
    };

    WindowManager& manager_;
    PlayerServices s_;
    // Prizes whose window is up or waits in the queue, until collected.
    std::set<double> shown_;
    std::optional<double> current_;
    ShareData share_;
    bool checked_ = true;
};

void DeclareBestPlayerOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
