// tests/support/screen_reads.h: what a player sees of the current screen: whether a sprite shows,
// the text a shown line reads and the frame a border flip-book shows.
#pragma once

#include <string>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "platform/scene.h"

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

// The material a border's flip-book shows now, "" while none plays: its node is the one under the
// screen's node with a frame's material and no sprite name of its own.
inline std::string BorderFrame(Application& app, const std::string& prefix) {
    const auto& screen = app.shell().game().current_screen;
    if (!screen || !screen->node) return "";
    for (const platform::SceneNodePtr& child : screen->node->Children()) {
        auto sprite = std::dynamic_pointer_cast<platform::Sprite>(child);
        if (sprite && sprite->Name().empty() && sprite->Material().rfind(prefix, 0) == 0) return sprite->Material();
    }
    return "";
}

}  // namespace vellory::testing
