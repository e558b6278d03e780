// ui/player_dialogs/battle_operations.cpp: the battle dialogs on the real screen
// (ui/player_dialogs/battle_operations.h).
#include "ui/player_dialogs/battle_operations.h"

#include "core/screen/animated_sprites.h"
#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/screen/game.h"
#include "core/settings/localization.h"
#include "core/helpers/money.h"
#include "core/screen/screen.h"
#include "core/screen/screen_runtime.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/timers/timers.h"
#include "core/helpers/utilities.h"
#include "platform/host.h"
#include "platform/log.h"
#include "script/callback.h"
#include "script/engine.h"
#include "ui/player_dialogs/battle_dialogs.h"
#include "ui/dialog_calls.h"
#include "ui/url_sprite.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

constexpr const char* kWho = "Battle";

// Holds the dialogs behind a pointer because BattleDialogs has no default constructor. The pointer
// stays null until the first operation that needs the dialogs fills it.
struct BattleState {
    std::unique_ptr<BattleDialogs> dialogs;
};

// Reads a script value as a whole number and never fails: text goes through atoll, so "12abc"
// gives 12 and "abc" gives 0. Nil, tables and numbers that WholeAmount rejects give 0 as well, so
// a missing field and a real 0 look the same to callers.
std::int64_t Whole(const Value& v) {
    if (v.IsNumber()) return WholeAmount(v.AsNumber()).value_or(0);
    if (v.IsText()) return std::atoll(v.AsText().c_str());
    return 0;
}

// Puts the countdown's two digits on a pair of sprite instances. Both must be non-null, since
// neither Show nor the destructor tests them. Hiding happens in the destructor, so BattleCountdown
// clears the digits from the screen just by resetting its pointer.
class SpriteDigits : public CountdownDigits {
public:
    SpriteDigits(std::shared_ptr<AnimationSpriteInstance> tens, std::shared_ptr<AnimationSpriteInstance> units)
        : tens_(std::move(tens)), units_(std::move(units)) {}
    ~SpriteDigits() override {
        tens_->Hide();
        units_->Hide();
    }
    void Show(const std::string& tens, const std::string& units) override {
        tens_->Show(tens);
        units_->Show(units);
    }

private:
    std::shared_ptr<AnimationSpriteInstance> tens_, units_;
};

