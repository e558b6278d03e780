// tests/platform/scene_test.cpp: the headless scene graph: transforms and re-parenting, text
// lines with UTF-8 and per-character colours, cameras and viewports, scissors, what shows, and
// scene assets with their animation controllers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/error.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/vfs.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using namespace platform;
using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Compares each axis within 1e-9, because rotated positions pass through sine and cosine and don't
// come out exact. The checks are non-fatal, so one failing call can report several axes.
void ExpectNear(const Vec3& actual, const Vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

// Keeps the order of the nodes, so one ElementsAre on the result checks both which nodes came back
// and in what sequence.
std::vector<std::string> Names(const std::vector<SceneNodePtr>& nodes) {
    std::vector<std::string> names;
    for (const auto& n : nodes) names.push_back(n->Name());
    return names;
}

// The test framework builds a new fixture for each test, so the log member lives exactly as long
// as one test and carries nothing over to the next.
class SceneGraph : public ::testing::Test {
protected:
    testing::LogOracle log;
};

// position, angle and scale compose down the tree; z adds up; world setters invert the frame.
TEST_F(SceneGraph, WorldTransformComposesDownTheTree) {
    auto parent = SceneNode::Create("parent");
    parent->SetPosition({10, 0, 5});
    parent->SetAngle(90);
    parent->SetScale({2, 3});
    auto child = SceneNode::Create("child");
    child->SetPosition({1, 2, 1});
    child->SetAngle(30);
    child->SetScale({0.5, 0.5});
    child->AttachTo(parent);
    auto grandchild = SceneNode::Create("grandchild");
    grandchild->SetPosition({2, 0, 0});
    grandchild->AttachTo(child);

    // Scale comes before rotation: (1, 2) times (2, 3) is (2, 6), turning by 90 gives (-6, 2), and
    // adding (10, 0) gives (4, 2). Depth ignores both and just sums, 5 + 1 = 6.
    ExpectNear(child->WorldPosition(), {4, 2, 6});   // (10,0) + R90 (2*1, 3*2)
    EXPECT_NEAR(child->WorldAngle(), 120, 1e-9);
    // Scales multiply per axis: 2 * 0.5 = 1 and 3 * 0.5 = 1.5.
    EXPECT_EQ(child->WorldScale(), (Vec2{1, 1.5}));
    ExpectNear(grandchild->WorldPosition(), {4 - 1, 2 + std::sqrt(3.0), 6});   // R120 (2, 0)
    // WorldToLocal answers in the frame of the node it is called on. Asked of the parent it
    // returns the grandchild's own local position; asked of the grandchild itself it returns the
    // origin.
    ExpectNear(child->WorldToLocal(grandchild->WorldPosition()), {2, 0, 0});
    ExpectNear(grandchild->WorldToLocal(grandchild->WorldPosition()), {0, 0, 0});

    // A world setter has to store a local value that cancels what the ancestors add. With the
    // child at angle 120 and scale (1, 1.5), world angle 45 means a local -75, and world scale (3,
    // 3) means a local (3, 2).
    grandchild->SetWorldPosition({0, 0, 0});
    ExpectNear(grandchild->WorldPosition(), {0, 0, 0});
    grandchild->SetWorldAngle(45);
    EXPECT_NEAR(grandchild->WorldAngle(), 45, 1e-9);
    grandchild->SetWorldScale({3, 3});
    EXPECT_NEAR(grandchild->WorldScale().x, 3, 1e-9);
    EXPECT_NEAR(grandchild->WorldScale().y, 3, 1e-9);

    // Without inheritance the node keeps its own angle and scale; its position still follows.
    child->SetInheritOrientation(false);
    child->SetInheritScale(false);
    EXPECT_EQ(child->WorldAngle(), 30);
    EXPECT_EQ(child->WorldScale(), (Vec2{0.5, 0.5}));
    // The parent's angle and scale still act on the child's offset; the two flags only stop them
    // from reaching the child's own angle and scale.
    ExpectNear(child->WorldPosition(), {4, 2, 6});
}

// Re-parenting keeps either the world place or the local values, as asked.
TEST_F(SceneGraph, ReparentKeepsWorldOrLocal) {
    struct Case { const char* name; Space keep; };
    for (const Case& c : {Case{"world", Space::World}, Case{"local", Space::Local}}) {
        SCOPED_TRACE(c.name);
        auto a = SceneNode::Create("a");
        a->SetPosition({100, 0, 0});
        a->SetScale({2, 2});
        auto b = SceneNode::Create("b");
        b->SetPosition({0, 50, 10});
        b->SetAngle(90);
        auto node = SceneNode::Create("node");
        node->SetPosition({5, 5, 1});
        node->AttachTo(a);
        // Under a this is (100 + 2 * 5, 0 + 2 * 5, 0 + 1) = (110, 10, 1), the place that the World
        // case must preserve.
        Vec3 world = node->WorldPosition();
        // The node is still attached to a here. AttachTo moves it in one call, taking it out of
        // the old parent's children, so no Detach is needed first.
        node->AttachTo(b, c.keep);
        EXPECT_EQ(node->Parent(), b);
        EXPECT_TRUE(a->Children().empty());
        if (c.keep == Space::World) {
            ExpectNear(node->WorldPosition(), world);
            // The offset from b is (110 - 0, 10 - 50, 1 - 10) = (110, -40, -9). Undoing b's 90
            // degrees maps (x, y) to (y, -x), which gives (-40, -110); depth isn't rotated.
            ExpectNear(node->Position(), {-40, -110, -9});
            // The scale of 2 and the angle of 0 came from the old parent a and from the node
            // itself. Keeping the world place covers them too, not just the position.
            EXPECT_NEAR(node->WorldScale().x, 2, 1e-9);
            EXPECT_NEAR(node->WorldAngle(), 0, 1e-9);
        } else {
            ExpectNear(node->Position(), {5, 5, 1});
            // The untouched local (5, 5) turned by 90 is (-5, 5); added to b's (0, 50) it gives
            // (-5, 55), and depth is 1 + 10 = 11.
            ExpectNear(node->WorldPosition(), {-5, 55, 11});
        }
        world = node->WorldPosition();
        Vec3 local = node->Position();
        // A detached node has no frame above it, so its local values are its world values.
        // Space::World therefore writes the old world position into Position(), while Space::Local
        // leaves Position() alone and lets the node jump.
        node->Detach(c.keep);
        EXPECT_FALSE(node->IsAttached());
        ExpectNear(node->Position(), c.keep == Space::World ? world : local);
    }
}

// The check has to look up the whole chain above the new parent and include the node itself, since
// a loop of owning parents would never be freed and a walk through it would never end.
TEST_F(SceneGraph, BindingRefusesCyclesAndScenesBelowNodes) {
    auto root = SceneNode::Create("root");
    auto child = SceneNode::Create("child");
    child->AttachTo(root);
    EXPECT_THAT([&] { root->AttachTo(child); },
                ThrowsMessage<Error>(StrEq("Can't bind node 'root' below itself or its descendant 'child'")));
    EXPECT_THAT([&] { root->AttachTo(root); },
                ThrowsMessage<Error>(StrEq("Can't bind node 'root' below itself or its descendant 'root'")));
    auto scene = Scene::Create("main");
    EXPECT_THAT([&] { scene->AttachTo(root); }, ThrowsMessage<Error>(StrEq("Scene 'main' can't be bound below a node")));
    // A refused bind leaves the tree as it was: the child still hangs below root after the failed
    // calls.
    EXPECT_EQ(child->Parent(), root);
}

// Parents own children, children know parents weakly: nothing dangles when either goes.
TEST_F(SceneGraph, OwnershipFollowsTheTree) {
    auto scene = Scene::CreateWithSpotLight("main");
    ASSERT_TRUE(scene->Light());
    EXPECT_EQ(scene->Light()->Parent(), scene);
    // Weak, so that watching the sprite's lifetime doesn't extend it.
    std::weak_ptr<SceneNode> weak_child;
    {
        auto holder = SceneNode::Create("holder");
        holder->AttachTo(scene);
        auto child = Sprite::Create("child");
        child->AttachTo(holder);
        weak_child = child;
        EXPECT_EQ(child->GetScene(), scene);
    }
    // Both local pointers ended with the block. What remains is the chain of ownership from scene
    // to holder to child.
    EXPECT_FALSE(weak_child.expired());   // held through the scene
    // This strong pointer is needed for the next steps: once the holder leaves the scene, the
    // scene no longer keeps the sprite alive.
    auto child = weak_child.lock();
    child->Parent()->Detach();
    EXPECT_EQ(child->GetScene(), nullptr);   // its subtree left the scene
    auto orphan = SceneNode::Create("orphan");
    {
        auto parent = SceneNode::Create("parent");
        parent->SetPosition({7, 0, 0});
        orphan->AttachTo(parent);
    }
    // The parent died at the end of the block, since its child doesn't own it. The orphan then
    // reads as a root, and its world position falls back to its local (0, 0, 0) instead of (7, 0,
    // 0).
    EXPECT_EQ(orphan->Parent(), nullptr);
    ExpectNear(orphan->WorldPosition(), {0, 0, 0});
}

// Two nodes share the name "x", which the tree allows. Since a was attached before the shallow
// one, a depth-first walk goes into a and meets the deep one first; a breadth-first walk would
// return the shallow one.
TEST_F(SceneGraph, FindDescendantWalksDepthFirst) {
    auto root = SceneNode::Create("root");
    auto a = SceneNode::Create("a");
    auto deep = SceneNode::Create("x");
    auto shallow = SceneNode::Create("x");
    a->AttachTo(root);
    deep->AttachTo(a);
    shallow->AttachTo(root);
    EXPECT_EQ(root->FindDescendant("x"), deep);
    // The search starts below the node it is called on, so a node never finds itself.
    EXPECT_EQ(root->FindDescendant("root"), nullptr);
    EXPECT_EQ(root->FindDescendant("none"), nullptr);
}

// After-update handlers run children first; a handler may disconnect itself.
TEST_F(SceneGraph, UpdateRunsAfterUpdateHandlersChildrenFirst) {
    auto parent = SceneNode::Create("parent");
    auto child = SceneNode::Create("child");
    child->AttachTo(parent);
    std::vector<std::string> order;
    // Declared before the handler, which captures it by reference, and assigned when the connect
    // call returns. It is thus valid by the time the first Update runs the handler.
    Connection once;
    once = parent->ConnectAfterUpdate([&](SceneNode& n) {
        order.push_back(n.Name());
        once.Disconnect();
    });
    // The returned connection is dropped here, yet the handler still runs on both updates: letting
    // go of a Connection doesn't disconnect it.
    child->ConnectAfterUpdate([&](SceneNode& n) { order.push_back(n.Name()); });
    parent->Update(1);
    parent->Update(2);
    // The first update gives child, then parent; the parent's handler has removed itself by the
    // second, which adds only child.
    EXPECT_THAT(order, ElementsAre("child", "parent", "child"));
    EXPECT_FALSE(once.Connected());
}

// What few nodes carry (properties, render properties, a scissor, kept objects) reads as absent
// until set; a copy of the tree takes the properties of each node and none of the rest.
TEST_F(SceneGraph, RareNodePartsReadAbsentUntilSetAndCopiesTakeOnlyProperties) {
    auto node = Sprite::Create("coin");
    EXPECT_EQ(node->GetScissor(), nullptr);
    EXPECT_EQ(node->Property("Layout"), nullptr);
    EXPECT_TRUE(node->Properties().empty());
    EXPECT_FALSE(node->HasRenderProperties());
    EXPECT_FALSE(node->RenderProperty("render.texture_scroll").has_value());
    // Clearing a scissor that was never set is allowed and leaves the node reading as before.
    node->SetScissor(nullptr);
    EXPECT_EQ(node->GetScissor(), nullptr);

    auto kept = std::make_shared<int>(7);
    node->KeepAlive(kept);
    node->SetScissor(Scissor::Create(0, 0, 10, 10));
    node->SetProperty("Layout", "coin_layout");
    node->SetRenderProperty("render.texture_scroll", {1, 2, 3, 4});
    auto copy = node->CloneTree();
    EXPECT_EQ(*copy->Property("Layout"), "coin_layout");
    EXPECT_EQ(copy->RenderProperty("render.texture_scroll"), (SceneNode::Vec4{1, 2, 3, 4}));
    EXPECT_EQ(copy->GetScissor(), nullptr);
    // The copy holds its own property values, so a later write to the source doesn't show in it.
    node->SetProperty("Layout", "changed");
    EXPECT_EQ(*copy->Property("Layout"), "coin_layout");

    std::weak_ptr<int> watched = kept;
    // With the test's own pointer and the copy both gone, the node is the only owner left. The
    // object must survive until the node goes, and no longer.
    kept.reset();
    copy.reset();
    EXPECT_FALSE(watched.expired()) << "the node keeps what it was given";
    node.reset();
    EXPECT_TRUE(watched.expired());
}

// The tests below read 1.25 as the line height, 1 as the part above the baseline and 0.5 as the
// width of characters without an entry, such as the letters "rich". These values are sums of
// powers of two, so widths and bounds can be compared exactly.
Font TestFont() {
    return Font("test", 1.25, 1, 0.5, {{U'Z', 0.75}, {U'ü', 0.625}, {U'€', 1}, {U'5', 0.5}, {U' ', 0.25}});
}

TEST_F(SceneGraph, TextLengthCountsUtf8Characters) {
    struct Case { const char* text; std::size_t length; };
    // The literal "a\xFF" "b" is split in two because a hex escape takes as many hex digits as
    // follow, and b is one of them. In the malformed cases each byte that can't be part of a valid
    // character counts alone, so a three-byte surrogate gives 3.
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"ü", 1}, {"€5", 2}, {"\xF0\x9F\x98\x80", 1},   // four-byte character
        {"a\xFF" "b", 3},            // a stray byte counts as one character
        {"\xE2\x82", 2},             // a cut sequence: each byte alone
        {"\xC0\xAF", 2},             // overlong form
        {"\xED\xA0\x80", 3},         // surrogate
    };
    // One line is reused for the whole table, so each SetText must also replace the count left by
    // the previous case.
    auto line = TextLine::Create("t");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        line->SetText(c.text);
        EXPECT_EQ(line->Length(), c.length);
    }
}

