// core/screen/text_lines.h: text lines of a screen: the record and its loader from `TextLine` elements.
// Other half: core/screen/text_lines.cpp. Evaluation at run time and activation are not here.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/timers/timers.h"
#include "core/screen/tracks.h"
#include "platform/node.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "script/engine.h"
#include "script/handle.h"
#include "script/value.h"

namespace vellory {

struct AnimationScreen;
class ElementLoaders;

inline constexpr const char* TEXT_MATERIAL = "text_material";

// Where text lines take their fonts: the game's font library and font creation parameters.
// Without a library a node keeps the font's name alone (no metrics).
struct TextLineFonts {
    platform::FontLibrary* library = nullptr;
    platform::FontCreationParams params;
};

// One coloured range: `count` characters from `from` on take their colour times `factor`.
struct CharsColorFactor {
    int from = 0;
    int count = 0;
    script::Vec factor{{1, 1, 1, 1}, 4};   // r, g, b, a; a factor given as r;g;b keeps alpha at 1
};

// `text_line`: held by the screen (shared_ptr, never moved: Lua sees it through `exposed`). The
// record owns its nodes; the stroke and shadow copies hang below `node`.
struct TextLine {
    TextLine(script::Engine& engine, const std::string& line_name) : name(line_name), exposed(engine, *this, line_name) {}
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    std::string name;
    std::shared_ptr<platform::TextLine> node;
    std::string text;   // a localization key, shown on activation; empty leaves the node's text
    bool start_is_active = true;
    bool start_is_visible = true;
    double z = 0;
    std::string after_sprite;   // empty for none
    std::string parent;         // empty for none
    std::string timer_name;     // what `Timer` named ("default" when absent)
    TimerPtr timer;
    // The constant tracks ("size", "position", "color", "alpha" as given), then the element's
    // tracks; an element track replaces a constant one of its name in its place.
    std::vector<Track> tracks;
    bool is_static = true;   // the documented `static` (a C++ keyword)
    // The attribute's range first, then the child elements' in document order.
    std::vector<CharsColorFactor> chars_color_factors;
    std::shared_ptr<platform::TextLine> stroked_text_line;
    platform::Connection stroked_text_line_update_connection;
    std::shared_ptr<platform::TextLine> shadow_text_line;
    platform::Connection shadow_text_line_update_connection;
    double shadow_alpha = 1;   // multiplied by the line's alpha at run time
    std::shared_ptr<platform::Scene> scene;   // the extra scene of the part, or none
    std::shared_ptr<platform::Scissor> scissor;   // BindOrUpdateScissor's, or none

    // Run time.
    bool is_active = false;
    double start_time = 0;
    bool static_initialized = false;
    script::Vec position;
    script::Vec size;
    double angle = 0;
    script::Vec color;
    bool initialized = false;
    script::Table fields;   // fields scripts add of their own (the binding's Extra)

    script::Exposed<TextLine> exposed;

    // nullptr when the line has no track of that name.
    const Track* FindTrack(const std::string& track_name) const;
};
using TextLinePtr = std::shared_ptr<TextLine>;

// The stroked font of `font`: "-stroked" put in front of the last "." ("big.fnt" gives
// "big-stroked.fnt"), or appended when there is none.
std::string StrokedFontName(const std::string& font);

// What activation does with the ranges: every range of `chars_color_factors`, in order, gives its
// characters (counted in UTF-8 characters, as far as the text goes) its factor on `node`, which
// multiplies the node's colour there; a later range wins where ranges overlap. A range with a
// negative `from` or a `count` below 1 colours nothing.
void ApplyCharsColorFactors(const TextLine& line);

// LoadTextLine: a new text-line record from a `TextLine` element of `load`'s screen. `default_z`
// is the depth cursor; the caller stores the line, moves the cursor and sets `scene`.
// Errors stop the load:
//   "Invalid 'CharsColorFormat' attribute format at text line '%s', must be 6 numbers separated by ';'",
//   "No layout sprite '%s'", "No layout '%s'", "Text line can't have both stroking and shadow",
//   "Timer '%s' not found", "TextLine '%s': %s '%s' is not a number" (Z, StrokeAlpha, ShadowAlpha),
//   "Attribute '%s' not found in 'CharsColorFactor' of text line '%s'" (From, Count, Factor) and
//   "CharsColorFactor of text line '%s': %s '%s' is not a number" (From, Count),
//   the font library's error for a font it cannot load, and those of tracks and vectors.
TextLinePtr LoadTextLine(PartLoad& load, const platform::Node& xml_node, double default_z,
                         const TextLineFonts& fonts);

// Registers the element loader of "TextLine": a line takes its depth from the cursor (its `Z`
// wins), is stored in the screen's `text_lines` under its name (unnamed ones in load order) and
// gets the part's extra scene. `fonts.library` must outlive every load.
void RegisterTextLineLoaders(ElementLoaders& loaders, TextLineFonts fonts = {});

}  // namespace vellory
