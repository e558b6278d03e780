// slot_machine/lua_bindings.cpp: the module assembled, and every global of slot_machine/ that Lua sees.
#include "slot_machine/module.h"

#include "core/settings/application_data.h"
#include "slot_machine/battle_hooks.h"

#include "slot_machine/bonus_windows.h"
#include "slot_machine/spin_engine_bindings.h"
#include "slot_machine/controls_bindings.h"

#include "core/application.h"
#include "core/settings/localization.h"
#include "core/screen/screen.h"
#include "core/screen/screen_runtime.h"
#include "core/screen/text_helpers.h"
#include "core/shell/screen_switch.h"
#include "core/shell/shell.h"
#include "online/connection.h"
#include "online/module.h"
#include "online/pre_send_hooks.h"
#include "online/stored_messages.h"
#include "core/settings/constants.h"
#include "core/content/pack_mount.h"
#include "core/content/sound.h"
#include "core/settings/application_data.h"
#include "online/session_data.h"
#include "platform/host.h"
#include "platform/resources.h"
#include "platform/error.h"
#include "platform/log.h"
#include "script/callback.h"
#include "core/screen/input_zones.h"
#include "core/screen/sprites.h"
#include "core/screen/scene_nodes.h"
#include "core/screen/screen_start.h"
#include "core/screen/text_lines.h"
#include "core/helpers/money.h"
#include "online/online.h"
#include "core/settings/player_config.h"

