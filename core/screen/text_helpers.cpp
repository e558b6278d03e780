// core/screen/text_helpers.cpp: colour fades, counts, variables and placeholder texts. Contracts in
// core/screen/text_helpers.h.
#include "core/screen/text_helpers.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/settings/application_data.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"
#include "platform/log.h"
#include "script/snippet.h"

namespace vellory {

namespace {

// Linear blend of all four channels, alpha included: alpha going from 1 to 0 at p 0.25 gives 0.75.
// Nothing clamps p here; the fade step handles p of 1 and above itself.
platform::Color Mix(const platform::Color& from, const platform::Color& to, double p) {
    return {from.r * (1 - p) + to.r * p, from.g * (1 - p) + to.g * p, from.b * (1 - p) + to.b * p,
            from.a * (1 - p) + to.a * p};
}

// Whole values as integers, so Lua format functions get an integer and the text has no ".0".
script::Value NumberValue(double value) {
    // The finite test turns away NaN and infinities. The 9.0e15 bound stays just under 2^53, so
    // the cast always fits in 64 bits and each whole double in the range converts exactly.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15)
        return script::Value(static_cast<std::int64_t>(value));
    return script::Value(value);
}

// Text form shared by replacements and counters: 3.0 gives "3", 2.5 gives "2.5", and a whole value
// too large for NumberValue, such as 1e16, takes the %.14g path and gives "1e+16".
std::string Decimal(double value) {
    script::Value v = NumberValue(value);
    char buf[64];
    if (v.kind() == script::Value::Kind::Integer)
        std::snprintf(buf, sizeof buf, "%" PRId64, v.AsInteger());
    else
        std::snprintf(buf, sizeof buf, "%.14g", value);
    return buf;
}

// Scans left to right and resumes after the matched token, so inserted text is not searched again
// and hits never overlap: "aa" to "b" in "aaa" gives "ba".
std::string ReplaceAll(std::string text, const std::string& token, const std::string& with) {
    // An empty token would match at `from` without moving it forward, and the loop would never
    // end.
    if (token.empty()) return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t hit; (hit = text.find(token, from)) != std::string::npos; from = hit + token.size()) {
        out.append(text, from, hit - from);
        out += with;
    }
    out.append(text, from, std::string::npos);
    return out;
}

// Both the substitution and the later search for text to colour go through this, so they agree on
// the same characters: "50%%" becomes "50%", while a single "%" stays as it is.
std::string ShownText(const std::string& replacement) { return ReplaceAll(replacement, "%%", "%"); }

// std::string::find works in bytes while the colour ranges are given in characters; this does the
// conversion between them.
std::size_t CharCount(std::string_view text) { return platform::Utf8CharStarts(text).size(); }

// Lua tables held as opaque handles are written through the engine, plain table values directly.
// An opaque value with a null handle falls through to the error.
void StoreVar(script::Engine& engine, const script::Value& vars, const std::string& name, const script::Value& value) {
    if (vars.kind() == script::Value::Kind::Opaque && vars.AsOpaque())
        engine.SetField(*vars.AsOpaque(), name, value);
    else if (vars.IsTable())
        vars.AsTable()->Set(script::Value(name), value);
    else
        Fail("LoadVar(node, vars) - vars is not a table but %s", vars.KindName());
}

}  // namespace

// The first two components are read whatever the size; a missing third or fourth becomes 1, so
// (0.5, 0.2) gives (0.5, 0.2, 1, 1).
platform::Color ColorFromVec(const script::Vec& v) {
    return {v.v[0], v.v[1], v.size >= 3 ? v.v[2] : 1.0, v.size >= 4 ? v.v[3] : 1.0};
}

