// core/screen/lua_bindings.cpp: the screen framework in Lua: screen objects and their control
// operations, screen variables and snippets, resources, state-machine events, scene animations,
// the text, colour and variable helpers, scene nodes, input zones and the camera fit.
#include <cmath>

#include "core/application.h"
#include "core/helpers/lua_function.h"
#include "core/helpers/utilities.h"
#include "core/screen/animated_sprites.h"
#include "core/screen/camera_fit.h"
#include "core/screen/cameras.h"
#include "core/screen/fsm.h"
#include "core/screen/input_zones.h"
#include "core/screen/object_args.h"
#include "core/screen/scene_nodes.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_eval.h"
#include "core/screen/screen_runtime.h"
#include "core/screen/screen_scripts.h"
#include "core/screen/screen_start.h"
#include "core/screen/sprites.h"
#include "core/screen/text_helpers.h"
#include "core/screen/text_lines.h"
#include "core/screen/touch_queue.h"
#include "platform/host.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/engine.h"

// --- Screen objects and their control operations (conversions; the bindings end BindScreen) ---

namespace vellory::script {

// Whether the value at `i` is a record of type T (a userdata with T's metatable).
template <typename T>
bool IsRecordOf(lua_State* L, int i) {
    // lua_getmetatable pushes nothing when it returns 0, so this early return leaves the stack as
    // it was. Past this point two metatables are on the stack, and both are popped below.
    if (lua_type(L, i) != LUA_TUSERDATA || !lua_getmetatable(L, i)) return false;
    Handles<T>(Engine::From(L)).metatable.Push(L);
    // Raw equality compares the tables by identity and runs no __eq metamethod.
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

// What a colour fade works on: a sprite (name or record) or a text-line record.
struct ColorTarget {
    // `line` decides which of the two counts: when it is set, `sprite` keeps its default and is
    // not to be read.
    SpriteArg sprite;
    TextLine* line = nullptr;
};

template <>
struct Convert<ColorTarget> {
    static ColorTarget Get(lua_State* L, int i) {
        ColorTarget target;
        // Text lines are tested first because everything else goes to the sprite conversion, names
        // included. A text line can therefore be given only as a record: a string is always taken
        // as a sprite's name.
        if (IsRecordOf<TextLine>(L, i)) {
            target.line = &Convert<TextLine>::Get(L, i);
            return target;
        }
        target.sprite = Convert<SpriteArg>::Get(L, i);
        return target;
    }
};


// A Lua list of sprites (names or records), as the colour helpers take it.
struct SpriteList {
    std::vector<SpriteArg> sprites;
};

template <>
struct Convert<SpriteList> {
    static SpriteList Get(lua_State* L, int i) {
        SpriteList list;
        if (lua_type(L, i) != LUA_TTABLE) Fail("Sprite list expected, got %s", luaL_typename(L, i));
        // Raw reads: a script's __len or __index must not run inside a bound call.
        const auto n = static_cast<lua_Integer>(lua_rawlen(L, i));
        for (lua_Integer k = 1; k <= n; ++k) {
            // Each round pushes one element and pops it again, so the stack has the same height
            // whenever the list is read through `i`.
            lua_rawgeti(L, i, k);
            list.sprites.push_back(Convert<SpriteArg>::Get(L, lua_gettop(L)));
            lua_pop(L, 1);
        }
        return list;
    }
};

// Sprites as the position search takes them: every value of a Lua table (a list or the screen's
// map), records or names, read raw.
struct SpriteSet {
    std::vector<SpriteArg> sprites;
};

template <>
struct Convert<SpriteSet> {
    static SpriteSet Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) TypeError(L, i, "table");
        SpriteSet set;
        // Made absolute because the nil key pushed next would shift a negative index: with the
        // table on top, -1 would then name the key and not the table.
        const int table = lua_absindex(L, i);
        lua_pushnil(L);
        // lua_next takes the key off the stack and pushes the next key with its value. Only the
        // value is popped at the end of a round, as the key is needed to find the next pair. Lua
        // promises no order here, so the result has none to rely on either.
        while (lua_next(L, table) != 0) {
            set.sprites.push_back(Convert<SpriteArg>::Get(L, lua_gettop(L)));
            lua_pop(L, 1);
        }
        return set;
    }
};

// A Lua table passed on as itself, so writes into it are seen by its owner.
struct KeptTable {
    Value value;
};

template <>
struct Convert<KeptTable> {
    static KeptTable Get(lua_State* L, int i) { return KeptTable{ToValue(L, i, Tables::Keep)}; }
};

}  // namespace vellory::script

namespace vellory {
namespace {

template <typename T>
script::Value RecordValue(script::Engine& engine, T& record) {
    // A record type that is not bound yet has an empty metatable and could not be pushed as a
    // record, so its value is none.
    if (script::Handles<T>(engine).metatable.Empty()) return {};
    lua_State* L = engine.state();
    // The conversion goes through the Lua stack: Push puts the record's handle on top, ToValue
    // reads it from there, and the pop restores the height the caller had.
    script::Convert<T>::Push(L, record);
    script::Value value = script::ToValue(L, -1);
    lua_pop(L, 1);
    return value;
}

}  // namespace

script::Value ScreenRecordValue(script::Engine& engine, Sprite& record) { return RecordValue(engine, record); }
script::Value ScreenRecordValue(script::Engine& engine, TextLine& record) { return RecordValue(engine, record); }
script::Value ScreenRecordValue(script::Engine& engine, SpriteGroup& record) { return RecordValue(engine, record); }
script::Value ScreenRecordValue(script::Engine& engine, FsmState& record) { return RecordValue(engine, record); }
script::Value ScreenRecordValue(script::Engine& engine, SceneNodeRecord& record) { return RecordValue(engine, record); }
script::Value ScreenRecordValue(script::Engine& engine, Camera& record) {
    // A camera that is not marked `exposed` reaches scripts as none, even though its type is
    // bound.
    return record.exposed ? RecordValue(engine, record) : script::Value();
}

}  // namespace vellory

