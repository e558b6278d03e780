// tests/platform/resources_test.cpp: material, resource-list and font parsing, the font library,
// and the resource manager's bindings: stepped loading, failures, sharing and the flush.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/resources.h"
#include "platform/vfs.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using namespace platform;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Second root of every FileSystem built here, so a bare name such as "materials/ui_layers.xmtl" is
// read from the fixtures, while the first root is an empty temporary folder.
const std::filesystem::path kData = std::filesystem::path(VELLORY_FIXTURES) / "platform" / "scene";

// Googletest builds a fresh fixture for each TEST_F, so the counts the tests compare exactly
// (Reads, Loads, Holders) start from zero and nothing loaded by one test is seen by another.
class Resources : public ::testing::Test {
protected:
    testing::LogOracle log;
    testing::TempDir home;
    // Declaration order matters from here on: the file system is handed to both libraries, and all
    // three to the manager. Members are built top to bottom and destroyed bottom to top, so the
    // manager goes first and the file system outlives what was built on it.
    FileSystem fs{FileSystemRoots{home.path(), kData}};
    FontLibrary fonts{fs};
    SceneLibrary scenes{fs};
    ResourceManager manager{fs, fonts, scenes};

    // Every report of a binding as one short line, for exact comparison.
    ResourceBinding::ProgressHandler Recorder(std::vector<std::string>& out) {
        // The handler keeps a reference to the vector, not a copy, so the vector must live as long
        // as the binding may still report.
        return [&out](const LoadReport& r) {
            // Indexed by the numeric value of the report's kind, so these words must stay in the
            // order of the enumerators; a kind added in the middle would shift the names of those
            // after it.
            const char* kinds[] = {"progress", "failed", "group", "done"};
            // Two decimals are enough to tell the steps apart: one resource of five gives
            // "progress 0.20", one of four "progress 0.25".
            std::string line = Format("%s %.2f", kinds[static_cast<int>(r.kind)], r.progress);
            // Empty parts are skipped along with their space, so a finished group reads "group
            // 0.80 ui" and the completion just "done 1.00".
            if (!r.group.empty()) line += " " + r.group;
            if (!r.resource.empty()) line += " " + r.resource;
            out.push_back(line);
        };
    }
};

TEST_F(Resources, MaterialLibraryReadsEveryField) {
    MaterialLibrary lib = ParseMaterialLibrary(fs.ReadFile("materials/ui_layers.xmtl"), "materials/ui_layers.xmtl");
    // An ASSERT, since the lookups below would be meaningless with a wrong count; it ends the test
    // here instead of going on.
    ASSERT_EQ(lib.materials.size(), 3u);
    const Material* normal = lib.Find("button_normal");
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->texture, "textures/ui.png");
    EXPECT_EQ(normal->blend, BlendMode::Alpha);
    EXPECT_EQ(normal->color, (Color{1, 1, 1, 1}));
    // The source is the name given to the parser as its second argument, not something read from
    // the XML text.
    EXPECT_EQ(normal->source, "materials/ui_layers.xmtl");
    const Material* glow = lib.Find("button_glow");
    EXPECT_EQ(glow->blend, BlendMode::Add);
    // These components are exact binary fractions, so comparing them with == needs no tolerance.
    EXPECT_EQ(glow->color, (Color{1, 0.5, 0.25, 0.75}));
    const Material* backdrop = lib.Find("backdrop");
    EXPECT_EQ(backdrop->blend, BlendMode::None);
    // A material may have no texture at all: the field is then an empty string, and the parser
    // does not treat it as an error.
    EXPECT_EQ(backdrop->texture, "");
    EXPECT_EQ(backdrop->color, (Color{0, 0, 0, 1}));
    EXPECT_EQ(lib.Find("missing"), nullptr);
}