namespace vellory {
namespace {

// Null when no game is running, and also when the game has no current screen, so callers test the
// result.
std::shared_ptr<AnimationScreen> CurrentScreen(Application& app) {
    Shell& shell = app.shell();
    return shell.HasGame() ? shell.game().current_screen : nullptr;
}

// The `vorn_path` of the first descriptor whose `id` is the slot's; entries without `id` are skipped.
std::string SlotVornPath(const script::Value& descs, long long slot_id) {
    // The first entry with a matching id decides. If its path is not text the result is empty, and
    // later entries with the same id are not tried.
    if (!descs.IsTable()) return {};
    for (const script::Value& entry : descs.AsTable()->array) {
        if (!entry.IsTable() || !entry["id"].IsNumber() || entry["id"].AsNumber() != static_cast<double>(slot_id)) continue;
        return entry["vorn_path"].IsText() ? entry["vorn_path"].AsText() : std::string();
    }
    return {};
}

// An operation of the current screen's dialog script; false when the screen declares none.
bool CallUiWindows(Application& app, const std::string& op, const script::Values& args) {
    // False means that nothing was called. The operation's own result is dropped, and an error it
    // throws passes through to the caller.
    if (!app.shell().HasGame() || !app.shell().game().scripts) return false;
    ScreenScript* windows = app.shell().game().scripts->Find("ui_windows");
    if (!windows || !windows->Has(op)) return false;
    windows->Call(op, args);
    return true;
}

}  // namespace

// Packs what a slot screen needs into callbacks. They hold the application pointer and look up the
// runtime, scripts and current screen when called, so they follow a change of screen. The
// exception is the control, which is fetched here, once.
SlotScreenServices MakeSlotScreenServices(Application& application, std::function<long long()> diamonds) {
    SlotScreenServices services;
    // With no runtime the control stays unset, so a user of the services must check it before use.
    if (ScreenRuntime* runtime = application.runtime()) services.control.emplace(runtime->control());
    Application* app = &application;
    services.count_text = [app](const std::string& line, double from, double to,
                                std::function<std::string(double)> format, std::function<void()> on_finish) {
        // Without a runtime the call ends here: no text is changed and on_finish does not run.
        ScreenRuntime* now = app->runtime();
        if (!now) return;
        TextHelperServices helpers{&app->timers(), &app->app_data(), TextLineFonts{&app->fonts(), {}}};
        TextHelpers text(now->control(), helpers, app->text_helper_registry());
        // The counter calls back with the value to print; a missing or non-numeric argument is
        // formatted as 0.
        auto format_cb = script::Callback::Make([format](const script::Values& args) {
            return script::Value(format(args.empty() || !args[0].IsNumber() ? 0 : args[0].AsNumber()));
        });
        // Stays null when the caller gave no finish handler, because calling an empty
        // std::function would throw.
        script::CallbackPtr finish_cb;
        if (on_finish)
            finish_cb = script::Callback::Make([on_finish](const script::Values&) {
                on_finish();
                return script::Value();
            });
        text.SetNumberInStringSlowly(TextLineArg(line), from, to, std::nullopt, format_cb, finish_cb, true);
    };
    // The lookup shared by has_script and call_script. Both copy it, and it searches the scripts
    // of the game running at the time of the call.
    auto find = [app](const std::string& name) -> ScreenScript* {
        if (!app->shell().HasGame() || !app->shell().game().scripts) return nullptr;
        return app->shell().game().scripts->Find(name);
    };
    services.has_script = [find](const std::string& name, const std::string& op) {
        ScreenScript* script = find(name);
        return script && script->Has(op);
    };
    // A missing script or operation gives an empty value, the same as an operation that returns
    // nothing. A caller that must tell these apart asks has_script first.
    services.call_script = [find](const std::string& name, const std::string& op, const script::Values& args) {
        ScreenScript* script = find(name);
        return script && script->Has(op) ? script->Call(op, args) : script::Value();
    };
    services.diamonds = std::move(diamonds);
    // A font that cannot be loaded is logged and comes back as null instead of an exception, so
    // the caller must be ready to go without it.
    services.font = [app](const std::string& name) -> platform::FontPtr {
        try {
            return app->fonts().Get(name);
        } catch (const std::exception& e) {
            Log("Font '", name, "' not loaded: ", e.what());
            return nullptr;
        }
    };
    services.localize = [app](const std::string& key) { return app->localization().GetLocalizedString(key); };
    // Returns a function that undoes the attachment. With no current screen nothing is attached
    // and the returned function is empty, so it must be tested before it is called.
    services.attach_node_click = [app](const platform::SceneNodePtr& node,
                                       std::function<void()> handler) -> std::function<void()> {
        if (!app->shell().HasGame() || !app->shell().game().current_screen) return {};
        const std::shared_ptr<AnimationScreen>& screen = app->shell().game().current_screen;
        InputHandlerEntryPtr entry =
            AttachInputZoneToNode(app->input_zones(), screen->script_objects.input, node, platform::InputNotification::Click,
                                  [handler](const platform::ViewportPtr&, platform::InputNotification,
                                            const platform::TouchContext&) { handler(); });
        // The undo takes the handler and the node's zone off the screen's lists.
        return [weak = std::weak_ptr<AnimationScreen>(screen), entry, id = node->Id()] {
            if (entry) entry->connection.Disconnect();
            const auto held = weak.lock();
            if (!held) return;
            ScreenInputZones& zones = held->script_objects.input;
            std::erase(zones.input_handlers, entry);
            zones.input_zones.erase(id);
        };
    };
    services.attach_touch = [app](Sprite& sprite, platform::InputNotification notification,
                                  std::function<void()> handler) {
        // An empty handler is refused now, since calling it at the first touch would throw.
        if (!handler) return;
        AttachInputZone(app->input_zones(), sprite, notification,
                        [handler](const platform::ViewportPtr&, platform::InputNotification,
                                  const platform::TouchContext&) { handler(); });
    };
    return services;
}

// Registers the globals and the two ways a slot template comes into being. One made through
// BindSlotTemplate is owned here through kept_; one made by the native resolver is owned by its
// receiver and only observed through native_. Each route clears the other's pointer, so current()
// has at most one candidate. The callbacks capture this, so the module must stay alive as long as
// they can be called.
SlotMachineModule::SlotMachineModule(Application& app, online::OnlineModule& online)
    : app_(app), online_(online) {
    BindSlotControlGlobals(app);
    BindBonusWindowFunctions(app);
    BindSpinEngineGlobal(app);
    BindSlotTemplate(app.engine(), [this] { return Environment(); },
                     [this](std::shared_ptr<ScreenScript> script) {
                         // A template lives as long as its screen: the previous screen's goes now.
                         screen_ = CurrentScreen(app_);
                         kept_ = std::move(script);
                         native_.reset();
                     });
    // A GameScript that names the template itself gets it without pack hooks.
    app.resolver().RegisterNative("CreateLevelTemplateSlots",
                                  [this](const platform::NodePtr& element, const script::Value&) {
                                      SlotTemplateEnvironment env = Environment();
                                      // Copied out first: the order in which function arguments
                                      // are evaluated is not fixed, so reading env.phone_ui in the
                                      // same call that moves env away could read a moved-from
                                      // object.
                                      const bool phone_ui = env.phone_ui;
                                      std::shared_ptr<SlotTemplate> slot =
                                          SlotTemplate::Create(std::move(env), *element, phone_ui, SlotHooks());
                                      screen_ = CurrentScreen(app_);
                                      kept_.reset();
                                      // Must come before the return, which moves slot away and
                                      // leaves it null.
                                      native_ = slot;
                                      return std::shared_ptr<NativeScript>(std::move(slot));
                                  });
}

// Gives the template only while the screen it was made for is still the current one. Once the
// shell has moved on the result is null, even if the template itself still exists. The pointer
// carries no ownership, so it should be fetched anew and not stored.
SlotTemplate* SlotMachineModule::current() const {
    const std::shared_ptr<const void> screen = screen_.lock();
    if (!screen || screen.get() != CurrentScreen(app_).get()) return nullptr;
    if (kept_) return kept_->As<SlotTemplate>();
    return native_.lock().get();
}

// Builds the environment for one template from the state of this moment. Plain fields such as
// slot_id, battle, live and vorn_path are snapshots, while the callbacks read the session or the
// application data each time they are called. The order matters: slot_id and vorn_path are filled
// before the steps that copy them, and SetUpArrival runs after slot_id is known.
SlotTemplateEnvironment SlotMachineModule::Environment() {
    SlotTemplateEnvironment env;
    // These references name objects reached through online_, not locals, so callbacks that capture
    // them remain valid after this method returns, as long as those objects live.
    online::Connection& connection = online_.connection();
    online::SessionData& session = online_.session();
    env.stored_slot_init = [&connection] { return connection.GetStoredResponse("slot.init"); };
    env.leave_slot = [this](const std::string&) { LeaveSlot(); };
    env.entered = [&connection, app = &app_] {
        // A bonus game just left stored its own requests: a reconnect re-sends only the entry.
        connection.PopStoredMessages("slot.init");
        app->app_data().Set(BATTLE_INVITE_DATA, script::Value());
        app->sound().StopMusic();
    };
    // Zero stands for "no current slot". Later callbacks copy this value, so they keep addressing
    // this slot even if the session moves to another.
    env.slot_id = session.fields().current_slot_id.value_or(0);
    env.bets = [&session] {
        std::vector<SlotBet> bets;
        for (const auto& bet : session.GetBets()) bets.push_back({bet->id, bet->money});
        return bets;
    };
    env.server_money = [&session] { return static_cast<long long>(session.GetUserMoney()); };
    // Returns false when no answer is to be expected, so the caller must not wait for one. The
    // rule is sampled before SendMessage, and the request is handed over in either case.
    env.send_spin = [&connection](const SpinRequest& r) {
        // The promotion-ended rule drops the spin before it leaves; nothing will answer it then.
        const bool dropped = connection.pre_send_hooks().needs_show_promo_ended_action().has_value();
        auto request = std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json{
            {"event", "slot.spin"}, {"slotId", r.slot_id}, {"betId", r.bet_id}, {"lines", r.lines}});
        // The field is left out when nothing is held, instead of being sent as an empty value.
        if (!r.hold.empty()) (*request)["hold"] = r.hold;
        connection.SendMessage(1, request);
        return !dropped;
    };
    env.start_reconnect = [&connection] { connection.Reconnect(); };
    env.max_bet_id = [&session] {
        const online::UserLevel* level = session.GetUserLevel();
        return level ? static_cast<long long>(level->max_bet_id) : 0LL;
    };
    // Only the first matching powerup is read; without one the count is 0.
    env.turbo_spins_left = [&session] {
        for (const auto& powerup : session.GetPowerups())
            if (powerup->id == 1) return static_cast<long long>(powerup->spins_left);
        return 0LL;
    };
    Application* application = &app_;
    env.show_no_money = [application] {
        if (!CallUiWindows(*application, "ShowNoMoneyWindow", {})) Log("No dialog script for the no-money window");
    };
    // The play action is wrapped as a script callback, and the dialog decides when to call it.
    // Without a dialog script only the log line is written and play is not called.
    env.show_not_enough_money = [application](std::function<void()> play) {
        auto handler = script::Callback::Make([play](const script::Values&) {
            play();
            return script::Value();
        });
        if (!CallUiWindows(*application, "ShowNotEnoughMoneyWindow", {script::Value(handler)}))
            Log("No dialog script for the not-enough-money window");
    };
    // Taken as it stands now: a change to install_controls_ after this point does not reach a
    // template that is already built.
    env.install_controls = install_controls_;
    env.battle = app_.app_data().Get(IS_BATTLE_ACTIVE).Truthy();
    env.make_battle = [this](SlotTemplate& slot) { return MakeScreenBattleOverlay(app_, online_, slot); };
    Application* self_app = &app_;
    // A dialog that fails must not stop the end of a spin: its error is logged and the round goes on.
    env.call_ui_windows = [self_app](const std::string& op, const script::Values& args) {
        try {
            return CallUiWindows(*self_app, op, args);
        } catch (const std::exception& e) {
            Log("ui_windows.", op, " failed: ", e.what());
            // A dialog that threw still counts as found. False is kept for the case where the
            // screen declares no such operation.
            return true;
        }
    };
    // The stored value may be of another kind or absent; both give null. The setter below mirrors
    // this by storing an empty value for a null event.
    env.free_spins_gain = [self_app]() -> platform::NodePtr {
        const script::Value gain = self_app->app_data().Get(FREE_SPINS_GAIN);
        return gain.kind() == script::Value::Kind::Node ? gain.AsNode() : nullptr;
    };
    env.set_free_spins_gain = [self_app](const platform::NodePtr& event) {
        self_app->app_data().Set(FREE_SPINS_GAIN, event ? script::Value(event) : script::Value());
    };
    env.set_screen_saver_enabled = [self_app](bool enabled) { self_app->host().SetScreenSaverEnabled(enabled); };
    env.live = connection.GetVornPort() == online::VORN_LIVE_PORT;
    const long long slot_id = env.slot_id;
    env.send_debug_free_spins = [&connection, slot_id](long long count) {
        connection.SendMessage(1, std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json{
                                      {"event", "debug.freeSpin"}, {"slotId", slot_id}, {"freeSpinsCount", count}}));
    };
    env.vorn_path = SlotVornPath(app_.app_data().Get(SLOTS_DESCS), slot_id);
    env.spin_tutorial_completed = false;
    // A step may arrive as a number or as text, so 2 and "2" both mark the tutorial completed. The
    // loop only ever sets the flag, so the order of the steps does not matter.
    for (const script::Value& step : session.GetTutorials())
        if ((step.IsNumber() && step.AsNumber() == 2) || (step.IsText() && std::strtod(step.AsText().c_str(), nullptr) == 2))
            env.spin_tutorial_completed = true;
    env.complete_spin_tutorial = [&connection] {
        auto request = online::NewRequest("tutorial.complete");
        (*request)["step"] = 2;
        connection.SendMessage(1, request);
    };
    env.window_size = [self_app] {
        const platform::Window& window = self_app->host().window();
        return std::pair<int, int>{window.ClientWidth(), window.ClientHeight()};
    };
    env.fit_camera = [self_app](platform::Camera& camera, int width, int height, const CameraZone& zone,
                                std::optional<int> reference_width, std::optional<int> reference_height) {
        self_app->camera_fit().UpdateGameCameraSize(width, height, zone.width, zone.height, zone.center_x, zone.center_y,
                                                    zone.ar, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, camera, reference_width, reference_height, true, false);
    };
    // The action runs at a later update and not inside this call, so whatever it captures must
    // still be valid then.
    env.next_update = [self_app](std::function<void()> action) {
        self_app->shell().ExecuteOnNextUpdate(script::Callback::Make([action](const script::Values&) {
                                                  action();
                                                  return script::Value();
                                              }),
                                              false);
    };
    // The two material libraries are loaded before the panel that is prepared below. Their handles
    // are returned on every normal exit, with or without a panel, so the caller decides how long
    // to hold them.
    env.load_boosters_overlay = [self_app] {
        std::vector<std::shared_ptr<void>> held;
        for (const char* library : {"data/res/materials/boosters_overlay_layers.xmtl",
                                    "data/res/materials/boosters_overlay_compressed_layers.xmtl"})
            held.push_back(self_app->resource_helpers().LoadResource(library));
        ScreenRuntime* runtime = self_app->runtime();
        if (!runtime) return held;
        // Into the slot's own scene: drawn and touched through the slots camera, so the panel follows
        // its fit (a scene of its own needs a camera, which would take the whole window's touches).
        // A pack made before it shipped the panel still plays, without auto spins.
        try {
            PrepareAnimationScreenPart(runtime->control(), self_app->LoadContext(), "data/animations/boosters_overlay.xml",
                                       std::nullopt,
                                       [self_app] { self_app->resource_helpers().PerformUnloadUnusedResources(); });
        } catch (const Error& e) {
            Log("The slot goes on without its boosters panel: ", e.what());
        }
        return held;
    };
    script::Engine* lua = &app_.engine();
    env.sprite_value = [lua](Sprite& sprite) { return ScreenRecordValue(*lua, sprite); };
    env.text_line_value = [lua](TextLine& line) { return ScreenRecordValue(*lua, line); };
    env.node_value = [lua](AnimationScreen& screen, const platform::SceneNodePtr& node) -> script::Value {
        // A node for which the screen has no record becomes an empty script value, so the null
        // pointer is not dereferenced.
        SceneNodeRecord* record = screen.script_objects.Record(*lua, node);
        return record ? ScreenRecordValue(*lua, *record) : script::Value();
    };
    env.user_level = [&session]() -> std::optional<SlotTemplateEnvironment::LevelInfo> {
        const online::UserLevel* level = session.GetUserLevel();
        if (!level) return std::nullopt;
        return SlotTemplateEnvironment::LevelInfo{level->id, level->bonus.coins, level->bonus.diamonds};
    };
    env.slots_descs = [self_app] { return self_app->app_data().Get(SLOTS_DESCS); };
    env.battles = [&session] {
        std::vector<std::pair<long long, std::vector<long long>>> battles;
        for (const auto& battle : session.GetBattles()) {
            std::vector<long long> levels;
            // A null mode is written as -1 and not skipped, so positions still match the modes:
            // levels 3, none, 5 become {3, -1, 5}.
            for (const auto& mode : battle->modes) levels.push_back(mode ? mode->level : -1);
            battles.emplace_back(battle->slot_id, std::move(levels));
        }
        return battles;
    };
    env.localize = [self_app](const std::string& key) { return self_app->localization().GetLocalizedString(key); };
    env.format_money = [](long long money, int symbols) {
        // The last argument is true when the amount is not a multiple of 100: 1250 leaves 50 and
        // gives true, 1200 leaves 0 and gives false.
        return FormatMoneyString(MoneyAmount(static_cast<std::int64_t>(money)), symbols, money % 100 != 0);
    };
    // Without a current screen, enter_bonus, share_picture_path, ui_timer and bonus_screen keep
    // their defaults, so the template must allow for their absence.
    if (auto screen = CurrentScreen(app_)) {
        const std::string bonus_screen = screen->name + std::string(BONUS_SCREEN_NAME_SUFFIX);
        env.enter_bonus = [self_app, &connection, slot_id, bonus_screen] {
            // Travels with the stored request and sets the same bonus screen as the direct call
            // below, but with true as the second argument. The screen's name is copied, because
            // the slot screen may be gone by the time this runs.
            auto reenter = script::Callback::Make([self_app, bonus_screen](const script::Values&) {
                self_app->pack_mount().SetSlotScreen(bonus_screen, true);
                return script::Value();
            });
            connection.SendStoredMessage(online::BONUS_INIT_MESSAGE, 1,
                                         std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json{
                                             {"event", "bonus.init"}, {"slotId", slot_id}}),
                                         reenter);
            Log("Entering the bonus screen '", bonus_screen, "'");
            self_app->pack_mount().SetSlotScreen(bonus_screen, false);
        };
        const script::Value share = screen->vars.TryGet("share_symbol_vorn_path", script::Value());
        // The screen's own variable wins if it is text; otherwise the slot's vorn_path is used,
        // which is why that field has to be filled earlier.
        const std::string share_path = share.IsText() ? share.AsText() : env.vorn_path;
        env.share_picture_path = [share_path] { return share_path; };
        env.ui_timer = screen->FindTimer("ui");
        env.bonus_screen = bonus_screen;
    }
    SetUpArrival(env);
    if (auto screen = CurrentScreen(app_)) {
        env.phone_ui = screen->vars.PhoneUi();
        // The clock exists only if the screen has a "default" timer. The callback keeps a share of
        // that timer.
        if (TimerPtr timer = screen->FindTimer("default")) env.now = [timer] { return timer->GetTime(); };
        // MakeSlotScreenServices can take its control only from a runtime, so without one the
        // template gets no screen services at all.
        if (app_.runtime())
            env.screen.emplace(MakeSlotScreenServices(
                app_, [&session] { return static_cast<long long>(session.GetUserDiamonds()); }));
        env.engine_env.timer = screen->FindTimer("default");
        env.engine_env.screen_node = screen->node;
        Application* app = &app_;
        env.play_sound = [app](const std::string& sound) { app->sound().PlaySound(sound); };
        env.engine_env.play_sound = env.play_sound;
        env.engine_env.play_stored_sound = [app](const std::string& sound) { app->sound().PlayStoredSound(sound); };
        env.engine_env.stop_stored_sound = [app](const std::string& sound) { app->sound().StopStoredSound(sound); };
    }
    return env;
}