namespace vellory {

using script::Binder;
using script::CallbackPtr;
using script::Value;
using script::Values;

void BindScreenRuntime(Binder& bind, Application& app);
void BindScreenSurface(Binder& bind, Application& app);

// The functions bound here capture the application, its shell and the engine by reference or
// pointer, so those must stay in place for as long as scripts can call them. The game and the
// runtime are looked up at each call instead, which lets one binding serve every later game and
// screen.
void BindScreen(Binder& bind, Application& app) {
    script::Engine& engine = bind.engine();
    script::Engine* e = &engine;
    Shell& shell = app.shell();

    // Screen variables and screen snippets.
    bind.Global("GetVarValue", [e](Value vars, const std::string& name) { return GetVarValue(*e, vars, name); });
    bind.Global("TryGetVar", [e](Value vars, const std::string& name, Value fallback) {
        return TryGetVar(*e, vars, name, fallback);
    });
    bind.Global("CreateScreenEventHandler", [e](std::optional<std::string> code) {
        script::Snippet snippet = CreateScreenEventHandler(*e, code.value_or(""), "=CreateScreenEventHandler");
        // `snippet` is a local and ends with this call, so the callback gets a clone of its
        // function. Empty code gives none, which a script can test as nil before it calls the
        // handler.
        return snippet.Empty() ? Value() : Value(std::make_shared<script::Callback>(snippet.function().Clone()));
    });
    // A pack's handler made from text compiles in that pack's environment, never the global table.
    app.environments().SetPackVersion("CreateScreenEventHandler", [e, &app](const std::string& pack, const script::Ref&) {
        // `pack` is captured by value: the factory gets it as a reference, which need not last as
        // long as the Lua function made here.
        return LuaFunction(*e, [e, &app, pack](std::optional<std::string> code) {
            // Entered at each call, before the snippet is compiled, and left when the call
            // returns, also when compiling raises an error. Opened in the outer function instead,
            // it would have ended before any script called the inner one.
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            script::Snippet snippet = CreateScreenEventHandler(*e, code.value_or(""), "=CreateScreenEventHandler");
            return snippet.Empty() ? Value() : Value(std::make_shared<script::Callback>(snippet.function().Clone()));
        });
    });

    // Resources and the platform.
    ResourceHelpers& resources = app.resource_helpers();
    bind.Global("UnloadUnusedResources", [&resources] { resources.UnloadUnusedResources(); });
    bind.Global("PerformUnloadUnusedResources", [&resources] { resources.PerformUnloadUnusedResources(); });
    bind.Global("NeedsDownloadLobby", [&app] { return NeedsDownloadLobby(app.app_data()); });
    bind.Global("NeedsDownloadSlots", [&app] { return NeedsDownloadSlots(app.app_data()); });
    bind.Global("HasUnlimitedInternet", [&app] { return HasUnlimitedInternet(app.host().properties()); });

    // --- Screen objects and their control operations -------------------------------------------
    // Records reach Lua by handle: a record of a screen that is gone reads as gone. Sprites,
    // groups and cameras keep their extra fields in a map Lua cannot reach yet, so they have no
    // open-ended fields here. GetSpriteNode is C++ only: scene nodes have no Lua conversion.
    {
        // Scripts can write only `z` directly. Activity and visibility are read here but changed
        // through operations such as SetSpriteActive and ShowSprite below.
        bind.Type<Sprite>("Sprite")
            .ReadOnly("name", &Sprite::name)
            .ReadOnly("is_active", &Sprite::is_active)
            .ReadOnly("is_shown", &Sprite::is_shown)
            .ReadOnly("start_is_active", &Sprite::start_is_active)
            .ReadOnly("start_is_visible", &Sprite::start_is_visible)
            .ReadOnly("layout", &Sprite::layout)
            .Property("z", &Sprite::z);
        bind.Type<TextLine>("TextLine")
            .ReadOnly("name", &TextLine::name)
            .ReadOnly("is_active", &TextLine::is_active)
            .ReadOnly("start_is_active", &TextLine::start_is_active)
            .ReadOnly("start_is_visible", &TextLine::start_is_visible)
            .Property("z", &TextLine::z)
            .Extra(&TextLine::fields);
        bind.Type<Camera>("Camera")
            .ReadOnly("name", &Camera::name)
            .ReadOnly("is_active", &Camera::is_active)
            .ReadOnly("start_is_active", &Camera::start_is_active);
        bind.Type<SpriteGroup>("SpriteGroup")
            .ReadOnly("name", &SpriteGroup::name)
            .ReadOnly("start_visible", &SpriteGroup::start_visible)
            .ReadOnly("need_visible", &SpriteGroup::need_visible)
            .ReadOnly("visible", &SpriteGroup::visible);
        bind.Type<FsmState>("FsmState").ReadOnly("name", &FsmState::name).Extra(&FsmState::fields);
        bind.Type<Fsm>("Fsm")
            .ReadOnly("name", &Fsm::name)
            .ReadOnly("start_state", &Fsm::start_state)
            .ReadOnly("current_state", [](const Fsm& fsm) -> const FsmState* { return fsm.current_state.get(); })
            .Extra(&Fsm::fields);

        // The screen as scripts see it: one table per screen (keyed weakly by its vars table), so
        // `game.current_screen` and a creator's `screen` are the same value.
        engine.RunString(R"lua(
local screens = setmetatable({}, { __mode = "k" })
function __VelloryScreenTable(name, vars)
  local t = screens[vars]
  if not t then t = { name = name, vars = vars }; screens[vars] = t end
  return t
end
)lua", "=core screens");
        auto screen_value = [e](AnimationScreen& screen) { return DefaultScreenValue(*e, screen); };
        ScreenServices* services = &app.screen_services();
        // Asked for at each use, because EventFlags::Reset replaces the table at a screen switch.
        // A value stored here once would go on naming the old table.
        services->hooks.events = [&app] { return app.events().LuaValue(); };
        // Set here for the first time; a script that calls InitRender later replaces the whole
        // state.
        services->render_state = InitRender();
        services->window = &app.host().window();
        services->hooks.localize = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
        // Without a game there is no current screen: every operation then does nothing.
        auto with = [&shell, e, services](auto&& op) {
            using R = decltype(op(std::declval<ScreenControl&>()));
            // R() is the empty result of the operation's type, such as a null sprite for GetSprite
            // or nothing at all for a void one. A call made before there is a game thus returns
            // quietly instead of raising an error.
            if (!shell.HasGame()) return R();
            // Built for this one call, so it works on the game of the moment. A control kept
            // between calls could still refer to a game that has ended.
            ScreenControl control(shell.game(), *e, *services);
            return op(control);
        };
        using SpriteArgs = std::vector<SpriteArg>;
        using TextLineArgs = std::vector<TextLineArg>;

        bind.Global("__GetCurrentScreen", [&shell, screen_value] {
            if (!shell.HasGame() || !shell.game().current_screen) return Value();
            return screen_value(*shell.game().current_screen);
        });
        bind.Global("InitRender", [services] { services->render_state = InitRender(); });
        bind.Global("HideNode", [with](std::optional<SpriteArg> sprite) {
            if (!sprite) return;
            // A name is looked up with ignore_errors set to true, while the GetSprite binding uses
            // false unless the script asks otherwise. A record needs no lookup and is passed on as
            // it is.
            with([&](ScreenControl& c) { c.HideNode(sprite->by_name ? c.GetSprite(*sprite, true) : sprite->record); });
        });
        bind.Global("GetSprite", [with](SpriteArg sprite, std::optional<bool> ignore_errors) -> Sprite* {
            // A record is handed back unchanged, even when there is no game. Only a name needs the
            // control and its lookup, and GetTextLine below follows the same rule.
            if (!sprite.by_name) return sprite.record;
            return with([&](ScreenControl& c) { return c.GetSprite(sprite, ignore_errors.value_or(false)); });
        });
        bind.Global("GetTextLine", [with](TextLineArg line) -> TextLine* {
            if (!line.by_name) return line.record;
            return with([&](ScreenControl& c) { return c.GetTextLine(line); });
        });
        bind.Global("SetSpriteActive", [with](SpriteArg sprite, bool state, std::optional<bool> no_on_activate) {
            with([&](ScreenControl& c) { c.SetSpriteActive(sprite, state, no_on_activate.value_or(false)); });
        });
        bind.Global("ActivateSprite", [with](SpriteArg sprite, std::optional<bool> no_on_activate) {
            with([&](ScreenControl& c) { c.ActivateSprite(sprite, no_on_activate.value_or(false)); });
        });
        bind.Global("DeactivateSprite", [with](SpriteArg sprite) { with([&](ScreenControl& c) { c.DeactivateSprite(sprite); }); });
        // The flag comes before the list here, while SetSpriteActive takes the sprite first.
        // SetTextLineActive and SetTextLinesActive differ in the same way.
        bind.Global("SetSpritesActive", [with](bool state, SpriteArgs sprites) {
            with([&](ScreenControl& c) { c.SetSpritesActive(state, sprites); });
        });
        bind.Global("ActivateSprites", [with](SpriteArgs sprites) { with([&](ScreenControl& c) { c.ActivateSprites(sprites); }); });
        bind.Global("DeactivateSprites", [with](SpriteArgs sprites) {
            with([&](ScreenControl& c) { c.DeactivateSprites(sprites); });
        });
        bind.Global("IsSpriteActive", [with](SpriteArg sprite) {
            return with([&](ScreenControl& c) { return c.IsSpriteActive(sprite); });
        });
        bind.Global("ShowSprite", [with](SpriteArg sprite) { with([&](ScreenControl& c) { c.ShowSprite(sprite); }); });
        bind.Global("HideSprite", [with](SpriteArg sprite) { with([&](ScreenControl& c) { c.HideSprite(sprite); }); });
        bind.Global("ShowSprites", [with](SpriteArgs sprites) { with([&](ScreenControl& c) { c.ShowSprites(sprites); }); });
        bind.Global("HideSprites", [with](SpriteArgs sprites) { with([&](ScreenControl& c) { c.HideSprites(sprites); }); });
        bind.Global("ShowSpriteGroup", [with](SpriteGroupArg group) {
            with([&](ScreenControl& c) { c.ShowSpriteGroup(group); });
        });
        bind.Global("HideSpriteGroup", [with](SpriteGroupArg group) {
            with([&](ScreenControl& c) { c.HideSpriteGroup(group); });
        });
        bind.Global("SetSpriteParent", [with](SpriteArg child, const std::string& parent) {
            with([&](ScreenControl& c) { c.SetSpriteParent(child, parent); });
        });
        // A missing is_world counts as false, so a script must pass true for world coordinates.
        // SetSpriteAngle treats its last argument alike.
        bind.Global("SetSpritePosition", [with](SpriteArg sprite, double x, double y, std::optional<bool> is_world) {
            with([&](ScreenControl& c) { c.SetSpritePosition(sprite, x, y, is_world.value_or(false)); });
        });
        bind.Global("SetSpriteAngle", [with](SpriteArg sprite, double angle, std::optional<bool> is_world) {
            with([&](ScreenControl& c) { c.SetSpriteAngle(sprite, angle, is_world.value_or(false)); });
        });
        bind.Global("SetSpriteScaleFactor", [with](SpriteArg sprite, double sx, double sy) {
            with([&](ScreenControl& c) { c.SetSpriteScaleFactor(sprite, sx, sy); });
        });
        // Without a sprite list: the screen's sprites.
        bind.Global("GetSpritesByPosition", [with](double x, double y, std::optional<double> width,
                                                   std::optional<double> height,
                                                   std::optional<script::SpriteSet> sprites) {
            return with([&](ScreenControl& c) {
                std::optional<std::vector<Sprite*>> list;
                if (sprites) {
                    // Keeps an empty table apart from a missing one: an empty table gives the
                    // search an empty list, while nil leaves `list` unset and so selects the
                    // screen's own sprites.
                    list.emplace();
                    for (const SpriteArg& sprite : sprites->sprites) list->push_back(c.GetSprite(sprite, true));
                }
                // A missing width or height is passed as 0.
                return c.GetSpritesByPosition(x, y, width.value_or(0), height.value_or(0), list);
            });
        });
        bind.Global("ShowTextLine", [with](TextLineArg line) { with([&](ScreenControl& c) { c.ShowTextLine(line); }); });
        bind.Global("HideTextLine", [with](TextLineArg line) { with([&](ScreenControl& c) { c.HideTextLine(line); }); });
        bind.Global("ActivateTextLine", [with](TextLineArg line) {
            with([&](ScreenControl& c) { c.ActivateTextLine(line); });
        });
        bind.Global("DeactivateTextLine", [with](TextLineArg line) {
            with([&](ScreenControl& c) { c.DeactivateTextLine(line); });
        });
        bind.Global("SetTextLineActive", [with](TextLineArg line, bool state) {
            with([&](ScreenControl& c) { c.SetTextLineActive(line, state); });
        });
        bind.Global("SetTextLinesActive", [with](bool state, TextLineArgs lines) {
            with([&](ScreenControl& c) { c.SetTextLinesActive(state, lines); });
        });
        bind.Global("ActivateTextLines", [with](TextLineArgs lines) {
            with([&](ScreenControl& c) { c.ActivateTextLines(lines); });
        });
        bind.Global("DeactivateTextLines", [with](TextLineArgs lines) {
            with([&](ScreenControl& c) { c.DeactivateTextLines(lines); });
        });
        bind.Global("SetCameraState", [with](CameraArg camera, bool state) {
            with([&](ScreenControl& c) { c.SetCameraState(camera, state); });
        });
        bind.Global("GetAnimationNames", [](const std::string& series, std::optional<double> step) {
            return GetAnimationNames(series, step.value_or(1));
        });
        auto prepare = [&app, &shell, e, services, screen_value](const std::string& file,
                                                                 std::optional<std::string> scene) {
            // Unlike the operations made through `with`, this one fails without a game, because
            // the part would have no screen to join. The file's name in the message tells the
            // script's author which load was meant.
            if (!shell.HasGame()) Fail("PrepareAnimationScreenPart (%s) - no current screen", file.c_str());
            ScreenControl control(shell.game(), *e, *services);
            PrepareAnimationScreenPart(control, app.LoadContext(), file, scene,
                                       [&app] { app.resource_helpers().PerformUnloadUnusedResources(); }, screen_value);
        };
        // The same lambda serves the global function and the pack version below, so both go
        // through the same check and the same load.
        bind.Global("PrepareAnimationScreenPart", prepare);
        // A pack's part loads from its own mount and the shipped data, and compiles in its environment.
        app.environments().SetPackVersion("PrepareAnimationScreenPart", [e, &app, prepare](const std::string& pack,
                                                                                           const script::Ref&) {
            return LuaFunction(*e, [&app, prepare, pack](const std::string& file, std::optional<std::string> scene) {
                // Only the confined path is handed on to `prepare`; the path as the script wrote
                // it goes no further than this call.
                const std::string confined = ScriptEnvironments::ConfineToPack(app.host().fs(), pack, file,
                                                                               "PrepareAnimationScreenPart");
                // Has to be open before `prepare` runs, since the part's snippets compile during
                // the load and take the environment that is active then.
                ScriptEnvironments::PackScope scope(app.environments(), pack);
                prepare(confined, scene);
            });
        });
    }
    BindScreenRuntime(bind, app);
    BindScreenSurface(bind, app);
}

// The state machines' events, scene-animation playback and the text, colour and variable helpers.
void BindScreenRuntime(Binder& bind, Application& app) {
    using script::ColorTarget;
    using script::KeptTable;
    using script::SpriteList;
    script::Engine* e = &bind.engine();
    bind.Global("__GetGameEvents", [&app] { return app.events().LuaValue(); });
    bind.Global("SetManualEvent", [&app](const std::string& name, Value value) {
        // Both branches come to the same, as SetManualEvent does no more than set the flag. The
        // direct write lets scripts set events while no runtime exists.
        if (ScreenRuntime* runtime = app.runtime()) runtime->fsm().SetManualEvent(name, value);
        else app.events().Set(name, value);
    });
    bind.Global("SetAutoEvent", [&app](const std::string& name) {
        // An auto event also needs an entry in the pending list, stamped with main_timer's time,
        // or nothing would clear it later. FsmRuntime makes that entry, so without a runtime no
        // flag is set either.
        if (ScreenRuntime* runtime = app.runtime()) runtime->fsm().SetAutoEvent(name);
    });
    bind.Global("OnAnimationEnd", [&app](const std::string& name) {
        if (ScreenRuntime* runtime = app.runtime()) runtime->fsm().OnAnimationEnd(name);
    });

    bind.Global("PlayAnimation", [&app, e](const std::string& name, std::optional<bool> looping,
                                           std::optional<CallbackPtr> on_finish, std::optional<bool> dont_unbind) {
        ScreenRuntime* runtime = app.runtime();
        // An error here, where the event functions above return quietly: without a runtime there
        // is no player and so no handle to build the operation table on.
        if (!runtime) Fail("PlayAnimation - no current screen");
        PlayingAnimationPtr handle = runtime->animations().PlayAnimation(
            name, looping.value_or(false), on_finish.value_or(nullptr), dont_unbind.value_or(false));
        // An operation table over the handle; it keeps the handle alive, and a handle whose
        // player went with its game does nothing.
        Binder ops = Binder::NewTable(*e);
        ops.Function("Play", [handle] { handle->Play(); });
        ops.Function("Stop", [handle] { handle->Stop(); });
        ops.Function("Pause", [handle] { handle->Pause(); });
        ops.Function("Resume", [handle] { handle->Resume(); });
        ops.Function("Seek", [handle](double time) { handle->Seek(time); });
        ops.Function("GetDuration", [handle] { return handle->GetDuration(); });
        ops.Function("IsPlaying", [handle] { return handle->IsPlaying(); });
        ops.Function("GetRootNode", [handle, e, &app] {
            // The game is looked up when the script calls GetRootNode, not when the animation
            // starts. A null root gives none, but a root node asked for while no screen is current
            // raises the error of SceneNodeValue.
            return SceneNodeValue(*e, app.shell().HasGame() ? &app.shell().game() : nullptr, handle->GetRootNode());
        });
        return ops.TableValue();
    });

    auto helpers = [&app](auto&& op) {
        ScreenRuntime* runtime = app.runtime();
        // Every function bound through `helpers` raises this error without a runtime, before its
        // own lambda is entered.
        if (!runtime) Fail("No current screen");
        TextHelperServices services{&app.timers(), &app.app_data(), TextLineFonts{&app.fonts(), {}}};
        // `services` and `text` end with this call. Work that goes on afterwards, such as a slow
        // colour change, therefore has to rest on the timers and the registry, which belong to the
        // application, and an operation must not keep a reference to `text`.
        TextHelpers text(runtime->control(), services, app.text_helper_registry());
        return op(text);
    };
    bind.Global("ChangeSpriteColorSlowly", [helpers, &app](const std::string& timer, ColorTarget target, script::Vec color,
                                                     double time, std::optional<CallbackPtr> on_change) {
        helpers([&](TextHelpers& text) {
            const platform::Color c = ColorFromVec(color);
            // A text line is already a record and goes straight to its own overload; the return
            // keeps the sprite lookup below from running for it.
            if (target.line) return text.ChangeSpriteColorSlowly(timer, *target.line, c, time, on_change.value_or(nullptr));
            // The runtime needs no test of its own here, because `helpers` has already failed if
            // there is none.
            Sprite* sprite = app.runtime()->control().GetSprite(target.sprite);
            text.ChangeSpriteColorSlowly(timer, *sprite, c, time, on_change.value_or(nullptr));
        });
    });
    bind.Global("ChangeSpritesColorSlowly", [helpers](const std::string& timer, SpriteList sprites, script::Vec color,
                                                      double time, std::optional<CallbackPtr> on_change) {
        helpers([&](TextHelpers& text) {
            text.ChangeSpritesColorSlowly(timer, sprites.sprites, ColorFromVec(color), time, on_change.value_or(nullptr));
        });
    });
    bind.Global("SetSpritesColor", [helpers](SpriteList sprites, script::Vec color) {
        helpers([&](TextHelpers& text) { text.SetSpritesColor(sprites.sprites, ColorFromVec(color)); });
    });
    bind.Global("PrintRelativeCoordinates", [helpers](SpriteArg sprite, double x, double y) {
        helpers([&](TextHelpers& text) { text.PrintRelativeCoordinates(sprite, x, y); });
    });
    bind.Global("SetNumberInStringSlowly", [helpers](TextLineArg line, double start_val, double end_val,
                                                     std::optional<double> duration, std::optional<CallbackPtr> format,
                                                     std::optional<CallbackPtr> on_finish,
                                                     std::optional<bool> prev_change_aware) {
        helpers([&](TextHelpers& text) {
            // A missing duration is passed on as missing, so the choice of a default stays with
            // the helper. The callbacks become null and the flag false already here.
            text.SetNumberInStringSlowly(line, start_val, end_val, duration, format.value_or(nullptr),
                                         on_finish.value_or(nullptr), prev_change_aware.value_or(false));
        });
    });
    bind.Global("LoadVar", [helpers](platform::NodePtr node, KeptTable vars) {
        helpers([&](TextHelpers& text) { text.LoadVar(*node, vars.value); });
    });
    bind.Global("LoadVars", [helpers](platform::NodePtr node, KeptTable vars) {
        helpers([&](TextHelpers& text) { text.LoadVars(*node, vars.value); });
    });
    // A pack's vars: the Expression of a node compiles in the pack's environment.
    app.environments().SetPackVersion("LoadVar", [e, &app, helpers](const std::string& pack, const script::Ref&) {
        return LuaFunction(*e, [&app, helpers, pack](platform::NodePtr node, KeptTable vars) {
            // Spans the whole helper call, because the node's Expression is compiled inside
            // LoadVar and not before it.
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            helpers([&](TextHelpers& text) { text.LoadVar(*node, vars.value); });
        });
    });
    app.environments().SetPackVersion("LoadVars", [e, &app, helpers](const std::string& pack, const script::Ref&) {
        return LuaFunction(*e, [&app, helpers, pack](platform::NodePtr node, KeptTable vars) {
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            helpers([&](TextHelpers& text) { text.LoadVars(*node, vars.value); });
        });
    });
    bind.Global("ChangeVarBySine", [helpers](const std::string& timer, const std::string& var, double time,
                                             double min_value, double max_value) {
        helpers([&](TextHelpers& text) { text.ChangeVarBySine(timer, var, time, min_value, max_value); });
    });
    bind.Global("ShowPendingAchievementsCompleteWindows", [helpers] {
        return helpers([&](TextHelpers& text) { return text.ShowPendingAchievementsCompleteWindows(); });
    });
    // Works on the given text alone, so unlike its neighbours it does not go through `helpers` and
    // can be called without a screen.
    bind.Global("ProcessStringWithReplacements", [](const std::string& str, Value replacements) {
        return ProcessStringWithReplacements(str, ReplacementsFromValue(replacements));
    });
    bind.Global("SetTextLineTextWithReplacements", [helpers, &app](TextLineArg line, const std::string& str, Value replacements,
                                                             std::optional<script::Vec> color_factor) {
        helpers([&](TextHelpers& text) {
            TextLine* record = app.runtime()->control().GetTextLine(line);
            // A line that is not found, or one without a node, is passed over without an error, as
            // there is nothing to write the text to.
            if (!record || !record->node) return;
            // Stays unset when the script gives no factor, so the helper can tell a missing factor
            // from any real colour.
            std::optional<platform::Color> factor;
            if (color_factor) factor = ColorFromVec(*color_factor);
            SetTextLineTextWithReplacements(*record->node, str, ReplacementsFromValue(replacements), factor);
        });
    });
}

}  // namespace vellory