std::vector<Replacement> ReplacementsFromValue(const script::Value& list) {
    std::vector<Replacement> out;
    if (list.IsNone()) return out;
    if (!list.IsTable()) Fail("Replacements must be a table, got %s", list.KindName());
    int index = 0;
    for (const script::Value& item : list.AsTable()->array) {
        // Raised before the checks, so error messages number the entries from 1, as Lua does.
        ++index;
        if (!item.IsTable()) Fail("Replacement %d must be a table, got %s", index, item.KindName());
        // Both fields read through this are required: an absent one is neither text nor a number
        // and ends in the error.
        auto text = [&](const char* key) -> std::string {
            script::Value v = item[script::Value(key)];
            if (v.IsText()) return v.AsText();
            if (v.IsNumber()) return Decimal(v.AsNumber());
            Fail("Replacement %d: '%s' must be text or a number, got %s", index, key, v.KindName());
        };
        // Braced initialisers are evaluated left to right, so when both fields are bad the error
        // names 'token'.
        Replacement r{text("token"), text("replacement"), std::nullopt};
        script::Value factor = item[script::Value("color_factor")];
        if (factor.kind() == script::Value::Kind::Vector)
            r.color_factor = ColorFromVec(factor.AsVec());
        else if (!factor.IsNone())
            Fail("Replacement %d: 'color_factor' must be a vector, got %s", index, factor.KindName());
        out.push_back(std::move(r));
    }
    return out;
}

// List order matters, because each pass works on the result of the one before: with A to B and
// then B to C, the text "A" ends as "C".
std::string ProcessStringWithReplacements(const std::string& str, const std::vector<Replacement>& replacements) {
    std::string out = str;
    for (const Replacement& r : replacements) out = ReplaceAll(std::move(out), r.token, ShownText(r.replacement));
    return out;
}

void SetTextLineTextWithReplacements(platform::TextLine& node, const std::string& str,
                                     const std::vector<Replacement>& replacements,
                                     const std::optional<platform::Color>& color_factor) {
    // Kept in a local because the colouring below searches this exact string for its byte offsets.
    const std::string text = ProcessStringWithReplacements(str, replacements);
    node.SetText(text);
    // The overall factor goes on before the per-replacement ones, so those are applied last on
    // their own characters. Length() is read after SetText and covers the new text.
    if (color_factor) node.SetCharsColorFactor(0, node.Length(), *color_factor);
    for (const Replacement& r : replacements) {
        if (!r.color_factor) continue;
        const std::string shown = ShownText(r.replacement);
        // An empty string is found at every position, which would give a run of zero-length colour
        // calls.
        if (shown.empty()) continue;
        // Length and start are both in characters. For shown text "5" in "é5" the byte hit is 2,
        // but the prefix holds one character, so colouring starts at index 1 with length 1.
        const std::size_t length = CharCount(shown);
        // Overlapping hits count: search again one byte after each hit's start.
        for (std::size_t hit = text.find(shown); hit != std::string::npos; hit = text.find(shown, hit + 1))
            node.SetCharsColorFactor(CharCount(std::string_view(text).substr(0, hit)), length, *r.color_factor);
    }
}

// --- registry ---

void TextHelperRegistry::Prune() {
    // A fade is of no use once its node or its action is gone, so either one drops it.
    std::erase_if(fades_, [](const auto& e) { return e.second.node.expired() || e.second.action.expired(); });
    // Only the node decides here. A count is registered with an empty action link before its first
    // step runs, and testing the action would drop it if a format callback led to a prune at that
    // moment.
    std::erase_if(counts_, [](const auto& e) { return e.second.node.expired(); });
}

// Prunes first, so dead entries are not counted; this is why the query is not const.
std::size_t TextHelperRegistry::Fades() {
    Prune();
    return fades_.size();
}

std::size_t TextHelperRegistry::Counts() {
    Prune();
    return counts_.size();
}

TextHelpers::TextHelpers(ScreenControl control, TextHelperServices services,
                         std::shared_ptr<TextHelperRegistry> registry)
    : control_(control), services_(std::move(services)), registry_(std::move(registry)) {
    // Covers a caller that passes a null registry explicitly; the methods use registry_ without
    // checking it.
    if (!registry_) registry_ = std::make_shared<TextHelperRegistry>();
}

// --- colour ---

