// online/event_reader.cpp: field readers over server events. Header: online/event_reader.h.
#include "online/event_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_scripts.h"
#include "online/online.h"
#include "platform/error.h"

namespace vellory::online {
namespace {

// Cuts first and replaces line breaks after, so an error message carries at most 43 characters of
// server text: a text of 50 gives its first 40 followed by "...", while one of exactly 40 stays
// whole.
std::string Quote(std::string_view text) {
    // Keep messages one line and short whatever the server sent.
    constexpr std::size_t kMax = 40;
    std::string out(text.substr(0, kMax));
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    if (text.size() > kMax) out += "...";
    return out;
}

}  // namespace

// A scalar field is a child named after the field whose first attribute holds the value, so the
// name is read from that attribute and the attribute's own name is ignored. An "event" child
// without attributes counts as having no name.
std::optional<std::string> EventName(const platform::Node& event) {
    platform::NodePtr child = event.Child("event");
    if (!child || child->Attributes().empty()) return std::nullopt;
    return child->Attributes().front().second;
}

// Accepts a text only when all of it is one finite number: "1e3" gives 1000, while "12abc", " 5"
// and "0x10" give nothing because characters are left over or the start does not parse. It does
// not depend on the locale.
std::optional<double> ParseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (*begin == '+') return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars also accepts "inf" and "nan", hence the finite check; a magnitude too large for a
    // double, such as "1e999", already comes back as an error in ec.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Tries an exact integer parse first, because a double holds whole numbers exactly only up to
// 2^53: "9007199254740993" would otherwise lose its last digit. The number parse behind it lets in
// whole values written differently, such as "3.0" or "1e3".
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && ptr == text.data() + text.size() && !text.empty()) return value;
    std::optional<double> number = ParseNumber(text);
    // 2^63 is exact as a double; everything below it in magnitude converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    // The range test must come before the cast, which is undefined for a value that does not fit.
    // The bounds differ on purpose: -2^63 is a valid result, 2^63 is not, so "9223372036854775808"
    // fails the exact parse and is refused here.
    if (!number || std::trunc(*number) != *number || *number >= kLimit || *number < -kLimit) return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

// Keeps only a pointer, so the node must outlive this reader; the constructor taking a NodePtr
// shares ownership instead.
EventReader::EventReader(const platform::Node& node, std::string where) : node_(&node), where_(std::move(where)) {}

// Members initialise in the order the class declares them, so node_ has to be declared before
// shared_: the move empties the parameter that node_ is read from.
EventReader::EventReader(platform::NodePtr node, std::string where)
    : node_(node.get()), shared_(std::move(node)), where_(std::move(where)) {
    if (!node_) Fail("No node to read in '%s'", where_.c_str());
}

// The event's name becomes the start of the path in error messages, "event" when it has none. The
// reader borrows the event and must not outlive it.
EventReader EventReader::ForEvent(const platform::Node& event) {
    return EventReader(event, EventName(event).value_or("event"));
}

// Callers rely on this not returning: ToNumber, for one, dereferences its empty optional right
// after the call.
void EventReader::Malformed(std::string_view field, const std::string& what) const {
    Fail("Field '%.*s' of '%s' %s", int(field.size()), field.data(), where_.c_str(), what.c_str());
}

const platform::Node* EventReader::FieldNode(std::string_view field) const {
    // The first child of that name; Node::Child gives a shared pointer we do not need here.
    for (const platform::NodePtr& child : node_->Children())
        if (child->Name() == field) return child.get();
    return nullptr;
}

const platform::Node& EventReader::RequiredFieldNode(std::string_view field) const {
    const platform::Node* child = FieldNode(field);
    if (!child) Fail("Field '%.*s' not found in '%s'", int(field.size()), field.data(), where_.c_str());
    return *child;
}

bool EventReader::Has(std::string_view field) const { return FieldNode(field) != nullptr; }

// Tells a missing field (nullptr) from one that is present without a value (an error). The readers
// with a fallback or an optional result build on this, so they forgive only absence: IntegerOr
// with fallback 5 gives 5 for a missing field but raises for "abc". The pointer leads into the
// tree and lives as long as it.
const platform::NodeText* EventReader::Scalar(std::string_view field) const {
    const platform::Node* child = FieldNode(field);
    if (!child) return nullptr;
    if (child->Attributes().empty()) Malformed(field, "is not a value");
    return &child->Attributes().front().second;
}