namespace vellory::script {

// A sprite or a text-line record, for the operations that take either.
struct ModelArg {
    // The conversion sets exactly one of the two pointers, so a user tests `line` and may
    // otherwise rely on `sprite`. Both are borrowed from the record and own nothing.
    Sprite* sprite = nullptr;
    TextLine* line = nullptr;
};

template <>
struct Convert<ModelArg> {
    static ModelArg Get(lua_State* L, int i) {
        ModelArg model;
        if (IsRecordOf<TextLine>(L, i)) {
            model.line = &Convert<TextLine>::Get(L, i);
            return model;
        }
        // Takes only a record: a sprite's name is refused here, while ColorTarget accepts one
        // through SpriteArg.
        model.sprite = &Convert<Sprite>::Get(L, i);
        return model;
    }
};

// The camera the fit works on: a camera record of the screen, or a camera's scene node.
struct CameraNodeArg {
    // Borrowed from the record that was passed in, so it is meant for the duration of the bound
    // call and not for keeping.
    platform::Camera* node = nullptr;
};

template <>
struct Convert<CameraNodeArg> {
    static CameraNodeArg Get(lua_State* L, int i) {
        // The screen's own camera record is tried first. Anything else has to be a SceneNode
        // record, and the conversion below rejects other values.
        if (IsRecordOf<Camera>(L, i)) return CameraNodeArg{Convert<Camera>::Get(L, i).node.get()};
        SceneNodeRecord& record = Convert<SceneNodeRecord>::Get(L, i);
        if (record.node->Kind() != platform::NodeKind::Camera)
            Fail("SceneNode '%s' is not a camera", record.node->Name().c_str());
        // static_cast checks nothing at run time, so the test of the node's kind above is what
        // makes it valid. On another kind of node the result would be undefined behaviour.
        return CameraNodeArg{static_cast<platform::Camera*>(record.node.get())};
    }
};

}  // namespace vellory::script

