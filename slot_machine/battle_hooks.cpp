// slot_machine/battle_hooks.cpp: the battle on the real slot screen (slot_machine/battle_hooks.h).
#include "slot_machine/battle_hooks.h"

#include <algorithm>
#include <cmath>

#include "core/screen/animated_sprites.h"
#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/screen/cameras.h"
#include "core/screen/game.h"
#include "core/settings/localization.h"
#include "core/helpers/money.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_runtime.h"
#include "core/shell/shell.h"
#include "core/content/sound.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/timers/timers.h"
#include "core/helpers/utilities.h"
#include "online/connection.h"
#include "online/event_reader.h"
#include "online/module.h"
#include "online/session_data.h"
#include "platform/log.h"
#include "script/callback.h"
#include "slot_machine/slot_template.h"

namespace vellory {

using script::Value;
using script::Values;

namespace {

// Connects a BattleOverlay with the running slot screen. MakeScreenBattleOverlay reads the stored
// battle and player data into a BattleSetup, fills BattleOverlayServices with functions that reach
// sprites, timers, sounds and window scripts, and builds the overlay from both.
// DeclareBattleOperations works the other way: script operations find the slot's current overlay
// at call time and hand it the incoming values. Timed callbacks hold the screen weakly and do
// nothing once it is gone. Without a current screen no overlay is made, and without an overlay the
// operations do nothing.
std::shared_ptr<AnimationScreen> Screen(Application& app) {
    return app.shell().HasGame() ? app.shell().game().current_screen : nullptr;
}

// Null when there is no game or its scripts are not there yet, so the result has to be checked
// before use.
ScreenScript* Script(Application& app, const char* name) {
    if (!app.shell().HasGame() || !app.shell().game().scripts) return nullptr;
    return app.shell().game().scripts->Find(name);
}

// A script or operation that is not there is logged and skipped, so a battle goes on when a screen
// lacks one of the windows. Whatever the operation returns is dropped.
void CallScript(Application& app, const char* script, const std::string& op, const Values& args) {
    ScreenScript* s = Script(app, script);
    if (!s || !s->Has(op)) {
        Log("Battle: ", script, ".", op, " is not available");
        return;
    }
    s->Call(op, args);
}

// Gives 0 for a null sprite, a sprite with no layout, a missing attribute and text that is no
// number. std::stod reads the leading number and ignores the rest, so "12.5px" counts as 12.5.
double LayoutOf(const Sprite* sprite, const char* name) {
    if (!sprite || !sprite->layout) return 0;
    try {
        return std::stod(GetNodeChildAttributeOr(sprite->layout, name, "0"));
    } catch (const std::exception&) {
        return 0;
    }
}

// Gives an empty string when the value is no table or the field is absent or not text; numbers are
// not turned into text.
std::string TextOf(const Value& v, const char* field) {
    const Value f = v.IsTable() ? v[Value(field)] : Value();
    return f.IsText() ? f.AsText() : std::string();
}

// Gives 0 when the field is absent, is no number, or WholeAmount has no result for it. The value
// passes through a double, so integers are exact only up to 2^53.
std::int64_t WholeOf(const Value& v, const char* field) {
    const Value f = v.IsTable() ? v[Value(field)] : Value();
    return f.IsNumber() ? WholeAmount(f.AsNumber()).value_or(0) : 0;
}

// A timer action stopped when its handle goes, and inert once its screen is gone.
BattleOverlayServices::Action Delayed(const TimerPtr& timer, std::weak_ptr<AnimationScreen> screen, double delay,
                                      std::function<void()> action) {
    if (!timer) return nullptr;
    TimerActionPtr a = timer->DelayedAction(delay, script::Callback::Make([screen, action = std::move(action)](const Values&) {
        if (!screen.expired()) action();
        return Value();
    }));
    // The handle owns no object, only this deleter, which runs when the last copy goes. Its
    // pointer is null even while the action is pending, so comparing it with nullptr does not tell
    // whether one is running.
    return std::shared_ptr<void>(nullptr, [a](void*) { a->Stop(); });
}

// The clock dial: "stay" on the first frame, "animate" through all 59 in one pass of 59/60 of the
// battle, on "ui", at the first frame's place.
std::shared_ptr<AnimationSpriteInstance> MakeClockDial(Application& app, double duration) {
    const std::vector<std::string> frames = BattleClockFrames();
    Application* a = &app;
    auto cls = AnimationSpriteClass::Create(
        [a]() -> ScreenControl* {
            // The control is looked up on each call, since the runtime can be absent at that time;
            // the raw application pointer has to outlive the dial.
            ScreenRuntime* runtime = a->runtime();
            return runtime ? &runtime->control() : nullptr;
        },
        {{"stay", {frames.front()}}, {"animate", frames}}, frames.front(), std::nullopt);
    auto dial = cls->CreateInstance(nullptr, std::string("ui"));
    // With a duration of 60 the rate is 1 frame per second and the 59 frames take 59 seconds; with
    // 120 it is 0.5 and they take 118. The check keeps a zero duration out of the division.
    if (duration > 0) dial->SetAnimationFps("animate", 60 / duration);
    ScreenControl control(app.shell().game(), app.engine(), app.screen_services());
    const Sprite* first = control.GetSprite(frames.front());
    // Layout counts Top downward from the upper left corner, while the position is a centre with y
    // upward. Left 100, Width 40, Top 50, Height 20 give (120, -60).
    dial->SetPosition(LayoutOf(first, "Left") + LayoutOf(first, "Width") / 2,
                      -(LayoutOf(first, "Top") + LayoutOf(first, "Height") / 2), first->z);
    dial->Show("stay");
    return dial;
}

}  // namespace

// The application, the online module and the slot are captured by address in the services and
// callbacks, so all three must outlive the overlay and any callback still queued.
std::unique_ptr<BattleOverlay> MakeScreenBattleOverlay(Application& app, online::OnlineModule& online, SlotTemplate& slot) {
    auto screen = Screen(app);
    if (!screen) return nullptr;
    std::weak_ptr<AnimationScreen> weak = screen;
    ScreenControl control(app.shell().game(), app.engine(), app.screen_services());
    online::SessionData& session = online.session();

    BattleSetup setup;
    const Value init = app.app_data().Get(BATTLE_INIT_DATA);
    const std::int64_t mode_id = WholeOf(init, "mode_id");
    for (const auto& battle : session.GetBattles())
        for (const auto& mode : battle->modes)
            if (mode->id == mode_id) {
                // Only a mode with the stored id sets these three; with no match they keep the
                // defaults of BattleSetup. The search does not stop at a match, so the last one
                // would win.
                setup.duration = mode->time;
                setup.win_type = static_cast<int>(mode->win_type);
                setup.win_money = mode->win_money;
            }
    setup.phone_ui = screen->vars.PhoneUi();
    setup.user_id = session.GetUserId();
    const Value players = app.app_data().Get(BATTLE_PLAYERS_INFO);
    // Either entry may be missing: a none value then gives empty names and level 0 through TextOf
    // and WholeOf.
    const Value you = players.IsTable() ? players[Value("you")] : Value();
    const Value opponent = players.IsTable() ? players[Value("opponent")] : Value();
    setup.player_name = TextOf(you, "first_name");
    setup.opponent_name = TextOf(opponent, "first_name");
    setup.player_level = WholeOf(you, "level");
    setup.opponent_level = WholeOf(opponent, "level");
    // The suffix picks the other set of sprites for a phone battle with win type 1. It is used for
    // the bars here and for the avatar frames further down, so both come from the same set.
    const std::string suffix = setup.phone_ui && setup.win_type == 1 ? "_ex" : "";
    const Sprite* player_bar = control.GetSprite("battle_overlay_player_first_progress_bar" + suffix);
    const Sprite* opponent_bar = control.GetSprite("battle_overlay_opponent_first_progress_bar" + suffix);
    setup.player_left = LayoutOf(player_bar, "Left");
    setup.player_width = LayoutOf(player_bar, "Width");
    setup.opponent_left = LayoutOf(opponent_bar, "Left");
    setup.opponent_width = LayoutOf(opponent_bar, "Width");
    // Read once, when the overlay is made. It stays empty if the camera or its node is missing,
    // and set_scissor then uses a height of its own.
    const std::optional<double> slot_height = [&]() -> std::optional<double> {
        const Camera* camera = screen->cameras.Find("slots_camera");
        if (!camera || !camera->node) return std::nullopt;
        return camera->node->OrthoHeight();
    }();

    Application* a = &app;
    SlotTemplate* s = &slot;
    BattleOverlayServices svc;
    // Makes a fresh ScreenControl on each call. The local `control` above cannot be captured by
    // reference, because it ends with this function while the services live on in the overlay.
    auto ctl = [a] { return ScreenControl(a->shell().game(), a->engine(), a->screen_services()); };
    svc.set_sprite_active = [ctl](const std::string& n, bool on) { ctl().SetSpriteActive(n, on); };
    svc.set_line_active = [ctl](const std::string& n, bool on) { ctl().SetTextLineActive(n, on); };
    svc.set_text = [ctl](const std::string& n, const std::string& text) {
        // A line that is not on this screen, or has no node, is left out quietly; the color and
        // score services do the same.
        if (TextLine* line = ctl().GetTextLine(n); line && line->node) line->node->SetText(text);
    };
    svc.set_text_color = [ctl](const std::string& n, double r, double g, double b, double al) {
        if (TextLine* line = ctl().GetTextLine(n); line && line->node) line->node->SetColor({r, g, b, al});
    };
    // The start value is ignored: the line shows the final score at once instead of counting up to
    // it.
    svc.count_score = [ctl](const std::string& n, std::int64_t, std::int64_t to) {
        // Cents are asked for only when there are some: 1250 shows them, 1200 does not.
        const bool cents = to % 100 != 0;
        if (TextLine* line = ctl().GetTextLine(n); line && line->node)
            line->node->SetText(FormatMoneyString(MoneyAmount(to), BATTLE_OVERLAY_USER_SCORE_VALUE_SYMBOLS_COUNT, cents));
    };
    svc.set_scissor = [ctl, slot_height](const std::string& n, double left, double width) {
        // Without a camera height, 1e6 is tall enough to leave the bar uncut vertically, so only
        // its left edge and width limit it.
        if (Sprite* sprite = ctl().GetSprite(n, true)) BindOrUpdateScissor(*sprite, left, 0, width, slot_height.value_or(1e6));
    };
    TimerPtr ui = screen->FindTimer("ui");
    // Gives null when the screen has no "ui" timer or the timer makes no action. Otherwise the
    // handle works as in Delayed: dropping the last copy stops the action.
    svc.ui_slow = [ui, weak](double duration, std::function<void(double)> step) -> BattleOverlayServices::Action {
        if (!ui) return nullptr;
        TimerActionPtr act = ui->SlowAction(duration, script::Callback::Make([weak, step](const Values& args) {
            // The step runs only with a numeric first argument, since AsNumber throws on anything
            // else.
            if (!weak.expired() && !args.empty() && args[0].IsNumber()) step(args[0].AsNumber());
            return Value();
        }));
        if (!act) return nullptr;
        return std::shared_ptr<void>(nullptr, [act](void*) { act->Stop(); });
    };
    svc.ui_delayed = [ui, weak](double d, std::function<void()> f) { return Delayed(ui, weak, d, std::move(f)); };
    // The main timer is fetched anew on each call, unlike the "ui" timer captured above, and time
    // reads as 0 while there is none.
    svc.main_time = [a] { return a->shell().game().main_timer ? a->shell().game().main_timer->GetTime() : 0.0; };
    svc.main_delayed = [a, weak](double d, std::function<void()> f) {
        return Delayed(a->shell().game().main_timer, weak, d, std::move(f));
    };
    svc.play_sound = [a](const std::string& n) { a->sound().PlaySound(n); };
    svc.play_stored_sound = [a](const std::string& n) { a->sound().PlayStoredSound(n); };
    svc.stop_stored_sound = [a](const std::string& n) { a->sound().StopStoredSound(n); };
    svc.set_controls = [s](bool on) { s->SwitchControls(on); };
    svc.set_back_to_lobby = [a](bool on) { CallScript(*a, "top_ui", "SetBackToLobbyButtonState", {Value(on)}); };
    std::shared_ptr<AnimationSpriteInstance> dial;
    // Only win type 0 has a dial; for the others the pointer stays null and run_clock_dial returns
    // at once. The captured copy keeps the dial alive as long as the service.
    if (setup.win_type == 0) dial = MakeClockDial(app, setup.duration);
    svc.run_clock_dial = [dial] {
        if (!dial) return;
        // The callback is handed to the dial itself, so a strong pointer in it could form a cycle
        // and keep the dial from ever being freed.
        std::weak_ptr<AnimationSpriteInstance> weak_dial = dial;
        dial->Show("animate", script::Callback::Make([weak_dial](const Values&) {
            if (auto d = weak_dial.lock()) d->Hide();
            return Value();
        }));
    };
    svc.show_start_counter = [a](std::function<void()> on_hide) {
        Log("Battle: the start counter");
        // The overlay's on_hide is wrapped as a script callback, because the window script can
        // only be given Values. The battle goes on when that script calls it.
        auto handler = script::Callback::Make([on_hide](const Values&) {
            Log("Battle: started");
            on_hide();
            return Value();
        });
        CallScript(*a, "ui_windows", "ShowBattleStartCounter", {Value(handler)});
    };
    svc.show_result_window = [a](int status, std::int64_t money, std::int64_t rating, bool interrupted) {
        Log("Battle: result ", status == 0 ? "won" : status == 1 ? "lost" : "drawn", ", coins ", money, ", rating ",
            rating, interrupted ? ", the opponent left" : "");
        // Status 0 is a win, 1 a loss, and any other value ends as a draw. The win window gets
        // both amounts and the interruption flag, the draw window only the money, the lose window
        // nothing.
        if (status == 0)
            return CallScript(*a, "ui_windows", "ShowBattleWinWindow", {Value(money), Value(rating), Value(interrupted)});
        if (status == 1) return CallScript(*a, "ui_windows", "ShowBattleLoseWindow", {});
        CallScript(*a, "ui_windows", "ShowBattleDrawWindow", {Value(money)});
    };
    svc.show_opponent_left = [a] {
        Log("Battle: the opponent left");
        auto to_lobby = script::Callback::Make([a](const Values&) {
            a->shell().SetCurrentScreen("lobby", false, Value());
            return Value();
        });
        // Arguments go by position, so none values fill the unused places: the handler that
        // returns to the lobby is third and the list of text lines fifth.
        CallScript(*a, "ui_windows", "ShowAlertWindow",
                   {Value(), Value(), Value(to_lobby), Value(),
                    Value::List({Value(a->localization().GetLocalizedString("BATTLE.OPPONENT_LEAVE_ALERT"))})});
    };
    svc.show_notice = [a](const std::string& icon, const std::string& title, const std::vector<std::string>& lines) {
        // The range constructor turns each string into a text Value, as List takes Values only.
        std::vector<Value> texts(lines.begin(), lines.end());
        CallScript(*a, "ui_windows", "ShowBattleInfoWindow", {Value(icon), Value(title), Value::List(std::move(texts))});
    };
    svc.localize = [a](const std::string& key) { return a->localization().GetLocalizedString(key); };
    svc.format_money = [](std::int64_t money, int symbols, bool cents) {
        return FormatMoneyString(MoneyAmount(money), symbols, cents, true);
    };
    svc.refresh_balance = [] {};
    svc.prizes = [&session] {
        std::vector<BattlePrize> out;
        // The overlay gets copies. Place and type are clamped before the cast, because a large
        // 64-bit number could wrap to a small valid one: 4294967297 would become 1, but is held at
        // 99.
        for (const auto& p : session.GetPrizes())
            out.push_back({p->id, static_cast<int>(std::clamp<std::int64_t>(p->place, -1, 99)),
                           static_cast<int>(std::clamp<std::int64_t>(p->type, -1, 99)), p->shown, p->shown_in_battle});
        return out;
    };
    svc.mark_shown_in_battle = [&session](std::int64_t id) {
        // Writes to the session's own prize, not to a copy, so the next call of the prizes service
        // sees the mark.
        for (const auto& p : session.GetPrizes())
            if (p->id == id) p->shown_in_battle = true;
    };
    // Active without loading started means the flag belongs to a battle still to come, so it is
    // kept. In the other cases it is cleared by storing a none value.
    svc.end_battle = [a] {
        // Play again from the result finds the next battle before this screen goes; that one is
        // still to load and stays.
        if (a->app_data().Get(IS_BATTLE_ACTIVE).Truthy() && !a->app_data().Get(IS_BATTLE_LOADING_STARTED).Truthy()) {
            Log("Battle: over, the next one is found");
            return;
        }
        Log("Battle: over, its screen is left");
        a->app_data().Set(IS_BATTLE_ACTIVE, Value());
    };
    // The services are moved into the overlay, so each of them has to be set before this point;
    // `svc` must not be used afterwards.
    auto overlay = std::make_unique<BattleOverlay>(setup, std::move(svc));

    // "battle.ready" two updates after the photos' update; a rival who left while the screen loaded
    // is told at once.
    online::Connection* connection = &online.connection();
    // The screen is checked when the callback runs, not when it is queued: if the player has left
    // in between, no ready message is sent.
    auto send_ready = script::Callback::Make([connection, weak](const Values&) {
        if (!weak.expired())
            connection->SendMessage(1, std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json{{"event", "battle.ready"}}));
        return Value();
    });
    // Each wrap delays its callback by one more update. Photos run in update N and queue
    // then_ready for N+1, which queues send_ready for N+2.
    auto later = [a](script::CallbackPtr f) {
        return script::Callback::Make([a, f](const Values&) {
            a->shell().ExecuteOnNextUpdate(f, false);
            return Value();
        });
    };
    // Both photos on the next update, over the avatar frames; "battle.ready" two updates after.
    auto then_ready = later(send_ready);
    // The captured `players` shares its table with the stored data, so the names and photos stay
    // reachable even if the application data gets another value before this runs.
    auto photos = script::Callback::Make([a, s, weak, suffix, players, then_ready](const Values&) {
        if (weak.expired()) return Value();
        // The overlay is looked up through the slot, which has to have taken it over by the next
        // update. If it has not, the photos are skipped but the ready message still goes out.
        if (BattleOverlay* battle = s->battle()) {
            std::vector<std::shared_ptr<void>> shown;
            for (const char* who : {"player", "opponent"}) {
                // The sprites say "player" where the data says "you"; the first letter decides.
                // With the suffix, the first sprite is "battle_overlay_player_avatar_ex".
                const Value info = players.IsTable() ? players[Value(who[0] == 'p' ? "you" : "opponent")] : Value();
                shown.push_back(a->ShowPhoto(std::string("battle_overlay_") + who + "_avatar" + suffix,
                                             TextOf(info, "photo"), "slots_camera"));
            }
            // The overlay takes the handles, as this local vector would otherwise release them at
            // the end of the block.
            battle->KeepPhotos(std::move(shown));
        }
        a->shell().ExecuteOnNextUpdate(then_ready, false);
        return Value();
    });
    app.shell().ExecuteOnNextUpdate(photos, false);
    // Called on the overlay directly, since it is still owned by this function and the slot cannot
    // hand it out yet.
    if (app.app_data().Get(BATTLE_INTERRUPTED).Truthy()) overlay->OnBattleInterrupt();
    return overlay;
}

