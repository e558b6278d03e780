// core/screen/screen.h: the screen record, its variables, and the description loader that builds it from
// `AnimationScreen` and `AnimationScreenPart` elements. Other half: core/screen/screen.cpp.
//
// The loader knows only the element kinds `Include`, `Animation` and `Var`; every other kind is
// loaded by the component that owns its record, which registers an ElementLoader under the
// element's name. A kind nobody registered is skipped, as an unknown element is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/screen/scene_nodes.h"
#include "core/timers/timers.h"
#include "platform/node.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "script/engine.h"
#include "script/snippet.h"
#include "script/value.h"

namespace vellory {

namespace platform {
class ClockSource;
class FileSystem;
}  // namespace platform

// Records of the components that load them (complete where they are defined). The screen holds
// them through shared_ptr, which needs no complete type to destroy them.
struct Sprite;
struct SpriteGroup;
struct TextLine;
struct Camera;
struct Fsm;
struct Way;
struct ScriptDeclaration;
class ScriptEnvironments;

// A hash of names that looks a view up without making a string. A load looks names up by the
// thousand (sprites, key-time variables) and most are short: two word loads, which cover every
// byte of a name of 4 to 16, and a multiply hash them without a call.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        const std::size_t n = name.size();
        if (n < 4 || n > 16) return std::hash<std::string_view>{}(name);
        std::uint64_t a = 0, b = 0;
        if (n >= 8) {
            std::memcpy(&a, name.data(), 8);
            std::memcpy(&b, name.data() + n - 8, 8);
        } else {
            std::uint32_t x, y;
            std::memcpy(&x, name.data(), 4);
            std::memcpy(&y, name.data() + n - 4, 4);
            a = x;
            b = y;
        }
        const std::uint64_t mixed = (a ^ (b << 7 | b >> 57) ^ n) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed ^ (mixed >> 29));
    }
};

// Named records by name and unnamed ones (empty name) in load order; a walk visits both, in the
// order they were first stored. Records live behind shared_ptr, so their addresses never change
// (Lua handles and other records may point at them).
//
// A record stored under a name already held replaces that one in its place in the walk.
//
// The name index is an open-addressed table of entry numbers: the names themselves are only kept
// in the entries, so storing a record makes no index node and no second copy of its name.
template <typename T>
class NamedCollection {
public:
    using Ptr = std::shared_ptr<T>;
    struct Entry {
        Entry(std::string_view entry_name, Ptr entry_record) : name(entry_name), record(std::move(entry_record)) {}
        std::string name;   // empty for an unnamed record
        Ptr record;
    };

    // Stores `record` (never null) and returns it.
    T& Add(const std::string& name, Ptr record) {
        T& stored = *record;
        if (name.empty()) {
            entries_.emplace_back(name, std::move(record));
            return stored;
        }
        const std::size_t hash = NameHash{}(name);
        // Room first, so a failure leaves the index as it was.
        Reserve(named_ + 1);
        Slot& slot = slots_[SlotOf(name, hash)];
        if (slot.entry != 0) {
            entries_[slot.entry - 1].record = std::move(record);
            return stored;
        }
        entries_.emplace_back(name, std::move(record));
        slot = {static_cast<std::uint32_t>(entries_.size()), static_cast<std::uint32_t>(hash)};
        ++named_;
        return stored;
    }
    // nullptr when no record has that name (and always for "").
    T* Find(std::string_view name) const {
        const Entry* entry = FindEntry(name);
        return entry ? entry->record.get() : nullptr;
    }
    Ptr FindPtr(std::string_view name) const {
        const Entry* entry = FindEntry(name);
        return entry ? entry->record : nullptr;
    }
    bool Contains(std::string_view name) const { return FindEntry(name) != nullptr; }
    // Removes the named record; false when there is none.
    bool Remove(std::string_view name) {
        const Entry* entry = FindEntry(name);
        if (!entry) return false;
        entries_.erase(entries_.begin() + (entry - entries_.data()));
        Rebuild(slots_.size());
        return true;
    }

    // The walk: f(name, record) for every record. It walks a copy of the entries, so `f` may add
    // or remove records; those it adds are not visited by this walk.
    template <typename F>
    void ForEach(F&& f) const {
        const std::vector<Entry> snapshot = entries_;
        for (const Entry& entry : snapshot) f(entry.name, *entry.record);
    }
    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t NamedCount() const { return named_; }
    void Clear() {
        entries_.clear();
        slots_.clear();
        named_ = 0;
    }

private:
    struct Slot {
        std::uint32_t entry = 0;   // 1 + the entry's index; 0 for a free slot
        std::uint32_t hash = 0;    // low bits of the name's hash, to pass other names without a compare
    };

