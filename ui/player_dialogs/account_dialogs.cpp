// ui/player_dialogs/account_dialogs.cpp: the data-transfer and change-language notices
// (ui/player_dialogs/account_dialogs.h).
#include "ui/player_dialogs/account_dialogs.h"

#include "core/application.h"
#include "script/callback.h"
#include "ui/dialog_helpers.h"
#include "ui/player_dialogs/player_services.h"

namespace vellory::ui {

namespace {

using script::Value;
using script::Values;

const std::string kPrefix = "data_transfer_window_";

struct AccountState {
    std::optional<PlayerServices> services;
    std::function<void()> hide_handler;   // belongs to the notice on display
};

AccountState& State(UiWindows& w) {
    AccountState& state = w.DialogState<AccountState>("account_dialogs");
    if (!state.services) state.services = ScreenPlayerServices(w);
    return state;
}

const WindowLayout& DataTransferLayout() {
    static const WindowLayout layout = [] {
        WindowLayout l;
        l.field = "data_transfer_window";
        l.stem = "data_transfer_window";
        l.sprites = Prefixed(kPrefix, {"background", "screen_lock"});
        l.sprites.push_back("screen_lock");
        for (const std::string& s : Prefixed(kPrefix, {"close_l", "one_button"})) l.sprites.push_back(s);
        l.text_lines = Prefixed(kPrefix, {"one_button_text", "text_line_1", "text_line_2", "text_line_3", "title_line",
                                          "text_line_1_1", "text_line_2_1", "text_line_3_1", "text_line_4_1"});
        l.all_text_lines = l.text_lines;
        l.all_sprites = l.sprites;
        for (const std::string& s : Prefixed(kPrefix, {"close_p", "one_button_pressed"})) l.all_sprites.push_back(s);
        return l;
    }();
    return layout;
}

WindowDesc* LoadDataTransferWindow(UiWindows& w) {
    UiWindows* self = &w;
    return w.manager().LoadWindow(DataTransferLayout().field, [self] {
        WindowDesc d = BuildWindowDesc(self->services(), DataTransferLayout());
        d.on_hide = [self] {
            std::function<void()> handler = std::move(State(*self).hide_handler);
            State(*self).hide_handler = nullptr;
            if (handler) handler();
        };
        return d;
    });
}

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
    r.on_window_shown = [self, title, texts = std::move(texts), start = std::move(start)] {
        if (start) start();
        const PlayerServices& s = *State(*self).services;
        s.set_text(kPrefix + "title_line", title);
        for (std::size_t i = 0; i < texts.size() && i < 4; ++i) {
            const std::string n = std::to_string(i + 1);
            s.set_text(kPrefix + "text_line_" + n + (texts.size() == 4 ? "_1" : ""), texts[i]);
        }
        s.set_text(kPrefix + "one_button_text", s.localize("OK"));
    };
    w.manager().ShowWindow(std::move(r));
}

std::string DataTransferNetwork(const std::string& network) {
    if (network == "VK") return "Vkontakte";
    if (network == "FB") return "Facebook";
    return network == "GUEST" ? "Guest" : network;
}


std::string TextOf(const Value& v) { return v.IsText() ? v.AsText() : ""; }

void ShowDataTransferNotice(UiWindows& w) {
    AccountState& state = State(w);
    const PlayerServices& s = *state.services;
    Application& app = w.app();
    const std::string name = TextOf(CallSocialManager(app, "GetFirstName", "Account dialogs"));
    const std::string network = DataTransferNetwork(TextOf(CallSocialManager(app, "GetNetworkName", "Account dialogs")));
    const std::string title = LocalizedWith(s, "HELLO_USER.TITLE", {{"{username}", name}});
    std::vector<std::string> texts;
    for (const char* key : {"HELLO_USER.TEXT_1_1", "HELLO_USER.TEXT_1_2", "HELLO_USER.TEXT_1_3"})
        texts.push_back(LocalizedWith(s, key, {{"{social_network}", network}}));
    UiWindows* self = &w;
    ShowDataTransferWindow(w, title, std::move(texts), [self] {
        const PlayerServices* services = &*State(*self).services;
        State(*self).hide_handler = [services] { services->send(Message("migration.complete", {})); };
    }, nullptr);
}

void ShowChangeLanguageNotice(UiWindows& w, std::function<void()> on_ok) {
    const PlayerServices& s = *State(w).services;
    ShowDataTransferWindow(w, s.localize("CHANGE_LANGUAGE.LINE_1"),
                           {s.localize("CHANGE_LANGUAGE.LINE_2"), s.localize("CHANGE_LANGUAGE.LINE_3"),
                            s.localize("CHANGE_LANGUAGE.LINE_4"), s.localize("CHANGE_LANGUAGE.LINE_5")},
                           nullptr, std::move(on_ok));
}

}  // namespace

void DeclareAccountDialogOperations(UiWindows& windows, NativeScript::Operations& ops) {
    UiWindows* w = &windows;
    ops.AddAction("ShowInfoWindowDataTransferWindow", [w] { ShowDataTransferNotice(*w); });
    ops.Add("ShowInfoChangeLanguageWindow", [w](const Values& a) {
        std::function<void()> on_ok;
        if (!a.empty() && a[0].IsFunction()) {
            std::shared_ptr<script::Callback> fn = a[0].AsFunction();
            on_ok = [fn] { script::SafeCall(*fn, {}, "Change-language notice"); };
        }
        ShowChangeLanguageNotice(*w, std::move(on_ok));
        return Value();
    });
}

}  // namespace vellory::ui