// Colour factors address characters, not bytes, and only characters the text has.
TEST_F(SceneGraph, TextLineCharacterColoursFollowUtf8Characters) {
    auto line = TextLine::Create("price");
    line->SetFont(std::make_shared<Font>(TestFont()), "fonts/test.xfont");
    line->SetText("Zürich €5");
    line->SetColor({1, 1, 1, 0.5});
    // Fatal, because the indexes below rely on it. The text has 9 characters in 12 bytes, with "ü"
    // taking two and "€" three, so the euro sign is character 7.
    ASSERT_EQ(line->Length(), 9u);
    EXPECT_EQ(line->Character(1), "ü");
    EXPECT_EQ(line->Character(7), "€");
    // An index past the end yields an empty string and doesn't throw.
    EXPECT_EQ(line->Character(9), "");
    EXPECT_DOUBLE_EQ(line->Width(), 0.75 + 0.625 + 4 * 0.5 + 0.25 + 1 + 0.5);

    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1};
    // The arguments are first character, count and factor, so this colours characters 1 and 2.
    line->SetCharsColorFactor(1, 2, red);
    line->SetCharsColorFactor(7, 100, green);   // runs past the end: only "€5"
    // The shown colour is the line colour times the factor per channel. Character 0 has no factor
    // and stays {1, 1, 1, 0.5}; red on character 1 gives {1, 0, 0, 0.5}, so the line's alpha still
    // applies.
    EXPECT_EQ(line->CharColor(0), (Color{1, 1, 1, 0.5}));
    EXPECT_EQ(line->CharColor(1), (Color{1, 0, 0, 0.5}));
    EXPECT_EQ(line->CharColor(2), (Color{1, 0, 0, 0.5}));
    EXPECT_EQ(line->CharColor(3), (Color{1, 1, 1, 0.5}));
    EXPECT_EQ(line->CharColor(8), (Color{0, 1, 0, 0.5}));
    EXPECT_EQ(line->CharColorFactor(9), (Color{}));

    // A new text keeps the factors of the indexes it still has.
    line->SetText("Zü");
    EXPECT_EQ(line->CharColorFactor(1), red);
    line->SetText("Zürich €5");
    // Shortening the text to two characters dropped the factors from index 2 on. Growing it again
    // doesn't bring the green back.
    EXPECT_EQ(line->CharColorFactor(8), (Color{}));
    line->ClearCharsColorFactors();
    EXPECT_EQ(line->CharColorFactor(1), (Color{}));
}