    const Entry* FindEntry(std::string_view name) const {
        if (named_ == 0 || name.empty()) return nullptr;
        const std::uint32_t held = slots_[SlotOf(name, NameHash{}(name))].entry;
        return held == 0 ? nullptr : &entries_[held - 1];
    }
    // The slot holding `name`, or the free slot where it would go. The table is never full, and
    // not empty once a name was stored or room was made.
    std::size_t SlotOf(std::string_view name, std::size_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        const auto low = static_cast<std::uint32_t>(hash);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0 || (slot.hash == low && entries_[slot.entry - 1].name == name)) return i;
        }
    }
    // At most half full with `count` names.
    void Reserve(std::size_t count) {
        if (count * 2 <= slots_.size()) return;
        std::size_t size = slots_.empty() ? 16 : slots_.size();
        while (count * 2 > size) size *= 2;
        Rebuild(size);
    }
    void Rebuild(std::size_t size) {
        slots_.assign(size, Slot{});
        named_ = 0;
        const std::size_t mask = size - 1;
        for (std::size_t e = 0; e < entries_.size(); ++e) {
            const std::string& name = entries_[e].name;
            if (name.empty()) continue;
            const std::size_t hash = NameHash{}(name);
            std::size_t i = hash & mask;
            while (slots_[i].entry != 0) i = (i + 1) & mask;
            slots_[i] = {static_cast<std::uint32_t>(e + 1), static_cast<std::uint32_t>(hash)};
            ++named_;
        }
    }

    std::vector<Entry> entries_;
    std::vector<Slot> slots_;   // a power of two long once a name is stored
    std::size_t named_ = 0;
};

// --- variables ---

// `vars` of a screen: a Lua table (scripts and snippets read and write it as `var.name`) that C++
// reaches through this accessor. A variable holds a number, a vector or an expression function;
// scripts may store other values. A function held in the table counts as an expression.
class Vars {
public:
    explicit Vars(script::Engine& engine);
    Vars(const Vars&) = delete;
    Vars& operator=(const Vars&) = delete;

    // A none value removes the variable.
    void Set(const std::string& name, const script::Value& value);
    // The expression is called with the table itself at every read.
    void SetExpression(const std::string& name, const script::Snippet& expression);

    // GetVarValue: the value, an expression being evaluated now; none when absent. An expression
    // that fails throws ScriptError with its message.
    script::Value Get(const std::string& name) const;
    // TryGetVar: Get, or `default_value` when that is none (a variable holding 0 or false is kept).
    script::Value TryGet(const std::string& name, const script::Value& default_value) const;
    bool Has(const std::string& name) const;
    // Phone layouts: the variable `phone_ui` is set and is not the number 0.
    bool PhoneUi() const;

    const script::Ref& table() const { return *table_; }
    // The table as a Value that pushes back as the very same Lua table.
    script::Value LuaValue() const { return script::Value(table_); }

    // While a screen's description loads, none of its scripts run yet, so what the description
    // declares through Set and SetExpression is also kept here and read back without a table
    // lookup. Ended by EndLoad; variables of earlier loads are read from the table.
    void BeginLoad() { loading_ = true; }
    void EndLoad() {
        loading_ = false;
        declared_.clear();
    }
    // The value declared in this load (an expression evaluated again only once a variable was set
    // since its last evaluation); null when the description declared no such variable. Valid
    // until the next Set, SetExpression or EndLoad.
    const script::Value* FindDeclared(std::string_view name) const;

private:
    struct Declared {
        script::Value value;
        std::optional<script::Snippet> expression;
        // An expression's value while no variable changed since (generation_): a description
        // names one expression at many key times.
        mutable std::optional<script::Value> evaluated;
        mutable std::uint64_t evaluated_at = 0;
    };

    script::Engine* engine_;
    script::OpaquePtr table_;
    bool loading_ = false;
    std::uint64_t generation_ = 0;   // counts every Set and SetExpression
    std::unordered_map<std::string, Declared, NameHash, std::equal_to<>> declared_;
};

// GetVarValue and TryGetVar on a variables map that Lua passes: the screen's table (an opaque
// value) or a copied table. `engine` evaluates expressions.
script::Value GetVarValue(script::Engine& engine, const script::Value& vars, const std::string& name);
script::Value TryGetVar(script::Engine& engine, const script::Value& vars, const std::string& name,
                        const script::Value& default_value);

