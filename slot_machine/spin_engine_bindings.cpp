// slot_machine/spin_engine_bindings.cpp: CreateSpinEngine (on_stop_handler, event_handler) for
// pack scripts that run reels of their own: the C++ engine on the current screen's "default"
// timer, behind a table of its 13 operations.
#include "slot_machine/spin_engine_bindings.h"

#include <cmath>
#include <map>

#include "core/application.h"
#include "core/content/sound.h"
#include "core/screen/scene_nodes.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "platform/error.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/callback.h"
#include "slot_machine/spin_engine.h"

namespace vellory {
namespace {

using script::Value;

// A pack may make engines on every screen; each lives as long as the screen it was made on.
constexpr std::size_t MAX_SCRIPT_ENGINES = 64;
// The script wrapper in BindSpinEngineGlobal reads up to 17 reels of a list, one more than this,
// so a list that is too long reaches the check in __SpinEngineAddReel and fails instead of being
// cut short silently. MAX_REEL_ITEMS pairs with the wrapper's 10001 in the same way; change each
// pair together.
constexpr std::size_t MAX_REELS = 16;
constexpr std::size_t MAX_REEL_ITEMS = 10000;

// One engine made by a script. The screen is held weakly, so an entry here does not keep its
// screen alive, and an expired pointer marks the entry as dead.
struct ScriptEngine {
    std::weak_ptr<AnimationScreen> screen;
    SpinEnginePtr engine;
    std::vector<ReelPtr> reels;   // gathered by Setup before the engine takes them
};

// Owns the engines made by scripts and hands out numeric ids for them. Scripts hold just the id,
// so a table of operations that outlives its screen gets an error from Get instead of a dangling
// engine.
class ScriptEngines {
public:
    explicit ScriptEngines(Application& app) : app_(app) {}

    // Entries of vanished screens are erased before the limit is tested, so MAX_SCRIPT_ENGINES
    // counts engines whose screen still exists. Returns the id under which the script's later
    // calls find the engine.
    double New(const Value& on_stop, const Value& lookup) {
        const std::shared_ptr<AnimationScreen> screen =
            app_.shell().HasGame() ? app_.shell().game().current_screen : nullptr;
        if (!screen) Fail("CreateSpinEngine: no current screen");
        std::erase_if(engines_, [](const auto& entry) { return entry.second.screen.expired(); });
        if (engines_.size() >= MAX_SCRIPT_ENGINES) Fail("CreateSpinEngine: %zu engines exist already", engines_.size());
        SpinEngineEnvironment env;
        env.timer = screen->FindTimer("default");
        if (!env.timer) Fail("CreateSpinEngine: the screen has no 'default' timer");
        env.screen_node = screen->node;
        // The sound functions keep a plain pointer to the application, so the application has to
        // outlive the engines stored here.
        Application* app = &app_;
        env.play_sound = [app](const std::string& sound) { app->sound().PlaySound(sound); };
        env.play_stored_sound = [app](const std::string& sound) { app->sound().PlayStoredSound(sound); };
        env.stop_stored_sound = [app](const std::string& sound) { app->sound().StopStoredSound(sound); };
        // The script's functions run protected: a raising handler must not stop the reels' frame.
        const script::CallbackPtr stop = on_stop.IsFunction() ? on_stop.AsFunction() : nullptr;
        const script::CallbackPtr hook = lookup.IsFunction() ? lookup.AsFunction() : nullptr;
        auto events = std::make_shared<SpinEngineEvents>();
        // Builds one handler per event name. The inner function keeps the bare name pointer, which
        // is sound for string literals as passed below; a temporary string's characters would be
        // gone by the time a reel stops.
        auto notify = [hook](const char* name) {
            return [hook, name](int reel) {
                if (hook) script::SafeCall(*hook, {Value(name), Value(reel)}, name);
            };
        };
        events->OnReelStopInitiated = notify("OnReelStopInitiated");
        events->OnReelSpinStopped = notify("OnReelSpinStopped");
        ScriptEngine made;
        made.screen = screen;
        made.engine = SpinEngine::Create(std::move(env), [stop] {
            if (stop) script::SafeCall(*stop, {}, "on_stop_handler");
        }, events);
        // Ids start at 1 and count upward without reuse, so the id of an erased engine cannot come
        // to mean a newer one.
        const int id = ++next_id_;
        engines_.emplace(id, std::move(made));
        return id;
    }