TEST_F(SceneGraph, TextBoundsFollowAlignment) {
    struct Case { HorizontalAlignment h; VerticalAlignment v; Bounds bounds; };
    // "Z5" is 1.25 wide and 1.25 high. On the baseline 0.25 lies below the origin and 1 above;
    // centring puts half of 1.25, 0.625, on each side; Top hangs the line below the origin, and
    // Bottom stands it on it.
    const Case cases[] = {
        {HorizontalAlignment::Left, VerticalAlignment::BaseLine, {0, -0.25, 1.25, 1}},
        {HorizontalAlignment::Center, VerticalAlignment::Center, {-0.625, -0.625, 0.625, 0.625}},
        {HorizontalAlignment::Right, VerticalAlignment::Top, {-1.25, -1.25, 0, 0}},
        {HorizontalAlignment::Left, VerticalAlignment::Bottom, {0, 0, 1.25, 1.25}},
    };
    auto line = TextLine::Create();
    line->SetFont(std::make_shared<Font>(TestFont()), "test");
    line->SetText("Z5");   // 0.75 + 0.5
    for (const auto& c : cases) {
        line->SetHorizontalAlignment(c.h);
        line->SetVerticalAlignment(c.v);
        EXPECT_EQ(line->LocalBounds(), c.bounds);
    }
    line->SetPosition({10, 20, 0});
    line->SetScale({60, 60});
    // The line still has the last case's Left and Bottom alignment, so its local box starts at the
    // origin. 1.25 * 60 = 75 gives the extent on each axis.
    EXPECT_EQ(line->WorldBounds(), (Bounds{10, 20, 10 + 75, 20 + 75}));
}

