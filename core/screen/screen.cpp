// core/screen/screen.cpp: the screen record and the description loader (core/screen/screen.h).
#include "core/screen/screen.h"

#include <lua.hpp>

#include "core/screen/screen_scripts.h"
#include "core/helpers/utilities.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/vfs.h"
#include "script/callback.h"
#include "script/convert.h"

namespace vellory {
namespace {

// Fails only when the attribute is absent; an empty one is returned as an empty view. Callers that
// need the text for longer copy it into a string.
std::string_view RequiredAttribute(const platform::NodePtr& element, const char* attribute) {
    auto* value = element->Attribute(attribute);
    if (!value) Fail("Attribute '%s' not found in '%s'", attribute, std::string(element->Name()).c_str());
    return std::string_view(*value);
}

// The what, owner and attribute arguments serve only the error message. The text is printed with
// an explicit length because a string_view need not end in a null.
double NumberOf(std::string_view text, const char* what, const std::string& owner, const char* attribute) {
    std::optional<double> number = ParseNumberAsReal(text);
    if (!number)
        Fail("%s '%s': %s '%.*s' is not a number", what, owner.c_str(), attribute, static_cast<int>(text.size()),
             text.data());
    return *number;
}

// Lua prints a chunk name that starts with "=" as it stands, without the [string "..."] wrapping.
// Origin "a.xml" and what "OnSetCurrent" show up in errors as a.xml <OnSetCurrent>.
std::string ChunkName(const std::string& origin, const std::string& what) { return "=" + origin + " <" + what + ">"; }

// The cursor and step an `Include` range changed come back when its children are done, also when
// one of them fails (a part loaded at run time leaves the screen in use).
class CursorRestore {
public:
    // Must be constructed before the range is applied, since it saves whatever the cursor and step
    // are at that moment.
    explicit CursorRestore(AnimationScreen& screen)
        : screen_(screen), z_(screen.current_z), delta_(screen.delta_z) {}
    ~CursorRestore() {
        screen_.current_z = z_;
        screen_.delta_z = delta_;
    }
    CursorRestore(const CursorRestore&) = delete;
    CursorRestore& operator=(const CursorRestore&) = delete;

private:
    AnimationScreen& screen_;
    double z_;
    double delta_;
};

void CheckPartRoot(const platform::Node& root, const std::string& source) {
    if (root.Name() != "AnimationScreenPart") Fail("Bad include '%s'. No AnimationScreenPart found", source.c_str());
}

platform::NodePtr LoadPartRoot(const platform::FileSystem& fs, const std::string& source) {
    platform::NodePtr root = platform::LoadXmlFile(fs, source);
    CheckPartRoot(*root, source);
    return root;
}

// Where a part file comes from decides where its snippets compile: a file of a pack's mount in
// that pack's environment, and inside a pack's load everything stays in the pack's (which may read
// only its own mount and the shipped data).
// The part is read here too: the name the read resolved gives the pack, without a second lookup.
struct PartSource {
    std::string file;
    platform::NodePtr root;
    std::optional<ScriptEnvironments::PackScope> scope;
};

// Fills source in place, since the pack scope it may open lives inside it. The caller must keep
// source alive until the part's elements are loaded, or their snippets would compile outside that
// scope.
void LocatePart(const ScreenLoadContext& context, const std::string& name, const char* what, PartSource& source) {
    source.file = name;
    // Without script environments there are no packs, so the name is read as given and no scope is
    // opened.
    if (!context.environments) {
        source.root = platform::LoadXmlFile(context.fs, source.file);
        return;
    }
    const std::string& current = context.environments->current_pack();
    source.file = ScriptEnvironments::ConfineToPack(context.fs, current, name, what);
    std::string found_as;
    source.root = platform::LoadXmlFile(context.fs, source.file, found_as);
    // A pack already loading keeps its hold on nested parts. Only when there is none does the path
    // the file was found under decide the pack.
    const std::string pack = current.empty() ? ScriptEnvironments::PackOf(found_as) : current;
    source.scope.emplace(*context.environments, pack);
}

void LoadInclude(PartLoad& load, const platform::NodePtr& element) {
    const std::string source(RequiredAttribute(element, "Source"));
    auto* first_text = element->Attribute("FirstZ");
    auto* last_text = element->Attribute("LastZ");
    std::optional<double> first_z, last_z;
    // A range needs both ends. With only FirstZ or only LastZ the attribute is ignored, without
    // even being checked as a number, and the part loads as if it had none.
    if (first_text && last_text) {
        first_z = NumberOf(std::string_view(*first_text), "Include", source, "FirstZ");
        last_z = NumberOf(std::string_view(*last_text), "Include", source, "LastZ");
    }
    PartSource part;
    LocatePart(load.context, source, "Include", part);
    const platform::NodePtr& root = part.root;
    CheckPartRoot(*root, part.file);

    // The including part's scene is not inherited: only the Include's own Scene counts.
    std::shared_ptr<platform::Scene> scene;
    if (const std::string_view scene_name = element->AttributeView("Scene"); !scene_name.empty())
        scene = load.screen.ExtraScene(std::string(scene_name));

    // Without a range the part draws on the screen's own cursor, and whatever its elements do to
    // it carries over to the elements after the Include.
    if (!first_z) {
        LoadAnimationScreenPart(load.context, load.screen, root, scene, source);
        return;
    }
    CursorRestore restore(load.screen);
    load.screen.current_z = *first_z;
    // Spreads the range over the part's direct children: FirstZ 1, LastZ 0 and four children give
    // a step of 0.25. An empty part would divide by zero, so it keeps the old step.
    if (const std::size_t n = root->Children().size(); n > 0)
        load.screen.delta_z = (*first_z - *last_z) / static_cast<double>(n);
    LoadAnimationScreenPart(load.context, load.screen, root, scene, source);
}

// The group holds just the one source file and is named after it. Storing it in the screen's
// resource_groups ties it to the screen record; nothing is played here.
void LoadAnimation(PartLoad& load, const platform::NodePtr& element) {
    const std::string source(RequiredAttribute(element, "Source"));
    load.screen.resource_groups.push_back({source, platform::ResourceManager::CreateGroup(source, {source})});
}

}  // namespace

// --- variables ---

Vars::Vars(script::Engine& engine)
    : engine_(&engine), table_(std::make_shared<script::Ref>(engine.NewTable())) {}

// Each write bumps the generation, which makes cached expression results stale. During loading the
// value is also kept on the C++ side, so FindDeclared can return it without going through Lua.
void Vars::Set(const std::string& name, const script::Value& value) {
    engine_->SetField(*table_, name, value);
    ++generation_;
    if (!loading_) return;
    // Only numbers and vectors come back from the table as they went in.
    if (value.IsNumber() || value.kind() == script::Value::Kind::Vector)
        declared_[name] = Declared{value, std::nullopt, std::nullopt, 0};
    else
        declared_.erase(name);
}

// The function is stored twice through separate clones: in the Lua table for Get and for scripts,
// and during loading in declared_ for FindDeclared.
void Vars::SetExpression(const std::string& name, const script::Snippet& expression) {
    if (expression.Empty()) Fail("Empty expression for var '%s'", name.c_str());
    engine_->SetField(*table_, name, script::Value(std::make_shared<script::Callback>(expression.function().Clone())));
    ++generation_;
    if (loading_) declared_[name] = Declared{script::Value(), script::Snippet::FromFunction(expression.function().Clone()), std::nullopt, 0};
}

// Null means the name has no declared entry, which says nothing about the table itself. The
// returned pointer refers to the stored entry, so it holds only until that variable is redeclared
// or evaluated again.
const script::Value* Vars::FindDeclared(std::string_view name) const {
    auto it = declared_.find(name);
    if (it == declared_.end()) return nullptr;
    const Declared& declared = it->second;
    if (!declared.expression) return &declared.value;
    if (engine_->Closed()) Fail("Lua engine is closed");
    // A result is reused until the next Set or SetExpression on any variable. Evaluated at
    // generation 3, it is returned as is while the counter stays 3, and computed again once a
    // write makes it 4.
    if (declared.evaluated && declared.evaluated_at == generation_) return &*declared.evaluated;
    // Called on the stack, without the argument and result lists of a general call.
    lua_State* L = engine_->state();
    // Puts the stack back to its former height on every way out, including an exception from the
    // call or from the conversion of its result.
    struct Restore {
        lua_State* L;
        int top;
        ~Restore() { lua_settop(L, top); }
    } restore{L, lua_gettop(L)};
    if (!lua_checkstack(L, 3)) Fail("Lua stack overflow");
    declared.expression->function().Push(L);
    table_->Push(L);
    // One argument, the variable table, and one result: the call consumes the function and the
    // table and leaves the value on top, where index -1 reads it.
    engine_->ProtectedCall(L, 1, 1);
    declared.evaluated = script::ToValue(L, -1);
    declared.evaluated_at = generation_;
    return &*declared.evaluated;
}

// A function in the table counts as an expression and is run with the variables on every read.
// Unlike FindDeclared, nothing is cached here.
script::Value Vars::Get(const std::string& name) const {
    script::Value value = engine_->GetField(*table_, name);
    if (value.IsFunction()) return value.AsFunction()->Call({LuaValue()});
    return value;
}

script::Value Vars::TryGet(const std::string& name, const script::Value& default_value) const {
    script::Value value = Get(name);
    return value.IsNone() ? default_value : value;
}

// Looks at the raw table entry and does not run an expression. A variable whose expression yields
// nil therefore exists here, while TryGet returns the default for it.
bool Vars::Has(const std::string& name) const { return !engine_->GetField(*table_, name).IsNone(); }

// Missing and 0 mean no; 1 and any other number mean yes, and so does a value that is not a
// number, such as text.
bool Vars::PhoneUi() const {
    const script::Value phone = Get("phone_ui");
    return !phone.IsNone() && !(phone.IsNumber() && phone.AsNumber() == 0);
}

// Takes the variables either as a reference to a Lua table or as a table already converted to a
// Value. A function found there is called with the same vars it came from, so expressions can read
// their siblings.
script::Value GetVarValue(script::Engine& engine, const script::Value& vars, const std::string& name) {
    script::Value value;
    if (vars.kind() == script::Value::Kind::Opaque && vars.AsOpaque())
        value = engine.GetField(*vars.AsOpaque(), name);
    else if (vars.IsTable())
        value = vars[script::Value(name)];
    else
        Fail("GetVarValue(vars, name) - vars is not a table but %s", vars.KindName());
    if (value.IsFunction()) return value.AsFunction()->Call({vars});
    return value;
}

// The default covers only a missing or nil variable. A vars argument that is not a table still
// raises the error from GetVarValue.
script::Value TryGetVar(script::Engine& engine, const script::Value& vars, const std::string& name,
                        const script::Value& default_value) {
    script::Value value = GetVarValue(engine, vars, name);
    return value.IsNone() ? default_value : value;
}

// When an element has both attributes, Value wins and Expression is not compiled.
void LoadVar(script::Engine& engine, Vars& vars, const platform::NodePtr& element, const std::string& origin) {
    const std::string name(RequiredAttribute(element, "Name"));
    auto* value_text = element->Attribute("Value");
    auto* expression_text = element->Attribute("Expression");
    if (!value_text && !expression_text) Fail("Nor value neither expression found in var '%s'", name.c_str());
    if (value_text) {
        const std::string_view value(*value_text);
        // A semicolon marks a vector: "1;2" is stored as a vector, "1.5" as a number, and other
        // text without a semicolon is an error.
        if (value.find(';') != std::string_view::npos) {
            vars.Set(name, script::Value(StringToVec(value)));
        } else {
            script::Value number = ParseNumber(value);
            if (!number.IsNumber())
                Fail("Var '%s': Value '%.*s' is not a number", name.c_str(), static_cast<int>(value.size()),
                     value.data());
            vars.Set(name, number);
        }
        return;
    }
    // The attribute holds a bare expression, so it is turned into a function body that takes the
    // variables as var: "var.w / 2" compiles as "return var.w / 2".
    std::string code("return ");
    code += std::string_view(*expression_text);
    static const std::vector<std::string> kParams{"var"};
    vars.SetExpression(name, script::Snippet::Compile(engine, code, ChunkName(origin, "Var " + name + " Expression"),
                                                      kParams));
}

// --- resource groups ---

ResourceGroupEntry LoadResourceGroup(const std::string& name) {
    // The name is expanded to a list file, so "ui" reads data/res/ui.xreslist.
    return {name, platform::ResourceManager::CreateGroup(name, {"data/res/" + name + ".xreslist"})};
}

std::vector<ResourceGroupEntry> LoadAnimationScreenResourceGroups(const platform::NodePtr& xml_node,
                                                                  const std::string& default_groups) {
    std::vector<ResourceGroupEntry> entries;
    // The attribute replaces the default groups instead of adding to them. Names are separated by
    // spaces, and their order is kept.
    for (const std::string& name : SplitString(xml_node->AttributeOr("ResourceGroups", default_groups), " "))
        entries.push_back(LoadResourceGroup(name));
    return entries;
}

// --- the screen record ---

const std::shared_ptr<platform::Scene>& AnimationScreen::ExtraScene(const std::string& scene_name) {
    // The lookup inserts an empty slot that the first request fills, so parts naming the same
    // scene share it. If creation throws, the slot stays null and the next request tries again.
    auto& scene = scenes[scene_name];
    if (!scene) scene = platform::Scene::CreateWithSpotLight(scene_name);
    return scene;
}

TimerPtr AnimationScreen::FindTimer(std::string_view timer_name) const {
    auto it = timers.find(timer_name);
    return it == timers.end() ? nullptr : it->second;
}

// The reference outlives the local pointer because the screen's timers map still holds the timer;
// it is good only as long as that entry stays.
Timer& AnimationScreen::GetTimer(const std::string& timer_name) const {
    TimerPtr timer = FindTimer(timer_name);
    if (!timer) Fail("Timer '%s' not found", timer_name.c_str());
    return *timer;
}

// --- the loader ---

ElementLoaders::ElementLoaders() {
    Register("Include", LoadInclude);
    Register("Animation", LoadAnimation);
    Register("Var", [](PartLoad& load, const platform::NodePtr& element) {
        LoadVar(load.context.engine, load.screen.vars, element, load.origin);
    });
}

// Registering a kind again replaces its loader, so the built-in ones set up in the constructor can
// be overridden.
void ElementLoaders::Register(const std::string& kind, ElementLoader loader) { loaders_[kind] = std::move(loader); }

const ElementLoader* ElementLoaders::Find(std::string_view kind) const {
    auto it = loaders_.find(kind);
    return it == loaders_.end() ? nullptr : &it->second;
}

// Collects the declarations without building screens. A name already in decls is replaced, so with
// duplicates the last one read wins.
void LoadAnimationScreens(const platform::FileSystem& fs, std::map<std::string, platform::NodePtr>& decls,
                          const std::string& path, const TimerPtr& /*main_timer*/,
                          std::map<std::string, std::string>* packs) {
    platform::NodePtr root = platform::LoadXmlFile(fs, path);
    const std::string pack = ScriptEnvironments::PackOfFile(fs, path);
    for (const auto& decl : root->ChildrenNamed("AnimationScreen")) {
        decls[decl->AttributeOr("Name", "")] = decl;
        if (packs) (*packs)[decl->AttributeOr("Name", "")] = pack;
        // The loaded root is dropped: the call serves only to fail early on a missing or wrongly
        // rooted part. Includes nested inside those parts are not followed.
        for (const auto& include : decl->ChildrenNamed("Include")) LoadPartRoot(fs, include->AttributeOr("Source", ""));
    }
}

// Builds the record in stages: attributes, timers, event handlers, resource groups, then the
// elements. An error at any stage throws, and the partly built screen is released with its last
// reference.
AnimationScreenPtr LoadAnimationScreen(const ScreenLoadContext& context, const platform::NodePtr& xml_node,
                                       const std::string& default_resource_group, const TimerPtr& main_timer,
                                       const std::string& origin) {
    const script::CompileReuseScope reuse(context.engine);
    auto screen = std::make_shared<AnimationScreen>(context.engine);
    screen->name = std::string(RequiredAttribute(xml_node, "Name"));
    const std::string where = origin.empty() ? "AnimationScreen '" + screen->name + "'" : origin;
    // Only the exact text "true" turns sharing on, and leaving the attribute out counts as "true".
    screen->shared_resources = xml_node->AttributeOr("SharedResources", "true") == "true";
    if (auto* localization = xml_node->Attribute("Localization")) screen->localization.emplace(std::string_view(*localization));
    screen->node = platform::SceneNode::Create(screen->name);

    // All three are created with main_timer as their last argument. SceneAnimations looks up
    // "default" by name to time its roots and its delayed stops, so renaming it here would
    // silently disable both.
    for (const char* timer_name : {"screen", "default", "ui"})
        screen->timers[timer_name] = Timer::Create(context.clock, false, true, main_timer);

    screen->sound_volume_correction = 0;
    const std::string_view fade = xml_node->AttributeView("SoundFadeInTime");
    // Leaving the attribute out, or leaving it empty, gives 0.5; any other text must be a number.
    screen->sound_fade_in_time = fade.empty() ? 0.5 : NumberOf(fade, "AnimationScreen", screen->name, "SoundFadeInTime");

    screen->on_set_current = CreateScreenEventHandler(context.engine, xml_node->AttributeView("OnSetCurrent"),
                                                      ChunkName(where, "OnSetCurrent"));
    screen->on_lost_current = CreateScreenEventHandler(context.engine, xml_node->AttributeView("OnLostCurrent"),
                                                       ChunkName(where, "OnLostCurrent"));

    Log("Load animation screen '", screen->name, "'...");
    screen->resource_groups = LoadAnimationScreenResourceGroups(xml_node, default_resource_group);

    screen->current_z = SCREEN_START_Z;
    screen->delta_z = SCREEN_DELTA_Z;
    Log("Load screen", screen->name);
    // Ends the loading phase of the variables even when an element fails, since from then on Set
    // must stop recording declared values.
    struct LoadScope {
        Vars& vars;
        ~LoadScope() { vars.EndLoad(); }
    } scope{screen->vars};
    screen->vars.BeginLoad();
    // The top level passes no extra scene; an Include that names a Scene supplies one for its own
    // part.
    LoadAnimationScreenPart(context, *screen, xml_node, nullptr, where);

    if (context.scene_manager_resources)
        screen->resource_groups.push_back({"scene_manager", context.scene_manager_resources});
    return screen;
}

// Runs the loader of each child in document order, so a Var must stand before the elements whose
// loaders read it. Include loaders come back here, which is how nested parts are loaded.
void LoadAnimationScreenPart(const ScreenLoadContext& context, AnimationScreen& screen,
                             const platform::NodePtr& xml_node, const std::shared_ptr<platform::Scene>& scene,
                             const std::string& origin) {
    const script::CompileReuseScope reuse(context.engine);
    PartLoad load{context, screen, scene, origin.empty() ? "AnimationScreen '" + screen.name + "'" : origin};
    // Parts list their elements in runs of one kind: the loader found for the last one is tried
    // first (map nodes stay put when a kind is registered again).
    std::string_view last_kind;
    const ElementLoader* last_loader = nullptr;
    for (const platform::NodePtr& child : xml_node->Children()) {
        const std::string_view kind(child->Name());
        // A kind without a loader leaves last_loader null, so it is looked up again for each such
        // child and then skipped without an error.
        if (!last_loader || kind != last_kind) {
            last_loader = context.loaders.Find(kind);
            last_kind = kind;
        }
        if (last_loader) (*last_loader)(load, child);
    }
}

// Adds a part to a screen that already exists. The cursor is not reset, so the new elements go on
// from the screen's present current_z and delta_z.
void LoadAnimationScreenPartFile(const ScreenLoadContext& context, AnimationScreen& screen,
                                 const std::string& file_name, const std::optional<std::string>& scene_name) {
    // Declared at function level so that the pack scope inside it stays open during the load at
    // the end.
    PartSource part;
    LocatePart(context, file_name, "PrepareAnimationScreenPart", part);
    const platform::NodePtr& root = part.root;
    std::shared_ptr<platform::Scene> scene;
    if (scene_name) scene = screen.ExtraScene(*scene_name);
    LoadAnimationScreenPart(context, screen, root, scene, file_name);
}

// An empty attribute gives an empty snippet, not an error. The text is compiled as a whole
// function body taking screen, without the "return" that variable expressions get, so it may hold
// several statements.
script::Snippet CreateScreenEventHandler(script::Engine& engine, std::string_view handler_string,
                                         const std::string& chunk_name) {
    if (handler_string.empty()) return {};
    static const std::vector<std::string> kParams{"screen"};
    return script::Snippet::Compile(engine, handler_string, chunk_name, kParams);
}

}  // namespace vellory
