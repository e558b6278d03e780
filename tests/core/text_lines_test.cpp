// tests/core/text_lines_test.cpp: the text-line record and its loader (core/screen/text_lines.h).
#include "core/screen/text_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/vfs.h"
#include "script/errors.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using platform::Color;
using platform::HorizontalAlignment;
using platform::Vec3;
using platform::VerticalAlignment;
using script::Vec;

// A Vec holds four numbers and a count of the ones in use. These helpers fill the unused slots
// with 0 and set the count to 2, 3 or 4, so expected values can be written briefly.
Vec V2(double x, double y) { return Vec{{x, y, 0, 0}, 2}; }
Vec V3(double x, double y, double z) { return Vec{{x, y, z, 0}, 3}; }
Vec V4(double r, double g, double b, double a) { return Vec{{r, g, b, a}, 4}; }

// Records a failure but does not abort the test when the track has no key or several. The empty
// check that follows keeps keys[0] from being read out of range. With several keys the first one
// is still returned, so the caller's comparison adds its own message.
TrackValue OnlyKey(const Track& track) {
    EXPECT_EQ(track.keys.size(), 1u) << track.name;
    if (track.keys.empty()) return {};
    const Key& key = track.keys[0];
    if (key.type == KeyType::Vec) return key.vec();
    return key.scalar();
}

// Keeps the order of the tracks, so a caller can check the sequence as well as the set of names.
std::vector<std::string> TrackNames(const TextLine& line) {
    std::vector<std::string> names;
    for (const Track& track : line.tracks) names.push_back(track.name);
    return names;
}

// Each test gets a fresh screen, loader table and file system, and loads parts through the general
// part loader rather than calling the text-line loader directly. A test therefore also covers what
// the screen supplies: the depth cursor, timers, sprites and scene.
class TextLineLoad : public ::testing::Test {
protected:
    TextLineLoad()
        : fs({home.path(), std::string(VELLORY_FIXTURES) + "/core/text_fsm"}), fonts(fs), screen(engine) {
        fs.AddSearchPath(".");
        // The pair 48, 30 reaches every font node as its creation parameters, which is why tests
        // expect those numbers although no part file is involved. The loaders keep a pointer to
        // the font library, so it is declared before them.
        RegisterTextLineLoaders(loaders, {&fonts, {48, 30}});
        // Timers must be in the screen before a part loads, because a line naming an absent one
        // fails with "Timer '...' not found". They are created started and without automatic
        // updating, on the manual clock.
        for (const char* name : {"screen", "default", "ui"}) screen.timers[name] = Timer::Create(clock, false, true);
        // A sprite with a layout (Left 100, Top 50, Width 200, Height 40) and one without.
        auto panel = std::make_shared<Sprite>(engine, "panel");
        panel->layout = platform::Node::Create("layout");
        // Only the first element spells out std::pair. That fixes the element type of the list,
        // and the remaining braces convert to it.
        for (auto [field, value] : {std::pair{"Left", "100"}, {"Top", "50"}, {"Width", "200"}, {"Height", "40"}})
            panel->layout->AddChild(field)->SetAttribute("value", value);
        screen.sprites.Add("panel", panel);
        // A sprite that exists but has no layout gives "No layout 'bare'", a different error from
        // that for a sprite the screen does not know.
        screen.sprites.Add("bare", std::make_shared<Sprite>(engine, "bare"));
    }
    // Parse and load errors pass through to the caller, which the bad-file tests rely on. Without
    // a scene argument the lines get a null scene.
    void LoadPart(const std::string& file, std::shared_ptr<platform::Scene> scene = nullptr) {
        ScreenLoadContext context{engine, fs, clock, loaders, nullptr};
        LoadAnimationScreenPart(context, screen, platform::LoadXmlFile(fs, file), scene, file);
    }
    // Throws instead of returning null, so a missing line ends the test with its name rather than
    // with a null dereference. The reference points at a record held through screen.text_lines, so
    // do not use it after that list is cleared.
    const TextLine& Line(const std::string& name) {
        const TextLine* line = screen.text_lines.Find(name);
        if (!line) throw std::runtime_error("no text line " + name);
        return *line;
    }
    // Counts only entries without a name, in list order. The && keeps seen from advancing on named
    // entries: for index 1 the first unnamed entry raises seen from 0 to 1, and the second one
    // matches.
    const TextLine& Unnamed(std::size_t index) {
        std::size_t seen = 0;
        for (const auto& entry : screen.text_lines.entries())
            if (entry.name.empty() && seen++ == index) return *entry.record;
        throw std::runtime_error("no unnamed text line");
    }

