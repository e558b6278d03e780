// core/screen/text_helpers.h: colour fades, text lines made in code, counting in a text line, script
// variables read once or driven by a sine, placeholder replacement with per-placeholder colours,
// and the showing of parked achievement events. Other half: core/screen/text_helpers.cpp; Lua side:
// core/lua_bindings.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/screen_control.h"
#include "core/screen/text_lines.h"
#include "core/timers/timers.h"
#include "platform/node.h"
#include "platform/scene.h"
#include "script/callback.h"
#include "script/engine.h"
#include "script/value.h"

namespace vellory {

class ApplicationData;

inline constexpr double DEFAULT_SET_NUMBER_DURATION = 1.0;
inline constexpr const char* TEXT_LINE_DEFAULT_FONT = "data/fonts/MyriadPro-BoldCond.xfont";

// One placeholder: every occurrence of the literal `token` becomes `replacement` ("%%" in it
// stands for "%"); `color_factor` colours the inserted text's characters.
struct Replacement {
    std::string token;
    std::string replacement;
    std::optional<platform::Color> color_factor;
};

// A 4-component colour from a script vector; a 3-component one keeps alpha at 1.
platform::Color ColorFromVec(const script::Vec& v);

// The replacement records a script passes: a list of tables with `token`, `replacement` (a
// number becomes its decimal text) and optionally `color_factor` (a vector). None gives an empty
// list. Throws Error "Replacement %d: '<field>' must be ..., got <kind>" for a field of the wrong kind.
std::vector<Replacement> ReplacementsFromValue(const script::Value& list);

// ProcessStringWithReplacements: each replacement in list order, over the text as the earlier
// ones left it (so a later token also matches inserted text).
std::string ProcessStringWithReplacements(const std::string& str, const std::vector<Replacement>& replacements);

// SetTextLineTextWithReplacements: sets the processed text, then `color_factor` on every character,
// then each coloured replacement's factor on every occurrence of its shown text, overlapping
// occurrences included, and also on occurrences that did not come from the token.
void SetTextLineTextWithReplacements(platform::TextLine& node, const std::string& str,
                                     const std::vector<Replacement>& replacements,
                                     const std::optional<platform::Color>& color_factor = std::nullopt);

// What the helpers reach besides the screen: the timers by name, the application data (parked
// achievements) and the fonts. They must outlive every action the helpers start.
struct TextHelperServices {
    const TimerRegistry* timers = nullptr;     // the current screen's timers by name
    ApplicationData* application_data = nullptr;
    TextLineFonts fonts;                       // for text lines made in code
};

// The fade registry and the count registrations: one for the whole run, shared by every
// TextHelpers made over it. Entries hold weak links only, so a target that went with its screen is
// simply forgotten.
class TextHelperRegistry {
public:
    std::size_t Fades();    // fades still registered
    std::size_t Counts();   // counts still registered

private:
    friend class TextHelpers;
    struct Fade {
        std::weak_ptr<platform::SceneNode> node;
        std::weak_ptr<TimerAction> action;
        std::uint64_t id = 0;
    };
    struct Count {
        std::weak_ptr<platform::TextLine> node;   // tells a live record from a freed one at that address
        std::weak_ptr<TimerAction> action;
        double current_value = 0;
        std::uint64_t id = 0;
    };
    void Prune();

    std::map<const platform::SceneNode*, Fade> fades_;
    std::map<const TextLine*, Count> counts_;
    std::uint64_t next_id_ = 1;
};

// The helpers over the current screen (through `control`, read at every call). Cheap to make: the
// bindings make one per call over the run's one registry. Actions run on the current screen's timers and go
// with them at a switch: their completion callbacks then never run.
class TextHelpers {
public:
    TextHelpers(ScreenControl control, TextHelperServices services,
                std::shared_ptr<TextHelperRegistry> registry = std::make_shared<TextHelperRegistry>());
    TextHelpers(const TextHelpers&) = delete;
    TextHelpers& operator=(const TextHelpers&) = delete;