// Binds each service to the running application. The lambdas keep `app` and `windows` by
// reference, so both must outlive the returned object and its copies. The screen is held weakly
// and locked on each use, so a service called after the screen has gone falls back to an empty
// result instead of keeping the screen alive.
BattleServices ScreenBattleServices(UiWindows& windows) {
    Application& app = windows.app();
    std::weak_ptr<AnimationScreen> screen = windows.screen();
    auto timer_action = [screen](TimerPtr timer, double delay, std::function<void()> action) -> WindowServices::ActionPtr {
        // Without a timer the caller still gets a non-null action, though its callback will not
        // run. BattleCountdown::ticking and ending test just the pointer, so they report true in
        // that case.
        if (!timer) return std::make_shared<ScreenTimerAction>(nullptr);
        // The screen is the action's liveness token: once it is gone the action does nothing.
        return std::make_shared<ScreenTimerAction>(timer->DelayedAction(
            delay, script::Callback::Make([screen, action = std::move(action)](const Values&) {
                if (!screen.expired()) action();
                return Value();
            })));
    };
    BattleServices s;
    // The session's records reach Lua as bound views: copied into plain tables there.
    auto read_modes = std::make_shared<std::optional<script::FunctionRef>>();
    // The compiled chunk sits in a shared optional, so it is loaded on the first call and reused
    // after that, also by copies of this std::function. The engine that loaded it must be the one
    // that calls it.
    s.modes = [&app, read_modes] {
        std::vector<BattleModeOffer> out;
        // The chunk calls GetBattles directly, which would raise a script error if the global were
        // not a function, so that case returns an empty list before anything is loaded.
        if (!app.engine().GetGlobal("GetBattles").IsFunction()) return out;
        if (!*read_modes)
            *read_modes = app.engine().Load(
                "local out = {} for _, b in ipairs(GetBattles() or {}) do for j, m in ipairs(b.modes or {}) do"
                " out[#out + 1] = {id = m.id, slot_id = b.slot_id, bet_id = m.bet_id, coins_fee = m.coins_fee,"
                " time = m.time, position = j} end end return out",
                "=battle modes");
        const Values got = app.engine().Call(**read_modes);
        if (got.empty() || !got[0].IsTable()) return out;
        // The chunk has already flattened battles into modes, with the position starting again at
        // 1 in each battle: battles of 3 and 2 modes give five offers with positions 1, 2, 3, 1,
        // 2.
        for (const Value& m : got[0].AsTable()->array) {
            BattleModeOffer o;
            o.id = Whole(m[Value("id")]);
            o.slot_id = Whole(m[Value("slot_id")]);
            o.bet_id = Whole(m[Value("bet_id")]);
            o.coins_fee = Whole(m[Value("coins_fee")]);
            // The time is read as a double rather than through Whole, so a fraction of a second
            // survives; a value that is not a number becomes 0.
            o.time = m[Value("time")].IsNumber() ? m[Value("time")].AsNumber() : 0;
            o.position = static_cast<int>(Whole(m[Value("position")]));
            out.push_back(o);
        }
        return out;
    };
    s.slots = [&app] {
        std::vector<BattleSlotDesc> out;
        const Value descs = app.app_data().Get(SLOTS_DESCS);
        if (!descs.IsTable()) return out;
        for (const Value& d : descs.AsTable()->array) {
            if (!d.IsTable()) continue;
            // These values fill BattleSlotDesc by position, so their order must match its
            // declaration. Four of the five are strings, and swapping two of them would still
            // compile.
            out.push_back({Whole(d[Value("id")]), TextOf(d[Value("path")]), TextOf(d[Value("game_name")]),
                           TextOf(d[Value("icon_material")]), TextOf(d[Value("xmtl_path")])});
        }
        return out;
    };
    s.battles_timeout = [&app] {
        const Value t = CallGlobal(app, "GetBattlesTimeout", {}, kWho);
        return t.IsNumber() ? t.AsNumber() : 0.0;
    };
    s.user_money = [&app] { return Whole(CallGlobal(app, "GetUserMoney", {}, kWho)); };
    s.bet_money = [&app](std::int64_t bet_id) {
        return Whole(CallGlobal(app, "GetBetMoney", {Value(static_cast<std::int64_t>(bet_id))}, kWho));
    };
    auto read_turbo = std::make_shared<std::optional<script::FunctionRef>>();
    s.turbo_spins_count = [&app, read_turbo]() -> std::int64_t {
        if (!app.engine().GetGlobal("GetPowerupsStore").IsFunction()) return 1;
        if (!*read_turbo)
            *read_turbo = app.engine().Load(
                "for _, item in ipairs(GetPowerupsStore() or {}) do if item.type == 1 then return item.value end end",
                "=turbo spins");
        const Values got = app.engine().Call(**read_turbo);
        // The chunk returns nothing when no item has type 1, which leaves `got` empty and gives 1.
        // A value held as text also gives 1, although Whole could parse it.
        return !got.empty() && got[0].IsNumber() ? Whole(got[0]) : 1;
    };
    s.send = [&app](const std::string& event, const BattleServices::Fields& fields) {
        Value message = Value::NewTable();
        message.Set(Value("event"), Value(event));
        // Fields are written after the event name, so a field called "event" would replace it.
        for (const auto& [name, value] : fields) message.Set(Value(name), Value(static_cast<std::int64_t>(value)));
        CallGlobal(app, "VornConnectionSendMessage", {Value(1), message}, kWho);
    };
    s.connected = [&app] { return CallGlobal(app, "VornConnectionIsConnected", {}, kWho).Truthy(); };
    s.screen_name = [screen] {
        auto live = screen.lock();
        return live ? live->name : std::string();
    };
    s.set_current_screen = [&app](const std::string& name) { app.shell().SetCurrentScreen(name, false, Value()); };
    s.show_lobby_battles = [&app] {
        if (!CallScreenScript(app, "lobby", "ShowBattlesWindow")) platform::Log("Battle: lobby.ShowBattlesWindow is not available");
    };
    s.lobby_battles_panel_open = [&app, screen] {
        auto live = screen.lock();
        // Requiring the "lobby" script keeps a sprite of the same name on another screen from
        // counting as the open panel. HasGame comes first because the later tests go through
        // game().
        if (!live || !app.shell().HasGame() || !app.shell().game().scripts ||
            !app.shell().game().scripts->Find("lobby"))
            return false;
        const Sprite* panel = live->sprites.Find("battles_window_background");
        return panel && panel->is_active;
    };
    s.show_no_money_window = [&app] { CallScreenScript(app, "ui_windows", "ShowNoMoneyWindow"); };
    s.app_data_get = [&app](std::string_view key) { return app.app_data().Get(key); };
    s.app_data_set = [&app](std::string_view key, Value v) { app.app_data().Set(key, std::move(v)); };
    s.launch_slot = [&app](const std::string& path, std::int64_t slot_id) {
        CallGlobal(app, "LaunchSlot", {Value(path), Value(static_cast<std::int64_t>(slot_id))}, kWho);
    };
    s.localize = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
    s.format_money = [](std::int64_t money, std::optional<int> symbols) {
        return FormatMoneyString(MoneyAmount(money), symbols);
    };
    s.phone_ui = [&windows] { return windows.phone_ui(); };
    s.file_exists = [&app](const std::string& file) { return app.host().fs().Exists(file); };
    // A screen that is gone, an unset variable and one that is not a number all read as none,
    // which callers can tell from a real 0.
    s.screen_number = [screen](const std::string& var) -> std::optional<double> {
        auto live = screen.lock();
        if (!live) return std::nullopt;
        const Value v = live->vars.TryGet(var, Value());
        if (!v.IsNumber()) return std::nullopt;
        return v.AsNumber();
    };
    s.set_screen_vector = [&windows](const std::string& var, double x, double y) { windows.services().SetVector(var, x, y); };
    s.call_ui_windows = [&app](const std::string& op) {
        if (!CallScreenScript(app, "ui_windows", op)) platform::Log("Battle: ui_windows.", op, " is not available");
    };
    s.set_icon_material = [&windows](const std::string& sprite, const std::string& material) {
        windows.services().SetSpriteMaterial(sprite, material);
    };
    // The timer is looked up on each call. Once the screen is gone the lookup is skipped and
    // timer_action gets null, so the caller receives an action that does nothing.
    s.default_timer = [screen, timer_action](double delay, std::function<void()> action) {
        auto live = screen.lock();
        return timer_action(live ? live->FindTimer("default") : nullptr, delay, std::move(action));
    };
    // This timer belongs to the game, not to the screen, so it can still fire after the screen is
    // gone; the expiry test inside timer_action is what stops the callback then.
    s.main_timer = [&app, timer_action](double delay, std::function<void()> action) {
        TimerPtr main = app.shell().HasGame() ? app.shell().game().main_timer : nullptr;
        return timer_action(main, delay, std::move(action));
    };
    s.make_digits = [&app, screen](const std::string& prefix, const std::string& pivot_1,
                                   const std::string& pivot_2) -> std::unique_ptr<CountdownDigits> {
        // Digits that cannot be made (frames without a layout) leave the window without them.
        try {
            const CountdownFrames frames = BuildCountdownFrames(prefix);
            auto cls = AnimationSpriteClass::Create(
                [&app]() -> ScreenControl* {
                    // The control is looked up when the sprite class asks for it, so the runtime
                    // may be absent at that moment and null is returned.
                    ScreenRuntime* runtime = app.runtime();
                    return runtime ? &runtime->control() : nullptr;
                },
                frames.animations, frames.base_frame, DEFAULT_FPS);
            auto live = screen.lock();
            auto place = [&](const std::string& pivot) {
                auto instance = cls->CreateInstance(nullptr, std::string("ui"));
                // A pivot that is not found leaves its digit where CreateInstance put it; the
                // other digit is still placed.
                const Sprite* ref = live ? live->sprites.Find(pivot) : nullptr;
                if (ref) {
                    const double left = LayoutNumber(ref->layout, "Left"), top = LayoutNumber(ref->layout, "Top");
                    const double width = LayoutNumber(ref->layout, "Width"), height = LayoutNumber(ref->layout, "Height");
                    // Layouts measure down from the top left corner, while sprites are placed by
                    // their centre with y pointing up. A pivot at left 100, top 40, 20 wide and 30
                    // high puts the digit at (110, -55), at the pivot's own depth.
                    instance->SetPosition(left + width / 2, -(top + height / 2), ref->z);
                }
                return instance;
            };
            return std::make_unique<SpriteDigits>(place(pivot_1), place(pivot_2));
        } catch (const std::exception& e) {
            platform::Log("Can't make the battle countdown: ", e.what());
            // Null is a valid answer here: BattleCountdown::Draw skips drawing, and the ticks, the
            // sound and the end still run.
            return nullptr;
        }
    };
    s.make_avatar = [&app](const std::string& photo, const std::string& avatar_sprite) {
        // ShowPhoto takes the sprite before the photo, the reverse of this service's own order.
        // Both are strings, so a mix-up would compile.
        return app.ShowPhoto(avatar_sprite, photo, "modal_window_camera");
    };
    s.load_window = [&windows](const WindowLayout& layout) {
        // The window is loaded under layout.field, with the builder passed along to make its
        // descriptor. The builder borrows `layout` by reference, so it may run during this call
        // but must not be kept for later.
        return windows.manager().LoadWindow(layout.field, [&] { return BuildWindowDesc(windows.services(), layout); });
    };
    return s;
}

