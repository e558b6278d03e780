// ui/player_dialogs/rating_window.h: the slot-rating window: one to five stars and a comment of
// at most 500 characters typed through the screen keyboard, sent as "slots.vote"; skipping sends
// no stars and no comment. Either way the slot counts as rated and the player goes to the lobby.
// Other half: ui/player_dialogs/rating_window.cpp.
#pragma once

#include "ui/player_dialogs/player_services.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

inline constexpr double RATING_COMMENT_LIMIT = 500;

const WindowLayout& RatingWindowLayout();

void DeclareRatingWindowOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
