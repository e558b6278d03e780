// tests/ui/dialogs_on_lobby.h: the shipped lobby with the dialog script and the widgets bound,
// for suites that drive them as the lobby's scripts do.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen/game.h"
#include "core/screen/screen_scripts.h"
#include "core/screen/sprites.h"
#include "core/shell/shell.h"
#include "script/engine.h"
#include "tests/support/core_world.h"
#include "tests/support/screen_reads.h"
#include "ui/ui_windows.h"

namespace vellory::testing {

class DialogsOnLobby : public CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        ui::RegisterUiWindows(*app);
        StartOnLobby();
        ASSERT_EQ(CurrentScreenName(), "lobby");
    }
    void TearDown() override { TearDownWorld(); }
    // A call of the dialog script, as a layout's control makes it.
    void Run(const std::string& call) { engine.RunString("game.scripts.ui_windows." + call, "=call"); }
    bool Active(const std::string& sprite) {
        const auto& screen = app->shell().game().current_screen;
        Sprite* record = screen ? screen->sprites.Find(sprite) : nullptr;
        return record && record->is_active;
    }
    // Long enough for slides, reveals and the window manager's late releases to end.
    void Settle() {
        for (int i = 0; i < 12; ++i) Step(0.1);
    }
    // Stands in for the connection: each message sent is recorded as "field=value ..." over the
    // named fields present, in that order, a list as its items joined by ",".
    void RecordSentMessages(const std::vector<std::string>& fields) {
        std::string names;
        for (const std::string& f : fields) names += "'" + f + "',";
        engine.RunString("sent = {} local fields = {" + names + R"(}
            function VornConnectionSendMessage(plugin, m)
                local parts = {}
                for _, k in ipairs(fields) do
                    local v = m[k]
                    if type(v) == "table" then v = table.concat(v, ",") end
                    if v ~= nil then parts[#parts + 1] = k .. "=" .. tostring(v) end
                end
                sent[#sent + 1] = table.concat(parts, " ")
            end
        )", "=sent messages");
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        const script::Value t = engine.RunString("return sent", "=sent").at(0);
        for (const script::Value& v : t.AsTable()->array) out.push_back(v.AsText());
        return out;
    }
    std::string Text(const std::string& line) { return LineText(*app, line); }
    ui::UiWindows& Windows() {
        return *dynamic_cast<ui::UiWindows*>(app->shell().game().scripts->Find("ui_windows")->native());
    }
};

}  // namespace vellory::testing
