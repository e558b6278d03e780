// core/screen/text_lines.cpp: the text-line record and its loader (core/screen/text_lines.h).
#include "core/screen/text_lines.h"

#include <cmath>
#include <optional>

#include "core/screen/element_attributes.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"

namespace vellory {
namespace {

using script::Vec;

// Turns a `TextLine` element into a ready text-line record and registers the loader that stores it
// in the screen. Attributes are read in one pass, then fill the record and its main node: font,
// alignments, timer, colour ranges and tracks. Tracks given as attributes come first, so that
// `Track` children can replace them by name. The stroke or shadow copy is built last because it
// takes its alignments from the finished main node, and it gets its text from that node after each
// scene update. Bad input goes to `Fail`, and the code after such a call relies on it not
// returning.
std::optional<double> ReadNumber(const std::string& text) {
    script::Value number = ParseNumber(text);
    if (!number.IsNumber()) return std::nullopt;
    return number.AsNumber();
}

using Text = std::optional<std::string_view>;

// The fallback serves only an absent attribute; text that is present but no number stops the load.
// The message prints the text with an explicit length because a string view need not end in a null
// character.
double LineNumber(Text text, const char* attribute, double fallback, const std::string& line) {
    if (!text) return fallback;
    std::optional<double> number = ParseNumberAsReal(*text);
    if (!number)
        Fail("TextLine '%s': %s '%.*s' is not a number", line.c_str(), attribute, static_cast<int>(text->size()),
             text->data());
    return *number;
}

enum class LineAttribute {
    Name, Active, Visible, Text, Font, Parent, Timer, HorizontalAlignment, VerticalAlignment, AfterSprite,
    ShadowOffset, Z, CharsColorFactor, Layout, Size, Position, Color, Alpha, StrokeColor, StrokeAlpha, ShadowColor,
    ShadowAlpha
};
// The names stand in the order of `LineAttribute`, whose values are the slots used for lookup. A
// new attribute goes to the same place in both lists, and the 22 here and in `AttributeValues`
// grows with them.
constexpr detail::AttributeNames<22> kLineAttributes(
    {"Name", "Active", "Visible", "Text", "Font", "Parent", "Timer", "HorizontalAlignment", "VerticalAlignment",
     "AfterSprite", "ShadowOffset", "Z", "CharsColorFactor", "Layout", "Size", "Position", "Color", "Alpha",
     "StrokeColor", "StrokeAlpha", "ShadowColor", "ShadowAlpha"});

// The attributes a text line reads, taken in one pass over the element: it holds a few of the
// many names asked. Views into the element, valid while it is not edited.
struct LineAttributes {
    std::string_view name, active, visible, text, font, parent, timer;
    std::string_view horizontal, vertical, after_sprite, shadow_offset;
    Text z, chars_color_factor, layout, size, position, color, alpha;
    Text stroke_color, stroke_alpha, shadow_color, shadow_alpha;

