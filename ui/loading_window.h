// ui/loading_window.h: the loading window of the dialog script: waiting lines or a title, the
// progress line, and a turning circle or the icon of the slot being fetched; each progress step
// shows it again in place of the last. Other half: ui/loading_window.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "script/value.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

inline constexpr const char* LOADING_WINDOW = "loading_window";
inline constexpr const char* LOADING_WINDOW_CIRCLE = "loading_window_circle";

struct LoadingWindowRequest {
    double progress = 0;
    std::optional<std::string> first_line_text;
    bool closable = false;
    std::function<void()> close_handler;
    script::Value slot_id;   // a number, a numeric text, or none
};

// Shows it on the main stack, every window there hidden first, the game not paused. The show
// counter rises in the shown step, so a show refused under an error alert is never counted.
void ShowLoadingWindow(UiWindows& windows, LoadingWindowRequest request);
// The close button and the back key of a closable window: the close handler, then a hide of the
// main stack's top.
void CloseLoadingWindow(UiWindows& windows);
// Shows not yet followed by a hide, and whether the circle turns.
int LoadingWindowShowCounter(UiWindows& windows);
bool LoadingWindowSpinning(UiWindows& windows);

// ShowLoadingWindow and CloseLoadingWindow.
void DeclareLoadingWindowOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
