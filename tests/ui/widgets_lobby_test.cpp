// The scroll view and the text input as the lobby's scripts reach them: real touches on a zone,
// keys from the platform's keyboard, and the dialog script's Update on the main timer.
#include <gtest/gtest.h>

#include <memory>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/shell/shell.h"
#include "app/scripted_presses.h"
#include "platform/input/keyboard.h"
#include "script/engine.h"
#include "tests/ui/dialogs_on_lobby.h"
#include "ui/scroll_view.h"
#include "ui/ui_windows.h"

namespace vellory {
namespace {

class WidgetsOnTheLobby : public testing::DialogsOnLobby {
protected:
    double Number(const char* code) { return engine.RunString(code, "=n").at(0).AsNumber(); }
    // A touch `dy` screen units below the sprite's centre, straight to the input manager.
    void Touch(const char* phase, const char* sprite, double dy) {
        std::string why;
        const std::optional<platform::Vec2> at = SpriteScreenCentre(*app, sprite, why);
        ASSERT_TRUE(at) << why;
        app->input_manager().ProcessEvent(platform::InputEvent::Touch(phase, at->x, at->y + dy));
        Step(0);
    }
};

// Touches on the zone sprite (a slot button) drive the view; a release anywhere ends the press.
TEST_F(WidgetsOnTheLobby, ScrollViewFollowsRealTouches) {
    engine.RunString(R"(
        node = GetSpriteNode("lobby_backdrop")
        scrolls = 0
        view = CreateScrollView(node, false, true, 0, 1000, "slot_button_1")
        view.SetScrollCallback(function() scrolls = scrolls + 1 end)
    )", "=make");
    const double y0 = Number("return node.position.y");
    Touch("began", "slot_button_1", 0);
    Touch("moved", "slot_button_1", -200);   // upward on the screen: into the range
    engine.RunString("view.Update(1/60)", "=u");
    const double moved = Number("return node.position.y") - y0;
    EXPECT_NEAR(moved, 200 * 768.0 / 10000, 1e-9);
    EXPECT_EQ(Number("return scrolls"), 1);
    // Rested past 0.1 s, then released elsewhere on the screen: nothing flies on.
    for (int i = 0; i < 7; ++i) engine.RunString("view.Update(1/60)", "=u");
    Touch("ended", "lobby_tile", 0);
    for (int i = 0; i < 8; ++i) engine.RunString("view.Update(1/60)", "=u");
    EXPECT_DOUBLE_EQ(Number("return node.position.y") - y0, moved);
    EXPECT_DOUBLE_EQ(Number("return view.ScrollPosition().y"), moved);
    EXPECT_EQ(Number("return scrolls"), 1);
    // Once the node leaves the scene the zone's touches reach nobody.
    std::string why;
    const std::optional<platform::Vec2> at = SpriteScreenCentre(*app, "slot_button_1", why);
    app->shell().game().current_screen->node->FindDescendant("lobby_backdrop")->Detach();
    app->input_manager().ProcessEvent(platform::InputEvent::Touch("began", at->x, at->y));
    app->input_manager().ProcessEvent(platform::InputEvent::Touch("moved", at->x, at->y + 300));
    engine.RunString("view.Update(1/60)", "=u");
    EXPECT_DOUBLE_EQ(Number("return node.position.y") - y0, moved);
}

// The dialog script advances its dialogs' views by the main timer's time since its last Update.
TEST_F(WidgetsOnTheLobby, DialogScriptUpdatesItsScrollViews) {
    ui::UiWindows* windows = &Windows();
    auto content = platform::SceneNode::Create("list");
    content->AttachTo(app->shell().game().current_screen->node);
    auto view = std::make_shared<ui::ScrollView>(content, false, true, 0, 300);
    view->SetTableParams(-50, 200);
    windows->SetScrollView(ui::DialogScrollView::SendGiftsFriends, view);
    engine.RunString("game.scripts.ui_windows.Update()", "=u");   // the time since creation
    view->OnBeginTouch(0, 0);
    view->OnDrag(0, 100);
    Step(0.05);
    engine.RunString("game.scripts.ui_windows.Update()", "=u");
    EXPECT_EQ(content->Position().y, 100);
    view->OnEndTouch();
    for (int i = 0; i < 30; ++i) {
        Step(0.05);
        engine.RunString("game.scripts.ui_windows.Update()", "=u");
    }
    EXPECT_NE(content->Position().y, 100);   // flung on and settled within the range
    EXPECT_LE(content->Position().y, 300 + 1e-9);
}

// Keys from the platform reach the field the lobby's script made, as numbers or one-character texts.
TEST_F(WidgetsOnTheLobby, KeyboardKeysReachTheField) {
    auto& keyboards = dynamic_cast<platform::HeadlessKeyboards&>(host->keyboards());
    engine.RunString(R"(
        field = CreateAdvancedText("lobby_title", 5)
        field.SetPlaceholder("type")
        ended = 0
        field.SetOnEndEdit(function() ended = ended + 1 end)
        field.SetType(TextLineType.Digit)
        field.StartInput()
    )", "=field");
    ASSERT_FALSE(keyboards.made().empty());
    EXPECT_EQ(keyboards.made().back()->kind, platform::KeyboardKind::Number);
    keyboards.Type('4');
    keyboards.Type("2x");
    keyboards.Type("a");
    engine.RunString("TextLineInput.NewCharcode(55) TextLineInput.NewCharcode('8')", "=keys");
    EXPECT_EQ(engine.RunString("return field.Text()", "=t").at(0).AsText(), "4278");
    EXPECT_TRUE(engine.RunString("return TextLineInput.Online()", "=o").at(0).Truthy());
    Step(0.3);   // the caret shows on the screen's "ui" timer
    EXPECT_EQ(app->shell().game().current_screen->text_lines.Find("lobby_title")->node->Text(), "4278|");
    keyboards.Close();
    EXPECT_EQ(Number("return ended"), 1);
    EXPECT_EQ(engine.RunString("return TextLineInput.GetBlinkChar(1)", "=b").at(0).AsText(), "|");
}

}  // namespace
}  // namespace vellory
