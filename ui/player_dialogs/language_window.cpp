// ui/player_dialogs/language_window.cpp: the change-language window
// (ui/player_dialogs/language_window.h).
#include "ui/player_dialogs/language_window.h"

#include "core/application.h"
#include "core/settings/localization.h"

namespace vellory::ui {

namespace {

// Position carries the meaning here: entry n - 1 belongs to the sprites and text lines numbered n,
// so a changed order would make a zone ask for another button's language.
const char* const kButtonLocales[7] = {"en-US", "fr-FR", "de-DE", "ru-RU", "it-IT", "es-ES", "tr-TR"};
// kZone below is built from this string, so the two must keep their order.
const std::string kPrefix = std::string(CHANGE_LANGUAGE_WINDOW) + "_";
const std::string kZone = kPrefix + "language_button_zone_";

}  // namespace

// The range test comes before the index: button 7 reads entry 6, while 0 and 8 give nullptr.
const char* LanguageButtonLocale(int button) { return button >= 1 && button <= 7 ? kButtonLocales[button - 1] : nullptr; }

// The match is exact and case-sensitive, so "fr" alone finds no button.
std::optional<int> LanguageButtonOf(const std::string& locale) {
    for (int n = 1; n <= 7; ++n)
        if (locale == kButtonLocales[n - 1]) return n;
    return std::nullopt;
}

// The two "all_" lists name every part for any locale, while the other two take the subset to show
// for this one. A part added to the shown lists belongs in the "all_" lists too.
WindowLayout BuildChangeLanguageWindow(const std::string& current_locale) {
    WindowLayout d;
    d.field = CHANGE_LANGUAGE_WINDOW;
    d.stem = CHANGE_LANGUAGE_WINDOW;
    for (const char* part : {"background", "screen_lock", "close_button", "close_button_pressed"}) {
        d.all_sprites.push_back(kPrefix + part);
        d.sprites.push_back(kPrefix + part);
    }
    d.all_text_lines = {kPrefix + "title_line", kPrefix + "text_line"};
    d.text_lines = d.all_text_lines;
    const std::optional<int> current = LanguageButtonOf(current_locale);
    for (int n = 1; n <= 7; ++n) {
        const std::string i = std::to_string(n);
        for (const char* part : {"language_button_l_", "language_button_p_", "language_button_zone_", "language_choose_"})
            d.all_sprites.push_back(kPrefix + part + i);
        for (const char* suffix : {"_select", "_l", "_p"})
            d.all_text_lines.push_back(kPrefix + "language_text_" + i + suffix);
        d.sprites.push_back(kPrefix + "language_button_l_" + i);
        d.text_lines.push_back(kPrefix + "language_text_" + i + "_l");
    }
    for (int n = 1; n <= 7; ++n) {
        const std::string i = std::to_string(n);
        // An empty optional equals no number, so an unknown locale takes the else branch seven
        // times. For "de-DE" current is 3: button 3 gets its mark and "_select" line, and zones 1,
        // 2 and 4 to 7 are added.
        if (current == n) {
            d.sprites.push_back(kPrefix + "language_choose_" + i);
            d.text_lines.push_back(kPrefix + "language_text_" + i + "_select");
        } else {
            d.sprites.push_back(kZone + i);
        }
    }
    return d;
}

std::optional<std::string> LocaleOfZone(const std::string& zone_sprite) {
    // Exactly one character may follow the prefix, so an ending of "12" or nothing at all is
    // refused before the digit is read.
    if (zone_sprite.size() != kZone.size() + 1 || zone_sprite.compare(0, kZone.size(), kZone) != 0) return std::nullopt;
    const char digit = zone_sprite.back();
    if (digit < '1' || digit > '7') return std::nullopt;
    // The digit '3' gives index 2, "de-DE".
    return std::string(kButtonLocales[digit - '1']);
}

void DeclareLanguageWindowOperations(UiWindows& windows, NativeScript::Operations& ops) {
    UiWindows* w = &windows;
    ops.Add("ShowChangeLanguageWindow", [w](const script::Values&) {
        // The locale is read inside the builder, so it is the one current when the window gets
        // built.
        WindowDesc* window = w->manager().LoadWindow(CHANGE_LANGUAGE_WINDOW, [w] {
            return BuildWindowDesc(w->services(), BuildChangeLanguageWindow(w->app().localization().GetCurrentLocale()));
        });
        // The window has no OK or cancel of its own: its close button and the back key hide it.
        ShowRequest request;
        request.window = window;
        request.params.hide_on_back = true;
        w->manager().ShowWindow(std::move(request));
        return script::Value();
    });
}

}  // namespace vellory::ui
