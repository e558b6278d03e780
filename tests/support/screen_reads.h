// tests/support/screen_reads.h: what a player sees of the current screen: whether a sprite shows
// and the text a shown line reads.
#pragma once

#include <string>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"

namespace vellory::testing {

inline bool SpriteShown(Application& app, const std::string& sprite) {
    const auto& screen = app.shell().game().current_screen;
    Sprite* record = screen ? screen->sprites.Find(sprite) : nullptr;
    return record && record->is_active;
}

// "<not shown>" for a line that is not there or not active.
inline std::string LineText(Application& app, const std::string& line) {
    const auto& screen = app.shell().game().current_screen;
    TextLine* record = screen ? screen->text_lines.Find(line) : nullptr;
    return record && record->node && record->is_active ? record->node->Text() : "<not shown>";
}

}  // namespace vellory::testing
