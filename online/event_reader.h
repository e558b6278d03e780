// online/event_reader.h: field readers over the node tree of a server event, so that each parser
// is a short list of reads. Other half: online/event_reader.cpp.
//
// The tree is the JSON mapping of platform/node.h: a scalar field is the first attribute of the
// child of that name; an object field is that child's single child; an array field's single child
// holds one child per element (objects) or the values as attributes (scalars). Numbers are
// converted from their text and must be numbers throughout; a flag is true exactly for "true".
//
// Every failure raises vellory::Error naming the field and where it sits, e.g.
//   "Field 'id' not found in 'lobby.init.bets[2]'"
//   "Field 'grantTime' of 'lobby.init' is not a number: 'soon'"
//   "Field 'bets' of 'lobby.init' is not an array of objects"
// Parsers read everything first and apply afterwards, so a malformed event changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/node.h"
#include "script/value.h"

namespace vellory {
class ScreenScript;
}

namespace vellory::online {

struct Online;

// The name of an event: the first attribute of its `event` child; nullopt without one.
std::optional<std::string> EventName(const platform::Node& event);

// Strict number conversion of a whole text (leading/trailing blanks and partial numbers fail).
std::optional<double> ParseNumber(std::string_view text);
// Whole numbers only (a JSON "12" or "12.0"); fails for fractions and out-of-range values.
std::optional<std::int64_t> ParseInteger(std::string_view text);

// A view of one object of an event (the event itself, a nested object, an array element). It
// refers to the tree, which must outlive it. Copies are cheap.
class EventReader {
public:
    // `where` names the object in error messages: the event name for a whole event.
    EventReader(const platform::Node& node, std::string where);
    EventReader(platform::NodePtr node, std::string where);
    // A reader of a whole event, named after its `event` field ("event" without one).
    static EventReader ForEvent(const platform::Node& event);

    const platform::Node& node() const { return *node_; }
    // The object's node as shared, for records that keep it (`data_node`); none for a root given
    // by reference.
    const platform::NodePtr& shared() const { return shared_; }
    const std::string& where() const { return where_; }

    bool Has(std::string_view field) const;

    // Texts, as received.
    std::string Text(std::string_view field) const;
    std::string TextOr(std::string_view field, std::string fallback) const;
    std::optional<std::string> OptionalText(std::string_view field) const;

    // Numbers.
    double Number(std::string_view field) const;
    double NumberOr(std::string_view field, double fallback) const;
    std::optional<double> OptionalNumber(std::string_view field) const;
    std::int64_t Integer(std::string_view field) const;
    std::int64_t IntegerOr(std::string_view field, std::int64_t fallback) const;
    std::optional<std::int64_t> OptionalInteger(std::string_view field) const;

    // Flags: true exactly for the text "true"; `fallback` when the field is absent.
    bool Flag(std::string_view field, bool fallback = false) const;
    std::optional<bool> OptionalFlag(std::string_view field) const;

    // Objects.
    EventReader Object(std::string_view field) const;
    std::optional<EventReader> OptionalObject(std::string_view field) const;

    // Arrays of objects, elements named "<where>.<field>[i]" (from 1); absent reads as empty in
    // the Optional forms.
    std::vector<EventReader> Objects(std::string_view field) const;
    std::vector<EventReader> OptionalObjects(std::string_view field) const;

    // Arrays of scalars.
    std::vector<std::string> Texts(std::string_view field) const;
    std::vector<std::string> OptionalTexts(std::string_view field) const;
    std::vector<double> Numbers(std::string_view field) const;

    // Raises "Field '<field>' of '<where>' <what>" (for checks of the parsers' own).
    [[noreturn]] void Malformed(std::string_view field, const std::string& what) const;

private:
    const platform::Node* FieldNode(std::string_view field) const;          // nullptr when absent
    const platform::Node& RequiredFieldNode(std::string_view field) const;
    const platform::NodeText* Scalar(std::string_view field) const;                // nullptr when absent
    const platform::NodeText& RequiredScalar(std::string_view field) const;
    double ToNumber(std::string_view field, std::string_view text) const;
    std::int64_t ToInteger(std::string_view field, std::string_view text) const;
    const platform::NodePtr& Container(std::string_view field, const platform::Node& child, const char* what) const;
    std::vector<EventReader> ObjectsOf(std::string_view field, const platform::Node& child) const;
    std::vector<std::string> TextsOf(std::string_view field, const platform::Node& child) const;

    const platform::Node* node_;
    platform::NodePtr shared_;
    std::string where_;
};

// ---- telling the screen scripts ---------------------------------------------------------------
// The parsers' calls on the current screen's scripts (`level`, `lobby`, `top_ui`, `ui_windows`),
// by name. A script's own error passes through (ScriptError), so the dispatch drops the message.

// The current screen's script of that id, nullptr when absent.
ScreenScript* FindScreenScript(Online& online, const std::string& id);
// The name of the current screen, "" when none is current.
std::string CurrentScreenName(Online& online);
// Calls `op` when the script is present (the operation is then expected to exist).
std::optional<script::Value> CallIfPresent(Online& online, const std::string& id, const std::string& op,
                                           const script::Values& args = {});
// Calls `op` when the script is present and has that operation.
std::optional<script::Value> CallIfHas(Online& online, const std::string& id, const std::string& op,
                                       const script::Values& args = {});
// The event as a value for scripts. The tree is shared with the event, not copied.
script::Value EventValue(const platform::Node& event);

}  // namespace vellory::online
