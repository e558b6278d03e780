// core/screen/screen_scripts.cpp: screen scripts, the resolver and script environments (core/screen/screen_scripts.h).
#include "core/screen/screen_scripts.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/vfs.h"
#include "script/callback.h"
#include "script/snippet.h"

namespace vellory {
namespace {

// Runs with the real global table, once per ScriptEnvironments; the function it returns turns a
// fresh table into an environment (the rule in the header). The library tables are copied so that
// a pack replacing string.format changes only its own copy.
constexpr const char* kEnvironmentLua = R"lua(
local G = _G
local next, ipairs, rawget, setmetatable, tostring, error = next, ipairs, rawget, setmetatable, tostring, error
local load, collectgarbage = load, collectgarbage
-- No rawset: the stored lists and other shared views are tables whose writes must go through
-- their metatables, so that one pack cannot change what every other reader sees.
local base = { "assert", "error", "getmetatable", "ipairs", "next", "pairs", "pcall", "print", "rawequal",
    "rawget", "rawlen", "select", "setmetatable", "tonumber", "tostring", "type", "xpcall", "warn",
    "_VERSION" }
local libraries = { "string", "table", "math", "utf8", "coroutine" }

return function(env, allowed, own)
    local safe = {}
    for _, name in ipairs(base) do safe[name] = rawget(G, name) end
    for _, name in ipairs(libraries) do
        local copy = {}
        for k, v in next, rawget(G, name) do copy[k] = v end
        safe[name] = copy
    end
    -- Text only: a binary chunk can crash the interpreter. Without an environment of its own,
    -- loaded code gets the pack's, never the global table.
    safe.load = function(chunk, name, _, chunk_env)
        if chunk_env == nil then chunk_env = env end
        return load(chunk, name, "t", chunk_env)
    end
    safe.collectgarbage = function(option)
        if option == nil or option == "collect" or option == "count" then
            return collectgarbage(option)
        end
        error("bad argument #1 to 'collectgarbage' (invalid option '" .. tostring(option) .. "')", 2)
    end
    safe._G = env
    setmetatable(env, {
        __index = function(_, key)
            local value = safe[key]
            if value ~= nil then return value end
            value = rawget(own, key)
            if value ~= nil then return value or nil end
            if rawget(allowed, key) then return rawget(G, key) end
            return nil
        end,
        __metatable = false,
    })
    return env
end
)lua";

// Allow refuses these names whoever asks, because they reach files, the process, the debug
// interface or the loading of further code.
const char* const kNeverVisible[] = {"io", "os", "package", "debug", "require", "dofile", "loadfile"};

// Clone makes a second reference to the same Lua object, not a copy of its contents, so a change
// made through either one is seen by both.
script::Value Share(const script::Ref& ref) { return script::Value(std::make_shared<script::Ref>(ref.Clone())); }

// Only a missing attribute fails; one that is present but empty is returned as it is.
const platform::NodeText& RequiredAttribute(const platform::Node& element, const char* name) {
    const platform::NodeText* value = element.Attribute(name);
    if (!value) Fail("Attribute '%s' not found in 'GameScript'", name);
    return *value;
}

}  // namespace

// ---- ScriptEnvironments ----

ScriptEnvironments::ScriptEnvironments(script::Engine& engine) : engine_(engine), allowed_(engine.NewTable()) {
    // The chunk returns one function, the environment builder. Its own reference is kept in make_,
    // so the chunk is compiled once and For calls the builder for each new pack.
    script::Values made = engine_.RunString(kEnvironmentLua, "=script environment");
    make_ = made.at(0).AsFunction()->lua()->Clone();
}

// There is one allowed_ table for all environments, and they look into it at each access. A name
// allowed after a pack's environment was built is therefore visible there at once.
void ScriptEnvironments::Allow(const std::string& name) {
    for (const char* refused : kNeverVisible)
        if (name == refused) Fail("Global '%s' can't be visible to scripts", name.c_str());
    // The true is only a mark. The value itself is read from the real global table at each access,
    // so a global that is reassigned later is seen with its new value.
    engine_.SetField(allowed_, name, true);
}

// Names ahead of a refused one stay allowed, since the failure stops the loop without undoing
// them.
void ScriptEnvironments::Allow(const std::vector<std::string>& names) {
    for (const std::string& name : names) Allow(name);
}

// Tells only of names passed to Allow. The base functions and library tables are visible to
// scripts without being listed here.
bool ScriptEnvironments::IsAllowed(const std::string& name) { return engine_.GetField(allowed_, name).Truthy(); }

// Hides a global from packs until SetPackVersion supplies a maker. A maker that is already set is
// kept, because try_emplace leaves an existing entry alone.
void ScriptEnvironments::Guard(const std::string& name) {
    versions_.try_emplace(name);
    for (auto& [pack, environment] : by_pack_) PutVersion(pack, environment, name);
}