    // Declaration order is construction order and matters here: fs needs the path of home, fonts
    // needs fs, and screen needs engine. Destruction runs in reverse, so the screen goes before
    // the things it was built from.
    testing::LogOracle log;
    testing::TempDir home;
    platform::ManualClockSource clock;
    script::Engine engine;
    platform::FileSystem fs;
    platform::FontLibrary fonts;
    ElementLoaders loaders;
    AnimationScreen screen;
};

TEST_F(TextLineLoad, GoodLineHoldsWhatTheDescriptionSays) {
    LoadPart("text_good.xml");
    const TextLine& win = Line("win");
    EXPECT_EQ(win.text, "WIN_KEY");
    EXPECT_FALSE(win.start_is_active);
    EXPECT_FALSE(win.start_is_visible);   // Visible counts only for an active line
    EXPECT_DOUBLE_EQ(win.z, 12.5);
    EXPECT_EQ(win.after_sprite, "panel");
    EXPECT_EQ(win.parent, "frame");
    EXPECT_EQ(win.timer, screen.timers["ui"]);
    EXPECT_EQ(win.scene, nullptr);
    EXPECT_FALSE(win.is_active);
    EXPECT_FALSE(win.initialized);

    // The node: the game's font and parameters, the text material, the alignments; no text yet.
    ASSERT_NE(win.node, nullptr);
    EXPECT_EQ(win.node->Name(), "win");
    EXPECT_EQ(win.node->FontName(), "data/fonts/title.xfont");
    ASSERT_NE(win.node->GetFont(), nullptr);
    // The two line heights, 1.25 here and 1.5 for the stroke copy, show that two different font
    // files were really loaded.
    EXPECT_DOUBLE_EQ(win.node->GetFont()->LineHeight(), 1.25);
    EXPECT_EQ(win.node->CreationParams(), (platform::FontCreationParams{48, 30}));
    EXPECT_EQ(win.node->Material(), "text_material");
    EXPECT_EQ(win.node->HAlign(), HorizontalAlignment::Left);
    EXPECT_EQ(win.node->VAlign(), VerticalAlignment::Bottom);
    EXPECT_EQ(win.node->Text(), "");

    // Constant tracks in their order, the element's alpha in the constant one's place.
    EXPECT_THAT(TrackNames(win), ::testing::ElementsAre("size", "position", "color", "alpha"));
    // This is the centre of the panel layout with y negated: 100 + 200 / 2 = 200 and -(50 + 40 /
    // 2) = -70.
    EXPECT_EQ(OnlyKey(*win.FindTrack("position")), TrackValue(V2(200, -70)));
    EXPECT_EQ(OnlyKey(*win.FindTrack("size")), TrackValue(V2(2, 3)));
    EXPECT_EQ(OnlyKey(*win.FindTrack("color")), TrackValue(V3(1, 0.5, 0)));
    const ScalarSpline* alpha = win.FindTrack("alpha")->scalar_spline();
    ASSERT_NE(alpha, nullptr);   // the element's track, not the constant one
    ASSERT_EQ(alpha->KeyCount(), 1u);
    EXPECT_DOUBLE_EQ(alpha->keys()[0].value, 0.25);
    EXPECT_TRUE(win.is_static);

    // The attribute's range, then the children with content in document order.
    ASSERT_EQ(win.chars_color_factors.size(), 3u);
    EXPECT_EQ(win.chars_color_factors[0].from, 1);
    EXPECT_EQ(win.chars_color_factors[0].count, 2);
    EXPECT_EQ(win.chars_color_factors[0].factor, V4(1, 0, 0, 1));
    EXPECT_EQ(win.chars_color_factors[1].from, 3);
    EXPECT_EQ(win.chars_color_factors[1].count, 1);
    EXPECT_EQ(win.chars_color_factors[1].factor, V4(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(win.chars_color_factors[2].factor, V4(1, 1, 1, 0.5));

    // The stroke copy: stroked font, same alignments, behind the text, bound below the main node.
    ASSERT_NE(win.stroked_text_line, nullptr);
    EXPECT_EQ(win.shadow_text_line, nullptr);
    const platform::TextLine& stroke = *win.stroked_text_line;
    EXPECT_EQ(stroke.Parent(), win.node);
    EXPECT_EQ(stroke.FontName(), "data/fonts/title-stroked.xfont");
    ASSERT_NE(stroke.GetFont(), nullptr);
    EXPECT_DOUBLE_EQ(stroke.GetFont()->LineHeight(), 1.5);
    EXPECT_EQ(stroke.Material(), "text_material");
    EXPECT_EQ(stroke.CreationParams(), (platform::FontCreationParams{48, 30}));
    EXPECT_EQ(stroke.HAlign(), HorizontalAlignment::Left);
    EXPECT_EQ(stroke.VAlign(), VerticalAlignment::Bottom);
    // The x and y offsets depend on the alignments. Left and Bottom give -0.05 and -0.04, the same
    // pair as in the StrokeOffset table.
    EXPECT_EQ(stroke.Position(), (Vec3{-0.05, -0.04, 0.0001}));
    EXPECT_EQ(stroke.GetColor(), (Color{0.1, 0.2, 0.3, 0.5}));
    EXPECT_TRUE(win.stroked_text_line_update_connection.Connected());
}

TEST_F(TextLineLoad, DefaultsDepthsAndStaticness) {
    // The cursor must be set before loading, since each line takes its depth as it is loaded.
    screen.current_z = 50;
    screen.delta_z = 2;
    LoadPart("text_good.xml");
    // Every line takes a depth from the cursor, its own Z winning: win (Z 12.5) took 50.
    EXPECT_DOUBLE_EQ(Line("placed").z, 48);
    EXPECT_DOUBLE_EQ(Unnamed(0).z, 46);
    EXPECT_DOUBLE_EQ(Unnamed(1).z, 44);
    // The cursor moves down by delta_z for each of the eight lines, including win, which ignores
    // the depth it took: 50 - 16 = 34.
    EXPECT_DOUBLE_EQ(screen.current_z, 50 - 8 * 2);
    EXPECT_EQ(screen.text_lines.size(), 8u);

    EXPECT_EQ(OnlyKey(*Line("placed").FindTrack("position")), TrackValue(V2(5, 6)));
    EXPECT_EQ(Line("placed").tracks.size(), 1u);

    const TextLine& plain = Unnamed(0);
    EXPECT_TRUE(plain.start_is_active);
    EXPECT_TRUE(plain.start_is_visible);
    EXPECT_EQ(plain.timer, screen.timers["default"]);
    EXPECT_TRUE(plain.tracks.empty());
    EXPECT_TRUE(plain.chars_color_factors.empty());
    EXPECT_EQ(plain.stroked_text_line, nullptr);
    EXPECT_EQ(plain.shadow_text_line, nullptr);
    EXPECT_EQ(plain.node->FontName(), "");
    EXPECT_EQ(plain.node->GetFont(), nullptr);
    EXPECT_EQ(plain.node->HAlign(), HorizontalAlignment::Center);
    EXPECT_EQ(plain.node->VAlign(), VerticalAlignment::BaseLine);
    EXPECT_TRUE(plain.node->Children().empty());
    // A line with no tracks at all counts as static.
    EXPECT_TRUE(plain.is_static);

    // An unknown alignment leaves the node's own; flags are true only for "true".
    EXPECT_FALSE(Unnamed(1).start_is_visible);
    EXPECT_EQ(Unnamed(1).node->HAlign(), HorizontalAlignment::Center);
    EXPECT_EQ(Unnamed(1).node->VAlign(), VerticalAlignment::BaseLine);
    EXPECT_FALSE(Line("shadowed").start_is_active);

    // A moving track, or a linked one, makes the line non-static.
    EXPECT_FALSE(Line("moving").is_static);
    EXPECT_FALSE(Line("linked").is_static);
    EXPECT_EQ(Line("linked").FindTrack("angle")->link, "tilt");
}

// The copies follow the main node's text after each scene update, and hold the main node no longer.
TEST_F(TextLineLoad, CopiesFollowTheTextAndShadowKeepsItsAlpha) {
    LoadPart("text_good.xml");
    const TextLine& shadowed = Line("shadowed");
    ASSERT_NE(shadowed.shadow_text_line, nullptr);
    EXPECT_EQ(shadowed.stroked_text_line, nullptr);
    const platform::TextLine& shadow = *shadowed.shadow_text_line;
    EXPECT_EQ(shadow.FontName(), "data/fonts/title.xfont");
    // The shadow shares the main node's font object, whereas a stroke copy loads a font of its
    // own.
    EXPECT_EQ(shadow.GetFont(), shadowed.node->GetFont());
    EXPECT_EQ(shadow.Position(), (Vec3{0.02, -0.03, 0.0001}));
    EXPECT_EQ(shadow.GetColor(), (Color{0.1, 0.2, 0.3, 0.4}));
    EXPECT_DOUBLE_EQ(shadowed.shadow_alpha, 0.4);
    EXPECT_EQ(shadow.Material(), "text_material");

    shadowed.node->SetText("Big win");
    // SetText alone does not reach the copy. The text is carried over when the main node is
    // updated.
    EXPECT_EQ(shadow.Text(), "");
    shadowed.node->Update(0.1);
    EXPECT_EQ(shadow.Text(), "Big win");

    const TextLine& win = Line("win");
    win.node->SetText("WW");
    win.node->Update(0.1);
    EXPECT_EQ(win.stroked_text_line->Text(), "WW");

    // A font name without "." takes "-stroked" at its end.
    EXPECT_EQ(Line("plain").stroked_text_line->FontName(), "data/fonts/plain-stroked");

    // The weak pointer watches the main node without keeping it alive, while the strong one keeps
    // the stroke copy past Clear. If the copy or its update connection owned the main node, it
    // would not expire here.
    std::weak_ptr<platform::TextLine> main = win.node;
    std::shared_ptr<platform::TextLine> stroke = win.stroked_text_line;
    screen.text_lines.Clear();
    EXPECT_TRUE(main.expired());
}

// Ranges count UTF-8 characters, stop at the text's end, and a later one wins where they overlap.
TEST_F(TextLineLoad, ApplyingRangesColoursCharacters) {
    LoadPart("text_good.xml");
    const TextLine& win = Line("win");
    // Six characters in nine bytes, so byte indexing would colour the wrong ones. The letter after
    // \xac must not be a hex digit, or the compiler would read it as part of the escape.
    win.node->SetText("W\xc3\xbc\xe2\x82\xacWab");   // W ü € W a b
    // An alpha below 1 shows that factors multiply the node's colour instead of replacing it: the
    // last range's 0.5 gives 0.8 * 0.5 = 0.4. Character 0 lies in no range and keeps the node's
    // colour.
    win.node->SetColor({1, 1, 1, 0.8});
    ApplyCharsColorFactors(win);
    EXPECT_EQ(win.node->CharColor(0), (Color{1, 1, 1, 0.8}));
    EXPECT_EQ(win.node->CharColor(1), (Color{1, 0, 0, 0.8}));
    EXPECT_EQ(win.node->CharColor(2), (Color{1, 0, 0, 0.8}));
    EXPECT_EQ(win.node->CharColor(3), (Color{0.5, 0.5, 0.5, 0.8}));
    EXPECT_EQ(win.node->CharColor(4), (Color{1, 1, 1, 0.4}));
    EXPECT_EQ(win.node->CharColor(5), (Color{1, 1, 1, 0.4}));

    // Negative numbers colour nothing rather than wrapping into huge indexes.
    const TextLine& placed = Line("placed");
    ASSERT_EQ(placed.chars_color_factors.size(), 2u);
    EXPECT_EQ(placed.chars_color_factors[0].from, -1);
    EXPECT_EQ(placed.chars_color_factors[1].count, -1);
    placed.node->SetText("abcdef");
    ApplyCharsColorFactors(placed);
    // Reads the factor itself, not its product with the node's colour. A default Color means that
    // no range touched the character.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(placed.node->CharColorFactor(i), Color{}) << i;
}

// The scene given for the whole part is handed to its named and unnamed lines alike.
TEST_F(TextLineLoad, PartSceneReachesTheLine) {
    auto scene = screen.ExtraScene("overlay");
    LoadPart("text_good.xml", scene);
    EXPECT_EQ(Line("win").scene, scene);
    EXPECT_EQ(Unnamed(1).scene, scene);
}

// Only the last dot counts, so "a.b.xfont" keeps its first dot and gains the suffix before
// ".xfont". Without a dot the suffix goes at the end.
TEST(StrokedFontName, PutsTheSuffixBeforeTheLastDot) {
    EXPECT_EQ(StrokedFontName("big.fnt"), "big-stroked.fnt");
    EXPECT_EQ(StrokedFontName("title"), "title-stroked");
    EXPECT_EQ(StrokedFontName("data/fonts/a.b.xfont"), "data/fonts/a.b-stroked.xfont");
}

// Two alignment names and the offset expected for them. The depth offset is the same in every
// case, so it is not part of the table.
struct StrokePlace {
    const char* horizontal;
    const char* vertical;
    double x, y;
};

class StrokeOffset : public TextLineLoad, public ::testing::WithParamInterface<StrokePlace> {};

TEST_P(StrokeOffset, FollowsTheAlignments) {
    const StrokePlace& place = GetParam();
    // StrokeColor alone is enough to create the copy. Font and StrokeAlpha are left out on
    // purpose, so the checks below also cover their defaults.
    const std::string part = std::string("<AnimationScreenPart><TextLine Name='s' StrokeColor='0;0;0' ") +
                             "HorizontalAlignment='" + place.horizontal + "' VerticalAlignment='" + place.vertical +
                             "'/></AnimationScreenPart>";
    fs.WriteFile("/profile/stroke.xml", part);
    LoadPart("/profile/stroke.xml");
    const TextLine& line = Line("s");
    EXPECT_EQ(line.stroked_text_line->Position(), (Vec3{place.x, place.y, 0.0001}));
    // With no StrokeAlpha given, the alpha is 0.75.
    EXPECT_EQ(line.stroked_text_line->GetColor(), (Color{0, 0, 0, 0.75}));
    // An empty font name stays empty and does not become "-stroked".
    EXPECT_EQ(line.stroked_text_line->FontName(), "");
}

// Left and Right are not mirror images: -0.05 against 0.04. Unknown names behave like Center and
// BaseLine, which the last row shows by repeating the numbers of the first.
INSTANTIATE_TEST_SUITE_P(Alignments, StrokeOffset,
                         ::testing::Values(StrokePlace{"Center", "BaseLine", 0, 0.04},
                                           StrokePlace{"Left", "Bottom", -0.05, -0.04},
                                           StrokePlace{"Right", "Top", 0.04, 0.04},
                                           StrokePlace{"Center", "Center", 0, 0},
                                           StrokePlace{"Other", "Other", 0, 0.04}));

// A file in the bad directory and the complete error text it must produce.
struct BadLine {
    const char* file;
    const char* message;
};

class BadTextLine : public TextLineLoad, public ::testing::WithParamInterface<BadLine> {};

TEST_P(BadTextLine, FailsNamingTheObject) {
    const BadLine& bad = GetParam();
    try {
        LoadPart(std::string("bad/") + bad.file);
        // FAIL records the failure and returns without throwing an Error, so the handler below
        // cannot swallow it. An exception of another type leaves the body and fails the test too.
        FAIL() << "loaded " << bad.file;
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), bad.message);
    }
    // A failed load must leave no half-built line in the screen.
    EXPECT_TRUE(screen.text_lines.empty());
}