// An orthographic viewport maps render-screen units onto the camera's extent and node.
TEST_F(SceneGraph, ViewportMapsScreenToWorld) {
    auto camera = Camera::Create(Projection::Orthographic, "ui_camera");
    camera->SetOrthoSize(960, 640);
    camera->SetPosition({100, 0, 0});
    auto viewport = Viewport::Create(camera, "left");
    EXPECT_FALSE(viewport->ScreenToWorld(0, 0));   // a centred viewport not placed yet
    // Render-screen units run from 0 to 10000 on each axis whatever the window size, so this is
    // the left half at full height.
    viewport->area = ScreenArea{0, 0, 5000, 10000};
    EXPECT_EQ(viewport->ScreenToWorld(2500, 5000), (Vec2{100, 0}));
    // The camera's extent is stretched over the viewport's area, not the whole screen. The left
    // edge is 100 - 960 / 2 = -380 and the top 640 / 2 = 320; screen y grows downwards while world
    // y grows upwards.
    EXPECT_EQ(viewport->ScreenToWorld(0, 0), (Vec2{-380, 320}));
    EXPECT_EQ(viewport->ScreenToWorld(5000, 10000), (Vec2{580, -320}));
    camera->SetScale({2, 2});
    // The camera node's scale widens the view: with a scale of 2, half the width is 960 and half
    // the height 640.
    EXPECT_EQ(viewport->ScreenToWorld(0, 0), (Vec2{100 - 960, 640}));
    EXPECT_EQ(camera->WorldView(), (Bounds{100 - 960, -640, 100 + 960, 640}));

    auto perspective = Viewport::Create(Camera::Create(Projection::Perspective));
    // The area is set so that the empty result below comes from the perspective projection and not
    // from a viewport without a place.
    perspective->area = ScreenArea{};
    EXPECT_FALSE(perspective->ScreenToWorld(10, 10));
    EXPECT_EQ(RenderScreen::WindowToScreen(512, 384, 1024, 768), (Vec2{5000, 5000}));
}