// Environments already built get the new value too. A pack that has assigned the name itself goes
// on seeing its own value, since the metatable is asked only for keys the environment lacks.
void ScriptEnvironments::SetPackVersion(const std::string& name, PackVersion make) {
    versions_[name] = std::move(make);
    for (auto& [pack, environment] : by_pack_) PutVersion(pack, environment, name);
}

void ScriptEnvironments::PutVersion(const std::string& pack, PackEnvironment& environment, const std::string& name) {
    if (pack.empty()) return;   // the shipped data reads the global itself
    // The callers pass names that are already in versions_, so this lookup inserts nothing. That
    // matters because For calls here while iterating over the same map.
    const PackVersion& make = versions_[name];
    // False is stored, not nil, because the lookup turns false into nil and stops there. After
    // Guard("X") and Allow("X"), a pack reads own.X = false and gets nil; with nothing stored it
    // would go on to the shared global.
    engine_.SetField(environment.own, name, make ? make(pack, environment.env) : script::Value(false));
}

// Builds the environment on first use and returns the same one afterwards. The reference points
// into by_pack_, so it must not be used after Forget for that pack.
const script::Ref& ScriptEnvironments::For(const std::string& pack) {
    if (auto it = by_pack_.find(pack); it != by_pack_.end()) return it->second.env;
    // The entry is stored before the makers run, so a maker that asks for the same pack finds it
    // and does not start a second build. The table has no metatable until make_ is called, so a
    // maker can keep it but can't read base names through it.
    PackEnvironment& made = by_pack_.emplace(pack, PackEnvironment{engine_.NewTable(), engine_.NewTable()}).first->second;
    for (const auto& [name, make] : versions_) PutVersion(pack, made, name);
    engine_.Call(make_, {Share(made.env), Share(allowed_), Share(made.own)});
    return made.env;
}

// The next For builds a fresh environment. Functions loaded earlier still hold the old table and
// go on using it.
void ScriptEnvironments::Forget(const std::string& pack) { by_pack_.erase(pack); }

// The pack is the first path component with its leading slash: "/lobby/data/a.lua" gives "/lobby".
// A name without a leading slash, such as "./data/a.lua", gives the empty string, which stands for
// the shipped data.
std::string ScriptEnvironments::PackOf(const std::string& virtual_name) {
    if (virtual_name.empty() || virtual_name[0] != '/') return {};
    return virtual_name.substr(0, virtual_name.find('/', 1));
}

// A file that can't be resolved counts as shipped data, because the empty fallback gives the empty
// pack.
std::string ScriptEnvironments::PackOfFile(const platform::FileSystem& fs, const std::string& name) {
    return PackOf(fs.Resolve(name).value_or(""));
}

ScriptEnvironments::PackScope::PackScope(ScriptEnvironments& environments, const std::string& pack)
    : environments_(environments),
      before_(environments.current_pack_),
      compile_(environments.engine_, pack.empty() ? nullptr : &environments.For(pack)) {
    // Set last, so that if building the environment above fails, the current pack is still the
    // earlier one.
    environments.current_pack_ = pack;
}

ScriptEnvironments::PackScope::~PackScope() { environments_.current_pack_ = before_; }

// Turns a file name used by a pack into the one to open. Shipped data, with its empty pack, may
// name any file; a pack's absolute name must lie under its own root.
std::string ScriptEnvironments::ConfineToPack(const platform::FileSystem& fs, const std::string& pack,
                                              const std::string& name, const char* what) {
    if (pack.empty()) return name;
    const auto in_pack = [&](const std::string& found) {
        // The slash after the prefix is checked too: for pack "/ab", "/ab/x.lua" passes, while
        // "/abc/x.lua" and plain "/ab" do not.
        return found.size() > pack.size() && found.compare(0, pack.size(), pack) == 0 && found[pack.size()] == '/';
    };
    if (!name.empty() && name[0] == '/') {
        if (!in_pack(name)) Fail("%s (%s) - file is outside the pack '%s'", what, name.c_str(), pack.c_str());
        return name;
    }
    // A relative name never goes through the search paths, which may lead into another pack:
    // the pack's own copy, else the shipped one; a missing file is named in the pack.
    const std::string own = pack + "/" + name;
    if (fs.Exists(own)) return own;
    if (const std::string shipped = "./" + name; fs.Exists(shipped)) return shipped;
    return own;
}

// ---- NativeScript and ScreenScript ----

NativeScript::Operations& NativeScript::Operations::Add(std::string name, Operation op) {
    // Entries keep the order of their declaration. When a name is added twice the later operation
    // wins, because ScreenScript writes both to the same field in turn.
    entries_.emplace_back(std::move(name), std::move(op));
    return *this;
}