    // ChangeSpriteColorSlowly: fades the node from its colour now to `target_color` over
    // `change_time` seconds on the current screen's timer `timer_name`, then calls `on_change`.
    // A fade already running on the same node is stopped first and its callback never runs.
    // Throws Error "Timer '%s' not found" (nothing changes then). A null node does nothing.
    void ChangeSpriteColorSlowly(const std::string& timer_name, const platform::SceneNodePtr& node,
                                 const platform::Color& target_color, double change_time,
                                 script::CallbackPtr on_change = nullptr);
    void ChangeSpriteColorSlowly(const std::string& timer_name, Sprite& sprite, const platform::Color& target_color,
                                 double change_time, script::CallbackPtr on_change = nullptr);
    void ChangeSpriteColorSlowly(const std::string& timer_name, TextLine& line, const platform::Color& target_color,
                                 double change_time, script::CallbackPtr on_change = nullptr);

    // ChangeSpritesColorSlowly: one fade after the other, `on_change` after the last; an empty
    // list calls it before returning. Every name is looked up first, so GetSprite's error is
    // raised before any fade starts.
    void ChangeSpritesColorSlowly(const std::string& timer_name, const std::vector<SpriteArg>& sprites,
                                  const platform::Color& target_color, double change_time,
                                  script::CallbackPtr on_change = nullptr);

    // SetSpritesColor: drops the "alpha" and "intensity" tracks of each sprite and sets its colour
    // at once. Raises GetSprite's error (sprites before the unknown one are already set).
    void SetSpritesColor(const std::vector<SpriteArg>& sprites, const platform::Color& color);

    // CreateTextLine: a free text line in the game font (white, left and baseline aligned,
    // material "text_material"). `size` gives the scale, `position` the position (z 0 when absent).
    // Throws the font library's error for a font it cannot load.
    std::shared_ptr<platform::TextLine> CreateTextLine(const std::optional<script::Vec>& size = std::nullopt,
                                                       const std::optional<script::Vec>& position = std::nullopt) const;
    // CopyTextLine: text, font and alignments of `source`; colour, scale and position are not copied.
    std::shared_ptr<platform::TextLine> CopyTextLine(const platform::TextLine& source) const;
    // PrintRelativeCoordinates: logs "relative coordinates '<name>' x=%.3f y=%.3f" in the sprite
    // node's world frame. Raises GetSprite's error.
    void PrintRelativeCoordinates(const SpriteArg& sprite, double x, double y) const;

    // SetNumberInStringSlowly: counts from `start_val` to `end_val` in the line on the "ui" timer,
    // each step showing start + floor((end - start) * t), through `format` when given. Equal values
    // show the start and call nothing more. With `prev_change_aware` a count of that kind running
    // on the same line is stopped and the new one starts where it stood. An unknown line does
    // nothing. Throws Error "Timer 'ui' not found" (after the first step is shown).
    void SetNumberInStringSlowly(const TextLineArg& text, double start_val, double end_val,
                                 std::optional<double> duration = std::nullopt, script::CallbackPtr format = nullptr,
                                 script::CallbackPtr on_finish = nullptr, bool prev_change_aware = false);

    // LoadVar: one `Var` element into `vars` (the screen's Lua table or a table value): its
    // `Expression` evaluated now with `vars` as `var`, else its `String`, else its `Value` (a number,
    // or a vector when it holds ";"). Throws Error "Attribute 'Name' not found in 'Var'",
    // "Nor expression, string nor value found in var '%s'", "Var '%s': Value '%s' is not a number",
    // StringToVec's error, "LoadVar(node, vars) - vars is not a table but %s", and ScriptError for an
    // expression that does not compile or fails.
    void LoadVar(const platform::Node& node, const script::Value& vars) const;
    // LoadVars: LoadVar for each child named "Var", in order.
    void LoadVars(const platform::Node& xml_node, const script::Value& vars) const;

    // ChangeVarBySine: the current screen's variable runs min -> max -> min over `time` seconds on
    // the timer; it ends at exactly `min_value`. Throws Error "Timer '%s' not found".
    void ChangeVarBySine(const std::string& timer_name, const std::string& var_name, double time, double min_value,
                         double max_value);

    // ShowPendingAchievementsCompleteWindows: false with nothing parked. Otherwise the key is
    // cleared first (a dialog that asks again sees nothing), every parked event is shown by the
    // `ui_windows` script when it has the operation, and the result is true. Dialog errors are let
    // through; the events after the failing one are then dropped.
    bool ShowPendingAchievementsCompleteWindows();

    TextHelperRegistry& registry() const { return *registry_; }

private:
    ScreenControl control_;
    TextHelperServices services_;
    std::shared_ptr<TextHelperRegistry> registry_;
};

}  // namespace vellory
