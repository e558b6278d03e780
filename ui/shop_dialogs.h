// ui/shop_dialogs.h: the entry to the shop of the buy-chips pack (store check, the pack mounted or
// downloaded behind a loading window, the pack script's page), the money dialogs on the info and
// no-current-bet windows, the promotion-ended window, the promotion countdown and the sale's bonus
// coins. One object per screen, beside that screen's window manager. Other half:
// ui/shop_dialogs.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/window_manager.h"

namespace vellory::ui {

inline constexpr const char* BUY_CHIPS_LAYOUT = "data/animations/buy_chips.xml";
inline constexpr const char* BUY_CHIPS_STRINGS = "buy_chips";
inline constexpr int HAPPY_TIME_PROMO_ID = 28;
inline constexpr int SALE_PROMO_TYPE = 4;
inline constexpr double LOADING_WINDOW_DELAY = 0.01;

// A running promotion as the sale coins read it: its id and its `additional` "type" and "value2".
struct PromoAction {
    int id = 0;
    std::optional<double> type, value2;
};

// The border of the promotion-ended window, made by the screen: plays while the window shows.
class BorderAnimation {
public:
    virtual ~BorderAnimation() = default;
    virtual void Remove() = 0;
};

// What the shop and money dialogs reach of the screen, the pack and the session.
struct ShopServices {
    std::function<bool()> can_buy_products;
    std::function<std::string()> os_type;
    std::function<bool()> has_buy_chips_data;
    std::function<std::string(const std::string& key)> localize;
    std::function<void(const std::string& line, const std::string& text)> set_text;
    // On the screen timer "default", which stops while the game is paused.
    std::function<WindowServices::ActionPtr(double delay, std::function<void()> action)> default_delayed_action;
    // ShowLoadingWindow (progress, first_line_text) and the loading window's descriptor (null
    // while it was never built).
    std::function<void(double progress, const std::string& first_line)> show_loading_window;
    std::function<const WindowDesc*()> loading_window;
    struct MountHandlers {
        std::function<void()> mounted;
        std::function<void(double fraction)> progress;
        std::function<void()> failed;
    };
    std::function<void(MountHandlers handlers)> mount_buy_chips_window;
    std::function<void(const std::string& file)> load_localization;
    std::function<void(const std::string& layout)> load_layout;
    // Calls an operation of the pack script `buy_chips_window` ("ShowBuyChips", "ShowBuyDiamonds").
    std::function<void(const std::string& operation)> call_shop;
    // The shared descriptors of the info and no-current-bet windows; null when they cannot be built.
    std::function<WindowDesc*()> info_window, no_current_bet_window;
    std::function<double()> grant_period;   // seconds
    std::function<std::vector<PromoAction>()> promo_actions;
    // `total_bonus_money` of the coin payment packages, in order.
    std::function<std::vector<double>()> payments_bonus_money;
    std::function<std::string(double money)> format_money;
    // The border animation of `frames` at 30 frames a second, placed on `reference` just in front
    // of it, on the timer "ui" (so it plays while its pausing window is up); null when none can be made.
    std::function<std::unique_ptr<BorderAnimation>(const std::vector<std::string>& frames, const std::string& reference)>
        make_border_animation;
    // The promotion window of the countdown (its descriptor), null when not built.
    std::function<const WindowDesc*()> promotion_window;
};

class ShopDialogs {
public:
    ShopDialogs(WindowManager& manager, ShopServices services);
    ~ShopDialogs();
    ShopDialogs(const ShopDialogs&) = delete;
    ShopDialogs& operator=(const ShopDialogs&) = delete;

    void ShowBuyChipsWindow();
    void ShowBuyDiamondsWindow();
    void ShowNotEnoughMoneyWindow(std::function<void()> play_handler);
    void ShowNoMoneyWindow();
    void ShowNoDiamondWindow();
    void ShowNotHaveCoinsEnoughForBattleWindow(std::function<void()> battle_search);
    void ShowHappyTimeActionEndedWindow(int day_or_hour, std::function<void()> close_handler);
    // Writes the countdown; at 0 the promotion window closes (when it is on top, else once it is).
    void ShowHappyTimerUpdate(double time_left);
    // "0" without a running sale or a package at the position it names.
    std::string GetSaleCoins() const;

    const WindowDesc* action_ended_window() const { return action_ended_window_; }

private:
    void OpenShop(const char* operation);
    // Texts go in once the window (and so its layout) is there.
    void ShowInfoDialog(std::vector<std::string> sprites, std::vector<std::string> lines, const char* material,
                        const std::vector<std::pair<std::string, std::string>>& texts, ShowParams params, bool pause);

    WindowManager& manager_;
    ShopServices s_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool shop_loaded_ = false;   // the layout and strings of the shop, once per screen
    WindowDesc* action_ended_window_ = nullptr;
    std::unique_ptr<BorderAnimation> frame_animation_;
    std::function<void()> close_handler_;
};

// The sprite names made by formatting each whole number from `from` to `to` into `format`.
std::vector<std::string> CreateFramesNames(const std::string& format, int from, int to);
// "%d%s %02d:%02d:%02d" with days above 0, else "%02d:%02d:%02d".
std::string FormatCountdown(double time_left, const std::string& day_suffix);

}  // namespace vellory::ui
