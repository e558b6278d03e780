// ui/promotion_dialogs/promotion_window.cpp: the promotion and bonus dialogs
// (ui/promotion_dialogs/promotion_window.h).
#include "ui/promotion_dialogs/promotion_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/helpers/text_format.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"

namespace vellory::ui {

using script::Value;

namespace {

constexpr const char* kGetCoinsMaterial = "data/res/materials/info_window_get_coins_layers.xmtl";
constexpr const char* kActionOverMaterial = "data/res/materials/info_window_action_is_over_layers.xmtl";
constexpr const char* kIconZone = "info_window_happy_hour_icon_zone";
// Compared with a gift's `user_id`, so gifts that carry any other sender are ignored by the OK
// action.
constexpr double kSystemGift = -1;

// Calling an empty std::function throws, so handlers pass through here and a caller may leave any
// of them out.
void Run(const std::function<void()>& fn) {
    if (fn) fn();
}

// Replaces each occurrence of `token`. The search resumes behind the inserted value, so a value
// that itself contains the token is not expanded again. The token must not be empty.
std::string Replaced(const std::string& text, const std::string& token, const std::string& value) {
    std::string out = text;
    for (std::size_t at = out.find(token); at != std::string::npos; at = out.find(token, at + value.size()))
        out.replace(at, token.size(), value);
    return out;
}

std::string NumberText(double v) { return FormatNumber(v); }

// The gift's id as text; "" for an id that is neither a non-empty text nor a number.
std::string GiftIdText(const Value& id) {
    if (id.IsText()) return id.AsText();
    if (id.IsNumber() && std::isfinite(id.AsNumber())) return FormatNumber(id.AsNumber());
    return "";
}

// The last match in list order wins; null when there is none. The result points into `gifts`, so
// the caller has to keep that vector alive while using it.
const ReceivedGift* LastSystemGift(const std::vector<ReceivedGift>& gifts, double type) {
    const ReceivedGift* found = nullptr;
    for (const ReceivedGift& g : gifts)
        if (g.user_id == kSystemGift && g.type == type) found = &g;
    return found;
}

}  // namespace

// The manager and the screen are held by reference and must outlive this object; the two service
// sets are kept as its own members.
PromotionDialogs::PromotionDialogs(WindowManager& manager, WindowServices& screen, PlayerServices player,
                                   PromotionServices services)
    : manager_(manager), screen_(screen), p_(std::move(player)), s_(std::move(services)) {}

// Callbacks already handed to the window manager or the screen can outlast this object. They hold
// only a weak pointer to `alive_`, which expires with the members, and then return without
// touching `this`.
PromotionDialogs::~PromotionDialogs() {
    *alive_ = false;
    if (countdown_) countdown_->Stop();
    if (frame_animation_) frame_animation_->Remove();
}

// Asks for the info window anew and hooks its hide step. The dialogs that share this window go
// through here first, so whichever of them is hidden, OnHideInfoWindow clears the shared fields.
// On null nothing is queued and none of the handlers passed to the show method will run.
WindowDesc* PromotionDialogs::Info() {
    info_ = s_.info_window();
    if (!info_) return nullptr;
    std::weak_ptr<bool> alive = alive_;
    info_->on_hide = [this, alive] {
        if (!alive.expired()) OnHideInfoWindow();
    };
    return info_;
}

// Ends the state of whichever dialog was on the info window: display token, countdown, border
// animation and the two handlers. The handlers run last, after all fields are reset.
void PromotionDialogs::OnHideInfoWindow() {
    // Show tokens start at 1, so 0 matches none, and a close handler still waiting for the next
    // update is not attached after the hide.
    showing_ = 0;
    if (info_) info_->override_resource.reset();
    if (countdown_) countdown_->Stop();
    countdown_.reset();
    RunProtected(s_.gifts_sent, "level.OnGiftsSent");
    if (frame_animation_) frame_animation_->Remove();
    frame_animation_.reset();
    // Moved out first: a handler may show the next window, whose fields must survive.
    auto hide = std::move(hide_handler_);
    hide_handler_ = nullptr;
    auto close = std::move(happy_time_window_close_handler_);
    happy_time_window_close_handler_ = nullptr;
    // Read before either handler runs, because a handler may show the info window again.
    const bool ok = info_ && info_->ok_pressed;
    // After OK the close handler is skipped here: the OK action has already been given it and
    // decides whether it runs. The hide handler runs in both cases.
    if (!ok) Run(close);
    Run(hide);
}

// Maps the server's record to a window. True means that the type is known, not that the window is
// already on screen. Types 1, 2, 3 and 4 become kinds 2, 3, 1 and 4, while type 5 is the slot
// promotion and has no kind.
bool PromotionDialogs::ShowHappyHourWindowAction(const PromoActionRecord& action, std::function<void()> closed,
                                                 std::function<void()> closed_ok) {
    const Value& extra = action.additional;
    // Reads a field that may come as a number or as text. Text counts only if it is a number to
    // its end: "2" gives 2, while "2h" and "" give nothing. A missing field or an `additional`
    // that is no table also gives nothing, so each caller picks its own default.
    auto number = [&extra](const char* key) -> std::optional<double> {
        if (!extra.IsTable()) return std::nullopt;
        const Value v = extra[Value(key)];
        if (v.IsNumber()) return v.AsNumber();
        if (v.IsText()) {
            char* end = nullptr;
            const double d = std::strtod(v.AsText().c_str(), &end);
            if (end && *end == '\0' && end != v.AsText().c_str()) return d;
        }
        return std::nullopt;
    };
    const std::optional<double> type = number("type");
    // Only an exact 2 selects the second set of texts and sprites; a missing or different duration
    // falls back to 1.
    const int day_or_hour = number("duration").value_or(1) == 2 ? 2 : 1;
    const double value = number("value1").value_or(0);
    std::optional<int> kind;
    if (type == 1) kind = 2;
    else if (type == 2) kind = 3;
    else if (type == 3) kind = 1;
    else if (type == 4) kind = 4;
    // Only an id the server could have sent is told as seen.
    std::optional<Value> check_id;
    if (action.unique_id.IsText() || (action.unique_id.IsNumber() && std::isfinite(action.unique_id.AsNumber())))
        check_id = action.unique_id;
    // A missing type lands here too, since an empty optional differs from 5. No window will show
    // to report the id later, so it is sent now.
    if (!kind && type != 5) {
        if (check_id) p_.send(Message("promo.check", {{"id", *check_id}}));
        platform::Log("WARNING: unsupported happy time action type ", type ? NumberText(*type) : std::string("nil"));
        return false;
    }
    if (kind) {
        ShowHappyHourWindow(0, day_or_hour, kind, value, std::nullopt, std::move(closed), std::move(closed_ok),
                            action.time_end, check_id);
    } else {
        // For the slot promotion `value1` is the slot id and `value2` the level needed. The clamp
        // comes before the cast because converting a double outside the range of int is undefined:
        // 5e12 becomes 1000000000.
        const double level = number("value2").value_or(1);
        ShowHappyHourWindow(static_cast<int>(std::clamp(level, -1e9, 1e9)), day_or_hour, std::nullopt, 0, value,
                            std::move(closed), std::move(closed_ok), action.time_end, check_id);
    }
    return true;
}

// Builds the request in two variants, slot (no `kind`) or bonus (`kind` 1 to 4), then queues it.
// What must be true on display, such as texts, countdown and the seen message, waits for the shown
// step, because another window may be in front until then.
void PromotionDialogs::ShowHappyHourWindow(int level, int day_or_hour, std::optional<int> kind, double coins,
                                           std::optional<double> slot_id, std::function<void()> close_handler,
                                           std::function<void()> close_ok_handler, double time_end,
                                           std::optional<script::Value> check_id) {
    WindowDesc* info = Info();
    if (!info) return;
    if (day_or_hour != 2) day_or_hour = 1;
    const std::string period = std::to_string(day_or_hour);
    ShowRequest r;
    r.window = info;
    r.additional_sprites = {"info_window_one_button", "info_window_happy_hour_blocker", "info_window_screen_lock",
                            "info_window_happy_hour_top_overlay", "info_window_happy_hour_top_overlay_time_" + period};
    r.additional_text_lines = {"info_window_happy_hour_title", "info_window_happy_hour_text_button",
                               "info_window_happy_hour_top_text"};
    // An empty `kind` equals neither number, so the slot promotion has a countdown, as do kinds 1
    // and 4.
    const bool countdown = !(kind == 2 || kind == 3);
    if (countdown) {
        r.additional_text_lines.push_back("info_window_happy_hour_time_before_closure_value");
        r.additional_text_lines.push_back("info_window_happy_hour_time_before_closure_text");
    }
    // The slot promotion passes this test as well and gets the close button; only kind 2 goes
    // without.
    if (kind != 2) r.additional_sprites.push_back("info_window_close_button");
    r.additional_resources = {HAPPY_HOUR_MATERIAL};

    std::vector<std::pair<std::string, std::string>> texts;
    std::string button;
    std::function<void()> ok_action;
    std::optional<PromotionSlot> slot;
    bool icon = false;
    // Shared, so that the OK action and the later attach in the shown step refer to one stored
    // handler. The parameter is copied, not moved, because it is tested again below for the camera
    // flag.
    auto handler = std::make_shared<std::function<void()>>(close_handler);
    auto ok_handler = std::make_shared<std::function<void()>>(close_ok_handler);
    std::weak_ptr<bool> alive = alive_;
    if (!kind) {
        slot = s_.find_slot(slot_id.value_or(0));
        // An unknown slot still gives a window, with an empty name and no icon.
        if (!slot) slot = PromotionSlot{};
        if (!slot->xmtl_path.empty()) r.additional_resources.push_back(slot->xmtl_path);
        const std::optional<PlayerLevel> player = p_.user_level();
        // An unknown player level counts as 0. With `level` 5, a player at 4 gets a button that
        // only closes, and a player at 5 gets one that launches the slot.
        if ((player ? player->id : 0) < level) {
            button = "CLOSE";
            ok_action = [handler] { Run(*handler); };
        } else {
            button = "INFO_WINDOW.PLAY";
            ok_action = [this, alive, path = slot->path, id = slot_id.value_or(0), ok_handler] {
                if (alive.expired()) return;
                s_.launch_slot(path, id);
                Run(*ok_handler);
            };
        }
        const std::string lv = std::to_string(level);
        // The first three entries are this variant's lines and are added to the request. The last
        // three blank the lines of the other variant, which uses the same window and may have left
        // its text there.
        texts = {{"info_window_happy_hour_blocker_text_2_1", slot->game_name},
                 {"info_window_happy_hour_blocker_text_2_2", Replaced(p_.localize("INFO_WINDOW.HAPPY_HOUR_LEVEL_1"), "{level}", lv)},
                 {"info_window_happy_hour_blocker_text_2_3", Replaced(p_.localize("INFO_WINDOW.HAPPY_HOUR_LEVEL_2"), "{level}", lv)},
                 {"info_window_happy_hour_blocker_text_1_1", ""},
                 {"info_window_happy_hour_blocker_text_1_2", ""},
                 {"info_window_happy_hour_blocker_text_1_3", ""}};
        for (int i = 0; i < 3; ++i) r.additional_text_lines.push_back(texts[static_cast<std::size_t>(i)].first);
        // The path alone is not enough: without the file, the icon zone is neither requested nor
        // given a material.
        icon = !slot->xmtl_path.empty() && s_.file_exists(slot->xmtl_path);
        if (icon) r.additional_sprites.push_back(kIconZone);
    } else {
        const int k = *kind;
        // The amount reads differently by kind: money for 2, a plain number for 3 and a percentage
        // for 1 and 4, so 50 becomes "50%".
        button = k == 2 ? "LOBBY.MEGA_BONUS_COLLECT" : k == 3 ? "LOBBY.TAKE_GIFT_SPIN" : "INFO_WINDOW.BUY_CHIPS";
        const std::string value = k == 2 ? s_.format_money(WholeAmount(coins), 10)
                                 : k == 3 ? NumberText(coins)
                                          : NumberText(coins) + "%";
        // Fills "{coins}" in the two title lines. Only kind 4 asks for the real sale amount; the
        // other kinds put in "0" if their text has the token.
        std::string sale = "0";
        if (k == 4) {
            p_.set_text("info_window_happy_hour_text_in_tag", p_.localize("INFO_WINDOW.HAPPY_HOUR_TITLE_SALE") + " " + value);
            r.additional_text_lines.push_back("info_window_happy_hour_text_in_tag");
            sale = s_.sale_coins();
        }
        const std::string ks = std::to_string(k);
        texts = {{"info_window_happy_hour_blocker_text_1_1", value},
                 {"info_window_happy_hour_blocker_text_1_2", Replaced(p_.localize("INFO_WINDOW.HAPPY_HOUR_TITLE_1_" + ks), "{coins}", sale)},
                 {"info_window_happy_hour_blocker_text_1_3", Replaced(p_.localize("INFO_WINDOW.HAPPY_HOUR_TITLE_2_" + ks), "{coins}", sale)},
                 {"info_window_happy_hour_blocker_text_2_1", ""},
                 {"info_window_happy_hour_blocker_text_2_2", ""},
                 {"info_window_happy_hour_blocker_text_2_3", ""}};
        for (int i = 0; i < 3; ++i) r.additional_text_lines.push_back(texts[static_cast<std::size_t>(i)].first);
        r.additional_sprites.push_back("info_window_happy_hour_overlay_" + ks);
        ok_action = [this, alive, k, coins, handler, ok_handler] {
            if (!alive.expired()) OkAction(k, WholeAmount(coins), *handler, *ok_handler);
        };
    }

    r.dont_disable_camera = static_cast<bool>(close_handler);
    r.dont_pause_game = true;
    r.params.enqueue = true;
    r.params.hide_on_back = true;
    r.params.dont_restore_sprites_materials = true;
    // Each OK action decides whether `close_ok_handler` follows and hands `close_handler` on.
    r.params.on_ok_handler = ok_action;
    // Runs when the window comes up, which may be long after the request was queued, so it
    // captures copies instead of references to the locals.
    r.on_window_shown = [this, alive, info, period, button, texts, icon, slot, countdown, time_end, check_id, handler] {
        if (alive.expired()) return;
        // Sent here and not when queued, so a promotion that never reaches the screen is not
        // reported as seen.
        if (check_id) p_.send(Message("promo.check", {{"id", *check_id}}));
        // `slot` is filled only in the slot variant, and `icon` can be true only there, so the
        // dereference has a value.
        if (icon) s_.set_icon(kIconZone, slot->icon_material);
        if (countdown) {
            // The first text only: an ended promotion closes at the first tick, a second later.
            p_.set_text("info_window_happy_hour_time_before_closure_value",
                        FormatCountdown(SecondsLeft(time_end), p_.localize("TIME_FORMAT_DAY_SUFFIX")));
            ScheduleTick(time_end);
        }
        // Covers a show that follows another without a hide in between: the earlier animation is
        // taken off before its pointer is replaced.
        if (frame_animation_) frame_animation_->Remove();
        std::vector<std::string> frames;
        for (int i = 1; i <= BORDER_FRAMES; ++i) frames.push_back("Border_anim_" + std::to_string(i));
        frame_animation_ = s_.make_border_animation ? s_.make_border_animation(frames, "Border_anim_1") : nullptr;
        p_.set_text("info_window_happy_hour_title", p_.localize("INFO_WINDOW.HAPPY_HOUR_TITLE_DAY_OR_HOUR_" + period));
        p_.set_text("info_window_happy_hour_top_text", p_.localize("INFO_WINDOW.HAPPY_HOUR_TEXT_TOP_" + period));
        p_.set_text("info_window_happy_hour_text_button", p_.localize(button));
        for (const auto& [line, text] : texts) p_.set_text(line, text);
        // Gives this show its own number. The first show gets 1, the next 2, and the deferred step
        // below compares against it.
        const unsigned token = showing_ = ++shows_;
        screen_.ExecuteOnNextUpdate([this, alive, token, handler] {
            // Only onto the same show: a dialog that replaced it meanwhile keeps its own close.
            if (!alive.expired() && showing_ == token && manager_.Top() == info_) happy_time_window_close_handler_ = *handler;
        });
    };
    manager_.ShowWindow(std::move(r));
}

// Never negative: with the timer at 100, an end of 160 gives 60 and an end of 90 gives 0.
double PromotionDialogs::SecondsLeft(double time_end) const { return std::max(0.0, time_end - s_.now()); }

// Each tick arms the next one, until the hide step stops the chain. The remaining time is worked
// out from the fixed end each time, so late ticks do not add up to an error. A set `countdown_` is
// also what makes promotion_window() return the window.
void PromotionDialogs::ScheduleTick(double time_end) {
    std::weak_ptr<bool> alive = alive_;
    countdown_ = screen_.UiDelayedAction(1, [this, alive, time_end] {
        if (alive.expired()) return;
        ScheduleTick(time_end);   // before the update: at 0 it hides the window, which stops this one
        s_.happy_timer_update(SecondsLeft(time_end));
    });
}

// Carries out the button of kinds 1 to 4 and settles which handler follows. Buying chips, or
// leaving for the lobby with a stored gift, runs `close_ok`. The coins window and the free spins
// in the lobby take `close_handler` along, to be used when they are done. `coins` matters only for
// kind 2.
void PromotionDialogs::OkAction(int kind, std::int64_t coins, const std::function<void()>& close_handler,
                                const std::function<void()>& close_ok) {
    if (kind == 1 || kind == 4) {
        s_.show_buy_chips();
        Run(close_ok);
        return;
    }
    // Held in a local because the gift pointers below point into it.
    const std::optional<std::vector<ReceivedGift>> gifts = s_.received_gifts();
    if (kind == 2) {
        if (gifts)
            if (const ReceivedGift* g = LastSystemGift(*gifts, 0)) {
                const std::string id = GiftIdText(g->gift_id);
                if (!id.empty()) {
                    p_.call_script("top_ui", "MoneyForceNextUpdate", {});
                    p_.send(Message("gifts.take", {{"giftId", Value(id)}}));
                } else {
                    platform::Log("Coins gift without an id: not taken");
                }
            }
        // Shown even if no gift was found or its id could not be used; in those cases just the
        // take message is left out.
        ShowBonusCoinsWindow(coins, close_handler);
        return;
    }
    const ReceivedGift* g = gifts ? LastSystemGift(*gifts, 1) : nullptr;
    // With no gifts event yet, or no system gift of type 1, there is nothing to hand over, so the
    // dialog simply counts as closed.
    if (!g) {
        Run(close_handler);
        return;
    }
    if (p_.screen_name() != "lobby") {
        // Stored before the screen change, because the spins are not taken from this screen; only
        // the id is kept for later.
        s_.store_free_spins_gift(g->gift_id);
        p_.set_screen("lobby");
        Run(close_ok);
        return;
    }
    s_.take_free_spins(g->gift_id, close_handler);
}

// Reuses the info window for the collected amount. The handler is attached as the OK action, not
// as the promotion's close handler, so it does not depend on the hide step.
void PromotionDialogs::ShowBonusCoinsWindow(std::int64_t coins, std::function<void()> close_handler) {
    WindowDesc* info = Info();
    if (!info) return;
    p_.set_text("info_window_get_coins_text_1", s_.format_money(coins, 10));
    ShowRequest r;
    r.window = info;
    r.additional_sprites = {"info_window_one_button", "info_window_get_coins_overlay_1", "info_window_get_coins_overlay_2",
                            "info_window_screen_lock"};
    r.additional_text_lines = {"info_window_get_coins_one_button_text", "info_window_get_coins_text_1",
                               "info_window_get_coins_text_2", "info_window_get_coins_text_3",
                               "info_window_get_coins_text_title"};
    r.additional_resources = {kGetCoinsMaterial};
    r.dont_disable_camera = static_cast<bool>(close_handler);
    r.dont_pause_game = true;
    r.params.dont_hide_previous_windows = true;
    r.params.enqueue = true;
    r.params.dont_restore_sprites_materials = true;
    r.params.on_ok_handler = close_handler;
    std::weak_ptr<bool> alive = alive_;
    // Back is passed on as OK, so leaving by the back key also reaches `close_handler`.
    r.params.on_back_handler = [this, alive] {
        if (!alive.expired()) manager_.OnOkPressed();
    };
    const std::string text = s_.format_money(coins, 10);
    // Sets the amount once more on display, since a queued show can bring the layout's own text
    // back.
    r.on_window_shown = [this, alive, text] {
        if (!alive.expired()) p_.set_text("info_window_get_coins_text_1", text);
    };
    manager_.ShowWindow(std::move(r));
}

// Tells the player that the offer for `level` has ended; once this notice is hidden, the player is
// sent to the lobby.
void PromotionDialogs::ShowOpenDoorsActionIsOver(int level) {
    WindowDesc* info = Info();
    if (!info) return;
    ShowRequest r;
    r.window = info;
    r.additional_sprites = {"info_window_action_is_over_overlay", "info_window_close_button"};
    r.additional_text_lines = {"info_window_action_is_over_text_1", "info_window_action_is_over_text_2",
                               "info_window_action_is_over_text_3", "info_window_action_is_over_text_title"};
    r.additional_resources = {kActionOverMaterial};
    r.params.enqueue = true;
    r.params.hide_on_back = true;
    std::weak_ptr<bool> alive = alive_;
    const std::string lv = std::to_string(level);
    r.on_window_shown = [this, alive, lv] {
        if (alive.expired()) return;
        for (int i = 1; i <= 3; ++i) {
            const std::string n = std::to_string(i);
            p_.set_text("info_window_action_is_over_text_" + n,
                        Replaced(p_.localize("INFO_WINDOW.ACTION_IS_OVER_TEXT_" + n), "{level}", lv));
        }
        // Set only once the notice is up. The hide step of an earlier dialog on the same window
        // consumes `hide_handler_`, so setting it while still queued could trigger the move to the
        // lobby too early.
        hide_handler_ = [this, alive] {
            if (!alive.expired()) p_.set_screen("lobby");
        };
    };
    manager_.ShowWindow(std::move(r));
}

// Uses a window of its own and does not go through Info(), so the hide step and the shared fields
// of the info window play no part. The amount is formatted without a symbol limit, unlike the
// limit of 10 in the coins window.
void PromotionDialogs::ShowBonusGoogle(std::int64_t coins) {
    WindowDesc* window = s_.bonus_google_window();
    if (!window) return;
    ShowRequest r;
    r.window = window;
    r.additional_text_lines = window->all_text_lines;
    r.params.enqueue = true;
    r.params.on_back_handler = [] {};   // the back key does nothing here
    std::weak_ptr<bool> alive = alive_;
    const std::string amount = s_.format_money(coins, std::nullopt);
    // In the shown step: a queued show would otherwise put the layout's text back over the amount.
    r.on_window_shown = [this, alive, amount] {
        if (!alive.expired())
            p_.set_text("bonus_google_text_line_4", Replaced(p_.localize("BONUS_GOOGLE.TEXT_LINE_4"), "{amount}", amount));
    };
    manager_.ShowWindow(std::move(r));
}

}  // namespace vellory::ui