// Keeps "no id" apart from id 0: nil and empty text give none, while 0 and "0" give an id of 0.
// Text without leading digits also gives 0, because Whole does the parsing.
std::optional<std::int64_t> OptionalId(const Value& v) {
    if (v.IsNumber() || (v.IsText() && !v.AsText().empty())) return Whole(v);
    return std::nullopt;
}

// Copies the fields out of the script table, so the invitation does not depend on that table
// afterwards. Anything but a table gives a default inviter with id 0, blank names and zero counts;
// a missing number likewise reads as 0.
BattleInviter InviterOf(const Value& u) {
    BattleInviter i;
    if (!u.IsTable()) return i;
    i.user_id = Whole(u[Value("user_id")]);
    i.first_name = TextOf(u[Value("first_name")]);
    i.last_name = TextOf(u[Value("last_name")]);
    i.photo = TextOf(u[Value("photo")]);
    i.level = Whole(u[Value("level")]);
    i.wins = Whole(u[Value("wins")]);
    i.loses = Whole(u[Value("loses")]);
    i.rating = Whole(u[Value("rating")]);
    return i;
}

}  // namespace

// BattleDialogs keeps a reference to this record, so it must stay at the same address for as long
// as the dialogs live.
BattleResultState& BattleResultOf(UiWindows& windows) { return windows.DialogState<BattleResultState>(BATTLE_RESULT_STATE); }

