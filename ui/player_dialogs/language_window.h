// ui/player_dialogs/language_window.h: the change-language window of the dialog script: the
// seven language buttons, the current locale's marked and without a zone, every other one's zone
// asking for its locale (the layout binds each zone to OnChangeLocalizationRequest). Other half:
// ui/player_dialogs/language_window.cpp.
#pragma once

#include <optional>
#include <string>

#include "ui/ui_windows.h"
#include "ui/window_descriptors.h"

namespace vellory::ui {

inline constexpr const char* CHANGE_LANGUAGE_WINDOW = "change_language_window";

// The locale of button n (1 to 7), and the button of a locale (nullopt for another text).
const char* LanguageButtonLocale(int button);
std::optional<int> LanguageButtonOf(const std::string& locale);

// The window's lists for `current_locale`: its button shows its mark and "_select" line and gets
// no zone; every other button gets its zone. A locale without a button marks none.
WindowLayout BuildChangeLanguageWindow(const std::string& current_locale);

// The locale a zone sprite "change_language_window_language_button_zone_<n>" asks for.
std::optional<std::string> LocaleOfZone(const std::string& zone_sprite);

// ShowChangeLanguageWindow: built on the first show on a screen for the locale current then.
void DeclareLanguageWindowOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
