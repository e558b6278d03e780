// ui/window_descriptors.h: the window descriptors of the dialog script: each shipped window's
// layout stem and name lists, the two list builders and the loader recipe that builds a
// descriptor on a screen from its layout. Other half: ui/window_descriptors.cpp.
#pragma once

#include <string>
#include <vector>

#include "ui/window_manager.h"

namespace vellory::ui {

// A shipped window: its state field, its stem (layout "data/animations/<stem>.xml", material
// "data/res/materials/<stem>_layers.xmtl") and the name lists its descriptor is built from.
struct WindowLayout {
    std::string field;
    std::string stem;
    std::vector<std::string> sprites, text_lines, all_text_lines, all_sprites;
};

// The layouts of the shipped windows, by state field; null for an unknown field.
const WindowLayout* FindWindowLayout(const std::string& field);
const std::vector<WindowLayout>& WindowLayouts();

std::string WindowLayoutFile(const std::string& stem);
std::string WindowMaterialFile(const std::string& stem);

// MakeAllSprites: the names, in order, once the screen has every one of them. Throws Error
// "GetSprite (%s) - sprite not found" for the first it lacks.
std::vector<std::string> MakeAllSprites(WindowServices& screen, const std::vector<std::string>& names);

// GetTextLines: the names the screen has, in order; each other one is logged as
// "text line '<name>' not found" and left out.
std::vector<std::string> GetTextLines(WindowServices& screen, const std::vector<std::string>& names);

// The loader recipe: loads the layout into the screen (unless the screen declares its sprites
// already, as a screen that includes the layout does), then builds the record from the lists.
// Throws the errors of the layout's load and of MakeAllSprites.
WindowDesc BuildWindowDesc(WindowServices& screen, const WindowLayout& layout);

}  // namespace vellory::ui