TEST_F(SceneGraph, RenderScreenOrdersViewportsAndFindsTheTopmost) {
    auto camera = Camera::Create(Projection::Orthographic);
    auto low = Viewport::Create(camera, "low");
    auto mid = Viewport::Create(camera, "mid");
    auto top = Viewport::Create(camera, "top");
    low->z_order = 0;
    mid->z_order = 1;
    top->z_order = 1;
    // The list holds copies of the pointers, but they point to the same viewports, so the writes
    // reach low, mid and top.
    for (auto& vp : {low, mid, top}) vp->area = ScreenArea{};
    RenderScreen screen;
    screen.Attach(mid);
    screen.Attach(low);
    screen.Attach(top);
    // A repeated Attach neither adds an entry nor moves the old one; moving it would put mid
    // behind top in the list.
    screen.Attach(mid);   // already attached
    // Lower z_order comes first, and equal values keep the order of attaching, so mid stays before
    // top. The last match in this order is the topmost.
    EXPECT_THAT(screen.Viewports(), ElementsAre(low, mid, top));
    EXPECT_EQ(screen.ViewportAt(10, 10), top);
    top->input_enabled = false;
    // With the third argument true, viewports that don't take input are passed over and the search
    // goes on to the next one below.
    EXPECT_EQ(screen.ViewportAt(10, 10, true), mid);
    screen.Detach(mid);
    EXPECT_EQ(screen.ViewportAt(10, 10, true), low);
    EXPECT_EQ(screen.background, (Color{0, 0, 0, 1}));
    EXPECT_EQ(screen.Name(), "Screen1");
}

