// ui/player_dialogs/options_window.h: the options window (sound switch, language, the two
// account buttons), the logout confirmation any script may show, and the hand-off of the
// recommendation screen to the native part. Other half: ui/player_dialogs/options_window.cpp.
#pragma once

#include <string>

#include "ui/ui_windows.h"

namespace vellory::ui {

// "SoundEnabled" reads as on only when it is the text "true".
bool SoundSettingOn(Application& app);

// The country code of the recommendation for a shipped locale; "" for another one.
std::string RecommendCountryCode(const std::string& locale);

void DeclareOptionsWindowOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
