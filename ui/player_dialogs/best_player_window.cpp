// ui/player_dialogs/best_player_window.cpp: the best-player prize window
// (ui/player_dialogs/best_player_window.h).
#include "ui/player_dialogs/best_player_window.h"

#include <cmath>

#include "core/helpers/money.h"
#include "online/social_manager.h"
#include "platform/error.h"
#include "platform/log.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// Shows a prize won for a place in a rating, and collects it when its window closes. A show
// request may wait in the queue, so its callback carries the prize's details and makes them
// current only when the window appears. Closing sends the collect message for the current prize
// and, if the tick is still on, shares the win. A set of prize ids keeps a prize from being asked
// for twice while it is shown or queued. The script operations at the end check their arguments
// and create the dialog on first use.
const std::string kPrefix = "winner_of_best_player_window_";


}  // namespace

const WindowLayout& BestPlayerWindowLayout() {
    // The lambda runs once, on the first call; later calls return the same layout.
    static const WindowLayout layout = [] {
        WindowLayout l;
        l.field = "winner_of_best_player_window";
        l.stem = "winner_of_best_player_window";
        l.sprites = Prefixed(kPrefix, {"bg", "get_button_l", "check", "button_check_zone", "screen_lock"});
        l.all_sprites = l.sprites;
        // Overlays for the place and the prize kind are in the full list only, since each show
        // adds just the two it needs.
        for (const std::string& s : Prefixed(kPrefix, {"get_button_p", "type_overlay_1", "type_overlay_2", "overlay_1", "overlay_2",
                                           "overlay_3"}))
            l.all_sprites.push_back(s);
        l.text_lines = Prefixed(kPrefix, {"text_title", "text_button", "text_win_1", "text_win_2", "text_win_3_1", "text_win_3_2",
                              "text_win_3_3", "text_share_1", "text_share_2", "text_share_3"});
        l.all_text_lines = l.text_lines;
        return l;
    }();
    return layout;
}

BestPlayerDialog::BestPlayerDialog(WindowManager& manager, PlayerServices services)
    : manager_(manager), s_(std::move(services)) {}

void BestPlayerDialog::ShowWinnerOfBestPlayerWindow(int place, const std::string& type, int coins_or_diamonds,
                                                    double count, std::optional<double> prize_id) {
    // A prize without an id is not tracked, so repeated requests for it are let through.
    if (prize_id && shown_.count(*prize_id)) return;
    WindowDesc* window = s_.load_window(BestPlayerWindowLayout());
    if (!window) return;
    // Done after the load, so a window that cannot be loaded leaves the hall of fame open.
    if (s_.hall_of_fame_open()) manager_.HideWindow();

    // Kind 1 means coins; any other number is treated as diamonds.
    const bool diamonds = coins_or_diamonds != 1;
    ShareData share{diamonds, place, s_.localize("WINNER_OF_BEST_PLAYER.RATING_NAME_" + type)};
    ShowRequest r;
    r.window = window;
    // Place 2 with kind 1 adds overlay_2 and type_overlay_1.
    r.additional_sprites = {kPrefix + "overlay_" + std::to_string(place),
                            kPrefix + "type_overlay_" + std::to_string(coins_or_diamonds)};
    r.params.enqueue = true;
    // The members change here and not at the request: another prize may be on screen until then,
    // and closing it must collect its own id.
    r.on_window_shown = [this, share, prize_id, place, diamonds] {
        s_.after_two_updates([this] { s_.set_active(kPrefix + "button_check_zone", true); });
        share_ = share;
        current_ = prize_id;
        // For place 2 this switches off overlays 1 and 3, which an earlier show may have left on.
        for (int i = 1; i <= 3; ++i)
            if (i != place) s_.set_active(kPrefix + "overlay_" + std::to_string(i), false);
        checked_ = true;
        for (int i = 1; i <= 3; ++i)
            s_.set_text(kPrefix + "text_win_3_" + std::to_string(i),
                        LocalizedWith(s_, "WINNER_OF_BEST_PLAYER.WIN_3_" + std::to_string(i),
                                      {{"{rating_name}", share.rating_name}}));
        const ShareCounts values = s_.share_values(diamonds ? online::SHARE_LEADER_WIN_DIAMONDS_TYPE
                                                            : online::SHARE_LEADER_WIN_COINS_TYPE);
        // The share's amount is whole coins or diamonds: the money text reads hundredths.
        const std::int64_t amount = static_cast<std::int64_t>(values.chips_count) * 100;
        const std::string head = s_.localize("WINNER_OF_BEST_PLAYER.SHARE_0");
        // With a chips_count of 250 the amount is 25000 hundredths, so the text reads as 250 after
        // the heading.
        s_.set_text(kPrefix + "text_share_1",
                    head + " " + (diamonds ? FormatMoneyString(MoneyAmount(amount), 6)
                                           : FormatMoneyString(MoneyAmount(amount), 9, false, true)));
        // Colours only as many characters as the heading has, so the amount after it keeps its own
        // colour. This is why the heading is kept apart from the full text.
        s_.color_chars(kPrefix + "text_share_1", s_.text_length(head), {0.57, 0.52, 0.60, 1});
        s_.set_text(kPrefix + "text_share_2",
                    s_.localize(diamonds ? "WINNER_OF_BEST_PLAYER.SHARE_1_2" : "WINNER_OF_BEST_PLAYER.SHARE_1_1"));
        // A phone with a coin prize uses PHONE_SHARE_2_1; another screen with diamonds uses
        // SHARE_2_2.
        const std::string key = std::string("WINNER_OF_BEST_PLAYER.") + (s_.phone_ui() ? "PHONE_SHARE_2_" : "SHARE_2_") +
                                (diamonds ? "2" : "1");
        // The placeholder's name follows the prize kind, so the localized text must contain
        // {diamonds} or {coins} to match.
        s_.set_text(kPrefix + "text_share_3",
                    LocalizedWith(s_, key, {{"{friends}", std::to_string(values.players_count)},
                                            {diamonds ? "{diamonds}" : "{coins}", std::to_string(values.chips_count)}}));
    };
    // The prize counts as asked for once the manager took the show (shown or queued): a show
    // refused under an error alert leaves it free for a later request.
    const std::size_t queued = manager_.QueueSize();
    manager_.ShowWindow(std::move(r));
    // Either sign means the request was accepted: the window is on top, or the queue grew past the
    // size read before the show.
    if (prize_id && (manager_.Top() == window || manager_.QueueSize() > queued)) shown_.insert(*prize_id);
}