TEST_F(SceneGraph, CameraCountsParameterWrites) {
    auto camera = Camera::Create(Projection::Perspective, "cam");
    camera->SetParam(CameraParam::FovY, 50);
    camera->SetParam(CameraParam::FovY, 55);
    EXPECT_EQ(camera->Param(CameraParam::FovY), 55);
    // Each SetParam call counts, while Param returns just the latest value. A count of 0 marks a
    // parameter that was never written.
    EXPECT_EQ(camera->ParamWrites(CameraParam::FovY), 2);
    EXPECT_EQ(camera->ParamWrites(CameraParam::FovX), 0);
    EXPECT_STREQ(CameraParamName(CameraParam::ZNear), "ZNear");
}

TEST_F(SceneGraph, ScissorRaisesTinyExtents) {
    auto scissor = Scissor::Create(0, 100, 0, 50);
    // Create takes left, top, width and height, with the rectangle reaching down from the top: 100
    // - 50 = 50. The zero width is raised to the minimum.
    EXPECT_EQ(scissor->WorldRect(), (Bounds{0, 50, kMinScissorExtent, 100}));
    // Set applies the same floor, so a negative height is raised too, while the width of 20 passes
    // unchanged.
    scissor->Set(-10, 10, 20, -5);
    EXPECT_EQ(scissor->WorldScale(), (Vec2{20, kMinScissorExtent}));
}

// What shows: visible up the tree, drawable, not transparent, not clipped away; far to near.
TEST_F(SceneGraph, CollectDrawablesSortsFarToNearAndSkipsHidden) {
    auto scene = Scene::Create("main");
    // Builds a sprite that would show, so that each case below fails for the one thing it changes.
    // A null parent means the scene itself.
    auto add = [&](const std::string& name, double z, const SceneNodePtr& parent) {
        auto s = Sprite::Create(name);
        s->SetMaterial("m");
        s->SetPosition({0, 0, z});
        s->AttachTo(parent ? parent : scene);
        return s;
    };
    add("near", 1, nullptr);
    add("far", 10, nullptr);
    auto hidden_holder = SceneNode::Create("hidden");
    hidden_holder->SetVisible(false);
    hidden_holder->AttachTo(scene);
    add("under_hidden", 5, hidden_holder);
    add("transparent", 5, nullptr)->SetAlpha(0);
    add("no_material", 5, nullptr)->SetMaterial("");
    auto faded_holder = SceneNode::Create("faded");
    // The sprite below keeps its own alpha; a fully transparent ancestor is enough to leave it
    // out.
    faded_holder->SetAlpha(0);
    faded_holder->AttachTo(scene);
    add("under_faded", 5, faded_holder);
    // This scissor spans x 100 to 110 and y 90 to 100, away from the sprite at the origin. The
    // next one spans -5 to 5 on both axes and so lets its sprite through.
    add("clipped", 5, nullptr)->SetScissor(Scissor::Create(100, 100, 10, 10));
    add("inside_scissor", 4, nullptr)->SetScissor(Scissor::Create(-5, 5, 10, 10));
    auto text = TextLine::Create("label");
    text->SetFont(std::make_shared<Font>(TestFont()), "test");
    text->SetText("Z");
    text->SetPosition({0, 0, 7});
    text->AttachTo(scene);
    // The scene owns the node once it is attached, so the temporary pointer may go. With no text
    // there is nothing to draw.
    TextLine::Create("empty_text")->AttachTo(scene);
    // Larger z is farther away, giving 10, 7, 4, 1. The nodes were attached in another order, so
    // the result can't come from tree order.
    EXPECT_THAT(Names(CollectDrawables(scene)), ElementsAre("far", "label", "inside_scissor", "near"));
}

