// ui/player_dialogs/account_dialogs.cpp: the data-transfer and change-language notices
// (ui/player_dialogs/account_dialogs.h).
#include "ui/player_dialogs/account_dialogs.h"

#include <algorithm>
#include <cstdint>

#include "core/application.h"
#include "core/helpers/money.h"
#include "core/screen/screen.h"
#include "core/screen/text_helpers.h"
#include "core/screen/text_lines.h"
#include "script/callback.h"
#include "core/helpers/utilities.h"
#include "ui/dialog_calls.h"
#include "ui/player_dialogs/player_services.h"

namespace vellory::ui {

namespace {

using script::Value;
using script::Values;

// Shows the account notices: login prompts, locked features, the welcome after joining, data
// transfer and a change of language. A script operation leads to a function that loads the window
// and gives the manager a request, and texts that vary are written in the shown step. Login
// prompts and the welcome share one path and wait in the queue, while the data-transfer window,
// which also serves the language notice, is requested without queueing. The dialog state holds the
// services and the hide handlers, which a shown step sets and a hide step runs once.
const std::string kPrefix = "data_transfer_window_";

// One record serves all the notices of a screen. The two handlers are kept apart so that hiding
// one window does not run what belongs to the other.
struct AccountState {
    // Filled by State before it hands the record out, so callers use it without a test.
    std::optional<PlayerServices> services;
    std::function<void()> hide_handler;      // belongs to the data-transfer notice on display
    std::function<void()> on_hide_handler;   // belongs to the locked-functionality window on display
};

AccountState& State(UiWindows& w) {
    AccountState& state = w.DialogState<AccountState>("account_dialogs");
    // Filled once and not replaced afterwards, so a pointer to the services stays valid as long as
    // the record does.
    if (!state.services) state.services = ScreenPlayerServices(w);
    return state;
}

const WindowLayout& DataTransferLayout() {
    // Built on first use and kept until the program ends, because the window's recipe holds this
    // layout by reference.
    static const WindowLayout layout = [] {
        WindowLayout l;
        l.field = "data_transfer_window";
        l.stem = "data_transfer_window";
        l.sprites = Prefixed(kPrefix, {"background", "screen_lock"});
        // A second lock sprite without the window's prefix, besides the prefixed one above.
        l.sprites.push_back("screen_lock");
        for (const std::string& s : Prefixed(kPrefix, {"close_l", "one_button"})) l.sprites.push_back(s);
        // Lists the lines of both text forms, the three plain ones and the four ending in "_1";
        // the number of texts decides at each showing which are written.
        l.text_lines = Prefixed(kPrefix, {"one_button_text", "text_line_1", "text_line_2", "text_line_3", "title_line",
                                          "text_line_1_1", "text_line_2_1", "text_line_3_1", "text_line_4_1"});
        l.all_text_lines = l.text_lines;
        l.all_sprites = l.sprites;
        // The pressed forms join only the full list, so the window knows them without showing them
        // at the start.
        for (const std::string& s : Prefixed(kPrefix, {"close_p", "one_button_pressed"})) l.all_sprites.push_back(s);
        return l;
    }();
    return layout;
}

// The window's hide step: runs the handler of the showing once and clears it.
WindowDesc* LoadWindowWithHideHandler(UiWindows& w, const WindowLayout& layout,
                                      std::function<void()> AccountState::*handler) {
    UiWindows* self = &w;
    // The recipe holds the layout by reference, so it must outlive this call. The member pointer
    // tells the hide step which of the two handlers in AccountState is its own.
    return w.manager().LoadWindow(layout.field, [self, &layout, handler] {
        WindowDesc d = BuildWindowDesc(self->services(), layout);
        d.on_hide = [self, handler] {
            // Taken out and cleared before it runs. A handler that leads to a new showing can't
            // have that showing's handler wiped, and a second hide finds nothing to run.
            std::function<void()> run = std::move(State(*self).*handler);
            State(*self).*handler = nullptr;
            if (run) run();
        };
        return d;
    });
}

WindowDesc* LoadDataTransferWindow(UiWindows& w) {
    return LoadWindowWithHideHandler(w, DataTransferLayout(), &AccountState::hide_handler);
}

// The locked-feature notice and the welcome after joining share this window. Only the welcome sets
// on_hide_handler, so hiding a locked-feature notice runs nothing.
WindowDesc* LoadLockedFunctionalityWindow(UiWindows& w) {
    return LoadWindowWithHideHandler(w, *FindWindowLayout("locked_functionality_window"), &AccountState::on_hide_handler);
}

// A login prompt's sprites: its background and locks, then its close and network buttons in the
// given order; the pressed forms among all its sprites.
WindowLayout PromptLayout(const std::string& stem, const char* background, const char* first, const char* second) {
    const std::string p = stem + "_";
    WindowLayout l;
    l.field = stem;
    l.stem = stem;
    l.sprites = Prefixed(p, {background, "screen_lock"});
    l.sprites.push_back("screen_lock");
    // Copied before any button is added. The loop below then puts the normal forms in both lists,
    // and the last one puts the pressed forms in the full list alone: "fb_button" gives
    // "fb_button_l" in both and "fb_button_p" in one.
    l.all_sprites = l.sprites;
    for (const char* button : {"close", first, second}) {
        l.sprites.push_back(p + button + "_l");
        l.all_sprites.push_back(p + button + "_l");
    }
    for (const char* button : {"close", first, second}) l.all_sprites.push_back(p + button + "_p");
    return l;
}

const WindowLayout& SocialConnectingLayout(bool phone) {
    auto make = [](bool phone_layout) {
        const std::string p = "info_social_connecting_window_";
        WindowLayout l = PromptLayout("info_social_connecting_window", "background", "fb_button", "vk_button");
        l.text_lines = Prefixed(p, {"text_vk_button", "text_fb_button"});
        for (int i = 1; i <= 6; ++i) l.text_lines.push_back(p + "hello_user_text_" + std::to_string(i));
        // On a phone the title is split over two lines; otherwise it is a single one.
        if (phone_layout) {
            l.text_lines.push_back(p + "hello_user_title_1");
            l.text_lines.push_back(p + "hello_user_title_2");
        } else {
            l.text_lines.push_back(p + "hello_user_title");
        }
        l.all_text_lines = l.text_lines;
        return l;
    };
    // Both forms are made at the first call, whichever is asked for, and kept, so the returned
    // reference stays valid.
    static const WindowLayout tablet = make(false), phone_layout = make(true);
    return phone ? phone_layout : tablet;
}

const WindowLayout& LockedFriendsLayout() {
    static const WindowLayout layout = PromptLayout("locked_functionality_friends_window", "bg", "vk_button", "fb_button");
    return layout;
}

// The login prompts wait in the main queue while a window is up there.
void ShowPrompt(UiWindows& w, WindowDesc* window, std::vector<std::string> sprites, std::vector<std::string> lines,
                std::function<void()> shown = nullptr) {
    // A window that could not be loaded ends here, so callers can pass the result of a load
    // straight on.
    if (!window) return;
    ShowRequest r;
    r.window = window;
    r.additional_sprites = std::move(sprites);
    r.additional_text_lines = std::move(lines);
    r.params.enqueue = true;
    r.params.hide_on_back = true;
    r.on_window_shown = std::move(shown);
    w.manager().ShowWindow(std::move(r));
}

// Type 1 is retired: no layout element carries its name, so only the common parts show.
const char* LockedFeatureName(int type) {
    static const char* const kOrdered[] = {"REMOVED(DIAMONDS)", "battle", "boosters", "social", "coins",
                                           "hall_of_fame", "gifts", "friends"};
    // Types count from 1, so type 2 reads entry 1, "battle". Anything outside 1 to 8 gives null,
    // which the caller reports as an error.
    return type >= 1 && type <= 8 ? kOrdered[type - 1] : nullptr;
}

void ShowLockedFunctionality(UiWindows& w, int type) {
    const char* name = LockedFeatureName(type);
    if (!name) Fail("ShowLockedFunctionalityWindow: a feature type from 1 to 8 expected");
    const std::string p = "locked_functionality_window_";
    // The name selects one sprite and two lines on top of the common parts: type 5 adds the sprite
    // ending in "coins" and the lines ending in "coins_1" and "coins_2".
    ShowPrompt(w, LoadLockedFunctionalityWindow(w), {p + "vk_button_l", p + "fb_button_l", p + "close_l", p + name},
               {p + "more_options", p + "text_vk_button", p + "text_fb_button", p + "social_connect", p + name + "_1",
                p + name + "_2"});
}

// The network's name as the welcome after joining writes it: only VK and Facebook have one.
std::string JoinedNetwork(const std::string& network) {
    if (network == "VK") return "Vkontakte";
    return network == "FB" ? "Facebook" : "";
}

void ShowHelloCombined(UiWindows& w, double level, double money, double diamonds);

// With four texts the window uses its "_1" lines, otherwise the three plain ones.
void ShowDataTransferWindow(UiWindows& w, const std::string& title, std::vector<std::string> texts,
                            std::function<void()> start, std::function<void()> on_ok) {
    WindowDesc* window = LoadDataTransferWindow(w);
    if (!window) return;
    ShowRequest r;
    r.window = window;
    r.params.hide_on_back = true;
    r.params.on_ok_handler = std::move(on_ok);
    UiWindows* self = &w;
    // The texts and the start step are held by value, since the shown step may run after this
    // function has returned. The start step runs before any text is written.
    r.on_window_shown = [self, title, texts = std::move(texts), start = std::move(start)] {
        if (start) start();
        const PlayerServices& s = *State(*self).services;
        s.set_text(kPrefix + "title_line", title);
        // At most four texts are written; further ones are ignored.
        for (std::size_t i = 0; i < texts.size() && i < 4; ++i) {
            const std::string n = std::to_string(i + 1);
            // The first of four texts goes to "text_line_1_1", the first of three to
            // "text_line_1".
            s.set_text(kPrefix + "text_line_" + n + (texts.size() == 4 ? "_1" : ""), texts[i]);
        }
        s.set_text(kPrefix + "one_button_text", s.localize("OK"));
    };
    w.manager().ShowWindow(std::move(r));
}

// Unlike JoinedNetwork, this names the guest and passes an unknown network through unchanged
// instead of giving an empty text.
std::string DataTransferNetwork(const std::string& network) {
    if (network == "VK") return "Vkontakte";
    if (network == "FB") return "Facebook";
    return network == "GUEST" ? "Guest" : network;
}


// A none or any other value that is not text becomes an empty string, so the callers need no test
// of their own.
std::string TextOf(const Value& v) { return v.IsText() ? v.AsText() : ""; }

void ShowHelloCombined(UiWindows& w, double level, double money, double diamonds) {
    WindowDesc* window = LoadLockedFunctionalityWindow(w);
    const std::string level_text = FormatNumber(level);
    const std::string coins = FormatMoneyString(MoneyAmount(WholeAmount(money)), 10, std::nullopt, true);
    // Diamonds are whole; past what a hundredths amount holds they are held at its end, not wrapped.
    const std::int64_t whole_gems = std::clamp<std::int64_t>(WholeAmount(diamonds), INT64_MIN / 100, INT64_MAX / 100);
    // Seven diamonds become 700 hundredths. The clamp above keeps this product within 64 bits,
    // where an overflow of a signed number would be undefined.
    const std::string gems = FormatMoneyString(MoneyAmount(whole_gems * 100), 10, std::nullopt, true);
    const std::string p = "locked_functionality_window_";
    std::vector<std::string> lines = {p + "hello_user_title", p + "text_center_button"};
    for (int i = 1; i <= 5; ++i) lines.push_back(p + "hello_user_text_" + std::to_string(i));
    UiWindows* self = &w;
    // The window may wait in the queue, so the shown step carries copies of the formatted amounts
    // and asks for the player's name and network only when it runs.
    ShowPrompt(w, window, {p + "center_button_l", p + "close_l", p + "combined"}, std::move(lines),
               [self, level_text, coins, gems, p] {
                   AccountState& state = State(*self);
                   // Points into the same record that stores the handler below, so the pointer and
                   // the handler share one lifetime.
                   const PlayerServices* s = &*state.services;
                   // Set only once the window is up: the hide of a locked-feature notice shown
                   // before it in the same window can't send the message early. The hide step then
                   // sends it once.
                   state.on_hide_handler = [s] { s->send(Message("migration.complete", {})); };
                   Application& app = self->app();
                   const std::string first = TextOf(SafeCallSocialManager(app, "GetFirstName", "Account dialogs"));
                   const std::string network = JoinedNetwork(TextOf(SafeCallSocialManager(app, "GetNetworkName", "Account dialogs")));
                   // Without a first name the title is left empty, not written as a greeting with
                   // a gap in it.
                   s->set_text(p + "hello_user_title", first.empty() ? "" : LocalizedWith(*s, "HELLO_USER.TITLE", {{"{username}", first}}));
                   for (const char* n : {"1", "2"})
                       s->set_text(p + "hello_user_text_" + n,
                                   LocalizedWith(*s, std::string("HELLO_USER.TEXT_") + n, {{"{social_network}", network}}));
                   const platform::Color tint{1.09, 1.66, 2.22, 1};
                   auto screen = self->screen();
                   auto tinted = [&](const std::string& line, const std::string& key, std::vector<Replacement> r) {
                       TextLine* record = screen ? screen->text_lines.Find(line) : nullptr;
                       // The amounts need a colour of their own, which a replacement can carry, so
                       // this goes to the line's node directly. A line that is missing or has no
                       // node is skipped.
                       if (record && record->node) SetTextLineTextWithReplacements(*record->node, s->localize(key), r);
                   };
                   tinted(p + "hello_user_text_3", "HELLO_USER.TEXT_3", {{"{level}", level_text, tint}});
                   tinted(p + "hello_user_text_4", "HELLO_USER.TEXT_4", {{"{coins}", coins, tint}, {"{diamonds}", gems, tint}});
               });
}

void ShowDataTransferNotice(UiWindows& w) {
    AccountState& state = State(w);
    const PlayerServices& s = *state.services;
    Application& app = w.app();
    // The name and network are read before the show is requested; the shown step only writes the
    // finished texts.
    const std::string name = TextOf(SafeCallSocialManager(app, "GetFirstName", "Account dialogs"));
    const std::string network = DataTransferNetwork(TextOf(SafeCallSocialManager(app, "GetNetworkName", "Account dialogs")));
    const std::string title = LocalizedWith(s, "HELLO_USER.TITLE", {{"{username}", name}});
    std::vector<std::string> texts;
    // Three keys make three texts, so the window uses its plain lines.
    for (const char* key : {"HELLO_USER.TEXT_1_1", "HELLO_USER.TEXT_1_2", "HELLO_USER.TEXT_1_3"})
        texts.push_back(LocalizedWith(s, key, {{"{social_network}", network}}));
    UiWindows* self = &w;
    ShowDataTransferWindow(w, title, std::move(texts), [self] {
        const PlayerServices* services = &*State(*self).services;
        // Set in the shown step, not before the show: the hide of an earlier showing of the same
        // window could otherwise take the handler and send the message too soon.
        State(*self).hide_handler = [services] { services->send(Message("migration.complete", {})); };
    }, nullptr);
}

void ShowChangeLanguageNotice(UiWindows& w, std::function<void()> on_ok) {
    const PlayerServices& s = *State(w).services;
    // The first key is the title, and the other four select the lines ending in "_1". With no
    // start step the hide handler stays empty, so closing this notice sends no message.
    ShowDataTransferWindow(w, s.localize("CHANGE_LANGUAGE.LINE_1"),
                           {s.localize("CHANGE_LANGUAGE.LINE_2"), s.localize("CHANGE_LANGUAGE.LINE_3"),
                            s.localize("CHANGE_LANGUAGE.LINE_4"), s.localize("CHANGE_LANGUAGE.LINE_5")},
                           nullptr, std::move(on_ok));
}

}  // namespace

void DeclareAccountDialogOperations(UiWindows& windows, NativeScript::Operations& ops) {
    // The operations keep this pointer and look the state up at each call, so the windows object
    // must outlive them.
    UiWindows* w = &windows;
    ops.AddAction("ShowInfoSocialConnectingWindow", [w] {
        const bool phone = State(*w).services->phone_ui();
        // Nothing is added to the request: the layout already lists all the sprites and lines of
        // this window.
        ShowPrompt(*w, State(*w).services->load_window(SocialConnectingLayout(phone)), {}, {});
    });
    ops.AddAction("ShowLockedFunctionalityFriendsWindow", [w] {
        // Outside the phone interface the operation does nothing.
        if (!State(*w).services->phone_ui()) return;
        const std::string p = "locked_functionality_friends_window_";
        ShowPrompt(*w, State(*w).services->load_window(LockedFriendsLayout()), {},
                   Prefixed(p, {"text_vk_button", "text_fb_button", "text_title", "text_1", "text_2"}));
    });
    ops.Add("ShowLockedFunctionalityWindow", [w](const Values& a) {
        const double type = NumberArg(a, 0, "ShowLockedFunctionalityWindow");
        // The range is tested before the cast, because casting a double that an int can't hold is
        // undefined; a NaN fails the range test as well. 3 passes as it is, while 3.5 and 9 become
        // 0, which ShowLockedFunctionality reports as an error.
        ShowLockedFunctionality(*w, type >= 1 && type <= 8 && type == static_cast<int>(type) ? static_cast<int>(type) : 0);
        return Value();
    });
    ops.Add("ShowHelloCombinedWindow", [w](const Values& a) {
        // The script passes the level, the money and the diamonds in this order, and each is read
        // as a number.
        ShowHelloCombined(*w, NumberArg(a, 0, "ShowHelloCombinedWindow"), NumberArg(a, 1, "ShowHelloCombinedWindow"),
                          NumberArg(a, 2, "ShowHelloCombinedWindow"));
        return Value();
    });
    ops.AddAction("ShowInfoWindowDataTransferWindow", [w] { ShowDataTransferNotice(*w); });
    ops.Add("ShowInfoChangeLanguageWindow", [w](const Values& a) {
        std::function<void()> on_ok;
        // The handler is optional: without a function as first argument the notice is still shown
        // and on_ok stays empty.
        if (!a.empty() && a[0].IsFunction()) {
            // Shared ownership keeps the script function alive for as long as the window may still
            // call it.
            std::shared_ptr<script::Callback> fn = a[0].AsFunction();
            on_ok = [fn] { script::SafeCall(*fn, {}, "Change-language notice"); };
        }
        ShowChangeLanguageNotice(*w, std::move(on_ok));
        return Value();
    });
}

}  // namespace vellory::ui