// Only flips the tick; the choice takes effect on closing.
void BestPlayerDialog::WinnerOfBestPlayerCheck() {
    checked_ = !checked_;
    s_.set_active(kPrefix + "check", checked_);
}

void BestPlayerDialog::CloseWinnerOfBestPlayerWindow() {
    // Empty for a prize without an id, and again after collecting, so a second close sends no
    // second prize.collect.
    if (current_) {
        // Frees the id, so the prize can be shown again if it is offered later.
        shown_.erase(*current_);
        s_.call_script("top_ui", "MoneyForceNextUpdate", {});
        s_.send(Message("prize.collect", {{"id", IdValue(*current_)}}));
        current_.reset();
    }
    // Read before the hide, which may let the next queued prize appear and set the tick again.
    const bool share = checked_;
    manager_.HideWindow("", share);
    if (share) s_.share_leader_win(share_.win_diamonds, share_.place, share_.rating_name);
}

void DeclareBestPlayerOperations(UiWindows& windows, NativeScript::Operations& ops) {
    struct State {
        std::unique_ptr<BestPlayerDialog> dialog;
    };
    // The dialog lives in the state kept by `windows` and is made by the first operation that
    // needs it. The reference to `windows` is captured, so the operations must not outlive it.
    auto dialog = [&windows]() -> BestPlayerDialog& {
        State& state = windows.DialogState<State>("best_player");
        if (!state.dialog) state.dialog = std::make_unique<BestPlayerDialog>(windows.manager(), ScreenPlayerServices(windows));
        return *state.dialog;
    };
    ops.Add("ShowWinnerOfBestPlayerWindow", [dialog](const Values& a) {
        // Missing arguments read as empty values, so a short call goes through the same checks as
        // a full one.
        auto arg = [&a](std::size_t i) { return i < a.size() ? a[i] : Value(); };
        const std::optional<int> place = arg(0).IsNumber() ? script::IntOf(arg(0)) : std::nullopt;
        const std::optional<int> kind = arg(2).IsNumber() ? script::IntOf(arg(2)) : std::nullopt;
        if (!place || !kind || !arg(3).IsNumber())
            Fail("ShowWinnerOfBestPlayerWindow: a place, a prize kind and an amount expected");
        std::string type;
        // The type ends up as text for the localization key: the number 3 becomes "3" and gives
        // RATING_NAME_3. A value that is neither number nor text leaves it empty.
        if (arg(1).IsNumber()) {
            const std::optional<int> t = script::IntOf(arg(1));
            if (!t) Fail("ShowWinnerOfBestPlayerWindow: a rating type expected");
            type = std::to_string(*t);
        } else if (arg(1).IsText()) {
            type = arg(1).AsText();
        }
        std::optional<double> prize_id;
        // A NaN does not even equal itself and cannot serve as a key, so an id that is not finite
        // counts as none: the prize is shown but neither tracked nor collected.
        if (arg(4).IsNumber() && std::isfinite(arg(4).AsNumber())) prize_id = arg(4).AsNumber();
        dialog().ShowWinnerOfBestPlayerWindow(*place, type, *kind, arg(3).AsNumber(), prize_id);
        return Value();
    });
    ops.AddAction("WinnerOfBestPlayerCheck", [dialog] { dialog().WinnerOfBestPlayerCheck(); });
    ops.AddAction("CloseWinnerOfBestPlayerWindow", [dialog] { dialog().CloseWinnerOfBestPlayerWindow(); });
}

}  // namespace vellory::ui