void TextHelpers::ChangeSpriteColorSlowly(const std::string& timer_name, const platform::SceneNodePtr& node,
                                          const platform::Color& target_color, double change_time,
                                          script::CallbackPtr on_change) {
    if (!services_.timers) Fail("Timer '%s' not found", timer_name.c_str());
    Timer& timer = services_.timers->Find(timer_name);   // raises before the old fade is touched
    // Tested after the timer lookup, so a wrong timer name raises even for a null node.
    if (!node) return;
    // The map is keyed by raw address. Dropping dead entries first keeps a new node that reuses a
    // freed address from finding the old node's fade.
    registry_->Prune();
    if (auto it = registry_->fades_.find(node.get()); it != registry_->fades_.end()) {
        // Copied because erasing the entry destroys it, and the action link is still needed for
        // Stop.
        TextHelperRegistry::Fade old = it->second;
        registry_->fades_.erase(it);
        if (auto action = old.action.lock()) action->Stop();
    }
    // Read after the old fade is stopped, so the new one continues from the half-way colour
    // without a jump.
    const platform::Color start = node->GetColor();
    // Tells this fade from a later one on the same node, since both use the same map key.
    const std::uint64_t id = registry_->next_id_++;
    // The step holds the registry and the node weakly, so a running fade keeps neither alive. It
    // uses no member of this object and can outlive it.
    std::weak_ptr<TextHelperRegistry> registry = registry_;
    std::weak_ptr<platform::SceneNode> weak_node = node;
    auto step = script::Callback::Make([=](const script::Values& args) -> script::Value {
        auto target = weak_node.lock();
        // With the node gone the step does nothing more, and on_change is not called.
        if (!target) return {};
        // A call without arguments counts as the finished step.
        const double p = args.empty() ? 1.0 : args[0].AsNumber();
        // The last step sets the target itself, so the end colour is exact and a p above 1 cannot
        // overshoot.
        target->SetColor(p >= 1 ? target_color : Mix(start, target_color, p));
        if (p >= 1) {
            // The registration goes before the callback runs, so a fade that the callback starts
            // on the same node stays registered.
            if (auto reg = registry.lock()) {
                auto it = reg->fades_.find(target.get());
                // Without the id test, the last step of an older fade could remove the
                // registration of a newer one on this node.
                if (it != reg->fades_.end() && it->second.id == id) reg->fades_.erase(it);
            }
            if (on_change) on_change->Call();
        }
        return {};
    });
    TimerActionPtr action = timer.SlowAction(change_time, std::move(step));
    // Registered only when the timer returned an action, because a later fade needs that link to
    // stop this one.
    if (action) registry_->fades_[node.get()] = TextHelperRegistry::Fade{node, action, id};
}

void TextHelpers::ChangeSpriteColorSlowly(const std::string& timer_name, Sprite& sprite,
                                          const platform::Color& target_color, double change_time,
                                          script::CallbackPtr on_change) {
    ChangeSpriteColorSlowly(timer_name, platform::SceneNodePtr(sprite.node), target_color, change_time,
                            std::move(on_change));
}

void TextHelpers::ChangeSpriteColorSlowly(const std::string& timer_name, TextLine& line,
                                          const platform::Color& target_color, double change_time,
                                          script::CallbackPtr on_change) {
    ChangeSpriteColorSlowly(timer_name, platform::SceneNodePtr(line.node), target_color, change_time,
                            std::move(on_change));
}

void TextHelpers::ChangeSpritesColorSlowly(const std::string& timer_name, const std::vector<SpriteArg>& sprites,
                                           const platform::Color& target_color, double change_time,
                                           script::CallbackPtr on_change) {
    // Shared by every link of the chain, and holds the nodes strongly until the chain is released.
    auto nodes = std::make_shared<std::vector<platform::SceneNodePtr>>();
    for (const SpriteArg& arg : sprites) {
        // Names are resolved once, here; the later steps use only the collected nodes.
        Sprite* sprite = control_.GetSprite(arg);
        if (sprite) nodes->push_back(sprite->node);
    }
    if (nodes->empty()) {
        if (on_change) on_change->Call();
        return;
    }
    // Each fade's completion starts the next; the chain holds the nodes, never the records.
    auto chain = std::make_shared<std::function<void(std::size_t)>>();
    // The function object stores only a weak link to itself; a strong one would be a cycle that
    // never frees it.
    std::weak_ptr<std::function<void(std::size_t)>> weak_chain = chain;
    // This object may be gone when a later step runs (the bindings make one per call): the steps
    // build their own over copies of what it holds.
    *chain = [control = control_, services = services_, registry = registry_, timer_name, nodes, target_color,
              change_time, on_change, weak_chain](std::size_t i) {
        // Each link looks the timer up by name again through these helpers. change_time applies to
        // each sprite, so three sprites at 2 seconds take about 6 in all.
        TextHelpers helpers(control, services, registry);
        // The last node gets on_change directly. With three nodes, the fades of 0 and 1 each start
        // the next one and the fade of 2 reports the end.
        if (i + 1 >= nodes->size()) {
            helpers.ChangeSpriteColorSlowly(timer_name, (*nodes)[i], target_color, change_time, on_change);
            return;
        }
        // The pending callback takes the strong reference. It keeps the chain alive between fades,
        // after the local `chain` of the starting call is gone.
        helpers.ChangeSpriteColorSlowly(timer_name, (*nodes)[i], target_color, change_time,
                                        script::Callback::Make([self = weak_chain.lock(), i](const script::Values&) {
                                            (*self)(i + 1);
                                            return script::Value();
                                        }));
    };
    (*chain)(0);
}