// The stroked-font row follows from the suffix rule: a font already called "plain-stroked" has no
// dot, so its stroked name ends in "-stroked-stroked".
INSTANTIATE_TEST_SUITE_P(
    Fixtures, BadTextLine,
    ::testing::Values(
        BadLine{"chars_five_parts.xml",
                "Invalid 'CharsColorFormat' attribute format at text line 'score', must be 6 numbers separated by ';'"},
        BadLine{"chars_not_numbers.xml",
                "Invalid 'CharsColorFormat' attribute format at text line 'score', must be 6 numbers separated by ';'"},
        BadLine{"chars_child_no_count.xml", "Attribute 'Count' not found in 'CharsColorFactor' of text line 'score'"},
        BadLine{"chars_child_bad_from.xml", "CharsColorFactor of text line 'score': From 'one' is not a number"},
        BadLine{"no_layout_sprite.xml", "No layout sprite 'missing'"},
        BadLine{"no_layout.xml", "No layout 'bare'"},
        BadLine{"stroke_and_shadow.xml", "Text line can't have both stroking and shadow"},
        BadLine{"no_timer.xml", "Timer 'blink' not found"},
        BadLine{"z_not_number.xml", "TextLine 'score': Z 'deep' is not a number"},
        BadLine{"stroke_alpha_not_number.xml", "TextLine 'score': StrokeAlpha 'half' is not a number"},
        BadLine{"bad_position.xml", "StringToVec(str) - unable to convert string: x;y"},
        BadLine{"bad_alpha.xml", "CreateScalarTrackFromString - 'half' is not a number"},
        BadLine{"missing_font.xml", "Can't open file 'data/fonts/none.xfont'"},
        BadLine{"missing_stroked_font.xml", "Can't open file 'data/fonts/plain-stroked-stroked'"},
        BadLine{"bad_track.xml", "Track 'alpha' takes numbers"}),
    [](const ::testing::TestParamInfo<BadLine>& info) {
        // Test names may hold only letters, digits and underscores, so the extension is cut at the
        // first dot: "no_timer.xml" becomes "no_timer". File names must therefore differ before
        // that dot and use only those characters there.
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace vellory
