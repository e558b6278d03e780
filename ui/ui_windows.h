// ui/ui_windows.h: the dialog script `ui_windows` of one screen: its state (the window manager on
// that screen) lives and dies with the screen's scripts, and its operation table reaches it by
// name from Lua, layout snippets and the connection. Other half: ui/ui_windows.cpp.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/screen/screen_scripts.h"
#include "ui/screen_window_services.h"
#include "ui/window_manager.h"

namespace vellory::ui {

class UiWindows : public NativeScript {
public:
    // Throws Error "Camera 'modal_window_camera' not found" on a screen without the dialog camera.
    UiWindows(Application& app, std::weak_ptr<AnimationScreen> screen);
    ~UiWindows() override;

    void DeclareOperations(Operations& ops) override;
    WindowManager& manager() { return *manager_; }
    WindowServices& services() { return *services_; }
    Application& app() { return app_; }
    // The screen while it lives; null once it is gone.
    std::shared_ptr<AnimationScreen> screen() const { return screen_.lock(); }

    // State of a dialog kept in its own file: made on first use, dropped with the screen.
    template <class T>
    T& DialogState(const std::string& key) {
        auto& slot = dialog_state_[key];
        if (!slot) slot = std::make_shared<T>();
        return *std::static_pointer_cast<T>(slot);
    }

private:
    Application& app_;
    std::weak_ptr<AnimationScreen> screen_;
    std::unique_ptr<ScreenWindowServices> services_;
    std::unique_ptr<WindowManager> manager_;
    double last_update_time_ = 0;
    std::map<std::string, std::shared_ptr<void>> dialog_state_;
};

// The operations of the dialogs kept in their own files (shop, money dialogs, ...): each such
// file adds one line to this function in ui/ui_windows.cpp.
void DeclareDialogOperations(UiWindows& windows, NativeScript::Operations& ops);

// Registers the creator under the source "ui_windows" and binds the alert-type globals.
void RegisterUiWindows(Application& app);

}  // namespace vellory::ui
