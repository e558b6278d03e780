// core/fsm.cpp: state-machine records and loaders (core/fsm.h).
#include "core/fsm.h"

#include "core/screen.h"
#include "platform/error.h"

namespace vellory {
namespace {

// Builds state machines from XML nodes: LoadFsm reads the machine and its states, LoadFsmState the
// handlers and junctions of a state, LoadFsmJunction a target with its condition and action.
// Scripts are compiled while loading, under chunk names that give origin, machine and state, so
// that a script error can be traced to its element. A missing State, Name or StartState attribute
// ends in Fail, which does not return; other attributes have defaults. RegisterFsmLoaders ties
// this to the "FSM" element and adds the result to the screen.
std::string Chunk(const std::string& origin, const std::string& fsm_name, const std::string& state_name,
                  const std::string& what) {
    return "=" + origin + " <FSM '" + fsm_name + "' State '" + state_name + "' " + what + ">";
}

// An empty attribute counts as absent, so an empty NextState adds no junction.
std::optional<std::string> NameOrNone(const platform::Node& node, const char* attribute) {
    const platform::NodeText* value = node.Attribute(attribute);
    if (!value || value->empty()) return std::nullopt;
    return *value;
}

}  // namespace

// Null for an unknown name. The map keeps ownership of the state.
FsmState* Fsm::FindState(const std::string& state_name) const {
    auto it = states.find(state_name);
    return it == states.end() ? nullptr : it->second.get();
}

// Empty code gives an empty snippet without compiling anything.
script::Snippet GetStateHandler(script::Engine& engine, const std::string& code, const std::string& chunk_name) {
    if (code.empty()) return {};
    return script::Snippet::Compile(engine, code, chunk_name, {"time", "state", "event"});
}

// The event must be present and its value must also be set; an entry holding false or null does
// not count.
bool NextStateJunction(const FsmState& state) {
    auto it = state.events.find(FSM_ON_END_ANIMATION);
    return it != state.events.end() && it->second;
}

FsmJunction LoadFsmJunction(script::Engine& engine, const platform::Node& xml_node, const std::string& fsm_name,
                            const std::string& state_name, const std::string& origin) {
    FsmJunction junction;
    const platform::NodeText* target = xml_node.Attribute("State");
    if (!target)
        Fail("Attribute 'State' not found in 'Junction' of state '%s' of FSM '%s'", state_name.c_str(),
             fsm_name.c_str());
    junction.state = *target;
    std::string condition = xml_node.AttributeOr("Condition", "");
    // A junction without a condition compiles to "return true" and so always passes.
    if (condition.empty()) condition = "true";
    // A new line before `end`, so that a condition ending in a comment still closes.
    junction.condition_fn =
        script::Snippet::Compile(engine, "return " + condition + "\n",
                                 Chunk(origin, fsm_name, state_name, "Junction '" + junction.state + "' Condition"),
                                 {"time", "event", "state", "junction"});
    // Unlike the condition, the action gets no `junction` name, and its names come in another
    // order: state before event.
    junction.action = GetStateHandler(engine, xml_node.AttributeOr("Action", ""),
                                      Chunk(origin, fsm_name, state_name, "Junction '" + junction.state + "' Action"));
    return junction;
}

FsmStatePtr LoadFsmState(script::Engine& engine, const platform::Node& xml_node, const FsmPtr& fsm,
                         const std::string& origin) {
    const std::string& fsm_name = fsm->name;
    const platform::NodeText* name = xml_node.Attribute("Name");
    if (!name) Fail("Attribute 'Name' not found in 'State' of FSM '%s'", fsm_name.c_str());

    auto state = std::make_shared<FsmState>(engine, *name);
    state->fsm = fsm;
    state->on_enter = GetStateHandler(engine, xml_node.AttributeOr("OnEnter", ""),
                                      Chunk(origin, fsm_name, state->name, "OnEnter"));
    state->on_exit = GetStateHandler(engine, xml_node.AttributeOr("OnExit", ""),
                                     Chunk(origin, fsm_name, state->name, "OnExit"));
    state->on_update = GetStateHandler(engine, xml_node.AttributeOr("OnUpdate", ""),
                                       Chunk(origin, fsm_name, state->name, "OnUpdate"));
    state->animation_sprite = NameOrNone(xml_node, "AnimationSprite");
    state->animation = NameOrNone(xml_node, "Animation");

    for (const platform::NodePtr& child : xml_node.Children())
        if (child->Name() == "Junction")
            state->junctions.push_back(LoadFsmJunction(engine, *child, fsm_name, state->name, origin));

    // The NextState shortcut becomes one more junction, placed after the explicit ones. Its
    // condition and action stay empty, and next_state tells it apart from a Junction element.
    if (std::optional<std::string> next = NameOrNone(xml_node, "NextState")) {
        FsmJunction junction;
        junction.state = *next;
        junction.next_state = true;
        state->junctions.push_back(std::move(junction));
    }
    return state;
}

FsmPtr LoadFsm(script::Engine& engine, const platform::Node& xml_node, const AnimationScreen& screen,
               const std::string& origin) {
    auto fsm = std::make_shared<Fsm>(engine, xml_node.AttributeOr("Name", ""));
    const platform::NodeText* start = xml_node.Attribute("StartState");
    if (!start) Fail("Attribute 'StartState' not found in FSM '%s'", fsm->name.c_str());
    fsm->start_state = *start;
    fsm->timer_name = xml_node.AttributeOr("Timer", "default");
    // The machine takes a shared pointer to a timer the screen already has; shared_from_this needs
    // the timer to be held by a shared pointer already.
    fsm->timer = screen.GetTimer(fsm->timer_name).shared_from_this();

    for (const platform::NodePtr& child : xml_node.Children()) {
        if (child->Name() != "State") continue;
        FsmStatePtr state = LoadFsmState(engine, *child, fsm, origin);
        const std::string state_name = state->name;
        // When two states have the same name, the later one replaces the earlier.
        fsm->states[state_name] = std::move(state);
    }
    return fsm;
}

void RegisterFsmLoaders(ElementLoaders& loaders) {
    loaders.Register("FSM", [](PartLoad& load, const platform::NodePtr& element) {
        FsmPtr fsm = LoadFsm(load.context.engine, *element, load.screen, load.origin);
        // Copied before the call because arguments are evaluated in no fixed order, so fsm->name
        // might otherwise be read after fsm was moved from.
        const std::string name = fsm->name;
        load.screen.fsms.Add(name, std::move(fsm));
    });
}

}  // namespace vellory
