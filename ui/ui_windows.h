// ui/ui_windows.h: the dialog script `ui_windows` of one screen: its state (the window manager on
// that screen) lives and dies with the screen's scripts, and its operation table reaches it by
// name from Lua, layout snippets and the connection. Other half: ui/ui_windows.cpp.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "core/screen/screen_scripts.h"
#include "ui/screen_window_services.h"
#include "ui/window_manager.h"

namespace vellory::ui {

class ScrollView;

// The scroll views of the script's dialogs that its Update advances, in this order.
enum class DialogScrollView { SendGiftsFriends, SendGiftsSelectedFriends, ProfileWindow };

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
    // Phone layouts: the screen's variable `phone_ui` exists and is not 0, as read at set-up.
    bool phone_ui() const { return phone_ui_; }
    // Phone layouts on a lobby that ships as a tablet's.
    void SetPhoneUiForTesting(bool on) { phone_ui_ = on; }

    // State of a dialog kept in its own file: made on first use, dropped with the screen.
    // One key holds one type: a second type under the same key is a fault of the caller.
    template <class T>
    T& DialogState(const std::string& key) {
        auto& slot = dialog_state_[key];
        if (!slot.value) slot = {std::make_shared<T>(), std::type_index(typeid(T))};
        if (slot.type != std::type_index(typeid(T)))
            throw std::logic_error("Dialog state '" + key + "' is kept as another type");
        return *std::static_pointer_cast<T>(slot.value);
    }

    // A dialog's scroll view, advanced by every Update with the main timer's step; null drops it.
    void SetScrollView(DialogScrollView which, std::shared_ptr<ScrollView> view);
    ScrollView* GetScrollView(DialogScrollView which) const;
    // The frame update: the scroll views advance by the main timer's time since the last one.
    void Update();

private:
    Application& app_;
    std::weak_ptr<AnimationScreen> screen_;
    std::unique_ptr<ScreenWindowServices> services_;
    std::unique_ptr<WindowManager> manager_;
    double last_update_time_ = 0;
    bool phone_ui_ = false;
    std::shared_ptr<ScrollView> scroll_views_[3];
    struct StateSlot {
        std::shared_ptr<void> value;
        std::type_index type = std::type_index(typeid(void));
    };
    std::map<std::string, StateSlot> dialog_state_;
};

// The operations of the dialogs kept in their own files (shop, money dialogs, ...): each such
// file adds one line to this function in ui/ui_windows.cpp.
void DeclareDialogOperations(UiWindows& windows, NativeScript::Operations& ops);

// Registers the creator under the source "ui_windows" and binds the alert-type globals.
void RegisterUiWindows(Application& app);

}  // namespace vellory::ui
