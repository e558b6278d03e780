// screens/language_window.h: the change-language window of the dialog script: what it shows for
// the locale current at its first show on a screen, and which locale each zone asks for. Plain
// data, so the dialog script builds its window descriptor from it. Other half:
// screens/language_window.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vellory::screens {

inline constexpr const char* CHANGE_LANGUAGE_WINDOW = "change_language_window";
inline constexpr const char* CHANGE_LANGUAGE_LAYOUT = "data/animations/change_language_window.xml";
inline constexpr const char* CHANGE_LANGUAGE_MATERIAL = "data/res/materials/change_language_window_layers.xmtl";

// The locale of button n (1 to 7), and the button of a locale (nullopt for another text).
const char* LanguageButtonLocale(int button);
std::optional<int> LanguageButtonOf(const std::string& locale);

struct LanguageWindowDesc {
    std::vector<std::string> all_sprites, sprites, all_text_lines, text_lines;
};

// The descriptor for `current_locale`: its button shows its mark and "_select" line and gets no
// zone; every other button gets its zone. A locale without a button marks none.
LanguageWindowDesc BuildChangeLanguageWindow(const std::string& current_locale);

// The locale a zone sprite "change_language_window_language_button_zone_<n>" asks for.
std::optional<std::string> LocaleOfZone(const std::string& zone_sprite);

}  // namespace vellory::screens