// Adds the callbacks used when the slot is entered. It reads env.slot_id, so the caller must have
// set that before.
void SlotMachineModule::SetUpArrival(SlotTemplateEnvironment& env) {
    Application* app = &app_;
    online::SessionData& session = online_.session();
    // Reads the mark and clears it in one go, so a bonus game is reported once: after a true, the
    // next call gives false unless the mark has been set again. A stored false is cleared as well.
    env.take_bonus_game_completed = [app] {
        const script::Value completed = app->app_data().Get(BONUS_GAME_COMPLETED);
        if (completed.IsNone()) return false;
        app->app_data().Set(BONUS_GAME_COMPLETED, script::Value());
        return completed.Truthy();
    };
    env.set_bonus_game_money = [app](long long money) {
        app->app_data().Set(BONUS_GAME_MONEY, script::Value(static_cast<double>(money)));
    };
    // Makes a callback that looks the Lua function up by name when it is called, so the script may
    // define or replace it after this set-up. A missing function is logged and the set-up goes on.
    // The name is kept as a bare pointer, so pass string literals.
    auto global = [app](const char* name) {
        return [app, name] {
            const script::Value fn = app->engine().GetGlobal(name);
            if (fn.IsFunction())
                fn.AsFunction()->Call({});
            else
                Log("Slot set-up: '", name, "' is not available");
        };
    };
    env.pause_game = global("PauseGame");
    env.show_pending_achievements = global("ShowPendingAchievementsCompleteWindows");
    env.remove_dont_show_bonus_tutorial = [app] { app->config().SetProfileProperty("DontShowBonusTutorial", std::nullopt); };
    const long long slot_id = env.slot_id;
    // No value means that the session does not list this slot, which differs from a listed slot
    // with an empty feature set.
    env.slot_features = [&session, slot_id]() -> std::optional<std::set<int>> {
        for (const auto& slot : session.GetSlots())
            if (slot->id == slot_id) return slot->features;
        return std::nullopt;
    };
}

