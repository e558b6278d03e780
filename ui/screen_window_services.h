// ui/screen_window_services.h: the window manager's view of the current screen: its sprites,
// text lines, cameras and their input, its "ui" timer, the shell's next-update queue, pause and
// resume. Every action it schedules is tied to the screen it was made for and does nothing once
// that screen is gone. Other half: ui/screen_window_services.cpp.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ui/window_manager.h"

namespace vellory {
class Application;
struct AnimationScreen;
}  // namespace vellory

namespace vellory::ui {

class ScreenWindowServices : public WindowServices {
public:
    ScreenWindowServices(Application& app, std::weak_ptr<AnimationScreen> screen);
    ~ScreenWindowServices() override;

    void PauseGame() override;
    void ResumeGame() override;
    void SetScreenInput(bool on) override;
    void SetCameraInput(const std::string& camera, bool on) override;
    void SetCameraState(const std::string& camera, bool on) override;
    void SetSpriteActive(const std::string& sprite, bool active) override;
    bool IsSpriteActive(const std::string& sprite) override;
    void SetButtonActive(const std::string& sprite, bool active) override;
    void SetSpriteTransparent(const std::string& sprite, bool transparent) override;
    bool IsSpriteTransparent(const std::string& sprite) override;
    void SetTextLine(const std::string& line, const std::string& text, bool active) override;
    void ExecuteOnNextUpdate(std::function<void()> action) override;
    ActionPtr UiDelayedAction(double delay, std::function<void()> action) override;
    void PlaySound(const std::string& sound) override;
    // The image-from-URL sprites' global, when bound.
    void ClearUrlSpritesCache() override;
    void ReleaseUnused() override;
    bool HasSprite(const std::string& sprite) override;
    bool HasTextLine(const std::string& line) override;
    void LoadScreenPart(const std::string& file) override;
    void SetSpriteMaterial(const std::string& sprite, const std::string& material) override;
    std::shared_ptr<void> LoadResource(const std::string& file) override;
    std::optional<Extent> CameraExtent(const std::string& camera) override;
    void SetCameraExtent(const std::string& camera, const Extent& extent) override;
    void SetVector(const std::string& name, double x, double y) override;
    ActionPtr UiSlowAction(double duration, std::function<void(double)> progress) override;
    std::optional<std::pair<double, double>> LayoutSize(const std::string& sprite) override;
    void SetPicture(const std::string& sprite, const std::string& material,
                    std::optional<std::pair<double, double>> world_size) override;
    // At (0, -0.2, -0.01) under the sprite, `activity_indicator_size` of the screen large.
    std::shared_ptr<void> StartSpinner(const std::string& parent_sprite) override;

private:
    // The screen while it is still the current one; null otherwise.
    AnimationScreen* Current() const;
    // Wraps `action` so it runs only while this object and its screen live.
    std::function<void()> Guarded(std::function<void()> action) const;

    Application& app_;
    std::weak_ptr<AnimationScreen> screen_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<std::string, std::string> saved_materials_;   // sprites made transparent, their material
};

}  // namespace vellory::ui