// The operations capture the slot by address, so it must outlive them. Each one asks for the
// overlay again when called and does nothing while there is none, so they can be declared before a
// battle exists.
void DeclareBattleOperations(SlotTemplate& slot, NativeScript::Operations& ops) {
    SlotTemplate* s = &slot;
    // A missing argument reads as none, so an operation called with too few arguments does not
    // read past the end of the list.
    auto arg = [](const Values& a, std::size_t i) { return i < a.size() ? a[i] : Value(); };
    ops.Add("OnBattleInfoUpdated", [s, arg](const Values& a) {
        BattleOverlay* b = s->battle();
        const Value event = arg(a, 0);
        // The kind is checked before AsNode, and the pointer after it, because a Value of kind
        // Node can still hold a null node that must not be dereferenced.
        if (!b || event.kind() != Value::Kind::Node || !event.AsNode()) return Value();
        std::vector<std::pair<std::int64_t, std::int64_t>> users;
        // A user without an id or money is still passed on, with 0 in that place; an event without
        // "users" gives an empty list.
        for (const online::EventReader& u : online::EventReader::ForEvent(*event.AsNode()).OptionalObjects("users"))
            users.emplace_back(u.IntegerOr("userId", 0), u.IntegerOr("money", 0));
        b->OnBattleInfoUpdated(users);
        std::string scores;
        // Each pair adds a space, the user and the score, so two users are logged like " 12:500
        // 15:300".
        for (const auto& [user, money] : users) scores += " " + std::to_string(user) + ":" + std::to_string(money);
        Log("Battle: scores", scores);
        return Value();
    });
    ops.AddAction("OnBattleStart", [s] {
        if (BattleOverlay* b = s->battle()) b->OnBattleStart();
    });
    ops.AddAction("OnBattleInterrupt", [s] {
        if (BattleOverlay* b = s->battle()) b->OnBattleInterrupt();
    });
    ops.Add("OnBattleResult", [s, arg](const Values& a) {
        BattleOverlay* b = s->battle();
        if (!b) return Value();
        // Anything but a number counts as 0, so an absent argument cannot throw here.
        auto whole = [](const Value& v) { return v.IsNumber() ? WholeAmount(v.AsNumber()).value_or(0) : 0; };
        // The status is clamped while it is still 64 bits wide, so the cast to int cannot change
        // it. The last argument is the slot's own state at this moment, not something the caller
        // sends.
        b->OnBattleResult(static_cast<int>(std::clamp<std::int64_t>(whole(arg(a, 0)), -1, 3)), whole(arg(a, 1)),
                          whole(arg(a, 2)), arg(a, 3).Truthy(), s->spin_started());
        return Value();
    });
    ops.Add("OnBattleInvite", [s, arg](const Values& a) {
        BattleOverlay* b = s->battle();
        // Dropped while the battle runs: an invitation is shown only after the result.
        if (!b || !b->has_result()) return Value();
        // The invitation has to be a table; a missing "mode_id" or "opponent" in it is passed to
        // the window as none.
        const Value invite = arg(a, 0);
        if (!invite.IsTable()) return Value();
        // The call goes through the slot's scene rather than the CallScript helper above, and is
        // skipped when there is no scene.
        if (s->scene()) s->scene()->CallScript("ui_windows", "ShowBattleInviteWindow", {invite[Value("mode_id")], invite[Value("opponent")]});
        return Value();
    });
    ops.AddAction("ShowPendingPrizesInBattle", [s] {
        if (BattleOverlay* b = s->battle()) b->ShowPendingPrizesInBattle();
    });
    ops.AddAction("OnLostScreen", [s] {
        if (BattleOverlay* b = s->battle()) b->OnLostScreen();
    });
    ops.AddAction("UpdateBattleInfoOverlay", [s] {
        if (BattleOverlay* b = s->battle()) b->UpdateBattleInfoOverlay();
    });
    ops.AddAction("ShowBattleResult", [s] {
        if (BattleOverlay* b = s->battle()) b->ShowBattleResult();
    });
}

}  // namespace vellory