// Works in two queued stages. The first switches to the lobby and queues the alert; the alert then
// queues itself again until the lobby's dialogs can show it or its tries run out. Nothing is
// switched before this method returns.
void SlotMachineModule::LeaveSlot() {
    // The slot screen is being built now: the lobby is asked for at the next update. Its load may
    // take more than one update, and the alert needs the lobby's dialogs: it waits for them (a
    // bounded number of updates), so the player always learns why the slot closed.
    Application* app = &app_;
    auto alert = std::make_shared<script::CallbackPtr>();
    auto tries = std::make_shared<int>(0);
    // The alert holds itself to queue again; the hold is let go once it has shown or given up.
    *alert = script::Callback::Make([app, alert, tries](const script::Values&) {
        ScreenScript* windows = nullptr;
        // The name is checked as well as the script, because another screen may have a
        // "ui_windows" of its own and the alert would then open on the wrong screen.
        if (app->shell().HasGame() && app->shell().game().scripts && app->shell().game().current_screen &&
            app->shell().game().current_screen->name == "lobby")
            windows = app->shell().game().scripts->Find("ui_windows");
        if (!windows || !windows->Has("ShowAlertWindow")) {
            // The counter rises before the comparison: the first 599 failed tries queue another,
            // and the 600th logs the failure and lets go.
            if (++*tries < 600 && *alert) {
                app->shell().ExecuteOnNextUpdate(*alert, true);
                return script::Value();
            }
            Log("The slot's error alert found no lobby dialogs to show on");
            alert->reset();
            return script::Value();
        }
        alert->reset();
        Localization& texts = app->localization();
        windows->Call("ShowAlertWindow",
                      {app->engine().GetGlobal("ALERT_TYPE_ERROR"),
                       script::Value(script::Callback::Make([](const script::Values&) { return script::Value(); })),
                       script::Value(), script::Value(texts.GetLocalizedString("CANCEL")),
                       script::Value::List({script::Value(texts.GetLocalizedString("CONNECTION_ERROR"))})});
        return script::Value();
    });
    app_.shell().ExecuteOnNextUpdate(script::Callback::Make([app, alert](const script::Values&) {
                                         app->screen_switch().SetCurrentScreen("lobby", false, {}, false);
                                         // Queued only after the switch was requested, so the
                                         // alert does not use up any of its tries before the lobby
                                         // has been asked for.
                                         app->shell().ExecuteOnNextUpdate(*alert, true);
                                         return script::Value();
                                     }),
                                     true);
}

}  // namespace vellory