// Members are initialised in the order they are declared, and each later one needs those before
// it: fs takes the path of home, library takes fs, and asset is loaded through library. Reordering
// them would use members before they exist.
class SceneAssets : public ::testing::Test {
protected:
    testing::LogOracle log;
    testing::TempDir home;
    FileSystem fs{FileSystemRoots{home.path(), std::filesystem::path(VELLORY_FIXTURES) / "platform" / "scene"}};
    SceneLibrary library{fs};
    std::shared_ptr<const SceneAsset> asset = library.Get("scenes/coin_burst.xscene");
};

TEST_F(SceneAssets, InstancesCopyTheTreeIndependently) {
    // Asking for the same path again returns the same object, as the pointers compare equal.
    EXPECT_EQ(library.Get("scenes/coin_burst.xscene"), asset);
    EXPECT_EQ(asset->Name(), "coin_burst");
    EXPECT_EQ(asset->Length(), 2);
    auto first = asset->Instantiate();
    auto second = asset->Instantiate();
    EXPECT_EQ(first->Name(), "coin_burst");
    auto burst = first->FindDescendant("burst");
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->Position(), (Vec3{10, 20, 5}));
    EXPECT_EQ(*burst->Property("Role"), "holder");
    // The search returns a plain node, so the cast also checks the type: the assertion below fails
    // both for a missing node and for one that isn't a sprite.
    auto coin = std::dynamic_pointer_cast<Sprite>(first->FindDescendant("coin"));
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->Parent(), burst);
    EXPECT_EQ(coin->Material(), "coin_1");
    EXPECT_EQ(coin->Size(), (Vec2{2, 2}));
    EXPECT_EQ(coin->Region(), (std::array<double, 4>{0.5, 0, 1, 1}));
    EXPECT_EQ(*coin->Property("Layout"), "coin_layout");
    // A change to one instance must reach neither an instance made earlier nor one made afterwards
    // from the asset.
    coin->SetMaterial("other");
    EXPECT_EQ(std::static_pointer_cast<Sprite>(second->FindDescendant("coin"))->Material(), "coin_1");
    EXPECT_EQ(std::static_pointer_cast<Sprite>(asset->Instantiate()->FindDescendant("coin"))->Material(), "coin_1");
}