namespace vellory {
namespace {

// Vec has four slots and a count of those in use. The position (1, 2, 3) becomes {1, 2, 3, 0} with
// size 3, and the two-part overload below fills the last two slots with 0 and sets size 2.
script::Vec ToVec(const platform::Vec3& p) { return script::Vec{{p.x, p.y, p.z, 0}, 3}; }
script::Vec ToVec(const platform::Vec2& p) { return script::Vec{{p.x, p.y, 0, 0}, 2}; }

std::vector<std::string> PathList(const script::TablePtr& list) {
    std::vector<std::string> paths;
    // Only the array part is read, in its order, so named keys in the script's table have no
    // effect.
    for (const Value& path : list->array) paths.push_back(path.AsText());
    return paths;
}

platform::TextLine& TextNodeOf(SceneNodeRecord& record) {
    // Guards the cast below. Through this function the `text` property and CopyTextLine fail with
    // the node's name when they are used on any other kind of node.
    if (record.node->Kind() != platform::NodeKind::TextLine)
        Fail("SceneNode '%s' is not a text line", record.node->Name().c_str());
    return static_cast<platform::TextLine&>(*record.node);
}

// The arguments a touch handler function gets: viewport (none here), notification, context.
platform::InputHandler FunctionInputHandler(script::CallbackPtr func) {
    return [func = std::move(func)](const platform::ViewportPtr&, platform::InputNotification notification,
                                    const platform::TouchContext& touch) {
        // A new table for each touch, so a handler may keep or change it without affecting the
        // next call.
        Value context = Value::NewTable();
        context.Set("touch", touch.touch);
        context.Set("x", touch.x);
        context.Set("y", touch.y);
        // The notification goes to Lua as its name, such as "press", so one function can serve
        // several notifications and tell them apart by its second argument.
        func->Call({Value(), Value(std::string(platform::InputNotificationName(notification))), context});
    };
}

}  // namespace

script::Value SceneNodeValue(script::Engine& engine, Game* game, const platform::SceneNodePtr& node) {
    // Tested before the screen, so a missing node gives none even when no screen is current, and
    // only a real node can raise the error below.
    if (!node) return Value();
    if (!game || !game->current_screen) Fail("SceneNode '%s' - no current screen", node->Name().c_str());
    // The record comes from the current screen's script_objects, which is why a node cannot be
    // handed to Lua without a screen.
    return RecordValue(engine, *game->current_screen->script_objects.Record(engine, node));
}

// Scene nodes in Lua, and the operations that hand them out or take them, the sprite and text-line
// evaluation steps, scissors, input zones, the camera fit, synchronous resource loads, text lines
// made in code and the shell's frame-rate line.
void BindScreenSurface(Binder& bind, Application& app) {
    script::Engine* e = &bind.engine();
    Shell& shell = app.shell();

    // Every property goes to the node itself, so a script reads its state of the moment and not a
    // copy. A position may have two or three parts: {5, 7} sets z to 0 and does not keep the old
    // z, while {5, 7, 2} sets it to 2. Reading or writing `text` fails on a node that is not a
    // text line.
    bind.Type<SceneNodeRecord>("SceneNode")
        .ReadOnly("name", [](const SceneNodeRecord& r) { return r.node->Name(); })
        .Property("visible", [](const SceneNodeRecord& r) { return r.node->Visible(); },
                  [](SceneNodeRecord& r, bool on) { r.node->SetVisible(on); })
        .Property("alpha", [](const SceneNodeRecord& r) { return r.node->Alpha(); },
                  [](SceneNodeRecord& r, double a) { r.node->SetAlpha(a); })
        .Property("angle", [](const SceneNodeRecord& r) { return r.node->Angle(); },
                  [](SceneNodeRecord& r, double a) { r.node->SetAngle(a); })
        .Property("position", [](const SceneNodeRecord& r) { return ToVec(r.node->Position()); },
                  [](SceneNodeRecord& r, script::Vec p) { r.node->SetPosition({p.v[0], p.v[1], p.size > 2 ? p.v[2] : 0}); })
        .Property("scale", [](const SceneNodeRecord& r) { return ToVec(r.node->Scale()); },
                  [](SceneNodeRecord& r, script::Vec s) { r.node->SetScale({s.v[0], s.v[1]}); })
        .ReadOnly("world_position", [](const SceneNodeRecord& r) { return ToVec(r.node->WorldPosition()); })
        .ReadOnly("is_attached", [](const SceneNodeRecord& r) { return r.node->IsAttached(); })
        .Property("text", [](SceneNodeRecord& r) { return TextNodeOf(r).Text(); },
                  [](SceneNodeRecord& r, const std::string& text) { TextNodeOf(r).SetText(text); });

    auto node_value = [e, &shell](const platform::SceneNodePtr& node) -> Value {
        // With no game a null pointer is passed, and SceneNodeValue turns that into its "no
        // current screen" error for any node that is not null.
        return SceneNodeValue(*e, shell.HasGame() ? &shell.game() : nullptr, node);
    };
    auto runtime = [&app](const char* operation) -> ScreenRuntime& {
        ScreenRuntime* current = app.runtime();
        // Tests the screen as well as the runtime, so code that calls this first can dereference
        // current_screen without another test. The operation's name is passed in to make the
        // message useful.
        if (!current || !current->game().current_screen) Fail("%s - no current screen", operation);
        return *current;
    };

    bind.Global("GetSpriteNode", [runtime, node_value](SpriteArg sprite) {
        return node_value(runtime("GetSpriteNode").control().GetSpriteNode(sprite));
    });
    bind.Global("SetSpriteVariablesByItsNode", [runtime](SpriteArg sprite) {
        runtime("SetSpriteVariablesByItsNode").control().SetSpriteVariablesByItsNode(sprite);
    });
    bind.Global("SetSpriteWay", [runtime](SpriteArg sprite, const std::string& way) {
        runtime("SetSpriteWay").eval().SetSpriteWay(sprite, way);
    });
    // The variables are the current screen's: the only ones a sprite's tracks read.
    bind.Global("EvalSpriteState", [runtime](Sprite& sprite, Value, double time, std::optional<bool> do_events) {
        ScreenRuntime& current = runtime("EvalSpriteState");
        current.eval().EvalSpriteState(sprite, &current.game().current_screen->vars, time, do_events.value_or(false));
    });
    // The unread variables argument comes last here, after the time, while EvalSpriteState has it
    // in second place.
    bind.Global("EvalTextLineState", [runtime](TextLine& line, double time, Value) {
        ScreenRuntime& current = runtime("EvalTextLineState");
        current.eval().EvalTextLineState(line, time, &current.game().current_screen->vars);
    });

    // Scissors.
    bind.Global("CreateScissor", [node_value](double left, double top, double width, double height) {
        // Making the scissor needs no screen, but handing it to Lua does: node_value takes the
        // record from the current screen and fails when there is none.
        return node_value(CreateScissor(left, top, width, height));
    });
    bind.Global("BindOrUpdateScissor", [](script::ModelArg model, double left, double top, double width, double height) {
        if (model.line) BindOrUpdateScissor(*model.line, left, top, width, height);
        else BindOrUpdateScissor(*model.sprite, left, top, width, height);
    });

    // Input zones. A text handler is a sprite snippet; compiled here, it takes the environment
    // of the pack whose script asked (the pack versions below).
    auto attach_sprite = [e, &app, runtime](SpriteArg sprite_arg, const std::string& notification, Value handler,
                                            std::optional<script::Vec> scale) {
        Sprite* found = runtime("AttachInputZone").control().GetSprite(sprite_arg);
        // There is no record to take a name from at this point, so the message says nil.
        if (!found) Fail("AttachInputZone (nil) - sprite not found");
        Sprite& sprite = *found;
        platform::InputHandler bound;
        if (handler.IsFunction()) {
            // A function is called with three arguments: none for the viewport, the notification's
            // name and a table with the touch. A text handler gets six separate values instead, so
            // the two forms are not interchangeable.
            bound = FunctionInputHandler(handler.AsFunction());
        } else if (handler.IsText()) {
            // Compiled once, when the handler is attached, and then shared by every touch. The
            // parameter text names the four values after sprite and event, in the order in which
            // SnippetInputHandler appends them.
            auto snippet = std::make_shared<const script::Snippet>(
                GetSpriteEventHandler(*e, handler.AsText(), "viewport, touch, x, y", "=AttachInputZone"));
            // The handler needs shared ownership information that a plain reference lacks, so the
            // screen's list is searched for the shared_ptr to this very record.
            SpritePtr live;
            if (app.shell().HasGame() && app.shell().game().current_screen)
                for (const SpritePtr& s : app.shell().game().current_screen->sprite_list)
                    if (s.get() == &sprite) live = s;
            // Weak, because the sprite's own handler list keeps the entry and the entry keeps the
            // handler. A shared_ptr captured there would close a ring that keeps the sprite alive
            // after its screen has gone.
            std::weak_ptr<Sprite> weak = live;
            bound = SnippetInputHandler(snippet, [e, &app, weak](const platform::ViewportPtr&) {
                SpritePtr record = weak.lock();
                if (!record) return Values{};
                // These are the values for sprite, event and viewport. The event table is fetched
                // at each touch, as a screen switch replaces it, and the viewport is given as
                // none.
                return Values{ScreenRecordValue(*e, *record), app.events().LuaValue(), Value()};
            });
        } else if (!handler.IsNone()) {
            Fail("AttachInputZone (%s) - handler must be a function or a text", sprite.name.c_str());
        }
        std::optional<platform::Vec2> zone_scale;
        if (scale) zone_scale = platform::Vec2{scale->v[0], scale->v[1]};
        // A none handler leaves `bound` empty, so AttachInputZone makes no zone and no entry. The
        // notification's name is still looked up before that call, so a misspelt one fails in
        // either case.
        AttachInputZone(app.input_zones(), sprite, InputNotificationFromName(notification), std::move(bound), zone_scale);
    };
    bind.Global("AttachInputZone", attach_sprite);
    app.environments().SetPackVersion("AttachInputZone", [e, &app, attach_sprite](const std::string& pack, const script::Ref&) {
        return LuaFunction(*e, [&app, attach_sprite, pack](SpriteArg sprite, const std::string& notification, Value handler,
                                                           std::optional<script::Vec> scale) {
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            attach_sprite(sprite, notification, handler, scale);
        });
    });
    bind.Global("AttachInputZoneToNode", [e, runtime, &app](SceneNodeRecord& node, const std::string& notification,
                                                            Value handler, std::optional<script::Vec> scale) -> Value {
        // An empty text means no handler and gives none. Every other text fails on the next line,
        // as does nil, although AttachInputZone accepts both.
        if (handler.IsText() && handler.AsText().empty()) return Value();
        if (!handler.IsFunction()) Fail("AttachInputZoneToNode (%s) - handler must be a function", node.node->Name().c_str());
        std::optional<platform::Vec2> zone_scale;
        if (scale) zone_scale = platform::Vec2{scale->v[0], scale->v[1]};
        // These lists belong to the screen, so a screen switch can disconnect the handler even if
        // the script has dropped the table returned below.
        ScreenInputZones& zones = runtime("AttachInputZoneToNode").game().current_screen->script_objects.input;
        InputHandlerEntryPtr entry = AttachInputZoneToNode(app.input_zones(), zones, node.node,
                                                           InputNotificationFromName(notification),
                                                           FunctionInputHandler(handler.AsFunction()), zone_scale);
        if (!entry) return Value();
        // The entry as a small operation table: the caller may disconnect it before the screen goes.
        Binder ops = Binder::NewTable(*e);
        // Weak, because the screen's list owns the entry. Once that list has been emptied and
        // nothing else holds the entry, Disconnect finds it gone and does nothing, however long
        // the script keeps the table.
        std::weak_ptr<InputHandlerEntry> weak = entry;
        ops.Function("Disconnect", [weak] {
            if (auto live = weak.lock()) live->connection.Disconnect();
        });
        return ops.TableValue();
    });

    // Sprite snippets and sprites built from elements compile in the asking pack's environment.
    auto sprite_handler = [e](std::optional<std::string> code, std::optional<std::string> params) -> Value {
        // Missing code or parameters count as empty text, and empty code ends as none on the next
        // line. The global function and the pack version share this lambda; only the active
        // environment differs.
        script::Snippet snippet = GetSpriteEventHandler(*e, code.value_or(""), params.value_or(""), "=GetSpriteEventHandler");
        return snippet.Empty() ? Value() : Value(std::make_shared<script::Callback>(snippet.function().Clone()));
    };
    bind.Global("GetSpriteEventHandler", sprite_handler);
    app.environments().SetPackVersion("GetSpriteEventHandler", [e, &app, sprite_handler](const std::string& pack,
                                                                                       const script::Ref&) {
        return LuaFunction(*e, [&app, sprite_handler, pack](std::optional<std::string> code, std::optional<std::string> params) {
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            return sprite_handler(code, params);
        });
    });
    // Without a record the sprite joins the current screen (Lua never owns a record), as a
    // description's element would.
    auto load_sprite = [&app, runtime](platform::NodePtr element, std::optional<double> default_z,
                                       std::optional<Sprite*> sprite, Value) -> Sprite* {
        AnimationScreen& screen = *runtime("LoadSprite").game().current_screen;
        const ScreenLoadContext context = app.LoadContext();
        PartLoad load{context, screen, nullptr, "LoadSprite"};
        // Stays null for a new sprite. Otherwise the search below turns the script's pointer into
        // the screen's shared_ptr, and at the same time proves that the sprite belongs to the
        // current screen.
        SpritePtr known;
        if (sprite && *sprite)
            for (const SpritePtr& s : screen.sprite_list)
                if (s.get() == *sprite) known = s;
        if (sprite && *sprite && !known) Fail("LoadSprite - the sprite is not on the current screen");
        // The depth is default_z if given, else the known sprite's present z, else the screen's
        // next depth. A sprite reloaded at z 3 without default_z thus stays at 3. The argument of
        // value_or is always evaluated, so a new sprite calls TakeDepth even when default_z is
        // given.
        SpritePtr loaded = LoadSprite(load, element, default_z.value_or(known ? known->z : screen.TakeDepth()), known);
        if (!known) {
            // A new sprite has to go into both the map by name and the list, since searches such
            // as the one above walk only the list. A reloaded sprite is already there and must not
            // be added twice.
            screen.sprites.Add(loaded->name, loaded);
            screen.sprite_list.push_back(loaded);
        }
        return loaded.get();
    };
    bind.Global("LoadSprite", load_sprite);
    app.environments().SetPackVersion("LoadSprite", [e, &app, load_sprite](const std::string& pack, const script::Ref&) {
        return LuaFunction(*e, [&app, load_sprite, pack](platform::NodePtr element, std::optional<double> default_z,
                                                         std::optional<Sprite*> sprite, Value screen) {
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            return load_sprite(std::move(element), default_z, sprite, screen);
        });
    });

    // The camera fit, between the bars the pack scripts draw.
    bind.Global("UpdateGameCameraSize",
                [&app](int window_width, int window_height, double min_camera_width, double min_camera_height,
                       double min_camera_center_x, double min_camera_center_y, double min_ar,
                       std::optional<double> max_camera_width, std::optional<double> max_camera_height,
                       std::optional<double> max_camera_center_x, std::optional<double> max_camera_center_y,
                       std::optional<double> max_ar, script::CameraNodeArg camera, std::optional<int> reference_width,
                       std::optional<int> reference_height, std::optional<bool> min_zone_touch_inside,
                       std::optional<bool> constant_height) {
                    // The missing maximum and reference values are passed on as missing, so the
                    // fit can tell them from a real 0. Only the two flags get a default here.
                    app.camera_fit().UpdateGameCameraSize(
                        window_width, window_height, min_camera_width, min_camera_height, min_camera_center_x,
                        min_camera_center_y, min_ar, max_camera_width, max_camera_height, max_camera_center_x,
                        max_camera_center_y, max_ar, *camera.node, reference_width,
                        reference_height, min_zone_touch_inside.value_or(false), constant_height.value_or(false));
                });

    // Synchronous loads: a binding keeps its group loaded for as long as Lua holds it.
    ResourceHelpers& resources = app.resource_helpers();
    auto binding_value = [e](platform::ResourceBindingPtr binding) {
        Binder ops = Binder::NewTable(*e);
        // A null binding reads as not loaded. The copy captured by this function is what holds the
        // group, so it is released once Lua has collected the table and nothing else refers to it.
        ops.Function("IsLoaded", [binding] { return binding && binding->State() == platform::LoadState::Loaded; });
        return ops.TableValue();
    };
    bind.Global("LoadResource", [&resources, binding_value](const std::string& path) {
        return binding_value(resources.LoadResource(path));
    });
    bind.Global("LoadResources", [&resources, binding_value](script::TablePtr list) {
        // The whole list shares one binding, so IsLoaded answers for the group and not for single
        // paths.
        return binding_value(resources.LoadResources(PathList(list)));
    });
    // A pack loads from its own mount and the shipped data only.
    app.environments().SetPackVersion("LoadResource", [e, &app, &resources, binding_value](const std::string& pack,
                                                                                        const script::Ref&) {
        // No PackScope is opened here, unlike in the pack versions that compile code: the pack's
        // name serves only to limit the path.
        return LuaFunction(*e, [&app, &resources, binding_value, pack](const std::string& path) {
            return binding_value(resources.LoadResource(
                ScriptEnvironments::ConfineToPack(app.host().fs(), pack, path, "LoadResource")));
        });
    });
    app.environments().SetPackVersion("LoadResources", [e, &app, &resources, binding_value](const std::string& pack,
                                                                                         const script::Ref&) {
        return LuaFunction(*e, [&app, &resources, binding_value, pack](script::TablePtr list) {
            std::vector<std::string> paths = PathList(list);
            // Every path is confined before the first load starts, so an error on the third of
            // five leaves nothing loaded.
            for (std::string& path : paths)
                path = ScriptEnvironments::ConfineToPack(app.host().fs(), pack, path, "LoadResources");
            return binding_value(resources.LoadResources(paths));
        });
    });

    // Text lines made in code, and the shell's frame-rate line.
    auto text_helpers = [&app, runtime](const char* operation, auto&& op) {
        // Differs from `helpers` in that it asks for a current screen too, which node_value needs
        // to hand the new line to Lua, and in that its error names the operation.
        ScreenRuntime& current = runtime(operation);
        TextHelperServices services{&app.timers(), &app.app_data(), TextLineFonts{&app.fonts(), {}}};
        TextHelpers text(current.control(), services, app.text_helper_registry());
        return op(text);
    };
    // Copied into Lua once, at binding time, so a script that assigns to the global leaves the C++
    // value as it was.
    bind.Set("DEFAULT_SET_NUMBER_DURATION", Value(DEFAULT_SET_NUMBER_DURATION));
    bind.Global("CreateTextLine", [text_helpers, node_value](std::optional<script::Vec> size, std::optional<script::Vec> position) {
        return node_value(text_helpers("CreateTextLine", [&](TextHelpers& text) { return text.CreateTextLine(size, position); }));
    });
    bind.Global("CopyTextLine", [text_helpers, node_value](SceneNodeRecord& source) {
        // Fails for a node of another kind before the helpers are built. The reference stays valid
        // through the copy because the source record holds its node.
        const platform::TextLine& line = TextNodeOf(source);
        return node_value(text_helpers("CopyTextLine", [&](TextHelpers& text) { return text.CopyTextLine(line); }));
    });
}

}  // namespace vellory
