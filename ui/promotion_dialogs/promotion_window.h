// ui/promotion_dialogs/promotion_window.h: the happy-time promotion window on the shared info
// window (its countdown, its border and its one action by kind), the collected-coins window, the
// open-doors notice and the recommend-for-bonus window. Other half:
// ui/promotion_dialogs/promotion_window.cpp; the screen wiring:
// ui/promotion_dialogs/promotion_operations.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/value.h"
#include "ui/player_dialogs/player_services.h"
#include "ui/shop_dialogs.h"
#include "ui/window_manager.h"

namespace vellory::ui {

inline constexpr const char* HAPPY_HOUR_MATERIAL = "data/res/materials/info_window_happy_hour_layers.xmtl";
inline constexpr int BORDER_FRAMES = 46;

// A slot of the slot list as the slot promotion reads it.
struct PromotionSlot {
    std::string game_name, icon_material = "transparent", path, xmtl_path;
};

// A received gift: `gift_id` as the server sent it (text, number or nothing).
struct ReceivedGift {
    double user_id = 0, type = 0;
    script::Value gift_id;
};

struct PromotionServices {
    std::function<std::optional<PromotionSlot>(double slot_id)> find_slot;
    std::function<bool(const std::string& file)> file_exists;
    std::function<void(const std::string& path, double slot_id)> launch_slot;
    std::function<void()> show_buy_chips;
    // None while no gifts event came.
    std::function<std::optional<std::vector<ReceivedGift>>()> received_gifts;
    std::function<void(const script::Value& gift_id)> store_free_spins_gift;
    std::function<void(const script::Value& gift_id, std::function<void()> close_handler)> take_free_spins;
    std::function<std::string(std::int64_t hundredths, std::optional<int> max_symbols)> format_money;
    std::function<std::string()> sale_coins;
    std::function<void(double seconds_left)> happy_timer_update;
    std::function<double()> now;   // the main timer's time
    std::function<WindowDesc*()> info_window, bonus_google_window;
    std::function<std::unique_ptr<BorderAnimation>(const std::vector<std::string>& frames, const std::string& reference)>
        make_border_animation;
    std::function<void(const std::string& sprite, const std::string& material)> set_icon;
    // level.OnGiftsSent of a slot screen, run by every hide of the info window.
    std::function<void()> gifts_sent;
};

// A promotion as the dispatch reads it: its `unique_id`, `time_end` and `additional` object.
struct PromoActionRecord {
    script::Value unique_id;
    double time_end = 0;
    script::Value additional;
};

class PromotionDialogs {
public:
    PromotionDialogs(WindowManager& manager, WindowServices& screen, PlayerServices player, PromotionServices services);
    ~PromotionDialogs();
    PromotionDialogs(const PromotionDialogs&) = delete;
    PromotionDialogs& operator=(const PromotionDialogs&) = delete;

    // False for a type without a window; "promo.check" then goes at once, else when the window shows.
    bool ShowHappyHourWindowAction(const PromoActionRecord& action, std::function<void()> closed,
                                   std::function<void()> closed_ok);
    // `kind` 1..4, or none with `slot_id`. `check_id`: the promotion told as seen when it shows.
    void ShowHappyHourWindow(int level, int day_or_hour, std::optional<int> kind, double coins,
                             std::optional<double> slot_id, std::function<void()> close_handler,
                             std::function<void()> close_ok_handler, double time_end,
                             std::optional<script::Value> check_id = std::nullopt);
    void ShowBonusCoinsWindow(std::int64_t coins, std::function<void()> close_handler);
    void ShowOpenDoorsActionIsOver(int level);
    void ShowBonusGoogle(std::int64_t coins);

    // The info window while a promotion (with its countdown) shows on it; null otherwise.
    const WindowDesc* promotion_window() const { return countdown_ ? info_ : nullptr; }

private:
    WindowDesc* Info();
    void OnHideInfoWindow();
    double SecondsLeft(double time_end) const;
    void ScheduleTick(double time_end);
    void OkAction(int kind, std::int64_t coins, const std::function<void()>& close_handler,
                  const std::function<void()>& close_ok);

    WindowManager& manager_;
    WindowServices& screen_;
    PlayerServices p_;
    PromotionServices s_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    WindowDesc* info_ = nullptr;
    // The info window descriptor's fields of these dialogs, ended by its hide step.
    std::function<void()> hide_handler_, happy_time_window_close_handler_;
    WindowServices::ActionPtr countdown_;
    std::unique_ptr<BorderAnimation> frame_animation_;
    // Counts promotion shows; the one on display (0: none), so a late attach knows its own show.
    unsigned shows_ = 0, showing_ = 0;
};

}  // namespace vellory::ui