// Loads a `Var` element into `vars`. `Name` is required ("Attribute 'Name' not found in 'Var'");
// `Value` (a number, a vector when it holds ";") wins over `Expression` (compiled once, parameter
// `var`). Throws Error "Nor value neither expression found in var '%s'" with neither,
// "Var '%s': Value '%s' is not a number", StringToVec's error for a bad vector, and ScriptError
// with the compiler's message for an expression that does not compile. `origin` names the
// description in chunk names.
void LoadVar(script::Engine& engine, Vars& vars, const platform::NodePtr& element, const std::string& origin);

// --- resource groups ---

struct ResourceGroupEntry {
    std::string name;
    platform::ResourceGroupPtr group;
};

// LoadResourceGroup: the group of the resource list "data/res/" + name + ".xreslist".
ResourceGroupEntry LoadResourceGroup(const std::string& name);
// LoadAnimationScreenResourceGroups: one entry per name of `ResourceGroups` of an `AnimationScreen`
// element, in order (`default_groups` when the attribute is absent; empty by default).
std::vector<ResourceGroupEntry> LoadAnimationScreenResourceGroups(const platform::NodePtr& xml_node,
                                                                  const std::string& default_groups = {});

// --- the screen record ---

inline constexpr double SCREEN_START_Z = 90.0;
inline constexpr double SCREEN_DELTA_Z = 90.0 / 2000.0;

// `animation_screen`: one per screen shown, built anew by LoadAnimationScreen each time. Owned by
// whoever shows it (held by shared_ptr, never moved); its records die with it.
struct AnimationScreen {
    explicit AnimationScreen(script::Engine& engine) : vars(engine) {}
    AnimationScreen(const AnimationScreen&) = delete;
    AnimationScreen& operator=(const AnimationScreen&) = delete;

    std::string name;
    bool shared_resources = true;
    std::optional<std::string> localization;
    double sound_fade_in_time = 0.5;
    double sound_volume_correction = 0;
    script::Snippet on_set_current;    // parameter screen; empty when absent
    script::Snippet on_lost_current;
    platform::SceneNodePtr node;       // every object without its own scene hangs below it
    std::map<std::string, std::shared_ptr<platform::Scene>> scenes;   // extra scenes, each with a spot light
    std::map<std::string, TimerPtr, std::less<>> timers;              // "screen", "default", "ui" and declared ones
    std::vector<ResourceGroupEntry> resource_groups;
    Vars vars;
    NamedCollection<Way> ways;
    NamedCollection<Sprite> sprites;
    std::vector<std::shared_ptr<Sprite>> sprite_list;   // load order; an updated sprite moves to the end
    NamedCollection<SpriteGroup> sprite_groups;
    NamedCollection<TextLine> text_lines;
    NamedCollection<Camera> cameras;
    NamedCollection<Fsm> fsms;
    NamedCollection<ScriptDeclaration> scripts;
    std::vector<std::shared_ptr<ScriptDeclaration>> start_scripts;   // load order
    double current_z = SCREEN_START_Z;
    double delta_z = SCREEN_DELTA_Z;
    std::map<std::string, script::Value> sound_emitters;

    // Run time of the per-update evaluation (core/screen/screen_eval.h). The switch sets both times
    // when the screen becomes current; the list holds each sprite at most once.
    double last_update_time = 0;
    double ui_last_update_time = 0;
    std::vector<std::shared_ptr<Sprite>> update_sprite_list;

    // Scene nodes and node input zones handed to scripts while this screen lives.
    ScreenScriptObjects script_objects;

    // The depth cursor, for drawable loaders: the cursor's depth now, the cursor then moving down
    // by the step. A new sprite or text line takes one depth (its own `Z` still wins).
    double TakeDepth() {
        const double z = current_z;
        current_z -= delta_z;
        return z;
    }
    // The extra scene of that name, made (with a spot light bound to it) on first use.
    const std::shared_ptr<platform::Scene>& ExtraScene(const std::string& scene_name);
    // nullptr when the screen has no timer of that name.
    TimerPtr FindTimer(std::string_view timer_name) const;
    // Throws Error "Timer '%s' not found".
    Timer& GetTimer(const std::string& timer_name) const;
};
using AnimationScreenPtr = std::shared_ptr<AnimationScreen>;

// --- the loader ---

class ElementLoaders;