// Gives null until one of the operations below has created the dialogs. Asking here does not
// create them, so callers must test the result.
BattleDialogs* BattleDialogsOf(UiWindows& windows) { return windows.DialogState<BattleState>("battle").dialogs.get(); }

// Each operation turns its script arguments into C++ types and forwards them to this screen's
// BattleDialogs. The lambdas hold `windows` by reference, so it must outlive `ops`.
void DeclareBattleDialogOperations(UiWindows& windows, NativeScript::Operations& ops) {
    auto dialogs = [&windows]() -> BattleDialogs& {
        BattleState& state = windows.DialogState<BattleState>("battle");
        // The dialogs are built on the first operation that runs, not at declaration, and later
        // calls reuse them, so a search and an invitation share one object and its state.
        if (!state.dialogs)
            state.dialogs = std::make_unique<BattleDialogs>(windows.manager(), windows.services(),
                                                            BattleResultOf(windows),
                                                            ScreenBattleServices(windows));
        return *state.dialogs;
    };
    // Arguments left out by the script read as nil, which the converters turn into 0, false or
    // none. ShowBattleDrawWindow(50) thus means 50 coins and a false dont_return_to_lobby.
    auto arg = [](const Values& a, std::size_t i) { return i < a.size() ? a[i] : Value(); };
    ops.Add("ShowBattleSearchWindow", [dialogs, arg](const Values& a) {
        // A fourth argument that is nil or empty text means no particular opponent; 0 would be
        // passed on as an opponent's id.
        dialogs().ShowBattleSearchWindow(Whole(arg(a, 0)), Whole(arg(a, 1)), TextOf(arg(a, 2)), OptionalId(arg(a, 3)));
        return Value();
    });
    // The again button searches for anyone: the exported form takes no opponent.
    ops.AddAction("BattleSearchWindowSearchAgain", [dialogs] { dialogs().BattleSearchWindowSearchAgain(); });
    ops.AddAction("CloseBattleSearchWindow", [dialogs] { dialogs().CloseBattleSearchWindow(); });
    ops.AddAction("OnBattleSearchSucceeded", [dialogs] { dialogs().OnBattleSearchSucceeded(); });
    ops.Add("OnBattleInviteCanceled", [dialogs, arg](const Values& a) {
        dialogs().OnBattleInviteCanceled(Whole(arg(a, 0)));
        return Value();
    });
    ops.Add("ShowBattleInviteWindow", [dialogs, arg](const Values& a) {
        dialogs().ShowBattleInviteWindow(Whole(arg(a, 0)), InviterOf(arg(a, 1)), arg(a, 2).Truthy());
        return Value();
    });
    ops.AddAction("BattleInviteAccept", [dialogs] { dialogs().BattleInviteAccept(); });
    ops.AddAction("BattleInviteCancel", [dialogs] { dialogs().BattleInviteCancel(); });
    ops.Add("ShowBattleWinWindow", [dialogs, arg](const Values& a) {
        // The order is coins, rating, interrupted, dont_return_to_lobby. The two flags go by Lua
        // truth, where 0 counts as true, so scripts must pass false or nil to clear them.
        dialogs().ShowBattleWinWindow(Whole(arg(a, 0)), Whole(arg(a, 1)), arg(a, 2).Truthy(), arg(a, 3).Truthy());
        return Value();
    });
    ops.Add("ShowBattleLoseWindow", [dialogs, arg](const Values& a) {
        dialogs().ShowBattleLoseWindow(arg(a, 0).Truthy());
        return Value();
    });
    ops.Add("ShowBattleDrawWindow", [dialogs, arg](const Values& a) {
        dialogs().ShowBattleDrawWindow(Whole(arg(a, 0)), arg(a, 1).Truthy());
        return Value();
    });
    ops.AddAction("BattleWinWindowShare", [dialogs] { dialogs().BattleWinWindowShare(); });
    ops.Add("ShowBattleStartCounter", [dialogs, arg](const Values& a) {
        // The Lua handler becomes a std::function<void()> here, so BattleDialogs can keep it and
        // run it when the counter hides without knowing about script values.
        dialogs().ShowBattleStartCounter(ProtectedHandler(arg(a, 0), "Battle dialog handler"));
        return Value();
    });
    ops.Add("ShowBattleLeaveWindow", [dialogs, arg](const Values& a) {
        dialogs().ShowBattleLeaveWindow(ProtectedHandler(arg(a, 0), "Battle dialog handler"));
        return Value();
    });
    ops.Add("GetBattleGameName", [dialogs, arg](const Values& a) {
        // A call without an argument passes none rather than mode 0, leaving GetBattleGameName to
        // choose the name for that case.
        return Value(dialogs().GetBattleGameName(OptionalId(arg(a, 0))));
    });
}

}  // namespace vellory::ui
