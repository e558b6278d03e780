// core/text_lines.cpp: the text-line record and its loader (core/text_lines.h).
#include "core/text_lines.h"

#include <cmath>
#include <optional>

#include "core/screen.h"
#include "core/sprites.h"
#include "core/utilities.h"
#include "platform/error.h"

namespace vellory {
namespace {

using script::Vec;

// Returns nothing when ParseNumber yields no number, which leaves the reaction to the caller:
// LineNumber fails the load, while LayoutCentre falls back to 0.
std::optional<double> ReadNumber(const std::string& text) {
    script::Value number = ParseNumber(text);
    if (!number.IsNumber()) return std::nullopt;
    return number.AsNumber();
}

// A missing attribute gives the fallback, but one that is present and unreadable fails the load.
// The dereference at the end relies on Fail not returning.
double LineNumber(const platform::Node& node, const char* attribute, double fallback, const std::string& line) {
    const platform::NodeText* text = node.Attribute(attribute);
    if (!text) return fallback;
    std::optional<double> number = ReadNumber(*text);
    if (!number) Fail("TextLine '%s': %s '%s' is not a number", line.c_str(), attribute, text->c_str());
    return *number;
}

// A character index or count: a whole number.
std::optional<int> ReadWhole(const std::string& text) {
    std::optional<double> number = ReadNumber(text);
    // A value such as 2.5 is refused because its floor is 2. The 1e9 bound also turns away
    // infinity and keeps the cast below inside the range of int.
    if (!number || std::floor(*number) != *number || std::abs(*number) > 1e9) return std::nullopt;
    return static_cast<int>(*number);
}

// r;g;b or r;g;b;a; a missing alpha is 1.
Vec Factor(const Vec& given) {
    return Vec{{given.v[0], given.v[1], given.v[2], given.size == 4 ? given.v[3] : 1.0}, 4};
}

// Reads the compact form "from;count;r;g;b;a". For example "0;3;1;0;0;1" covers three characters
// from index 0 with the factor {1, 0, 0, 1}. Alpha must be written out here, unlike in the element
// form. Negative indexes pass this parser and are skipped later by ApplyCharsColorFactors.
CharsColorFactor ParseCharsColorAttribute(const std::string& text, const std::string& line) {
    const std::vector<std::string> parts = SplitString(text, ";");
    auto bad = [&]() {
        Fail("Invalid 'CharsColorFormat' attribute format at text line '%s', must be 6 numbers separated by ';'",
             line.c_str());
    };
    // The count is checked before any indexing, as the code below reads parts[0] to parts[5]
    // without further checks.
    if (parts.size() != 6) bad();
    CharsColorFactor range;
    std::optional<int> from = ReadWhole(parts[0]);
    std::optional<int> count = ReadWhole(parts[1]);
    if (!from || !count) bad();
    range.from = *from;
    range.count = *count;
    for (int i = 0; i < 4; ++i) {
        std::optional<double> component = ReadNumber(parts[2 + i]);
        if (!component) bad();
        range.factor.v[i] = *component;
    }
    return range;
}

// The element form of the same range: From, Count and Factor must all be present, and a missing
// one is named in the error. Factor may leave out alpha, which the Factor function fills in.
CharsColorFactor ParseCharsColorElement(const platform::Node& node, const std::string& line) {
    auto required = [&](const char* attribute) -> const platform::NodeText& {
        const platform::NodeText* value = node.Attribute(attribute);
        if (!value) Fail("Attribute '%s' not found in 'CharsColorFactor' of text line '%s'", attribute, line.c_str());
        return *value;
    };
    auto whole = [&](const char* attribute) {
        const std::string& text = required(attribute);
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

// A missing attribute means Center and BaseLine. A word that matches no branch sets nothing, so
// the node keeps the alignment it already had.
void SetAlignments(platform::TextLine& node, const platform::Node& xml_node) {
    const std::string horizontal = xml_node.AttributeOr("HorizontalAlignment", "Center");
    if (horizontal == "Center") node.SetHorizontalAlignment(platform::HorizontalAlignment::Center);
    else if (horizontal == "Left") node.SetHorizontalAlignment(platform::HorizontalAlignment::Left);
    else if (horizontal == "Right") node.SetHorizontalAlignment(platform::HorizontalAlignment::Right);

    const std::string vertical = xml_node.AttributeOr("VerticalAlignment", "BaseLine");
    if (vertical == "BaseLine") node.SetVerticalAlignment(platform::VerticalAlignment::BaseLine);
    else if (vertical == "Center") node.SetVerticalAlignment(platform::VerticalAlignment::Center);
    else if (vertical == "Top") node.SetVerticalAlignment(platform::VerticalAlignment::Top);
    else if (vertical == "Bottom") node.SetVerticalAlignment(platform::VerticalAlignment::Bottom);
}

void SetFont(platform::TextLine& node, const std::string& font, const TextLineFonts& fonts) {
    node.SetCreationParams(fonts.params);
    node.SetMaterial(TEXT_MATERIAL);
    // A line without a font still gets the creation parameters and the material. Only the font
    // itself is left unset.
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
    // Alignment is read from the main node once, at this moment, so the main node must have its
    // alignments set before the copy is made. Later changes to it are not passed on; the
    // connection below carries just the text.
    copy->SetHorizontalAlignment(main->HAlign());
    copy->SetVerticalAlignment(main->VAlign());
    copy->SetPosition(local_position);
    copy->SetColor(color);
    copy->AttachTo(main);
    // The callback is registered on the main node, so holding a shared pointer in it would keep
    // the copy alive for as long as the connection lasts. With a weak pointer, a copy that is gone
    // turns the callback into a no-op.
    std::weak_ptr<platform::TextLine> weak_copy = copy;
    connection = main->ConnectAfterUpdate([weak_copy](platform::SceneNode& updated) {
        if (auto target = weak_copy.lock()) target->SetText(static_cast<platform::TextLine&>(updated).Text());
    });
    return copy;
}

// The shift depends on the alignment, so this must run after SetAlignments. Left with BaseLine
// gives {-0.05, 0.04, 0.0001}, while Center on both axes leaves just the small depth offset that
// sets the copy apart from the main text.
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

platform::Color ColorOf(const Vec& rgb, double alpha) { return {rgb.v[0], rgb.v[1], rgb.v[2], alpha}; }

// An element track replaces a track of its name in its place; a new name goes last.
void PutTrack(std::vector<Track>& tracks, Track track) {
    // Replacing in place keeps names unique in the list, so the first match in TextLine::FindTrack
    // is also the sole one for tracks added through here.
    for (Track& existing : tracks)
        if (existing.name == track.name) {
            existing = std::move(track);
            return;
        }
    tracks.push_back(std::move(track));
}

// The centre of the layout rectangle of the sprite `name`, in scene coordinates (the layout's
// vertical axis points down).
Vec LayoutCentre(const AnimationScreen& screen, const std::string& name) {
    const Sprite* sprite = screen.sprites.Find(name);
    if (!sprite) Fail("No layout sprite '%s'", name.c_str());
    if (!sprite->layout) Fail("No layout '%s'", name.c_str());
    auto value = [&](const char* field) {
        // A field that is absent or unreadable counts as 0 and does not fail the load, unlike a
        // missing sprite or layout.
        return ReadNumber(GetNodeChildAttributeOr(sprite->layout, field, "0")).value_or(0);
    };
    const double left = value("Left"), top = value("Top"), width = value("Width"), height = value("Height");
    // With Left 100, Top 200, Width 50 and Height 20 the centre is (125, -210): the vertical sum
    // is negated to turn the downward axis up.
    return Vec{{left + width / 2, -(top + height / 2), 0, 0}, 2};
}

}  // namespace

// Gives null when no track has the name. The pointer refers into the tracks vector, so adding a
// track may invalidate it.
const Track* TextLine::FindTrack(const std::string& track_name) const {
    for (const Track& track : tracks)
        if (track.name == track_name) return &track;
    return nullptr;
}

// Passes the ranges to the node in list order; the loader puts the attribute's range before those
// of child elements. A line without a node is left alone, and a range with a count below 1 is
// skipped.
void ApplyCharsColorFactors(const TextLine& line) {
    if (!line.node) return;
    for (const CharsColorFactor& range : line.chars_color_factors) {
        // Negative numbers from a description must not wrap into huge indexes.
        if (range.from < 0 || range.count < 1) continue;
        const Vec& f = range.factor;
        line.node->SetCharsColorFactor(static_cast<std::size_t>(range.from), static_cast<std::size_t>(range.count),
                                       {f.v[0], f.v[1], f.v[2], f.v[3]});
    }
}

// The suffix goes before the last dot, so "main.fnt" becomes "main-stroked.fnt"; a name without a
// dot gets it at the end.
std::string StrokedFontName(const std::string& font) {
    const std::size_t dot = font.rfind('.');
    if (dot == std::string::npos) return font + "-stroked";
    return font.substr(0, dot) + "-stroked" + font.substr(dot);
}

// Builds the line in a fixed order: node and font, alignments, tracks from attributes, tracks from
// child elements, then the stroke or shadow copy. The copy comes last because it takes its
// alignment from the finished main node. Invalid input ends the load through Fail.
TextLinePtr LoadTextLine(PartLoad& load, const platform::Node& xml_node, double default_z,
                         const TextLineFonts& fonts) {
    auto line = std::make_shared<TextLine>(load.context.engine, xml_node.AttributeOr("Name", ""));
    const std::string& name = line->name;
    line->node = platform::TextLine::Create(name);
    line->start_is_active = xml_node.AttributeView("Active", "true") == "true";
    // Visible counts only for a line that starts active.
    line->start_is_visible = line->start_is_active && xml_node.AttributeView("Visible", "true") == "true";
    line->z = LineNumber(xml_node, "Z", default_z, name);
    line->text = xml_node.AttributeView("Text", "");
    const std::string font = xml_node.AttributeOr("Font", "");
    line->parent = xml_node.AttributeView("Parent", "");
    SetFont(*line->node, font, fonts);

    if (const platform::NodeText* ranges = xml_node.Attribute("CharsColorFactor"); ranges && !ranges->empty())
        line->chars_color_factors.push_back(ParseCharsColorAttribute(*ranges, name));

    line->timer_name = xml_node.AttributeView("Timer", "default");
    // The line shares ownership of the timer it looked up, so the timer stays alive at least as
    // long as the line holds it.
    line->timer = load.screen.GetTimer(line->timer_name).shared_from_this();
    SetAlignments(*line->node, xml_node);
    line->after_sprite = xml_node.AttributeView("AfterSprite", "");
    // Assumed static until a child track proves otherwise; the tracks made from attributes below
    // do not change this flag.
    line->is_static = true;

    std::optional<Vec> layout_position;
    // The sprite has to be in the screen's sprites already, since LayoutCentre fails when it finds
    // none. This holds even if a Position attribute then overrides the result.
    if (const platform::NodeText* layout = xml_node.Attribute("Layout"); layout && !layout->empty())
        layout_position = LayoutCentre(load.screen, *layout);
    if (const platform::NodeText* size = xml_node.Attribute("Size")) PutTrack(line->tracks, CreateVecTrackFromString("size", *size));
    // An explicit Position wins over the layout centre. With neither, no position track is made
    // here, though a child Track may still supply one.
    if (const platform::NodeText* position = xml_node.Attribute("Position"))
        PutTrack(line->tracks, CreateVecTrackFromString("position", *position));
    else if (layout_position)
        PutTrack(line->tracks, CreateConstantTrack("position", *layout_position));
    if (const platform::NodeText* color = xml_node.Attribute("Color"))
        PutTrack(line->tracks, CreateVecTrackFromString("color", *color));
    if (const platform::NodeText* alpha = xml_node.Attribute("Alpha"))
        PutTrack(line->tracks, CreateScalarTrackFromString("alpha", *alpha));

    PartTrackContext context(load);
    for (const platform::NodePtr& child : xml_node.Children()) {
        if (child->Name() == "Track") {
            std::vector<StaticSpan> spans;
            Track track = LoadAnimationTrack(*child, 0, context, spans);
            track.static_spans = std::move(spans);
            // One track that is not static, or that has a link, is enough to make the whole line
            // non-static. The test has to come before the track is moved away on the next line.
            if (!track.is_static || !track.link.empty()) line->is_static = false;
            // Children are handled after the attributes, so a Track element named "color" replaces
            // the track made from the Color attribute.
            PutTrack(line->tracks, std::move(track));
        } else if (child->Name() == "CharsColorFactor" && !child->Attributes().empty()) {
            line->chars_color_factors.push_back(ParseCharsColorElement(*child, name));
        }
    }

    const platform::NodeText* stroke_color = xml_node.Attribute("StrokeColor");
    const platform::NodeText* shadow_color = xml_node.Attribute("ShadowColor");
    if (stroke_color && shadow_color) Fail("Text line can't have both stroking and shadow");
    if (stroke_color) {
        const Vec rgb = StringToVec(*stroke_color);
        const double alpha = LineNumber(xml_node, "StrokeAlpha", 0.75, name);
        line->stroked_text_line =
            MakeCopy(line->node, font.empty() ? font : StrokedFontName(font), fonts, StrokeOffset(*line->node),
                     ColorOf(rgb, alpha), line->stroked_text_line_update_connection);
    }
    if (shadow_color) {
        const Vec rgb = StringToVec(*shadow_color);
        // Without ShadowOffset the shadow sits at the same x and y as the text and differs just by
        // the depth offset of 0.0001.
        const Vec offset = StringToVec(xml_node.AttributeView("ShadowOffset", "0;0"));
        line->shadow_alpha = LineNumber(xml_node, "ShadowAlpha", 1, name);
        line->shadow_text_line = MakeCopy(line->node, font, fonts, {offset.v[0], offset.v[1], 0.0001},
                                          ColorOf(rgb, line->shadow_alpha), line->shadow_text_line_update_connection);
    }
    return line;
}

void RegisterTextLineLoaders(ElementLoaders& loaders, TextLineFonts fonts) {
    // The fonts are captured by value, so the registered loader does not depend on the argument
    // outliving this call.
    loaders.Register("TextLine", [fonts](PartLoad& load, const platform::NodePtr& element) {
        // A depth is taken from the screen for every TextLine element, even one whose own Z
        // attribute then overrides it, so an explicit Z still uses up a step of the sequence.
        TextLinePtr line = LoadTextLine(load, *element, load.screen.TakeDepth(), fonts);
        line->scene = load.scene;
        // The name is copied out first because the line is moved in the same call that needs it.
        const std::string name = line->name;
        load.screen.text_lines.Add(name, std::move(line));
    });
}

}  // namespace vellory
