// core/screen/fsm.cpp: state-machine records and loaders (core/screen/fsm.h).
#include "core/screen/fsm.h"

#include "core/screen/element_attributes.h"
#include "core/screen/screen.h"
#include "platform/error.h"

namespace vellory {
namespace {

// "=<origin> <FSM 'm' State 's' [Junction 'j' ]<what>>", built in one string.
std::string Chunk(std::string_view origin, std::string_view fsm_name, std::string_view state_name,
                  std::string_view what, const std::string* junction = nullptr) {
    // For origin "ui", machine "door", state "Open" and "OnEnter" the result is "=ui <FSM 'door'
    // State 'Open' OnEnter>". Lua shows a chunk name that starts with "=" as it stands in its
    // messages. The 32 in the reserve is the length of all the fixed text, the junction part
    // included, so the string grows without a second allocation.
    std::string chunk;
    chunk.reserve(origin.size() + fsm_name.size() + state_name.size() + what.size() +
                  (junction ? junction->size() : 0) + 32);
    chunk.append("=").append(origin).append(" <FSM '").append(fsm_name).append("' State '").append(state_name);
    chunk.append("' ");
    if (junction) chunk.append("Junction '").append(*junction).append("' ");
    chunk.append(what).append(">");
    return chunk;
}

// The enumerators index the name table below, so both must keep the same order; a swap would
// compile and read the wrong attribute.
enum class JunctionAttribute { State, Condition, Action };
constexpr detail::AttributeNames<3> kJunctionAttributes({"State", "Condition", "Action"});
// Bound to its table by position in the same way. LoadFsmState also uses the table's text as the
// last part of a handler's chunk name.
enum class StateAttribute { Name, OnEnter, OnExit, OnUpdate, AnimationSprite, Animation, NextState };
constexpr detail::AttributeNames<7> kStateAttributes(
    {"Name", "OnEnter", "OnExit", "OnUpdate", "AnimationSprite", "Animation", "NextState"});

}  // namespace

// The pointer is borrowed from the map's shared pointer and does not keep the state alive.
FsmState* Fsm::FindState(const std::string& state_name) const {
    auto it = states.find(state_name);
    return it == states.end() ? nullptr : it->second.get();
}

script::Snippet GetStateHandler(script::Engine& engine, std::string_view code, const std::string& chunk_name) {
    if (code.empty()) return {};
    // These are the names a handler's code can use, in the order its arguments are passed; whoever
    // runs the snippet must keep to that order.
    static const std::vector<std::string> kParams{"time", "state", "event"};
    return script::Snippet::Compile(engine, code, chunk_name, kParams);
}

// A flag that was never set and one set to false both mean no. The look-up uses find, so asking
// does not add an entry to the state's events.
bool NextStateJunction(const FsmState& state) {
    auto it = state.events.find(FSM_ON_END_ANIMATION);
    return it != state.events.end() && it->second;
}

FsmJunction LoadFsmJunction(script::Engine& engine, const platform::Node& xml_node, const std::string& fsm_name,
                            const std::string& state_name, const std::string& origin) {
    FsmJunction junction;
    using J = JunctionAttribute;
    const detail::AttributeValues<3> given(xml_node, kJunctionAttributes);
    // An absent attribute and an empty one both give an empty view, so either way the compiled
    // code is "return true" and the junction is open whenever it is tried.
    std::string_view condition = given.View(J::Condition);
    if (condition.empty()) condition = "true";
    const std::string_view action = given.View(J::Action);
    if (!given.Has(J::State))
        Fail("Attribute 'State' not found in 'Junction' of state '%s' of FSM '%s'", state_name.c_str(),
             fsm_name.c_str());
    junction.state = given.View(J::State);
    std::string code;
    // The 8 covers "return " and the line break. A condition of "time > 2" becomes "return time >
    // 2" and a new line.
    code.reserve(condition.size() + 8);
    // A new line before `end`, so that a condition ending in a comment still closes.
    code.append("return ").append(condition).append("\n");
    static const std::vector<std::string> kConditionParams{"time", "event", "state", "junction"};
    // The target state is part of the chunk name, so errors from junctions of one state that lead
    // to different states can be told apart.
    junction.condition_fn = script::Snippet::Compile(
        engine, code, Chunk(origin, fsm_name, state_name, "Condition", &junction.state), kConditionParams);
    if (!action.empty())
        junction.action =
            GetStateHandler(engine, action, Chunk(origin, fsm_name, state_name, "Action", &junction.state));
    return junction;
}

FsmStatePtr LoadFsmState(script::Engine& engine, const platform::Node& xml_node, const FsmPtr& fsm,
                         const std::string& origin) {
    const std::string& fsm_name = fsm->name;
    using S = StateAttribute;
    const detail::AttributeValues<7> given(xml_node, kStateAttributes);
    if (!given.Has(S::Name)) Fail("Attribute 'Name' not found in 'State' of FSM '%s'", fsm_name.c_str());

    auto state = std::make_shared<FsmState>(engine, std::string(given.View(S::Name)));
    // Stored as a weak pointer: the machine owns its states, and a strong pointer back would keep
    // both alive for good.
    state->fsm = fsm;
    // Empty code is caught here, before GetStateHandler would do it, so no chunk name is built for
    // handlers the element does not give.
    auto handler = [&](S attribute) {
        const std::string_view code = given.View(attribute);
        if (code.empty()) return script::Snippet();
        return GetStateHandler(engine, code, Chunk(origin, fsm_name, state->name, kStateAttributes.NameOf(attribute)));
    };
    state->on_enter = handler(S::OnEnter);
    state->on_exit = handler(S::OnExit);
    state->on_update = handler(S::OnUpdate);
    // An empty attribute counts as absent and leaves the optional without a value; `Animation`
    // below is treated alike.
    if (const std::string_view sprite = given.View(S::AnimationSprite); !sprite.empty())
        state->animation_sprite.emplace(sprite);
    if (const std::string_view animation = given.View(S::Animation); !animation.empty())
        state->animation.emplace(animation);

    // Children of all kinds are counted, which can only reserve too much; the extra place is for
    // the next-state junction. With three children there is room for four.
    state->junctions.reserve(xml_node.Children().size() + 1);   // no junction moves while they are read
    for (const platform::NodePtr& child : xml_node.Children())
        if (child->Name() == "Junction")
            state->junctions.push_back(LoadFsmJunction(engine, *child, fsm_name, state->name, origin));

    // This junction has no compiled condition, so code that walks the list must test `next_state`
    // and ask NextStateJunction instead of running `condition_fn`.
    if (const std::string_view next_state = given.View(S::NextState); !next_state.empty()) {
        FsmJunction junction;
        junction.state = std::string(next_state);
        junction.next_state = true;
        state->junctions.push_back(std::move(junction));
    }
    return state;
}

FsmPtr LoadFsm(script::Engine& engine, const platform::Node& xml_node, const AnimationScreen& screen,
               const std::string& origin) {
    auto fsm = std::make_shared<Fsm>(engine, std::string(xml_node.AttributeView("Name")));
    auto* start = xml_node.Attribute("StartState");
    if (!start) Fail("Attribute 'StartState' not found in FSM '%s'", fsm->name.c_str());
    fsm->start_state = std::string_view(*start);
    fsm->timer_name = xml_node.AttributeView("Timer", "default");
    // The machine takes a share in the timer, so it keeps this one even if the screen later stores
    // another under the same name.
    fsm->timer = screen.GetTimer(fsm->timer_name).shared_from_this();

    for (const platform::NodePtr& child : xml_node.Children()) {
        if (child->Name() != "State") continue;
        FsmStatePtr state = LoadFsmState(engine, *child, fsm, origin);
        // The key copies the name before the state moves in; a later state of the name replaces it.
        auto [it, added] = fsm->states.try_emplace(state->name, std::move(state));
        // When the name is already taken, try_emplace leaves its argument unmoved, so `state`
        // still holds the new record here.
        if (!added) it->second = std::move(state);
    }
    return fsm;
}

void RegisterFsmLoaders(ElementLoaders& loaders) {
    loaders.Register("FSM", [](PartLoad& load, const platform::NodePtr& element) {
        FsmPtr fsm = LoadFsm(load.context.engine, *element, load.screen, load.origin);
        // Copied before the machine is moved into the call. The screen is changed only after the
        // whole machine has loaded, so an error in a state or junction stores nothing.
        const std::string name = fsm->name;
        load.screen.fsms.Add(name, std::move(fsm));
    });
}

}  // namespace vellory