// The exchange form: blended only when tagged transparent; its faults name the file like the other form's.
TEST_F(Resources, MaterialLibraryReadsTheExchangeForm) {
    // Both forms go through the same function. The two materials differ in their tags and in the
    // semantic of their texmap: "photo" has the transparent tag and an "image" map, "plain" has no
    // tags and only a "normal" map.
    const MaterialLibrary lib = ParseMaterialLibrary(
        R"(<material_library><materials>
             <material id="photo" program="flat" tags="transparent"><texmap semantic="image" sampler="default" image="c/p.tga"/></material>
             <material id="plain" program="flat"><texmap semantic="normal" image="c/n.tga"/></material>
           </materials></material_library>)",
        "c/p.xmtl");
    ASSERT_EQ(lib.materials.size(), 2u);
    EXPECT_EQ(lib.Find("photo")->texture, "c/p.tga");
    EXPECT_EQ(lib.Find("photo")->blend, BlendMode::Alpha);
    // Only the map with the "image" semantic becomes the texture; the "normal" map of this
    // material is passed over and leaves the field empty.
    EXPECT_EQ(lib.Find("plain")->texture, "");
    EXPECT_EQ(lib.Find("plain")->blend, BlendMode::None);
    // Each pair is a text and the whole message it must give: a material placed outside its
    // materials element, one without an id, and an id used twice.
    const std::pair<const char*, const char*> kBad[] = {
        {"<material_library><material id='a'/></material_library>",
         "Unknown element 'material' in file 'x.xmtl' (expected materials)"},
        {"<material_library><materials><material/></materials></material_library>",
         "Missing attribute 'id' in element 'material' of file 'x.xmtl'"},
        {"<material_library><materials><material id='a'/><material id='a'/></materials></material_library>",
         "Duplicate material 'a' in file 'x.xmtl'"},
    };
    for (const auto& [text, message] : kBad) {
        SCOPED_TRACE(text);
        try {
            ParseMaterialLibrary(text, "x.xmtl");
            // Reached only when the parser returns normally. It records a failure without leaving
            // the loop, so the remaining texts are still tried.
            ADD_FAILURE() << "parsed without error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// Parsing only records what the list says. The nested list in "extra" stays a single reference
// holding the file and the group wanted from it; its contents are not pulled in until a binding
// loads the list.
TEST_F(Resources, ResourceListKeepsGroupsKindsAndOrder) {
    ResourceList list = ParseResourceList(fs.ReadFile("lists/lobby.xreslist"), "lists/lobby.xreslist");
    ASSERT_EQ(list.groups.size(), 2u);
    EXPECT_EQ(list.groups[0].name, "ui");
    // ElementsAre checks order as well as content, and the order counts: the loading tests below
    // expect their reports in this same sequence.
    EXPECT_THAT(list.groups[0].resources,
                ElementsAre(ResourceRef{ResourceKind::Materials, "materials/ui_layers.xmtl", ""},
                            ResourceRef{ResourceKind::Texture, "textures/ui.png", ""},
                            ResourceRef{ResourceKind::Font, "fonts/title.xfont", ""},
                            ResourceRef{ResourceKind::Sound, "sounds/click.wav", ""}));
    EXPECT_THAT(list.Find("extra")->resources,
                ElementsAre(ResourceRef{ResourceKind::Texture, "textures/extra.png", ""},
                            ResourceRef{ResourceKind::List, "lists/common.xreslist", "common"}));
}

TEST_F(Resources, FontReadsMetricsAndGlyphsByCharacterOrCode) {
    // The advances are stored under the character itself, whether the file gives it by character
    // or by code, so lookups use char32_t literals, including ones outside ASCII. The expected
    // metrics are exact in binary, which allows plain equality.
    FontPtr font = ParseFont(fs.ReadFile("fonts/title.xfont"), "fonts/title.xfont");
    EXPECT_EQ(font->Name(), "title");
    EXPECT_EQ(font->LineHeight(), 1.25);
    EXPECT_EQ(font->Ascent(), 1);
    EXPECT_EQ(font->GlyphCount(), 5u);
    EXPECT_EQ(font->Advance(U' '), 0.25);
    EXPECT_EQ(font->Advance(U'ü'), 0.625);
    EXPECT_EQ(font->Advance(U'€'), 1);
    EXPECT_EQ(font->Advance(U'x'), 0.5);   // no glyph: the default advance
}

// The table holds the less obvious cases: an upper-case extension still counts (Title.XFONT), a
// doubled one still gives a texture (icon.png.tga), and a plain .xml is a File, since the scene,
// list and material formats have extensions of their own.
TEST_F(Resources, KindOfPathGoesByExtension) {
    struct Case { const char* path; ResourceKind kind; };
    const Case cases[] = {
        {"data/res/lobby.xreslist", ResourceKind::List}, {"data/res/materials/a_layers.xmtl", ResourceKind::Materials},
        {"data/fonts/Title.XFONT", ResourceKind::Font},  {"data/animations/coin.xscene", ResourceKind::Scene},
        {"lobby/slot/icon.png.tga", ResourceKind::Texture}, {"data/sounds/win.ogg", ResourceKind::Sound},
        {"data/strings/en.xml", ResourceKind::File},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(KindOfPath(c.path), c.kind);
    }
}

// Each bad file fails with a message naming the file (and the object where there is one).
TEST_F(Resources, BadFilesFailNamingTheFile) {
    // The message is compared whole unless prefix_only is set, as it is for the truncated file,
    // where the rest of the text comes from the XML parser and is not pinned here.
    struct BadFile { const char* file; const char* message; bool prefix_only = false; };
    // A new row needs only a fixture file and its message: the parser is picked from the file's
    // extension, so the extension must be one of the four handled in the switch below.
    const BadFile kBadFiles[] = {
        {"bad/root.xmtl", "No 'Materials' root node in file 'bad/root.xmtl'"},
        {"bad/material_no_name.xmtl", "Missing attribute 'Name' in element 'Material' of file 'bad/material_no_name.xmtl'"},
        {"bad/material_empty_name.xmtl", "Material without a name in file 'bad/material_empty_name.xmtl'"},
        {"bad/material_duplicate.xmtl", "Duplicate material 'coin' in file 'bad/material_duplicate.xmtl'"},
        {"bad/material_blend.xmtl",
         "Unknown blend 'multiply' of material 'coin' in file 'bad/material_blend.xmtl' (expected none, alpha or add)"},
        {"bad/material_color.xmtl", "Bad vector '1;red;0' in attribute 'Color' of file 'bad/material_color.xmtl'"},
        {"bad/material_color_short.xmtl", "Bad vector '1;1' in attribute 'Color' of file 'bad/material_color_short.xmtl'"},
        {"bad/material_element.xmtl", "Unknown element 'Texture' in file 'bad/material_element.xmtl' (expected Material)"},
        {"bad/truncated.xmtl", "Can't parse XML 'bad/truncated.xmtl'", true},
        {"bad/root.xreslist", "No 'ResourceList' root node in file 'bad/root.xreslist'"},
        {"bad/list_kind.xreslist",
         "Unknown resource kind 'Image' in file 'bad/list_kind.xreslist' (expected List, Materials, Font, Texture, "
         "Sound, Scene or File)"},
        {"bad/list_no_source.xreslist", "Missing attribute 'Source' in element 'Texture' of file 'bad/list_no_source.xreslist'"},
        {"bad/list_empty_source.xreslist", "Empty 'Source' of Sound in group 'g' of file 'bad/list_empty_source.xreslist'"},
        {"bad/list_group_name.xreslist", "Missing attribute 'Name' in element 'Group' of file 'bad/list_group_name.xreslist'"},
        {"bad/list_duplicate_group.xreslist", "Duplicate group 'g' in file 'bad/list_duplicate_group.xreslist'"},
        {"bad/list_element.xreslist", "Unknown element 'Texture' in file 'bad/list_element.xreslist' (expected Group)"},
        {"bad/root.xfont", "No 'Font' root node in file 'bad/root.xfont'"},
        {"bad/font_no_line_height.xfont", "Missing attribute 'LineHeight' in element 'Font' of file 'bad/font_no_line_height.xfont'"},
        {"bad/font_line_height.xfont", "Bad number 'tall' in attribute 'LineHeight' of file 'bad/font_line_height.xfont'"},
        {"bad/font_zero_line_height.xfont", "Font 'LineHeight' must be above 0 in file 'bad/font_zero_line_height.xfont'"},
        {"bad/font_advance.xfont", "Bad number 'wide' in attribute 'Advance' of file 'bad/font_advance.xfont'"},
        {"bad/font_no_advance.xfont", "Missing attribute 'Advance' in element 'Glyph' of file 'bad/font_no_advance.xfont'"},
        {"bad/font_two_chars.xfont", "Glyph 'AB' in file 'bad/font_two_chars.xfont' is not one character"},
        {"bad/font_empty_char.xfont", "Glyph '' in file 'bad/font_empty_char.xfont' is not one character"},
        {"bad/font_no_char.xfont", "Glyph without 'Char' or 'Code' in file 'bad/font_no_char.xfont'"},
        {"bad/font_code.xfont", "Bad glyph code '1.5' in file 'bad/font_code.xfont'"},
        {"bad/font_duplicate.xfont", "Duplicate glyph '65' in file 'bad/font_duplicate.xfont'"},
        {"bad/font_element.xfont", "Unknown element 'Kerning' in file 'bad/font_element.xfont' (expected Glyph)"},
        {"bad/root.xscene", "No 'Scene' root node in file 'bad/root.xscene'"},
        {"bad/scene_channel_node.xscene", "Animation channel node 'b' not found in file 'bad/scene_channel_node.xscene'"},
        {"bad/scene_target.xscene",
         "Unknown channel target 'colour' in file 'bad/scene_target.xscene' (expected position, angle, scale or alpha)"},
        {"bad/scene_key_order.xscene", "Keys of channel 'a' in file 'bad/scene_key_order.xscene' are not in time order"},
        {"bad/scene_no_keys.xscene", "Channel 'a' in file 'bad/scene_no_keys.xscene' has no keys"},
        {"bad/scene_key_value.xscene", "Bad vector '1' in attribute 'Value' of file 'bad/scene_key_value.xscene'"},
        {"bad/scene_element.xscene",
         "Unknown element 'Mesh' in file 'bad/scene_element.xscene' (expected Node, Sprite, Property or Animation)"},
    };
    for (const auto& bad : kBadFiles) {
        SCOPED_TRACE(bad.file);
        // Read outside the try block, so an error in reading the fixture is not mistaken for the
        // parser's own message.
        std::string text = fs.ReadFile(bad.file);
        std::string name = bad.file;
        try {
            switch (KindOfPath(name)) {
                case ResourceKind::Materials: ParseMaterialLibrary(text, name); break;
                case ResourceKind::List: ParseResourceList(text, name); break;
                case ResourceKind::Font: ParseFont(text, name); break;
                case ResourceKind::Scene: ParseSceneAsset(text, name); break;
                // FAIL returns from the whole test, so a row with an extension no parser takes
                // also stops the rows after it. The ADD_FAILURE below, for a file that parsed,
                // lets the loop go on.
                default: FAIL() << "no parser";
            }
            ADD_FAILURE() << "parsed without error";
        } catch (const Error& e) {
            if (bad.prefix_only) EXPECT_THAT(e.what(), StartsWith(bad.message));
            else EXPECT_STREQ(e.what(), bad.message);
        }
    }
}

// A font is read once and shared while something holds it; after that, Get reads it again.
TEST_F(Resources, FontLibraryLoadsOnceWhileHeld) {
    FontPtr held = fonts.Get("fonts/title.xfont");
    // The second Get must return the same object, not an equal one, and leave the load count at 1.
    EXPECT_EQ(fonts.Get("fonts/title.xfont"), held);
    EXPECT_EQ(fonts.Loads(), 1u);
    held.reset();
    // The library keeps no strong reference of its own: once the last holder lets go, Find has
    // nothing to return.
    EXPECT_EQ(fonts.Find("fonts/title.xfont"), nullptr);
    // The result is discarded, so this font is freed again at the end of the statement; only the
    // load count shows that the file was read a second time.
    fonts.Get("fonts/title.xfont");
    EXPECT_EQ(fonts.Loads(), 2u);
    EXPECT_THROW(fonts.Get("fonts/none.xfont"), Error);
}

// Load() only queues; each Step reads at most the budget; progress climbs to 1, each group
// reports when its last resource is in, and the completion comes once, at the end.
TEST_F(Resources, BindingLoadsOverSeveralStepsEndingAtOne) {
    // With a budget of 2, six units of work take three steps: the list and one resource, then two
    // resources, then the last two. The first step therefore reports only one line.
    manager.SetStepBudget(2);
    auto ui = ResourceManager::CreateGroup("ui", {"lists/lobby.xreslist"}, "ui");
    // The texture textures/ui.png is also in the "ui" group. It is counted once, so the total is
    // five resources, each worth 0.20, and "extra" finishes right after textures/extra.png with no
    // line for the shared one.
    auto extra = ResourceManager::CreateGroup("extra", {"textures/extra.png", "textures/ui.png"});
    auto binding = manager.CreateBinding({ui, extra});
    std::vector<std::string> reports;
    int completions = 0;
    LoadResult result;
    binding->Load(Recorder(reports), [&](const LoadResult& r) { ++completions, result = r; });
    // Nothing may be reported from inside Load, so a caller can finish setting up before its
    // handlers run for the first time.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(binding->State(), LoadState::Loading);

    EXPECT_TRUE(manager.Step());   // the list is read, then one resource
    EXPECT_THAT(reports, ElementsAre("progress 0.20 ui materials/ui_layers.xmtl"));
    reports.clear();
    EXPECT_TRUE(manager.Step());
    EXPECT_THAT(reports, ElementsAre("progress 0.40 ui textures/ui.png", "progress 0.60 ui fonts/title.xfont"));
    EXPECT_EQ(completions, 0);
    reports.clear();
    // Step returns false once no load is left to continue, here in the same call that finishes the
    // last one. A loop on its result thus ends without an extra empty turn.
    EXPECT_FALSE(manager.Step());
    EXPECT_THAT(reports, ElementsAre("progress 0.80 ui sounds/click.wav", "group 0.80 ui",
                                     "progress 1.00 extra textures/extra.png", "group 1.00 extra", "done 1.00"));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(binding->State(), LoadState::Loaded);
    EXPECT_EQ(binding->Progress(), 1);
    // Five resources, not six: reading the list spends step budget but is not counted among the
    // reads.
    EXPECT_EQ(manager.Reads(), 5u);
    EXPECT_TRUE(manager.FindMaterial("button_glow"));
    EXPECT_TRUE(fonts.Find("fonts/title.xfont"));
    EXPECT_FALSE(manager.Step());
    EXPECT_EQ(completions, 1);

    // A second binding of the same resources reads nothing and finishes in its first turn.
    auto again = manager.CreateBinding({ui});
    bool done = false;
    // An empty progress handler is allowed. The group has four resources against a budget of 2, so
    // the single Step below can finish only because resources already loaded cost no budget.
    again->Load({}, [&](const LoadResult&) { done = true; });
    manager.Step();
    EXPECT_TRUE(done);
    EXPECT_EQ(manager.Reads(), 5u);
    // Holders are counted per binding: the first one names this texture in two groups and still
    // counts once, and the second adds one more.
    EXPECT_EQ(manager.Holders("textures/ui.png"), 2);
}

// A resource that cannot load fails its group with a message naming both; the rest still loads.
TEST_F(Resources, MissingResourceFailsItsGroupOnly) {
    // The list yields three resources and "fine" adds one, so each is worth 0.25. The missing one
    // moves progress to 0.50 just as a loaded one would, otherwise the load could never reach 1.
    auto broken = ResourceManager::CreateGroup("broken", {"lists/broken.xreslist"});
    auto fine = ResourceManager::CreateGroup("fine", {"textures/extra.png"});
    auto binding = manager.CreateBinding({broken, fine});
    std::vector<std::string> reports;
    LoadResult result;
    binding->Load(Recorder(reports), [&](const LoadResult& r) { result = r; });
    manager.Finish();
    const char* message =
        "Failed to load resource 'textures/missing.png' of group 'broken': Can't open file 'textures/missing.png'";
    // The failed group gets no "group" line of its own, but "done" still comes last, so a caller
    // waiting for completion is not left hanging.
    EXPECT_THAT(reports, ElementsAre("progress 0.25 broken textures/ui.png", "failed 0.50 broken textures/missing.png",
                                     "progress 0.75 broken sounds/click.wav", "progress 1.00 fine textures/extra.png",
                                     "group 1.00 fine", "done 1.00"));
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.failures, ElementsAre(message));
    EXPECT_EQ(binding->State(), LoadState::Failed);
    // A failed binding still holds what it did load, so a flush would not free the sound while the
    // binding lives.
    EXPECT_EQ(manager.Holders("sounds/click.wav"), 1);
    EXPECT_FALSE(manager.IsLoaded("textures/missing.png"));
}

// Lists that cannot be read or expanded fail their group the same way.
TEST_F(Resources, BrokenListsFailTheirGroup) {
    // The files and list_group are passed straight to CreateGroup; list_group picks one group out
    // of a list and is set only in the case where that group does not exist.
    struct Case { std::vector<std::string> files; std::string list_group; std::string failure; };
    const Case cases[] = {
        {{"lists/nope.xreslist"}, "",
         "Failed to load resource 'lists/nope.xreslist' of group 'g': Can't open file 'lists/nope.xreslist'"},
        {{"lists/loop_a.xreslist"}, "",
         "Failed to load resource 'lists/loop_a.xreslist' of group 'g': Resource list 'lists/loop_a.xreslist' includes itself"},
        {{"lists/common.xreslist"}, "missing",
         "Failed to load resource 'lists/common.xreslist' of group 'g': No group 'missing' in resource list "
         "'lists/common.xreslist'"},
        {{"bad/list_kind.xreslist"}, "",
         "Failed to load resource 'bad/list_kind.xreslist' of group 'g': Unknown resource kind 'Image' in file "
         "'bad/list_kind.xreslist' (expected List, Materials, Font, Texture, Sound, Scene or File)"},
        {{"bad/material_duplicate.xmtl"}, "",
         "Failed to load resource 'bad/material_duplicate.xmtl' of group 'g': Duplicate material 'coin' in file "
         "'bad/material_duplicate.xmtl'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        // A new binding for each case, dropped at the end of the pass, so no failure carries over
        // into the next result.
        auto binding = manager.CreateBinding({ResourceManager::CreateGroup("g", c.files, c.list_group)});
        LoadResult result;
        // LoadNow runs the whole load before it returns, including the completion, which is why
        // the result can be checked on the next line without any Step.
        binding->LoadNow({}, [&](const LoadResult& r) { result = r; });
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.failures, ElementsAre(c.failure));
    }
}

// The flush frees exactly what no binding holds; a binding released or dropped lets go.
TEST_F(Resources, FlushFreesOnlyUnused) {
    auto a = manager.CreateBinding({ResourceManager::CreateGroup("a", {"textures/ui.png", "materials/ui_layers.xmtl"})});
    auto b = manager.CreateBinding({ResourceManager::CreateGroup("b", {"textures/ui.png", "textures/extra.png"})});
    a->LoadNow();
    b->LoadNow();
    EXPECT_EQ(manager.Holders("textures/ui.png"), 2);
    // Four names but three reads: the second binding finds textures/ui.png already loaded by the
    // first.
    EXPECT_EQ(manager.Reads(), 3u);

    // Taking a material does not make the caller a holder of its library: the flush below still
    // frees the file, and only this shared pointer keeps the material itself alive.
    std::shared_ptr<const Material> kept = manager.FindMaterial("button_normal");
    a.reset();
    EXPECT_EQ(manager.Holders("textures/ui.png"), 1);
    EXPECT_TRUE(manager.IsLoaded("materials/ui_layers.xmtl"));   // until the flush
    // One file goes, the material library. The texture that the dropped binding also used stays,
    // because the other binding still holds it.
    EXPECT_EQ(manager.FlushUnused(), 1u);
    // The names come in the order they were loaded, not sorted.
    EXPECT_THAT(manager.Loaded(), ElementsAre("textures/ui.png", "textures/extra.png"));
    EXPECT_EQ(manager.FindMaterial("button_normal"), nullptr);
    EXPECT_EQ(kept->texture, "textures/ui.png");   // a material taken earlier stays valid

    b->Unload();
    EXPECT_EQ(b->State(), LoadState::Unloaded);
    // Unload leaves the binding usable but makes it hold nothing, so both of its textures are now
    // free to go.
    EXPECT_EQ(manager.FlushUnused(), 2u);
    EXPECT_TRUE(manager.Loaded().empty());
    b->LoadNow();   // loads again from the files
    // Three reads from before plus the two textures read again after the flush.
    EXPECT_EQ(manager.Reads(), 5u);
    EXPECT_EQ(manager.FlushUnused(), 0u);
}

// The library loaded last wins a material name; flushing it uncovers the earlier one.
TEST_F(Resources, LaterMaterialLibraryWins) {
    auto base = manager.CreateBinding({ResourceManager::CreateGroup("base", {"materials/ui_layers.xmtl"})});
    // Both libraries define button_normal, with different textures, so the texture returned tells
    // which library answered.
    auto over = manager.CreateBinding({ResourceManager::CreateGroup("over", {"materials/override_layers.xmtl"})});
    base->LoadNow();
    over->LoadNow();
    EXPECT_EQ(manager.FindMaterial("button_normal")->texture, "textures/extra.png");
    // Dropping the binding only releases the library; it takes the flush on the next line to
    // remove it and bring the earlier definition back. The base library survives that flush
    // because its own binding still holds it.
    over.reset();
    manager.FlushUnused();
    EXPECT_EQ(manager.FindMaterial("button_normal")->texture, "textures/ui.png");
}

// A handler that unloads its own binding stops the load at once; a dropped binding never reports.
TEST_F(Resources, UnloadOrDropDuringLoadStopsReports) {
    // One unit of work per step, so the load is still far from done when the handler unloads it at
    // the second report.
    manager.SetStepBudget(1);
    auto group = ResourceManager::CreateGroup("lobby", {"lists/lobby.xreslist"});
    auto binding = manager.CreateBinding({group});
    std::vector<std::string> reports;
    auto record = Recorder(reports);
    bool completed = false;
    // The handler captures the binding by reference. A copy of the shared pointer would make the
    // binding own a handler that owns the binding, and neither would be freed.
    binding->Load(
        [&](const LoadReport& r) {
            record(r);
            if (reports.size() == 2) binding->Unload();
        },
        [&](const LoadResult&) { completed = true; });
    // Finish must return even though this load never completes: an unloaded binding no longer
    // counts as pending work.
    manager.Finish();
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_FALSE(completed);
    EXPECT_EQ(binding->State(), LoadState::Unloaded);
    // Resources read before the unload are let go as well, not only those still waiting.
    EXPECT_EQ(manager.Holders("materials/ui_layers.xmtl"), 0);

    auto dropped = manager.CreateBinding({group});
    dropped->Load([&](const LoadReport&) { ADD_FAILURE() << "report after drop"; });
    // This was the only owner, so the queued load must not keep the binding alive. Step then finds
    // nothing to do and returns false at once.
    dropped.reset();
    EXPECT_FALSE(manager.Step());
}

// Bindings may outlive their manager: they then hold nothing and refuse to load.
TEST(ResourcesLifetime, BindingOutlivesManager) {
    testing::LogOracle log;
    testing::TempDir home;
    FileSystem fs{FileSystemRoots{home.path(), kData}};
    FontLibrary fonts{fs};
    SceneLibrary scenes{fs};
    // Declared outside the inner block so that it is still alive when the manager is destroyed at
    // the closing brace.
    ResourceBindingPtr binding;
    {
        ResourceManager manager{fs, fonts, scenes};
        binding = manager.CreateBinding({ResourceManager::CreateGroup("g", {"textures/ui.png"})});
        binding->LoadNow();
    }
    // Unload without a manager must do nothing and not throw, so owners can clean up in either
    // order; only a new load is refused.
    binding->Unload();
    EXPECT_THAT([&] { binding->Load(); }, ::testing::ThrowsMessage<Error>(::testing::StrEq("Resource manager is gone")));
}

}  // namespace
}  // namespace vellory