NativeScript::Operations& NativeScript::Operations::AddAction(std::string name, std::function<void()> run) {
    return Add(std::move(name), [run = std::move(run)](const script::Values&) {
        run();
        return script::Value();
    });
}

NativeScript::Operations& NativeScript::Operations::AddSizeChanged(std::function<void(double, double)> on_size) {
    // A missing or non-numeric argument counts as 0, so a call with only 800 runs on_size(800, 0).
    return Add("OnSizeChanged", [on_size = std::move(on_size)](const script::Values& a) {
        const double w = a.size() > 0 && a[0].IsNumber() ? a[0].AsNumber() : 0;
        const double h = a.size() > 1 && a[1].IsNumber() ? a[1].AsNumber() : 0;
        on_size(w, h);
        return script::Value();
    });
}

ScreenScript::ScreenScript(script::Engine& engine, std::string name, script::Ref instance)
    : engine_(&engine), name_(std::move(name)), table_(std::move(instance)) {}

// Presents a native script as a Lua table of callbacks, so Has, Call and LuaValue work on table_
// in the same way for both kinds of script.
ScreenScript::ScreenScript(script::Engine& engine, std::string name, std::shared_ptr<NativeScript> native)
    : engine_(&engine), name_(std::move(name)), table_(engine.NewTable()), native_(std::move(native)) {
    NativeScript::Operations ops;
    native_->DeclareOperations(ops);
    // The closures may outlive the script (Lua can keep the table): they hold it weakly.
    std::weak_ptr<NativeScript> alive = native_;
    for (auto& [op_name, op] : ops.entries()) {
        // The operation is copied into the closure because ops is a local that ends with this
        // constructor.
        auto call = [alive, op = op, script_name = name_](const script::Values& args) -> script::Value {
            if (alive.expired()) Fail("Script '%s' is gone", script_name.c_str());
            return op(args);
        };
        engine.SetField(table_, op_name, script::Value(script::Callback::Make(std::move(call))));
    }
}

bool ScreenScript::Has(const std::string& op) const { return engine_->HasFunction(table_, op); }

script::Values ScreenScript::CallMulti(const std::string& op, const script::Values& args) const {
    return engine_->CallField(table_, op, args);
}

// Results after the first are dropped, and an operation that returns nothing gives nil.
script::Value ScreenScript::Call(const std::string& op, const script::Values& args) const {
    script::Values results = CallMulti(op, args);
    return results.empty() ? script::Value() : std::move(results.front());
}

// Keeps two cases apart: nullopt means the script has no such operation, while a nil value means
// it ran and returned nothing.
std::optional<script::Value> ScreenScript::CallIfHas(const std::string& op, const script::Values& args) const {
    std::optional<script::Values> results = engine_->CallFieldIfPresent(table_, op, args);
    if (!results) return std::nullopt;
    return results->empty() ? script::Value() : std::move(results->front());
}

script::Value ScreenScript::LuaValue() const { return Share(table_); }

// ---- ScriptResolver ----

ScriptResolver::ScriptResolver(script::Engine& engine, const platform::FileSystem& fs,
                               ScriptEnvironments& environments)
    : engine_(engine), fs_(fs), environments_(environments) {}

void ScriptResolver::RegisterNative(const std::string& source, NativeCreator creator) {
    natives_[source] = std::move(creator);
}

// Tries the lobby's copy, then a registered native script, then the normal file search. For source
// "menu" the first candidate is "/lobby/data/scripts/menu.lua", which wins even when "menu" is
// registered as native.
ScriptCreator ScriptResolver::Resolve(const std::string& source) {
    const std::string path = "data/scripts/" + source + ".lua";
    std::string file;
    if (const std::string lobby_copy = "/lobby/" + path; fs_.Exists(lobby_copy)) {
        file = lobby_copy;
    } else if (auto it = natives_.find(source); it != natives_.end()) {
        return ScriptCreator{{}, it->second, "native:" + source};
    } else {
        // The pack that supplies the file decides the environment; a missing file reads as
        // "Can't open file" below.
        file = fs_.Resolve(path).value_or(path);
    }
    const script::Ref& env = environments_.For(ScriptEnvironments::PackOf(file));
    // The file runs here, on each Resolve; its first result is the function that later creates
    // instances. A file that returns nothing is not refused until CreateScript.
    script::Values results = script::RunScriptFile(engine_, fs_, file, &env);
    return ScriptCreator{results.empty() ? script::Value() : std::move(results.front()), {}, file};
}