// What every description load reaches. The references must outlive the load.
struct ScreenLoadContext {
    script::Engine& engine;
    const platform::FileSystem& fs;
    const platform::ClockSource& clock;   // for the screen's timers
    const ElementLoaders& loaders;
    // The resource set of the platform's scene manager, when the platform has one: appended to
    // every screen as the entry "scene_manager".
    platform::ResourceGroupPtr scene_manager_resources;
    // Descriptions read from a pack's mount compile their snippets in that pack's environment;
    // without it (tests of the loader alone) every snippet compiles in the system's.
    ScriptEnvironments* environments = nullptr;
};

// One running load of a part's children: what an element loader gets.
struct PartLoad {
    const ScreenLoadContext& context;
    AnimationScreen& screen;
    std::shared_ptr<platform::Scene> scene;   // the extra scene that receives the objects, or null
    std::string origin;                       // the description file, for chunk names and messages
};

// Loads one child element into `load.screen`. Errors stop the load and pass through.
using ElementLoader = std::function<void(PartLoad& load, const platform::NodePtr& element)>;

// The child dispatch by element name. Made with `Include`, `Animation` and `Var`; the components
// of the other kinds ("Sprite", "TextLine", "FSM", "Way", "SpriteGroup", "Camera", "Timer",
// "GameScript") register theirs.
class ElementLoaders {
public:
    ElementLoaders();
    // A later registration of the same kind replaces the earlier one (the built-in ones too).
    void Register(const std::string& kind, ElementLoader loader);
    // nullptr for a kind nobody registered.
    const ElementLoader* Find(std::string_view kind) const;

private:
    std::map<std::string, ElementLoader, std::less<>> loaders_;
};

// LoadAnimationScreens: reads the declaration file `path` into `decls` (each `AnimationScreen`
// child of the root under its `Name`, a later one replacing an earlier), checking the direct
// `Include` children of each. Throws the node-tree reader's Error for a missing or malformed file
// and Error "Bad include '%s'. No AnimationScreenPart found" naming the included path.
// `main_timer` is the documented form's: reading declarations starts no timer. With `packs`, each
// declaration's name maps to the pack that supplied the file ("" for the shipped data).
void LoadAnimationScreens(const platform::FileSystem& fs, std::map<std::string, platform::NodePtr>& decls,
                          const std::string& path, const TimerPtr& main_timer = nullptr,
                          std::map<std::string, std::string>* packs = nullptr);

// LoadAnimationScreen: a new screen record from an `AnimationScreen` element. `default_resource_group`
// stands in for an absent `ResourceGroups`; `main_timer` is the parent of the timers "screen",
// "default" and "ui" (null makes them roots). `origin` names the description in chunk names
// (default: "AnimationScreen '<name>'"). Throws Error "Attribute 'Name' not found in
// 'AnimationScreen'", "AnimationScreen '%s': SoundFadeInTime '%s' is not a number", ScriptError
// for a snippet that does not compile, and every error of LoadAnimationScreenPart.
AnimationScreenPtr LoadAnimationScreen(const ScreenLoadContext& context, const platform::NodePtr& xml_node,
                                       const std::string& default_resource_group, const TimerPtr& main_timer,
                                       const std::string& origin = {});

// LoadAnimationScreenPart: loads the children of an `AnimationScreen` or `AnimationScreenPart`
// element into `screen`, in document order, into the extra scene `scene` when given. Throws, for
// `Include`: "Attribute 'Source' not found in 'Include'", the reader's Error for a missing file,
// "Bad include '%s'. No AnimationScreenPart found", "Include '%s': FirstZ '%s' is not a number"
// (and LastZ); for `Animation`: "Attribute 'Source' not found in 'Animation'"; LoadVar's errors;
// and whatever a registered loader throws. What was loaded before the failure stays.
void LoadAnimationScreenPart(const ScreenLoadContext& context, AnimationScreen& screen,
                             const platform::NodePtr& xml_node, const std::shared_ptr<platform::Scene>& scene,
                             const std::string& origin = {});

// The loading half of PrepareAnimationScreenPart: reads `file_name` (its root's name is not
// checked) and loads its children into `screen`, into the extra scene `scene_name` (made on first
// use) when one is named. Starting the new objects is the caller's.
void LoadAnimationScreenPartFile(const ScreenLoadContext& context, AnimationScreen& screen,
                                 const std::string& file_name, const std::optional<std::string>& scene_name);

// CreateScreenEventHandler: compiles a screen snippet (`OnSetCurrent`, `OnLostCurrent`) with the
// parameter `screen`; an empty snippet for empty code. Throws ScriptError with the compiler's message.
script::Snippet CreateScreenEventHandler(script::Engine& engine, std::string_view handler_string,
                                         const std::string& chunk_name = "=screen handler");

}  // namespace vellory