// Exact values after exact steps; the end of a run, looping, pause, seek and stop.
TEST_F(SceneAssets, ControllerPlaysInExactSteps) {
    auto root = asset->Instantiate();
    auto coin = root->FindDescendant("coin");
    auto controller = AnimationController::Create(asset, root);
    int finished = 0;
    controller->ConnectFinish([&] { ++finished; });
    EXPECT_FALSE(controller->IsPlaying());
    controller->Update(1);   // stopped: nothing moves
    EXPECT_EQ(coin->Position(), (Vec3{0, 0, 0}));

    controller->Play();
    // The coin moves evenly to (100, 50) in 2 seconds, so 0.5 gives (25, 12.5). The steps used
    // here are exact in binary, which is why the test compares without a tolerance.
    controller->Update(0.5);
    EXPECT_EQ(coin->Position(), (Vec3{25, 12.5, 0}));
    EXPECT_EQ(coin->Alpha(), 0.5);
    controller->Update(1);
    EXPECT_EQ(coin->Position(), (Vec3{75, 37.5, 0}));
    EXPECT_EQ(coin->Alpha(), 1);   // past its last key
    // 1.5 + 1 overshoots the length of 2, so the pose stops at the last position and the run ends
    // with a single finish.
    controller->Update(1);
    EXPECT_EQ(coin->Position(), (Vec3{100, 50, 0}));
    EXPECT_FALSE(controller->IsPlaying());
    EXPECT_EQ(finished, 1);
    controller->Update(1);
    EXPECT_EQ(finished, 1);

    controller->SetLooping(true);
    controller->Play();   // from the start after a finished run
    // Looping wraps the surplus, 2.5 - 2 = 0.5, and passing the end counts as a finish even though
    // playing goes on.
    controller->Update(2.5);
    EXPECT_EQ(controller->Time(), 0.5);
    EXPECT_EQ(finished, 2);
    controller->Pause();
    controller->Update(1);
    EXPECT_EQ(controller->Time(), 0.5);
    controller->Resume();
    controller->Update(0.25);
    EXPECT_EQ(controller->Time(), 0.75);
    // Seek poses the nodes at once, without waiting for an Update. Times past the end are held at
    // the length, so 9 becomes 2.
    controller->Seek(1);
    EXPECT_EQ(coin->Position(), (Vec3{50, 25, 0}));
    controller->Seek(9);
    EXPECT_EQ(controller->Time(), 2);
    controller->Stop();
    EXPECT_EQ(coin->Position(), (Vec3{0, 0, 0}));
    EXPECT_FALSE(controller->IsPlaying());
    // Neither seeking to the end nor stopping raises a finish.
    EXPECT_EQ(finished, 2);
}

// A tree update advances the controllers bound in it by the time passed since the last one.
TEST_F(SceneAssets, TreeUpdateDrivesControllers) {
    auto screen = SceneNode::Create("screen");
    auto root = asset->Instantiate();
    root->AttachTo(screen);
    auto controller = AnimationController::Create(asset, root);
    controller->Play();
    // Update takes a point in time, not a step. The first one has nothing to measure from and only
    // records it.
    screen->Update(10);   // sets the base
    EXPECT_EQ(controller->Time(), 0);
    screen->Update(10.5);
    EXPECT_EQ(controller->Time(), 0.5);
    screen->Update(10.25);   // time going back moves nothing
    screen->Update(11);
    // The step back to 10.25 still moved the base, so this update adds 11 - 10.25 = 0.75 to 0.5.
    // Had the base stayed at 10.5, the time would be 1.
    EXPECT_EQ(controller->Time(), 1.25);
}

// A finish handler may drop the last reference to its controller, or play it again.
TEST_F(SceneAssets, FinishHandlerMayDropOrRestartTheController) {
    auto root = asset->Instantiate();
    auto controller = AnimationController::Create(asset, root);
    int restarts = 0;
    controller->ConnectFinish([&] {
        // Only the first finish restarts; the counter keeps later ones from doing so, which the
        // second half of the test relies on.
        if (restarts++ == 0) controller->Play();
    });
    controller->Play();
    controller->Update(3);
    EXPECT_TRUE(controller->IsPlaying());
    // The restart begins at 0: the second left over from the step of 3 isn't carried into the new
    // run.
    EXPECT_EQ(controller->Time(), 0);

    std::weak_ptr<AnimationController> weak = controller;
    controller->ConnectFinish([&] { controller.reset(); });
    // The temporary from lock() lives to the end of this statement, so the controller outlasts its
    // own Update although the handler drops the test's pointer. It expires right after, which
    // shows that the root holds no strong reference.
    weak.lock()->Update(3);
    EXPECT_TRUE(weak.expired());
    root->Update(1);   // the root forgets a controller that is gone
}

// Create looks up the node of each channel by name at once, so a mismatch between asset and tree
// is reported there, naming both the animation and the node, and not during playback.
TEST_F(SceneAssets, ControllerNeedsEveryChannelNode) {
    auto root = asset->Instantiate();
    root->FindDescendant("coin")->Detach();
    EXPECT_THAT([&] { AnimationController::Create(asset, root); },
                ThrowsMessage<Error>(StrEq("Animation 'coin_burst' has no node 'coin'")));
}

}  // namespace
}  // namespace vellory