    explicit LineAttributes(const platform::Node& node) {
        using L = LineAttribute;
        const detail::AttributeValues<22> given(node, kLineAttributes);
        // Keeps an absent attribute apart from an empty one. The loader needs the difference to
        // choose a fallback, to skip a constant track or to decide whether a copy is made at all.
        auto optional = [&given](L slot) -> Text {
            if (const std::string_view* value = given.Get(slot)) return *value;
            return std::nullopt;
        };
        name = given.View(L::Name);
        active = given.View(L::Active, "true");
        visible = given.View(L::Visible, "true");
        text = given.View(L::Text);
        font = given.View(L::Font);
        parent = given.View(L::Parent);
        timer = given.View(L::Timer, "default");
        horizontal = given.View(L::HorizontalAlignment, "Center");
        vertical = given.View(L::VerticalAlignment, "BaseLine");
        after_sprite = given.View(L::AfterSprite);
        shadow_offset = given.View(L::ShadowOffset, "0;0");
        z = optional(L::Z);
        chars_color_factor = optional(L::CharsColorFactor);
        layout = optional(L::Layout);
        size = optional(L::Size);
        position = optional(L::Position);
        color = optional(L::Color);
        alpha = optional(L::Alpha);
        stroke_color = optional(L::StrokeColor);
        stroke_alpha = optional(L::StrokeAlpha);
        shadow_color = optional(L::ShadowColor);
        shadow_alpha = optional(L::ShadowAlpha);
    }
};

// A character index or count: a whole number.
std::optional<int> ReadWhole(const std::string& text) {
    std::optional<double> number = ReadNumber(text);
    // The bound keeps the cast within a 32-bit int and also refuses infinity; NaN fails the
    // comparison with its own floor. So 2.5 is refused, while -3 is accepted here and skipped
    // later by `ApplyCharsColorFactors`.
    if (!number || std::floor(*number) != *number || std::abs(*number) > 1e9) return std::nullopt;
    return static_cast<int>(*number);
}

// r;g;b or r;g;b;a; a missing alpha is 1.
Vec Factor(const Vec& given) {
    return Vec{{given.v[0], given.v[1], given.v[2], given.size == 4 ? given.v[3] : 1.0}, 4};
}

// Reads `from;count;r;g;b;a`, so "2;3;1;0;0;1" makes the three characters from index 2 on keep
// only their red. Alpha is required here, unlike in the child element's `Factor`. A wrong part
// count, a fractional index and a bad component all end in the same message.
CharsColorFactor ParseCharsColorAttribute(const std::string& text, const std::string& line) {
    const std::vector<std::string> parts = SplitString(text, ";");
    auto bad = [&]() {
        Fail("Invalid 'CharsColorFormat' attribute format at text line '%s', must be 6 numbers separated by ';'",
             line.c_str());
    };
    if (parts.size() != 6) bad();
    CharsColorFactor range;
    std::optional<int> from = ReadWhole(parts[0]);
    std::optional<int> count = ReadWhole(parts[1]);
    if (!from || !count) bad();
    range.from = *from;
    range.count = *count;
    for (int i = 0; i < 4; ++i) {
        // The factor starts after the two range numbers, so component i is part 2 + i: red is part
        // 2 and alpha part 5.
        std::optional<double> component = ReadNumber(parts[2 + i]);
        if (!component) bad();
        range.factor.v[i] = *component;
    }
    return range;
}

// The child-element form of a colour range. From, Count and Factor are read in that order, so the
// first one missing or malformed is the one reported.
CharsColorFactor ParseCharsColorElement(const platform::Node& node, const std::string& line) {
    auto required = [&](const char* attribute) -> const platform::NodeText& {
        const platform::NodeText* value = node.Attribute(attribute);
        if (!value) Fail("Attribute '%s' not found in 'CharsColorFactor' of text line '%s'", attribute, line.c_str());
        return *value;
    };
    auto whole = [&](const char* attribute) {
        const std::string& text = required(attribute);
        // A fraction such as "1.5" stops the load with the same message as a word, since
        // `ReadWhole` gives no value for either.
        std::optional<int> number = ReadWhole(text);
        if (!number)
            Fail("CharsColorFactor of text line '%s': %s '%s' is not a number", line.c_str(), attribute, text.c_str());
        return *number;
    };
    CharsColorFactor range;
    range.from = whole("From");
    range.count = whole("Count");
    range.factor = Factor(StringToVec(required("Factor")));
    return range;
}

// A value outside the listed names, which are case-sensitive, leaves the node's alignment as it
// was. This has to run before a stroke or shadow is made, because `MakeCopy` and `StrokeOffset`
// read the alignments back from the node.
void SetAlignments(platform::TextLine& node, std::string_view horizontal, std::string_view vertical) {
    if (horizontal == "Center") node.SetHorizontalAlignment(platform::HorizontalAlignment::Center);
    else if (horizontal == "Left") node.SetHorizontalAlignment(platform::HorizontalAlignment::Left);
    else if (horizontal == "Right") node.SetHorizontalAlignment(platform::HorizontalAlignment::Right);

    if (vertical == "BaseLine") node.SetVerticalAlignment(platform::VerticalAlignment::BaseLine);
    else if (vertical == "Center") node.SetVerticalAlignment(platform::VerticalAlignment::Center);
    else if (vertical == "Top") node.SetVerticalAlignment(platform::VerticalAlignment::Top);
    else if (vertical == "Bottom") node.SetVerticalAlignment(platform::VerticalAlignment::Bottom);
}

// Used for the main node and its copies alike, so they share material and creation parameters.
// With an empty font name the node still gets both, but no font is set.
void SetFont(platform::TextLine& node, const std::string& font, const TextLineFonts& fonts) {
    node.SetCreationParams(fonts.params);
    node.SetMaterial(TEXT_MATERIAL);
    if (font.empty()) return;
    node.SetFont(fonts.library ? fonts.library->Get(font) : nullptr, font);
}

// A copy of the main node that follows its text: bound below it (the copy does not hold the
// main node), updated after every scene update of the main node.
std::shared_ptr<platform::TextLine> MakeCopy(const std::shared_ptr<platform::TextLine>& main, const std::string& font,
                                             const TextLineFonts& fonts, const platform::Vec3& local_position,
                                             const platform::Color& color, platform::Connection& connection) {
    auto copy = platform::TextLine::Create();
    SetFont(*copy, font, fonts);
    // The alignments are taken once, here; changing them on the main node later does not reach the
    // copy through this function.
    copy->SetHorizontalAlignment(main->HAlign());
    copy->SetVerticalAlignment(main->VAlign());
    copy->SetPosition(local_position);
    copy->SetColor(color);
    copy->AttachTo(main);
    // The callback sits on the main node, so a strong pointer in it would let that node keep its
    // copy alive. With a weak one, an update after the copy is gone does nothing.
    std::weak_ptr<platform::TextLine> weak_copy = copy;
    // Only the text is carried over, and only after an update of the main node, so a new copy has
    // no text of the line until then. The downcast holds because the callback is connected to a
    // `TextLine`.
    connection = main->ConnectAfterUpdate([weak_copy](platform::SceneNode& updated) {
        if (auto target = weak_copy.lock()) target->SetText(static_cast<platform::TextLine&>(updated).Text());
    });
    return copy;
}

// Shifts the stroke copy according to the side the text is anchored on, with a small z step that
// keeps it off the main line's depth. Left with Top gives (-0.05, 0.04, 0.0001); centred on both
// axes gives (0, 0, 0.0001).
platform::Vec3 StrokeOffset(const platform::TextLine& node) {
    platform::Vec3 offset{0, 0, 0.0001};
    switch (node.HAlign()) {
        case platform::HorizontalAlignment::Left: offset.x = -0.05; break;
        case platform::HorizontalAlignment::Right: offset.x = 0.04; break;
        case platform::HorizontalAlignment::Center: break;
    }
    switch (node.VAlign()) {
        case platform::VerticalAlignment::BaseLine: offset.y = 0.04; break;
        case platform::VerticalAlignment::Bottom: offset.y = -0.04; break;
        case platform::VerticalAlignment::Top: offset.y = 0.04; break;
        case platform::VerticalAlignment::Center: break;
    }
    return offset;
}

// Only the first three components are used: a fourth one in a stroke or shadow colour has no
// effect, as alpha comes from its own attribute.
platform::Color ColorOf(const Vec& rgb, double alpha) { return {rgb.v[0], rgb.v[1], rgb.v[2], alpha}; }

// The newest track takes the place of an earlier one of its name; a new name stays last.
void ReplaceEarlierTrack(std::vector<Track>& tracks) {
    // The list must not be empty. Called after each `Track` child, this keeps the names distinct,
    // so at most one earlier track can match.
    Track& newest = tracks.back();
    // The bound leaves out the last element, which would otherwise match itself. With size,
    // position, color and a new "position", index 1 is overwritten and three tracks remain.
    for (std::size_t i = 0; i + 1 < tracks.size(); ++i)
        if (tracks[i].name == newest.name) {
            // The move has to come before `pop_back`, which destroys the element that `newest`
            // refers to.
            tracks[i] = std::move(newest);
            tracks.pop_back();
            return;
        }
}

// The centre of the layout rectangle of the sprite `name`, in scene coordinates (the layout's
// vertical axis points down).
Vec LayoutCentre(const AnimationScreen& screen, const std::string& name) {
    // The lookup is made while the line loads, so the sprite must already be in the screen by
    // then.
    const Sprite* sprite = screen.sprites.Find(name);
    if (!sprite) Fail("No layout sprite '%s'", name.c_str());
    if (!sprite->layout) Fail("No layout '%s'", name.c_str());
    auto value = [&](const char* field) {
        // A field that is missing or is not a number counts as 0 instead of stopping the load.
        return ReadNumber(GetNodeChildAttributeOr(sprite->layout, field, "0")).value_or(0);
    };
    const double left = value("Left"), top = value("Top"), width = value("Width"), height = value("Height");
    // Left 10, Top 20, Width 100 and Height 40 give (60, -40): half the size is added to the
    // corner, then the vertical value is negated for the scene's upward axis.
    return Vec{{left + width / 2, -(top + height / 2), 0, 0}, 2};
}

}  // namespace

// The pointer leads into `tracks`, so it is good only until that list is changed.
const Track* TextLine::FindTrack(const std::string& track_name) const {
    for (const Track& track : tracks)
        if (track.name == track_name) return &track;
    return nullptr;
}

void ApplyCharsColorFactors(const TextLine& line) {
    // A record without a node is passed over, so the call needs no check before it.
    if (!line.node) return;
    for (const CharsColorFactor& range : line.chars_color_factors) {
        // Negative numbers from a description must not wrap into huge indexes.
        if (range.from < 0 || range.count < 1) continue;
        const Vec& f = range.factor;
        line.node->SetCharsColorFactor(static_cast<std::size_t>(range.from), static_cast<std::size_t>(range.count),
                                       {f.v[0], f.v[1], f.v[2], f.v[3]});
    }
}

// Only the last dot counts: "a.b.fnt" gives "a.b-stroked.fnt". An empty name would give
// "-stroked", which is why `LoadTextLine` does not call this without a font.
std::string StrokedFontName(const std::string& font) {
    const std::size_t dot = font.rfind('.');
    if (dot == std::string::npos) return font + "-stroked";
    return font.substr(0, dot) + "-stroked" + font.substr(dot);
}

TextLinePtr LoadTextLine(PartLoad& load, const platform::Node& xml_node, double default_z,
                         const TextLineFonts& fonts) {
    const LineAttributes given(xml_node);
    auto line = std::make_shared<TextLine>(load.context.engine, std::string(given.name));
    const std::string& name = line->name;
    line->node = platform::TextLine::Create(name);
    // Only the exact text "true" switches the line on; "True" or "1" counts as off.
    line->start_is_active = given.active == "true";
    // Visible counts only for a line that starts active.
    line->start_is_visible = line->start_is_active && given.visible == "true";
    line->z = LineNumber(given.z, "Z", default_z, name);
    line->text = given.text;
    const std::string font(given.font);
    line->parent = given.parent;
    SetFont(*line->node, font, fonts);

    // An empty attribute is treated like an absent one, not as a malformed range.
    if (given.chars_color_factor && !given.chars_color_factor->empty())
        line->chars_color_factors.push_back(ParseCharsColorAttribute(std::string(*given.chars_color_factor), name));

    line->timer_name = given.timer;
    // The record shares ownership of the timer, so the timer stays alive as long as the line does.
    line->timer = load.screen.GetTimer(line->timer_name).shared_from_this();
    SetAlignments(*line->node, given.horizontal, given.vertical);
    line->after_sprite = given.after_sprite;
    // Static until a `Track` child says otherwise; the tracks made from attributes never clear it.
    line->is_static = true;

    // The constant tracks (of distinct names), then the element's, each built where it is kept;
    // with room for every child, no track moves while the list grows.
    std::vector<Track>& tracks = line->tracks;
    // Four covers size, position, color and alpha, as position is added by one branch or the
    // other. With three children there is room for seven, so references into the list survive
    // every `emplace_back`.
    tracks.reserve(4 + xml_node.Children().size());
    std::optional<Vec> layout_position;
    // The layout is resolved even when `Position` is given and wins, so an unknown layout sprite
    // stops the load in either case.
    if (given.layout && !given.layout->empty()) layout_position = LayoutCentre(load.screen, std::string(*given.layout));
    if (given.size) tracks.push_back(CreateVecTrackFromString("size", std::string(*given.size)));
    if (given.position)
        tracks.push_back(CreateVecTrackFromString("position", std::string(*given.position)));
    else if (layout_position)
        tracks.push_back(CreateConstantTrack("position", *layout_position));
    if (given.color) tracks.push_back(CreateVecTrackFromString("color", std::string(*given.color)));
    if (given.alpha) tracks.push_back(CreateScalarTrackFromString("alpha", std::string(*given.alpha)));

    PartTrackContext context(load);
    for (const platform::NodePtr& child : xml_node.Children()) {
        if (child->Name() == "Track") {
            // The track is added empty and filled in place, since the loader also receives a
            // reference to the track's own `static_spans`.
            Track& track = tracks.emplace_back();
            LoadAnimationTrackInto(track, *child, 0, context, track.static_spans);
            // A link to something else makes the line non-static even if the track itself is
            // static. One such track is enough, and later ones do not set the flag back.
            if (!track.is_static || !track.link.empty()) line->is_static = false;
            // Runs once the track is filled, because its name is known only then. `track` must not
            // be used after this: its element may have been moved and removed.
            ReplaceEarlierTrack(tracks);
        } else if (child->Name() == "CharsColorFactor" && !child->Attributes().empty()) {
            // A child with no attributes is ignored, while one with only some of the three stops
            // the load.
            line->chars_color_factors.push_back(ParseCharsColorElement(*child, name));
        }
    }

    if (given.stroke_color && given.shadow_color) Fail("Text line can't have both stroking and shadow");
    if (given.stroke_color) {
        const Vec rgb = StringToVec(*given.stroke_color);
        // `StrokeAlpha` is looked at only when a stroke colour is given, so on its own it neither
        // draws nor fails.
        const double alpha = LineNumber(given.stroke_alpha, "StrokeAlpha", 0.75, name);
        line->stroked_text_line =
            MakeCopy(line->node, font.empty() ? font : StrokedFontName(font), fonts, StrokeOffset(*line->node),
                     ColorOf(rgb, alpha), line->stroked_text_line_update_connection);
    }
    if (given.shadow_color) {
        const Vec rgb = StringToVec(*given.shadow_color);
        const Vec offset = StringToVec(given.shadow_offset);
        // Kept in the record as well as in the copy's colour, because the line's own alpha is
        // applied to it later. The stroke's alpha goes into its colour alone.
        line->shadow_alpha = LineNumber(given.shadow_alpha, "ShadowAlpha", 1, name);
        line->shadow_text_line = MakeCopy(line->node, font, fonts, {offset.v[0], offset.v[1], 0.0001},
                                          ColorOf(rgb, line->shadow_alpha), line->shadow_text_line_update_connection);
    }
    return line;
}

void RegisterTextLineLoaders(ElementLoaders& loaders, TextLineFonts fonts) {
    // The loader holds its own copy of `fonts`, but the library inside remains a plain pointer.
    loaders.Register("TextLine", [fonts](PartLoad& load, const platform::NodePtr& element) {
        // The depth is taken even for a line with its own `Z`, so giving a line a `Z` does not
        // shift the depths of those loaded after it.
        TextLinePtr line = LoadTextLine(load, *element, load.screen.TakeDepth(), fonts);
        line->scene = load.scene;
        // Copied first because the record that owns the name is moved away in the call below.
        const std::string name = line->name;
        load.screen.text_lines.Add(name, std::move(line));
    });
}

}  // namespace vellory