const platform::NodeText& EventReader::RequiredScalar(std::string_view field) const {
    const platform::Node& child = RequiredFieldNode(field);
    if (child.Attributes().empty()) Malformed(field, "is not a value");
    return child.Attributes().front().second;
}

double EventReader::ToNumber(std::string_view field, std::string_view text) const {
    std::optional<double> number = ParseNumber(text);
    if (!number) Malformed(field, "is not a number: '" + Quote(text) + "'");
    return *number;
}

std::int64_t EventReader::ToInteger(std::string_view field, std::string_view text) const {
    std::optional<std::int64_t> number = ParseInteger(text);
    if (!number) {
        // Parses again only to choose the message: "2.5" is reported as not whole, "abc" as not a
        // number.
        if (ParseNumber(text)) Malformed(field, "is not a whole number: '" + Quote(text) + "'");
        Malformed(field, "is not a number: '" + Quote(text) + "'");
    }
    return *number;
}

std::string EventReader::Text(std::string_view field) const { return RequiredScalar(field); }

std::string EventReader::TextOr(std::string_view field, std::string fallback) const {
    const platform::NodeText* text = Scalar(field);
    return text ? *text : std::move(fallback);
}

std::optional<std::string> EventReader::OptionalText(std::string_view field) const {
    const platform::NodeText* text = Scalar(field);
    if (!text) return std::nullopt;
    return *text;
}

double EventReader::Number(std::string_view field) const { return ToNumber(field, RequiredScalar(field)); }

double EventReader::NumberOr(std::string_view field, double fallback) const {
    const platform::NodeText* text = Scalar(field);
    return text ? ToNumber(field, *text) : fallback;
}

std::optional<double> EventReader::OptionalNumber(std::string_view field) const {
    const platform::NodeText* text = Scalar(field);
    if (!text) return std::nullopt;
    return ToNumber(field, *text);
}

std::int64_t EventReader::Integer(std::string_view field) const { return ToInteger(field, RequiredScalar(field)); }

std::int64_t EventReader::IntegerOr(std::string_view field, std::int64_t fallback) const {
    const platform::NodeText* text = Scalar(field);
    return text ? ToInteger(field, *text) : fallback;
}

std::optional<std::int64_t> EventReader::OptionalInteger(std::string_view field) const {
    const platform::NodeText* text = Scalar(field);
    if (!text) return std::nullopt;
    return ToInteger(field, *text);
}

// Only the exact text "true" counts as set. Unlike the number readers, an unexpected value such as
// "1" or "True" raises nothing and reads as false; the fallback applies only when the field is
// missing.
bool EventReader::Flag(std::string_view field, bool fallback) const {
    const platform::NodeText* text = Scalar(field);
    return text ? *text == "true" : fallback;
}

std::optional<bool> EventReader::OptionalFlag(std::string_view field) const {
    const platform::NodeText* text = Scalar(field);
    if (!text) return std::nullopt;
    return *text == "true";
}

// The single child that holds an object's or an array's content.
const platform::NodePtr& EventReader::Container(std::string_view field, const platform::Node& child,
                                                const char* what) const {
    // An object or array field wraps its content in exactly one child and has no attributes
    // itself; a scalar field fails this test because its value is an attribute. The `what` text
    // completes the error sentence of the calling reader.
    if (child.Children().size() != 1 || !child.Attributes().empty()) Malformed(field, what);
    return child.Children().front();
}

EventReader EventReader::Object(std::string_view field) const {
    const platform::Node& child = RequiredFieldNode(field);
    const platform::NodePtr& object = Container(field, child, "is not an object");
    // An array's elements are unnamed children; an object's are named by their keys.
    if (!object->Attributes().empty()) Malformed(field, "is not an object");
    for (const platform::NodePtr& member : object->Children())
        if (member->Name().empty()) Malformed(field, "is not an object");
    // Shares ownership of the content, so the nested reader may outlive this one. The path grows
    // with each level: field "b" read in "a" reports its errors under "a.b".
    return EventReader(object, where_ + "." + std::string(field));
}

// Only a missing field gives nullopt; one that is present but not an object still raises.
std::optional<EventReader> EventReader::OptionalObject(std::string_view field) const {
    if (!Has(field)) return std::nullopt;
    return Object(field);
}

