// ui/player_dialogs/welcome_window.cpp: the welcome window (ui/player_dialogs/welcome_window.h).
#include "ui/player_dialogs/welcome_window.h"

#include "core/helpers/money.h"
#include "core/helpers/utilities.h"

namespace vellory::ui {

using script::Value;
using script::Values;

// Shows a new player the granted coins and diamonds together with the length of the free-coin
// period. The script operation reads the two amounts, makes the player services on its first call
// and hands both to ShowWelcomeWindow, which writes the texts once the window is shown.
const WindowLayout& WelcomeWindowLayout() {
    static const WindowLayout layout = [] {
        WindowLayout l;
        l.field = "welcome_window";
        l.stem = "welcome_window";
        for (const char* s : {"bg", "screen_lock", "button_l", "button_p", "close_l", "close_p"})
            l.sprites.push_back(std::string("welcome_window_") + s);
        l.all_sprites = l.sprites;
        for (const char* t : {"text_title", "text_top_1", "text_top_2", "text_coins", "text_diamonds", "text_button",
                              "text_bot_1", "text_bot_2"})
            l.text_lines.push_back(std::string("welcome_window_") + t);
        l.all_text_lines = l.text_lines;
        return l;
    }();
    return layout;
}

// The shown hook keeps `s` by reference, so the services must live at least until the window has
// appeared. If the window cannot be loaded, nothing is requested.
void ShowWelcomeWindow(WindowManager& manager, const PlayerServices& s, double coins, double diamonds) {
    WindowDesc* window = s.load_window(WelcomeWindowLayout());
    if (!window) return;
    ShowRequest r;
    r.window = window;
    r.params.hide_on_back = true;
    // The period comes in seconds: 14400 reads as 4 hours.
    const std::string hours = FormatNumber(s.grant_period() / 3600);
    r.on_window_shown = [&s, coins, diamonds, hours] {
        s.set_text("welcome_window_text_coins", FormatMoneyString(MoneyAmount(WholeAmount(coins)), 4));
        // Diamonds are written as a plain whole number, without the money format used for coins.
        s.set_text("welcome_window_text_diamonds", std::to_string(WholeAmount(diamonds)));
        s.set_text("welcome_window_text_bot_1", LocalizedWith(s, "WELCOME.BOT_1", {{"{hours}", hours}}));
    };
    manager.ShowWindow(std::move(r));
}

void DeclareWelcomeWindowOperations(UiWindows& windows, NativeScript::Operations& ops) {
    struct State {
        std::optional<PlayerServices> services;
    };
    ops.Add("ShowWelcomeWindow", [&windows](const Values& a) {
        // Both amounts are read before the state is touched.
        const double coins = NumberArg(a, 0, "ShowWelcomeWindow"), diamonds = NumberArg(a, 1, "ShowWelcomeWindow");
        State& state = windows.DialogState<State>("welcome");
        // Made once and kept in the dialog state, which gives the hook's reference an owner that
        // outlasts this call.
        if (!state.services) state.services = ScreenPlayerServices(windows);
        ShowWelcomeWindow(windows.manager(), *state.services, coins, diamonds);
        return Value();
    });
}

}  // namespace vellory::ui
