// ui/shop_dialogs.cpp: the shop entry and the money dialogs (ui/shop_dialogs.h).
#include "ui/shop_dialogs.h"

#include <cmath>
#include <cstdio>

#include "core/helpers/text_format.h"
#include "core/screen/text_helpers.h"

namespace vellory::ui {

namespace {

// Opens the chip and diamond shop and shows the dialogs that lead to it, through the window
// manager and the functions in ShopServices. Opening goes through checks, then a mount of the
// shop's data with a delayed loading window, and ends in a shop call or an error alert. The money
// dialogs fill a window and route OK to the shop. Handlers that use this object after their call
// has returned carry a weak link to alive_ and do nothing once it has expired. The window for an
// ended promotion also owns a border animation and a close handler, both dropped when it hides.
const char* const kOverlays[] = {"action_ended_window_overlay_1", "action_ended_window_overlay_2"};

// Calling an empty std::function throws, and a close handler is optional.
void Run(const std::function<void()>& fn) {
    if (fn) fn();
}

}  // namespace

ShopDialogs::ShopDialogs(WindowManager& manager, ShopServices services) : manager_(manager), s_(std::move(services)) {}

ShopDialogs::~ShopDialogs() {
    *alive_ = false;
    // The border animation plays apart from this object, so it has to be removed explicitly or it
    // would play on.
    if (frame_animation_) frame_animation_->Remove();
}

void ShopDialogs::ShowBuyChipsWindow() { OpenShop("ShowBuyChips"); }
void ShopDialogs::ShowBuyDiamondsWindow() { OpenShop("ShowBuyDiamonds"); }

// The operation name is captured as a bare pointer by a handler that runs later, so it has to stay
// valid until then; both callers pass string literals.
void ShopDialogs::OpenShop(const char* operation) {
    // Used at once when the shop data is missing and later by the failed handler, which keeps its
    // own copy.
    auto download_error = [this] {
        AlertRequest alert;
        alert.on_cancel_handler = [] {};   // a close button only
        // Alert texts arrive translated.
        for (const char* key : {"DOWNLOADING_ERROR_LINE1", "DOWNLOADING_ERROR_LINE2", "DOWNLOADING_ERROR_LINE3",
                                "DOWNLOADING_ERROR_LINE4", "DOWNLOADING_ERROR_LINE5"})
            alert.text_lines.push_back(s_.localize(key));
        manager_.ShowAlertWindow(std::move(alert));
    };
    // Asked before anything is loaded: when purchases are not possible, no download starts.
    if (!s_.can_buy_products()) {
        AlertRequest alert;
        alert.on_cancel_handler = [] {};
        alert.text_lines = {s_.localize("CANT_MAKE_PURCHASES_IOS_LINE_1")};
        // A substring match, so a system name that carries more than "iOS" counts too. Other
        // systems get only the first line.
        if (s_.os_type().find("iOS") != std::string::npos) {
            alert.text_lines.push_back(s_.localize("CANT_MAKE_PURCHASES_IOS_LINE_2"));
            alert.text_lines.push_back(s_.localize("CANT_MAKE_PURCHASES_IOS_LINE_3"));
        }
        manager_.ShowAlertWindow(std::move(alert));
        return;
    }
    if (!s_.has_buy_chips_data()) {
        download_error();
        return;
    }
    // The loading window waits on "default" for a running game. Progress shows it directly, so the
    // first report (or the end) drops the scheduled show: a late show would reset it to 0 %.
    const std::string first_line = s_.localize("DOWNLOADING");
    // The action exists only after the call below returns, yet the timer and the handlers must
    // reach the same one. A shared slot lets the first of them to run empty it for the rest.
    auto scheduled = std::make_shared<WindowServices::ActionPtr>();
    std::weak_ptr<bool> alive = alive_;
    // The timer holds the action and the handlers hold `scheduled`: a weak link keeps them apart.
    std::weak_ptr<WindowServices::ActionPtr> own = scheduled;
    *scheduled = s_.default_delayed_action(LOADING_WINDOW_DELAY, [this, alive, own, first_line] {
        if (alive.expired()) return;
        // Once the timer has fired, its action is forgotten, so a later cancel does not stop one
        // that is already done.
        if (auto held = own.lock()) held->reset();
        s_.show_loading_window(0, first_line);
    });
    // May be called repeatedly: the first call stops the action and empties the slot, and later
    // calls find it empty. Progress relies on this, as it cancels at every report.
    auto cancel = [scheduled] {
        if (*scheduled) (*scheduled)->Stop();
        scheduled->reset();
    };
    ShopServices::MountHandlers handlers;
    handlers.mounted = [this, alive, cancel, operation] {
        // Cancelling comes before the alive test because it touches only the shared slot. The
        // pending loading window is thus dropped even when this object is gone.
        cancel();
        if (alive.expired()) return;
        // Strings and layout are loaded once per object; later opens go straight to the shop call.
        if (!shop_loaded_) {
            s_.load_localization(BUY_CHIPS_STRINGS);
            s_.load_layout(BUY_CHIPS_LAYOUT);
            shop_loaded_ = true;   // after both: a failed load is tried again at the next open
        }
        s_.call_shop(operation);
    };
    handlers.progress = [this, alive, cancel, first_line](double fraction) {
        cancel();
        // The fraction becomes a percentage: 0.25 is shown as 25.
        if (!alive.expired()) s_.show_loading_window(fraction * 100, first_line);
    };
    handlers.failed = [this, alive, cancel, download_error] {
        cancel();
        if (alive.expired()) return;
        // Only the loading window goes: before it showed, the top is someone else's dialog.
        const WindowDesc* loading = s_.loading_window ? s_.loading_window() : nullptr;
        // Hidden before the error alert is raised; afterwards the alert would be on top and this
        // test would fail.
        if (loading && manager_.Top() == loading) manager_.HideWindow();
        download_error();
    };
    // Started last, so that a report arriving during this very call already finds the timer it has
    // to cancel.
    s_.mount_buy_chips_window(std::move(handlers));
}

// OK leads to the chip shop and cancel runs play_handler. Without a window nothing is shown and
// play_handler is not called.
void ShopDialogs::ShowNotEnoughMoneyWindow(std::function<void()> play_handler) {
    WindowDesc* window = s_.no_current_bet_window();
    if (!window) return;
    s_.set_text("info_no_current_bet_two_button_left", s_.localize("INFO_WINDOW.BUY_CHIPS"));
    s_.set_text("info_no_current_bet_two_button_right", s_.localize("INFO_WINDOW.PLAY"));
    ShowRequest r;
    r.window = window;
    r.additional_sprites = {"info_no_current_bet_two_button_right", "info_no_current_bet_two_button_left",
                            "info_no_current_bet_close_button", "screen_lock"};
    r.additional_text_lines = {"info_no_current_bet_no_money_title_line_1", "info_no_current_bet_no_money_title_line_2",
                               "info_no_current_bet_no_money_text_line_1",  "info_no_current_bet_no_money_text_line_2",
                               "info_no_current_bet_two_button_left",       "info_no_current_bet_two_button_right"};
    std::weak_ptr<bool> alive = alive_;
    r.params.on_ok_handler = [this, alive] {
        if (!alive.expired()) ShowBuyChipsWindow();
    };
    r.params.on_cancel_handler = std::move(play_handler);
    // Back only hides the window. Its own handler keeps it apart from cancel, so leaving this way
    // does not start play.
    r.params.on_back_handler = [this, alive] {
        if (!alive.expired()) manager_.HideWindow();
    };
    manager_.ShowWindow(std::move(r));
}

// Common path of the three info dialogs below. They share one window description, so whatever a
// dialog sets on it stays until the next one changes it.
void ShopDialogs::ShowInfoDialog(std::vector<std::string> sprites, std::vector<std::string> lines,
                                 const char* material, const std::vector<std::pair<std::string, std::string>>& texts,
                                 ShowParams params, bool pause) {
    WindowDesc* info = s_.info_window();
    if (!info) return;
    for (const auto& [line, text] : texts) s_.set_text(line, text);
    // Set or cleared on each call: a dialog without its own material would otherwise inherit the
    // one left by the dialog before.
    if (material) info->override_resource = material;
    else info->override_resource.reset();
    ShowRequest r;
    r.window = info;
    r.additional_sprites = std::move(sprites);
    r.additional_text_lines = std::move(lines);
    r.dont_pause_game = !pause;
    // The caller's parameters go in first; the two settings after them apply to all these dialogs
    // and would be overwritten if the order were reversed.
    r.params = std::move(params);
    r.params.dont_hide_previous_windows = true;   // an info window on top replaces itself
    r.params.hide_on_back = true;
    manager_.ShowWindow(std::move(r));
}

void ShopDialogs::ShowNoMoneyWindow() {
    // The period is in seconds and the texts speak of hours: 14400 / 3600 gives 4. Both formatted
    // lines get the same number.
    const script::Values hours{script::Value(s_.grant_period() / 3600)};
    ShowParams p;
    std::weak_ptr<bool> alive = alive_;
    p.on_ok_handler = [this, alive] {
        if (!alive.expired()) ShowBuyChipsWindow();
    };
    ShowInfoDialog({"info_window_one_button", "info_window_close_button", "info_window_no_money_overlay1",
                    "info_window_no_money_overlay2", "info_window_screen_lock"},
                   {"info_window_zero_money_one_button", "info_window_zero_money_title_line_1",
                    "info_window_zero_money_text_line_1", "info_window_zero_money_text_line_2",
                    "info_window_zero_money_text_line_3"},
                   "data/res/materials/info_window_no_money_layers.xmtl",
                   {{"info_window_zero_money_text_line_2", FormatText(s_.localize("INFO_WINDOW.ZERO_MONEY_TEXT_LINE2"), hours)},
                    {"info_window_zero_money_text_line_3", FormatText(s_.localize("INFO_WINDOW.ZERO_MONEY_TEXT_LINE3"), hours)}},
                   std::move(p), true);
}

// The same flow as ShowNoMoneyWindow with its own texts and material, except that OK opens the
// diamond shop.
void ShopDialogs::ShowNoDiamondWindow() {
    const script::Values hours{script::Value(s_.grant_period() / 3600)};
    ShowParams p;
    std::weak_ptr<bool> alive = alive_;
    p.on_ok_handler = [this, alive] {
        if (!alive.expired()) ShowBuyDiamondsWindow();
    };
    ShowInfoDialog({"info_window_one_button", "info_window_close_button", "info_window_no_diamond_overlay1",
                    "info_window_no_diamond_overlay2", "info_window_screen_lock"},
                   {"info_window_zero_diamond_one_button", "info_window_zero_diamond_title_line_1",
                    "info_window_zero_diamond_text_line_1", "info_window_zero_diamond_text_line_2",
                    "info_window_zero_diamond_text_line_3"},
                   "data/res/materials/info_window_no_diamond_layers.xmtl",
                   {{"info_window_zero_diamond_text_line_2",
                     FormatText(s_.localize("INFO_WINDOW.ZERO_DIAMOND_TEXT_LINE2"), hours)},
                    {"info_window_zero_diamond_text_line_3",
                     FormatText(s_.localize("INFO_WINDOW.ZERO_DIAMOND_TEXT_LINE3"), hours)}},
                   std::move(p), true);
}

// Passes no material, which clears any override left by another dialog, and writes no texts.
// Unlike the two dialogs above, it does not pause the game.
void ShopDialogs::ShowNotHaveCoinsEnoughForBattleWindow(std::function<void()> battle_search) {
    ShowParams p;
    std::weak_ptr<bool> alive = alive_;
    p.on_ok_handler = [this, alive] {
        if (!alive.expired()) ShowBuyChipsWindow();
    };
    p.on_cancel_handler = std::move(battle_search);   // the back key cancels too
    ShowInfoDialog({"info_window_two_button_right", "info_window_two_button_left", "info_window_close_button",
                    "info_window_screen_lock"},
                   {"info_window_not_have_coins_enough_for_battle_title",
                    "info_window_not_have_coins_enough_for_battle_text_1",
                    "info_window_not_have_coins_enough_for_battle_text_2",
                    "info_window_not_have_coins_enough_for_battle_text_3",
                    "info_window_not_have_coins_enough_for_battle_left_button",
                    "info_window_not_have_coins_enough_for_battle_right"},
                   nullptr, {}, std::move(p), false);
}

void ShopDialogs::ShowHappyTimeActionEndedWindow(int day_or_hour, std::function<void()> close_handler) {
    // A repeated call while the window is on top changes nothing: the first close handler stays in
    // force and the new one is dropped.
    if (action_ended_window_ && manager_.Top() == action_ended_window_) return;
    // Only 2 selects the second kind; any other number, such as 0 or 3, falls back to 1. This
    // keeps the overlay index and the text key below in range.
    const int kind = day_or_hour == 2 ? 2 : 1;
    // The window is described and loaded on the first use, and the pointer is kept for later
    // shows. If loading gives null, the next call tries again.
    if (!action_ended_window_) {
        std::weak_ptr<bool> alive = alive_;
        action_ended_window_ = manager_.LoadWindow("action_ended_window", [this, alive] {
            s_.load_layout("data/animations/action_ended_window.xml");
            WindowDesc d;
            d.name = "action_ended_window";
            d.resource = "data/res/materials/action_ended_window_layers.xmtl";
            d.sprites = {"action_ended_window_background", "action_ended_window_overlay",
                         "action_ended_window_close_btn_l", "action_ended_window_screen_lock"};
            // Both kinds' overlays are the window's: the matching one is shown at each show.
            d.all_sprites = d.sprites;
            d.all_sprites.insert(d.all_sprites.end(), std::begin(kOverlays), std::end(kOverlays));
            d.all_text_lines = {"action_ended_window_text_1", "action_ended_window_text_2",
                                "action_ended_window_button_text"};
            d.on_hide = [this, alive] {
                if (alive.expired()) return;
                if (frame_animation_) frame_animation_->Remove();
                frame_animation_.reset();
                // The handler is moved out before it runs, because it may show this window again
                // and store a new one. The explicit null is needed as a moved-from std::function
                // has an unspecified state, and it ensures that a handler runs for one hide only.
                auto handler = std::move(close_handler_);
                close_handler_ = nullptr;
                Run(handler);
            };
            return d;
        });
        if (!action_ended_window_) return;
    }
    close_handler_ = std::move(close_handler);
    // The window may still be open below another one with its border playing; without this, two
    // animations would run and the older could no longer be removed.
    if (frame_animation_) frame_animation_->Remove();
    // Both ends count, so 0 to 45 makes 46 frames, and the animation starts from the first of
    // them.
    frame_animation_ = s_.make_border_animation(CreateFramesNames("action_ended_border_anim_%d", 0, 45),
                                                "action_ended_border_anim_0");
    const std::string promo_name = s_.localize("INFO_WINDOW.HAPPY_HOUR_TITLE_DAY_OR_HOUR_" + std::to_string(kind));
    s_.set_text("action_ended_window_text_2",
                ProcessStringWithReplacements(s_.localize("ACTION_ENDED_WINDOW.TEXT_2"), {{"{promoName}", promo_name, std::nullopt}}));
    ShowRequest r;
    r.window = action_ended_window_;
    // Kind 1 takes the first overlay and kind 2 the second; the other stays out of this show.
    r.additional_sprites = {kOverlays[kind - 1]};
    r.additional_text_lines = {"action_ended_window_text_1", "action_ended_window_text_2",
                               "action_ended_window_button_text"};
    std::weak_ptr<bool> alive = alive_;
    // Back acts as OK here rather than merely hiding the window.
    r.params.on_back_handler = [this, alive] {
        if (!alive.expired()) manager_.OnOkPressed();
    };
    manager_.ShowWindow(std::move(r));
    // A refused show (under an error alert) leaves no border playing on its own.
    if (manager_.Top() != action_ended_window_ && frame_animation_) {
        frame_animation_->Remove();
        frame_animation_.reset();
    }
}

void ShopDialogs::ShowHappyTimerUpdate(double time_left) {
    s_.set_text("info_window_happy_hour_time_before_closure_value",
                FormatCountdown(time_left, s_.localize("TIME_FORMAT_DAY_SUFFIX")));
    // Only exactly 0 closes the promotion window. A remainder of 0.4 already reads 00:00:00 but
    // returns here.
    if (time_left != 0) return;
    // Closes its own window only: one stacked above meanwhile stays until it is gone.
    WindowDesc* promotion = const_cast<WindowDesc*>(s_.promotion_window ? s_.promotion_window() : nullptr);
    if (!promotion) return;
    if (manager_.Top() == promotion) {
        manager_.HideWindow();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    manager_.TimedClose(promotion, "", 0, [this, alive] {
        if (!alive.expired()) manager_.HideWindow();
    });
}

// Finds the bonus of the package on sale as formatted text, or "0" when no promotion matches or
// its position fits no package. If several promotions match, the last one wins, since the loop
// does not stop. A value2 of 2 gives position 7 - 2 = 5, which reads packages[4].
std::string ShopDialogs::GetSaleCoins() const {
    std::optional<double> position;
    for (const PromoAction& promo : s_.promo_actions())
        if (promo.id == HAPPY_TIME_PROMO_ID && promo.type == SALE_PROMO_TYPE && promo.value2)
            position = 7 - *promo.value2;
    // A fractional position is refused here, and a NaN too, as it differs from everything
    // including itself.
    if (!position || *position != std::floor(*position)) return "0";
    const std::vector<double> packages = s_.payments_bonus_money();
    // Positions count from 1. The range is tested while the value is still a double, because
    // converting a negative one to an unsigned index would be undefined.
    if (*position < 1 || *position > static_cast<double>(packages.size())) return "0";
    return s_.format_money(packages[static_cast<std::size_t>(*position) - 1]);
}

// Both ends are included; if from is greater than to, the list is empty.
std::vector<std::string> CreateFramesNames(const std::string& format, int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i) names.push_back(FormatText(format, {script::Value(i)}));
    return names;
}

// Fractions are cut off and negative times count as 0. For 93784.9 the whole part is 93784: one
// day leaves 7384, which is 2 hours, 3 minutes and 4 seconds, so the result is "1", the suffix, a
// space and "02:03:04".
std::string FormatCountdown(double time_left, const std::string& day_suffix) {
    const long long whole = static_cast<long long>(std::floor(std::max(0.0, time_left)));
    const long long seconds = whole % 60, minutes = (whole / 60) % 60, hours = (whole / 3600) % 24,
                    days = whole / 86400;
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", hours, minutes, seconds);
    // Under a day the day part is left out and only the clock is returned.
    if (days > 0) return std::to_string(days) + day_suffix + " " + clock;
    return clock;
}

}  // namespace vellory::ui