// Resolving happens at load time, so a script file that can't be opened fails here and not when
// the screen starts. The element is kept because the creator receives it as its first argument.
ScriptDeclaration ScriptResolver::Load(const platform::NodePtr& element) {
    ScriptDeclaration declaration;
    declaration.name = RequiredAttribute(*element, "Name");
    declaration.source = RequiredAttribute(*element, "Source");
    declaration.creator = Resolve(declaration.source);
    declaration.data = element;
    return declaration;
}

// ---- creating and keeping instances ----

ScreenScriptPtr CreateScript(script::Engine& engine, const ScriptDeclaration& declaration,
                             const script::Value& screen) {
    const std::string& label = declaration.name.empty() ? declaration.source : declaration.name;
    const ScriptCreator& creator = declaration.creator;
    if (creator.native) {
        std::shared_ptr<NativeScript> native = creator.native(declaration.data, screen);
        if (!native) Fail("Can't create script '%s'", label.c_str());
        return std::make_shared<ScreenScript>(engine, declaration.name, std::move(native));
    }
    // A creator that is no function, or a function without a Lua reference behind it, ends in the
    // same error.
    const script::FunctionRef* fn = creator.lua.IsFunction() ? creator.lua.AsFunction()->lua() : nullptr;
    if (!fn) Fail("Can't create script '%s'", label.c_str());
    script::Values results = engine.CallKeepingTables(*fn, {script::Value(declaration.data), screen});
    // Tables and userdata come back as Opaque; anything else cannot answer by name.
    if (results.empty() || results.front().kind() != script::Value::Kind::Opaque)
        Fail("Can't create script '%s'", label.c_str());
    // The clone gives the script its own reference to the instance, independent of the results
    // list that ends here.
    return std::make_shared<ScreenScript>(engine, declaration.name, results.front().AsOpaque()->Clone());
}

ScriptTable::ScriptTable(script::Engine& engine) : engine_(engine), lua_table_(engine.NewTable()) {}

// A named script replaces an earlier one of the same name, while unnamed scripts never match and
// simply accumulate.
void ScriptTable::Add(ScreenScriptPtr script) {
    // Asked once, here: an Update function put into the script's table later does not bring it
    // into updates_.
    const bool updates = script->Has("Update");
    auto same_name = script->name().empty()
                         ? order_.end()
                         : std::find_if(order_.begin(), order_.end(),
                                        [&](const ScreenScriptPtr& s) { return s->name() == script->name(); });
    if (same_name != order_.end()) {
        // The old script must leave updates_ before its slot is overwritten, as the slot is what
        // identifies it. The new one keeps the old place in order_ but goes to the end of
        // updates_: with A and B both updating, adding a new A gives order A, B and updates B, A.
        std::erase(updates_, *same_name);
        *same_name = script;
    } else {
        order_.push_back(script);
    }
    if (updates) updates_.push_back(script);
    if (!script->name().empty()) engine_.SetField(lua_table_, script->name(), script->LuaValue());
}

// The pointer is not owning; it can dangle once the script is replaced or the table cleared.
ScreenScript* ScriptTable::Find(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (const ScreenScriptPtr& script : order_)
        if (script->name() == name) return script.get();
    return nullptr;
}

void ScriptTable::CallOnLostScreen(const script::Value& screen) const {
    // The copy keeps the scripts alive and the iteration valid if a callback adds scripts or
    // clears the table. The walk is backwards, so the last in order is told first.
    const std::vector<ScreenScriptPtr> walk = order_;
    for (auto it = walk.rbegin(); it != walk.rend(); ++it)
        if ((*it)->Has("OnLostScreen")) (*it)->Call("OnLostScreen", {screen});
}

void ScriptTable::Clear() {
    // Fields are removed one by one and the Lua table itself stays, so values handed out by
    // LuaValue show the change. This comes before order_ is cleared because the names are taken
    // from it.
    for (const ScreenScriptPtr& script : order_)
        if (!script->name().empty()) engine_.SetField(lua_table_, script->name(), script::Value());
    order_.clear();
    updates_.clear();
}

script::Value ScriptTable::LuaValue() const { return Share(lua_table_); }

void InitScripts(script::Engine& engine, const std::vector<std::shared_ptr<ScriptDeclaration>>& start_scripts,
                 const script::Value& screen, ScriptTable& scripts) {
    for (const std::shared_ptr<ScriptDeclaration>& declaration : start_scripts) {
        if (declaration->initialized) continue;
        // Marked before creation, so a constructor that leads back here does not create the same
        // script twice. A declaration whose creation fails stays marked and is skipped next time.
        declaration->initialized = true;
        // Each script is added before the next is created, so a later constructor can already find
        // the earlier ones in the table.
        scripts.Add(CreateScript(engine, *declaration, screen));
    }
}

}  // namespace vellory