    // An entry whose screen has gone stays in the map until the next New erases it, hence the
    // second test here. The reference survives the adding of other engines, since a std::map does
    // not move its elements.
    ScriptEngine& Get(double id) {
        auto it = engines_.find(static_cast<int>(id));
        if (it == engines_.end() || it->second.screen.expired()) Fail("spin engine is gone");
        return it->second;
    }

private:
    Application& app_;
    std::map<int, ScriptEngine> engines_;
    int next_id_ = 0;
};

template <typename T>
std::shared_ptr<T> NodeAs(SceneNodeRecord& record, const char* what) {
    auto node = std::dynamic_pointer_cast<T>(record.node);
    if (!node) Fail("SceneNode '%s' is not %s", record.node->Name().c_str(), what);
    return node;
}

// Checks a script number as a whole number within low..high. The range is tested in negated form
// so that NaN, for which both comparisons are false, fails too. The cast comes after the checks,
// so it gets a value that fits an int; 2.5 fails because its floor is 2.
int Whole(const Value& v, const char* what, double low, double high) {
    if (!v.IsNumber() || !(v.AsNumber() >= low && v.AsNumber() <= high) || v.AsNumber() != std::floor(v.AsNumber()))
        Fail("%s expected", what);
    return static_cast<int>(v.AsNumber());
}

// Anything but text becomes none, so a script may leave a sound out with nil. An empty text still
// counts as present.
std::optional<std::string> TextOrNone(const Value& v) {
    return v.IsText() ? std::optional<std::string>(v.AsText()) : std::nullopt;
}

}  // namespace

// Publishes CreateSpinEngine in three steps: the C++ helpers are bound as temporary globals, a Lua
// wrapper takes them as arguments and keeps them in its closures, and the globals are then
// cleared. The registry is shared by the helper functions, so it lives as long as they do.
void BindSpinEngineGlobal(Application& app) {
    auto engines = std::make_shared<ScriptEngines>(app);
    script::Engine& engine = app.engine();
    script::Binder bind(engine);
    bind.Global("__SpinEngineNew", [engines](Value on_stop, Value lookup) { return engines->New(on_stop, lookup); });
    // Setup arrives in pieces: each reel and then its items are gathered in ScriptEngine::reels,
    // and the engine itself sees nothing until the final "Setup" call hands the whole list over.
    bind.Global("__SpinEngineAddReel", [engines](double id, SceneNodeRecord& node, Value length) {
        ScriptEngine& e = engines->Get(id);
        if (e.reels.size() >= MAX_REELS) Fail("Setup: more than %zu reels", MAX_REELS);
        auto reel = std::make_shared<Reel>();
        reel->node = node.node;
        // The node's position at this moment becomes the rest position from which
        // SpinEngine::Offset measures, so a script has to place its reel nodes before it calls
        // Setup.
        reel->start_position = node.node->Position();
        if (!length.IsNumber() || !(length.AsNumber() > 0 && length.AsNumber() < 1e12)) Fail("Setup: a reel length expected");
        reel->length = length.AsNumber();
        e.reels.push_back(std::move(reel));
    });
    // An item belongs to the reel added last, so the wrapper must send all items of one reel
    // before it adds the next.
    bind.Global("__SpinEngineAddItem", [engines](double id, SceneNodeRecord& sprite, SceneNodeRecord& blured) {
        ScriptEngine& e = engines->Get(id);
        if (e.reels.empty()) Fail("Setup: an item before its reel");
        std::vector<StripItem>& items = e.reels.back()->items;
        if (items.size() >= MAX_REEL_ITEMS) Fail("Setup: more than %zu items on a reel", MAX_REEL_ITEMS);
        // The stop strip copies each symbol's look: it is what the two sprites show now.
        auto sharp = NodeAs<platform::Sprite>(sprite, "a sprite");
        auto blur = NodeAs<platform::Sprite>(blured, "a sprite");
        auto look = std::make_shared<SymbolLook>();
        look->material = sharp->Material();
        look->tex_size = sharp->TextureSize();
        look->tex_offset = sharp->TextureOffset();
        look->scale = sharp->WorldScale();
        look->blured_material = blur->Material();
        look->blured_tex_size = blur->TextureSize();
        look->blured_tex_offset = blur->TextureOffset();
        look->blured_scale = blur->WorldScale();
        items.push_back({std::move(look), std::move(sharp), std::move(blur)});
    });
    bind.Global("__SpinEngineScissor", [engines](double id, SceneNodeRecord& scissor) {
        engines->Get(id).engine->SetReelsScissor(NodeAs<platform::Scissor>(scissor, "a scissor"));
    });
    // Single entry for the operations named by text. Operations without a result fall through to
    // the none value at the end, and an unknown name fails.
    bind.Global("__SpinEngineCall", [engines](double id, std::string op, Value a, Value b, Value c) -> Value {
        ScriptEngine& e = engines->Get(id);
        SpinEngine& s = *e.engine;
        if (op == "ActivateBonusTurboMode") s.ActivateBonusTurboMode();
        else if (op == "BindReels") s.BindReels();
        else if (op == "CancelSpin") s.CancelSpin();
        else if (op == "PrepareForBonusTurboMode") s.PrepareForBonusTurboMode();
        else if (op == "ReelsCount") return Value(static_cast<double>(s.ReelsCount()));
        else if (op == "ScrollReel") {
            // Before Setup the reel count is 0, which leaves the range 1..0 empty, so every reel
            // number is refused.
            const int reel = Whole(a, "ScrollReel: a reel from 1", 1, s.ReelsCount());
            if (!b.IsNumber() || !std::isfinite(b.AsNumber()) || std::fabs(b.AsNumber()) > 1e9)
                Fail("ScrollReel: a position expected");
            s.ScrollReel(reel, b.AsNumber());
        } else if (op == "SetSpinningDirections") {
            // Entries by reel index; anything but a boolean holds that reel.
            SpinningDirections directions;
            // The list gets exactly one entry per reel the engine has now. Called before Setup it
            // therefore comes out empty, and StartSpin treats an empty list as all reels held.
            for (int r = 1; r <= s.ReelsCount(); ++r) {
                const Value d = a.IsTable() ? a.AsTable()->Get(Value(static_cast<double>(r))) : Value();
                directions.push_back(d.kind() == Value::Kind::Boolean ? std::optional<bool>(d.AsBool()) : std::nullopt);
            }
            s.SetSpinningDirections(std::move(directions));
        } else if (op == "Setup") {
            if (b.kind() != Value::Kind::Node || !b.AsNode()) Fail("Setup: the slot description expected");
            if (!a.IsNumber() || !(a.AsNumber() > 0 && a.AsNumber() < 1e6)) Fail("Setup: a line interval expected");
            std::optional<int> rows;
            if (!c.IsNone()) rows = Whole(c, "Setup: a visible row count", 1, 100);
            // The gathered reels go to the engine, and the list is cleared explicitly because a
            // moved-from vector has no guaranteed content. The next Setup then starts gathering
            // from nothing.
            std::vector<ReelPtr> reels = std::move(e.reels);
            e.reels.clear();
            s.Setup(std::move(reels), a.AsNumber(), *b.AsNode(), rows);
        } else if (op == "StartSpin") {
            // none_of is true for an empty list, so an engine whose directions were not set is
            // refused as well. This case raises an error, while a refusal by the engine itself,
            // such as a spin already running, comes back to the script as false.
            const bool held_all = std::none_of(s.spinning_directions().begin(), s.spinning_directions().end(),
                                               [](const std::optional<bool>& d) { return d.has_value(); });
            if (s.ReelsCount() == 0 || held_all) Fail("StartSpin: no reel to spin");
            return Value(s.StartSpin(TextOrNone(a), b.Truthy()));
        } else if (op == "StopSpin") {
            std::vector<int> positions;
            std::vector<std::optional<std::string>> sounds;
            const int count = s.ReelsCount();
            // Reading ends at the first missing position, so {3, nil, 5} yields one position.
            // Sounds are collected in the same loop, which keeps both lists equally long, with
            // none where a reel has no sound.
            for (int r = 1; r <= count; ++r) {
                const Value p = a.IsTable() ? a.AsTable()->Get(Value(static_cast<double>(r))) : Value();
                if (p.IsNone()) break;
                const int reel_items = static_cast<int>(s.reels()[static_cast<std::size_t>(r - 1)]->items.size());
                // A reel without items still accepts position 1, because the upper limit is raised
                // to at least 1.
                positions.push_back(Whole(p, "StopSpin: an item number from 1", 1, std::max(1, reel_items)));
                const Value sound = b.IsTable() ? b.AsTable()->Get(Value(static_cast<double>(r))) : Value();
                sounds.push_back(TextOrNone(sound));
            }
            s.StopSpin(positions, sounds);
        } else if (op == "UnbindReels") s.UnbindReels();
        else if (op == "Update") s.Update();
        else Fail("spin engine: no operation '%s'", op.c_str());
        return Value();
    });
    // The reel records are read raw, so that no pack code runs while the engine takes them.
    const script::FunctionRef& wrap = engine.SharedFunction("spin_engine.create", R"(
        return function(new, add_reel, add_item, scissor, call)
          return function(on_stop_handler, event_handler)
            local function stop() if type(on_stop_handler) == "function" then on_stop_handler() end end
            local function hook(name, reel)
              if type(event_handler) ~= "table" then return end
              local f = rawget(event_handler, name)
              if type(f) == "function" then f(reel) end
            end
            local id = new(stop, hook)
            local ops = {}
            for _, name in ipairs({"ActivateBonusTurboMode", "BindReels", "CancelSpin", "PrepareForBonusTurboMode",
                                   "ReelsCount", "ScrollReel", "SetSpinningDirections", "StartSpin", "StopSpin",
                                   "UnbindReels", "Update"}) do
              ops[name] = function(a, b, c) return call(id, name, a, b, c) end
            end
            ops.SetReelsScissor = function(s) scissor(id, s) end
            ops.Setup = function(reels, line_interval, xml_desc, visible_lines_count)
              if type(reels) ~= "table" then error("Setup: a list of reels expected", 2) end
              for i = 1, math.min(rawlen(reels), 17) do
                local reel = rawget(reels, i)
                if type(reel) ~= "table" then error("Setup: a reel record expected", 2) end
                add_reel(id, rawget(reel, "node"), rawget(reel, "length"))
                local items = rawget(reel, "items")
                if type(items) == "table" then
                  for j = 1, math.min(rawlen(items), 10001) do
                    local item = rawget(items, j)
                    if type(item) ~= "table" then error("Setup: an item record expected", 2) end
                    add_item(id, rawget(item, "sprite"), rawget(item, "blured_sprite"))
                  end
                end
              end
              call(id, "Setup", line_interval, xml_desc, visible_lines_count)
            end
            return ops
          end
        end)");
    // The wrapper takes these by position as new, add_reel, add_item, scissor, call, so the order
    // here has to match its parameter list.
    const char* helpers[] = {"__SpinEngineNew", "__SpinEngineAddReel", "__SpinEngineAddItem", "__SpinEngineScissor",
                             "__SpinEngineCall"};
    script::Values args;
    for (const char* name : helpers) args.push_back(engine.GetGlobal(name));
    script::Values made = engine.CallKeepingTables(wrap, args);
    engine.SetGlobal("CreateSpinEngine", made.at(0));
    // With the globals cleared, scripts reach the helpers just through the closures that
    // CreateSpinEngine returns, each of which carries its own engine id.
    for (const char* name : helpers) engine.SetGlobal(name, Value());
}

}  // namespace vellory