void TextHelpers::SetSpritesColor(const std::vector<SpriteArg>& sprites, const platform::Color& color) {
    for (const SpriteArg& arg : sprites) {
        Sprite* sprite = control_.GetSprite(arg);
        if (!sprite) continue;
        // Both maps are cleared for both names, even for a sprite that has no node to colour.
        for (const char* track : {"alpha", "intensity"}) {
            sprite->tracks.erase(track);
            sprite->animated_tracks.erase(track);
        }
        if (sprite->node) sprite->node->SetColor(color);
    }
}

// --- text lines made in code ---

std::shared_ptr<platform::TextLine> TextHelpers::CreateTextLine(const std::optional<script::Vec>& size,
                                                                const std::optional<script::Vec>& position) const {
    auto line = platform::TextLine::Create();
    // Without a font library the line gets a null font but still carries the default font's name.
    if (services_.fonts.library)
        line->SetFont(services_.fonts.library->Get(TEXT_LINE_DEFAULT_FONT), TEXT_LINE_DEFAULT_FONT);
    else
        line->SetFont(nullptr, TEXT_LINE_DEFAULT_FONT);
    line->SetColor({1, 1, 1, 1});
    line->SetCreationParams(services_.fonts.params);
    line->SetMaterial(TEXT_MATERIAL);
    line->SetHorizontalAlignment(platform::HorizontalAlignment::Left);
    line->SetVerticalAlignment(platform::VerticalAlignment::BaseLine);
    if (size) line->SetScale({size->v[0], size->v[1]});
    if (position) line->SetPosition({position->v[0], position->v[1], position->size >= 3 ? position->v[2] : 0.0});
    return line;
}

// The font handle comes straight from the source, so no library lookup is needed. Creation
// parameters come from the services and the material is the fixed text material, not the source's.
std::shared_ptr<platform::TextLine> TextHelpers::CopyTextLine(const platform::TextLine& source) const {
    auto line = platform::TextLine::Create();
    line->SetFont(source.GetFont(), source.FontName());
    line->SetText(source.Text());
    line->SetHorizontalAlignment(source.HAlign());
    line->SetVerticalAlignment(source.VAlign());
    line->SetCreationParams(services_.fonts.params);
    line->SetMaterial(TEXT_MATERIAL);
    return line;
}

// Subtracts the node's world position, then divides by its world scale: x 150 with the node at 100
// and scale 2 logs x=25.000.
void TextHelpers::PrintRelativeCoordinates(const SpriteArg& sprite_arg, double x, double y) const {
    Sprite* sprite = control_.GetSprite(sprite_arg);
    if (!sprite || !sprite->node) return;
    const platform::Vec3 at = sprite->node->WorldPosition();
    const platform::Vec2 scale = sprite->node->WorldScale();
    char buf[64];
    std::snprintf(buf, sizeof buf, "x=%.3f y=%.3f", (x - at.x) / scale.x, (y - at.y) / scale.y);
    Log("relative coordinates '", sprite->name, "' ", buf);
}

// --- counting ---