std::vector<EventReader> EventReader::ObjectsOf(std::string_view field, const platform::Node& child) const {
    const platform::NodePtr& array = Container(field, child, "is not an array of objects");
    if (!array->Attributes().empty()) Malformed(field, "is not an array of objects");
    std::vector<EventReader> elements;
    elements.reserve(array->Children().size());
    const std::string prefix = where_ + "." + std::string(field) + "[";
    for (std::size_t i = 0; i < array->Children().size(); ++i) {
        const platform::NodePtr& element = array->Children()[i];
        if (!element->Name().empty() || !element->Attributes().empty())
            Malformed(field, "is not an array of objects");
        // Positions in the path count from 1, so the first element of "items" in "a" is reported
        // as "a.items[1]". Each reader shares ownership of its element.
        elements.emplace_back(element, prefix + std::to_string(i + 1) + "]");
    }
    return elements;
}

std::vector<EventReader> EventReader::Objects(std::string_view field) const {
    return ObjectsOf(field, RequiredFieldNode(field));
}

std::vector<EventReader> EventReader::OptionalObjects(std::string_view field) const {
    const platform::Node* child = FieldNode(field);
    if (!child) return {};
    return ObjectsOf(field, *child);
}

// An array of plain values keeps them as attributes of its content, in order, so the attribute
// names are dropped and any child means the array holds something else.
std::vector<std::string> EventReader::TextsOf(std::string_view field, const platform::Node& child) const {
    const platform::NodePtr& array = Container(field, child, "is not an array of values");
    if (!array->Children().empty()) Malformed(field, "is not an array of values");
    std::vector<std::string> values;
    values.reserve(array->Attributes().size());
    for (const auto& [name, value] : array->Attributes()) values.push_back(value);
    return values;
}

std::vector<std::string> EventReader::Texts(std::string_view field) const {
    return TextsOf(field, RequiredFieldNode(field));
}

std::vector<std::string> EventReader::OptionalTexts(std::string_view field) const {
    const platform::Node* child = FieldNode(field);
    if (!child) return {};
    return TextsOf(field, *child);
}

// All or nothing: one element that does not parse raises, and no partial list is returned.
std::vector<double> EventReader::Numbers(std::string_view field) const {
    std::vector<std::string> texts = Texts(field);
    std::vector<double> numbers;
    numbers.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::optional<double> number = ParseNumber(texts[i]);
        if (!number) Malformed(field, "holds a value that is not a number: '" + Quote(texts[i]) + "'");
        numbers.push_back(*number);
    }
    return numbers;
}

ScreenScript* FindScreenScript(Online& online, const std::string& id) {
    // game() is asked for only after HasGame() confirms there is one; no game, no script set and
    // an unknown id are then alike to the caller, nullptr.
    if (!online.app.shell().HasGame()) return nullptr;
    const Game& game = online.app.shell().game();
    return game.scripts ? game.scripts->Find(id) : nullptr;
}

std::string CurrentScreenName(Online& online) {
    if (!online.app.shell().HasGame()) return std::string();
    const Game& game = online.app.shell().game();
    return game.current_screen ? game.current_screen->name : std::string();
}

// Tolerates only a missing script, for which it returns nullopt; whether the script has `op` is
// left to Call. Use CallIfHas where the operation itself may be absent.
std::optional<script::Value> CallIfPresent(Online& online, const std::string& id, const std::string& op,
                                           const script::Values& args) {
    ScreenScript* script = FindScreenScript(online, id);
    if (!script) return std::nullopt;
    return script->Call(op, args);
}

std::optional<script::Value> CallIfHas(Online& online, const std::string& id, const std::string& op,
                                       const script::Values& args) {
    ScreenScript* script = FindScreenScript(online, id);
    if (!script) return std::nullopt;
    return script->CallIfHas(op, args);
}

// The value owns its copy of the root, so a script may keep it after the caller's event is gone. A
// change to the root stays in the copy, but one made inside a child shows in the original too.
script::Value EventValue(const platform::Node& event) {
    // The parsers get the event by reference; a shallow copy of its root shares every child, so
    // what a script reads is the tree as received.
    return script::Value(std::make_shared<platform::Node>(event));
}

}  // namespace vellory::online
