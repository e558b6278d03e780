// The scroll view and the text input as the lobby's scripts reach them: real touches on a zone,
// keys from the platform's keyboard, and the dialog script's Update on the main timer.
#include <gtest/gtest.h>

#include <memory>

#include "core/application.h"
#include "core/game.h"
#include "core/shell.h"
#include "core/touch_queue.h"
#include "app/scripted_presses.h"
#include "platform/input/keyboard.h"
#include "script/engine.h"
#include "tests/support/core_world.h"
#include "ui/scroll_view.h"
#include "ui/ui_windows.h"

namespace vellory {
namespace {

class WidgetsOnTheLobby : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        ui::RegisterUiWindows(*app);
        StartOnLobby();
        ASSERT_EQ(CurrentScreenName(), "lobby");
    }
    void TearDown() override { TearDownWorld(); }
    double Number(const char* code) { return engine.RunString(code, "=n").at(0).AsNumber(); }
    // A touch `dy` screen units below the sprite's centre, delivered at the next update.
    void Touch(const char* phase, const char* sprite, double dy) {
        std::string why;
        const std::optional<platform::Vec2> at = SpriteScreenCentre(*app, sprite, why);
        ASSERT_TRUE(at) << why;
        app->touch_queue().ProcessInputEvent(platform::InputEvent::Touch(phase, at->x, at->y + dy));
        Step(0);
    }
};

// The dialog script advances its dialogs' views by the main timer's time since its last Update.
TEST_F(WidgetsOnTheLobby, DialogScriptUpdatesItsScrollViews) {
    auto* windows = dynamic_cast<ui::UiWindows*>(app->shell().game().scripts->Find("ui_windows")->native());
    ASSERT_TRUE(windows);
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