void TextHelpers::SetNumberInStringSlowly(const TextLineArg& text, double start_val, double end_val,
                                          std::optional<double> duration, script::CallbackPtr format,
                                          script::CallbackPtr on_finish, bool prev_change_aware) {
    TextLine* line = control_.FindTextLine(text);
    if (!line) return;
    registry_->Prune();
    std::uint64_t id = 0;
    // Only counts started with this flag are registered. A count without it neither stops an
    // earlier one nor can be found by a later one.
    if (prev_change_aware) {
        auto it = registry_->counts_.find(line);
        // The key is the record's address, which may be reused after a free; comparing nodes makes
        // sure the entry belongs to this line.
        if (it != registry_->counts_.end() && it->second.node.lock() == line->node) {
            TextHelperRegistry::Count old = it->second;
            registry_->counts_.erase(it);
            if (auto action = old.action.lock()) action->Stop();
            // The caller's start is overridden: if the old count stood at 40, a request for 0 to
            // 200 runs from 40 to 200.
            start_val = old.current_value;
        }
        id = registry_->next_id_++;
        // Registered before the first step so that step(0) can already record its value. The
        // action link is filled in once the timer has returned it.
        registry_->counts_[line] = TextHelperRegistry::Count{line->node, {}, start_val, id};
    }
    std::weak_ptr<TextHelperRegistry> registry = registry_;
    std::weak_ptr<platform::TextLine> weak_node = line->node;
    // Used only as a map key inside the step and never dereferenced, so the record may be freed
    // while the count runs.
    const TextLine* key = line;
    // One step of the count, called directly with 0 and then by the timer with its progress. It
    // records the value, formats it, shows it, and at t of 1 or more unregisters and reports the
    // end.
    auto step = [=](double t) {
        // The floor is taken on the signed difference: 0 to 10 at t 0.25 shows 2, while 10 to 0 at
        // the same t has floor(-2.5) = -3 and shows 7.
        const double value = start_val + std::floor((end_val - start_val) * t);
        auto reg = registry.lock();
        // Looked up afresh at each use, because callbacks run in between and may replace or erase
        // the entry. The id test keeps a replaced count from touching its successor.
        auto mine = [&]() -> TextHelperRegistry::Count* {
            if (!reg || !prev_change_aware) return nullptr;
            auto it = reg->counts_.find(key);
            return it != reg->counts_.end() && it->second.id == id ? &it->second : nullptr;
        };
        // Stored before the format callback runs, so a count started from inside it takes over at
        // the current value.
        if (TextHelperRegistry::Count* count = mine()) count->current_value = value;
        std::string shown = Decimal(value);
        if (format) {
            // Whole values reach the script as integers. Text is shown as returned, a number
            // through Decimal, and any other result shows an empty string.
            script::Value v = format->Call({NumberValue(value)});
            shown = v.IsText() ? v.AsText() : v.IsNumber() ? Decimal(v.AsNumber()) : std::string();
        }
        if (auto node = weak_node.lock()) node->SetText(shown);
        if (t >= 1) {
            // Unregistered before on_finish, so a count started there begins at its own start
            // value and keeps its registration.
            if (mine()) reg->counts_.erase(key);
            if (on_finish) on_finish->Call();
        }
    };
    // Shows the start value at once, before any timer is needed.
    step(0);
    // Compares the start actually used: if the stopped count stood at 40 and the new end is 40, no
    // action starts and on_finish is not called.
    if (end_val == start_val) return;
    if (!services_.timers) Fail("Timer '%s' not found", "ui");
    TimerActionPtr action = services_.timers->SlowAction(
        "ui", duration.value_or(DEFAULT_SET_NUMBER_DURATION),
        script::Callback::Make([step](const script::Values& args) -> script::Value {
            step(args.empty() ? 1.0 : args[0].AsNumber());
            return {};
        }));
    if (prev_change_aware) {
        // Searched again rather than kept from the insertion, since the format callback in step(0)
        // may have started another count on this line; the id keeps this action out of that one's
        // entry.
        auto it = registry_->counts_.find(line);
        if (it != registry_->counts_.end() && it->second.id == id) it->second.action = action;
    }
}

// --- variables ---

void TextHelpers::LoadVar(const platform::Node& node, const script::Value& vars) const {
    const platform::NodeText* name = node.Attribute("Name");
    if (!name) Fail("Attribute 'Name' not found in 'Var'");
    script::Engine& engine = control_.engine();
    // An empty attribute counts as absent, here and for String below, so the next form gets its
    // turn.
    if (const platform::NodeText* expression = node.Attribute("Expression"); expression && !expression->empty()) {
        // The "return " prefix turns the expression into a chunk that yields its value, with
        // `vars` bound to the parameter `var`. The leading "=" makes Lua show the chunk name as
        // written in error messages.
        script::Snippet snippet = script::Snippet::Compile(engine, "return " + *expression,
                                                           "=Var " + *name + " Expression", {"var"});
        StoreVar(engine, vars, *name, snippet.CallFirst({vars}));
        return;
    }
    if (const platform::NodeText* text = node.Attribute("String"); text && !text->empty()) {
        // Stored as text without any parsing, so String="5" stays the string "5".
        StoreVar(engine, vars, *name, script::Value(*text));
        return;
    }
    const platform::NodeText* value = node.Attribute("Value");
    if (!value) Fail("Nor expression, string nor value found in var '%s'", name->c_str());
    // The separator alone picks the type: "1;2" is stored as a vector, "5" goes on to the number
    // parser.
    if (value->find(';') != std::string::npos) {
        StoreVar(engine, vars, *name, script::Value(StringToVec(*value)));
        return;
    }
    script::Value number = ParseNumber(*value);
    if (!number.IsNumber()) Fail("Var '%s': Value '%s' is not a number", name->c_str(), value->c_str());
    StoreVar(engine, vars, *name, number);
}

void TextHelpers::LoadVars(const platform::Node& xml_node, const script::Value& vars) const {
    // Each variable is stored before the next is read, so an expression can use earlier ones
    // through `var`. If one raises, those before it stay set.
    for (const platform::NodePtr& child : xml_node.ChildrenNamed("Var")) LoadVar(*child, vars);
}

void TextHelpers::ChangeVarBySine(const std::string& timer_name, const std::string& var_name, double time,
                                  double min_value, double max_value) {
    if (!services_.timers) Fail("Timer '%s' not found", timer_name.c_str());
    // The screen current at the call is the one written to, even if another is current later. The
    // weak link lets it be freed, and the steps then do nothing.
    std::weak_ptr<AnimationScreen> screen = control_.game().current_screen;
    services_.timers->SlowAction(
        timer_name, time, script::Callback::Make([=](const script::Values& args) -> script::Value {
            auto s = screen.lock();
            if (!s) return {};
            // Progress maps to half a sine wave: with min 10 and max 20, p 1/6 gives 15, p 0.5
            // gives the peak 20, and p 5/6 gives 15 again.
            const double p = args.empty() ? 1.0 : args[0].AsNumber();
            // sin(pi) is not 0 in doubles; the end is min_value exactly.
            const double value = p >= 1 ? min_value : min_value + std::sin(p * std::numbers::pi) * (max_value - min_value);
            s->vars.Set(var_name, script::Value(value));
            return {};
        }));
}

// --- parked achievements ---

bool TextHelpers::ShowPendingAchievementsCompleteWindows() {
    if (!services_.application_data) return false;
    script::Value parked = services_.application_data->Get(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS);
    // An empty list counts as nothing parked and is left in place.
    if (!parked.IsTable() || parked.AsTable()->array.empty()) return false;
    services_.application_data->Set(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, script::Value());
    // A copy, so a script that changes the table while a dialog opens does not disturb the loop.
    const std::vector<script::Value> events = parked.AsTable()->array;
    for (const script::Value& item : events) {
        if (!item.IsTable()) continue;
        const script::Value event = item[script::Value("event")];
        const script::Value data = item[script::Value("data")];
        // Entries of the wrong shape are skipped; they were already removed from the application
        // data with the rest.
        if (!event.IsText() || !data.IsTable()) continue;
        // The arguments are positional, so their order in the lists below must match the
        // parameters of the script operation.
        auto field = [&](const char* key) { return data[script::Value(key)]; };
        std::string op;
        script::Values args;
        if (event.AsText() == "achievement.complete") {
            op = "ShowAchievementsCompleteWindow";
            args = {field("id"), field("group_id"), field("current"), field("prize_type")};
        } else if (event.AsText() == "info.achievements") {
            op = "ShowAchievementsGroupComplete";
            args = {field("id"), field("prize"), field("prize_type")};
        } else {
            continue;
        }
        // Looked up per event: a dialog may change the current scripts.
        const auto& scripts = control_.game().scripts;
        ScreenScript* ui_windows = scripts ? scripts->Find("ui_windows") : nullptr;
        // An event is dropped silently when the script or the operation is missing.
        if (ui_windows && ui_windows->Has(op)) ui_windows->Call(op, args);
    }
    // Says that a non-empty list was taken, not that a window opened: a list holding only skipped
    // entries also gives true.
    return true;
}

}  // namespace vellory
