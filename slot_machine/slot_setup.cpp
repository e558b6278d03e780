// slot_machine/slot_setup.cpp: the slot's set-up steps around its screen (the boosters overlay,
// the first-spin tutorial arrow, the slots camera fitted to the window) and the getters that hand
// the screen's own records to scripts.
#include <cmath>

#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "platform/error.h"
#include "platform/log.h"
#include "slot_machine/slot_template.h"

namespace vellory {
namespace {

std::optional<int> WholeVar(const AnimationScreen& screen, const std::string& name) {
    const script::Value value = screen.vars.Get(name);
    if (!value.IsNumber() || !std::isfinite(value.AsNumber()) || std::abs(value.AsNumber()) > 1e6) return std::nullopt;
    return static_cast<int>(value.AsNumber());
}

}  // namespace

void SlotTemplate::LoadCompanions() {
    // The materials stay loaded as long as the screen: the bindings are held here.
    if (env_.load_boosters_overlay) boosters_overlay_bindings_ = env_.load_boosters_overlay();
    if (env_.window_size) {
        const auto [width, height] = env_.window_size();
        OnSizeChanged(width, height);
    }
}

void SlotTemplate::FinishSetUp() {
    spin_tutorial_completed_ = env_.spin_tutorial_completed;
    if (!spin_tutorial_completed_ && env_.next_update && scene_)
        env_.next_update([weak = weak_from_this()] {
            if (auto self = weak.lock(); self && self->scene_)
                self->scene_->CallTopUi("SetPlayArrowHelperVisible", {script::Value(true)});
        });
}

void SlotTemplate::OnSizeChanged(int window_width, int window_height) {
    if (!scene_ || !env_.fit_camera || window_width <= 0 || window_height <= 0) return;
    const std::shared_ptr<AnimationScreen> screen = scene_->screen();
    if (!screen || !scene_->camera()) return;
    std::optional<int> reference_width = WholeVar(*screen, "reference_width");
    std::optional<int> reference_height = WholeVar(*screen, "reference_height");
    // Once fitted to another size the camera no longer holds the description's values, so the
    // reference size must not leave it as it is.
    if (prev_window_size_ && (prev_window_size_->first != reference_width || prev_window_size_->second != reference_height)) {
        reference_width = 0;
        reference_height = 0;
    }
    env_.fit_camera(*scene_->camera(), window_width, window_height, scene_->min_camera_zone(), reference_width,
                    reference_height);
    prev_window_size_ = {window_width, window_height};
}

void SlotTemplate::DeclareSetupOperations(Operations& ops) {
    using script::Value;
    // The framework gives whole sizes above 0; a pack's other numbers are refused.
    auto size = [](const Value& v) -> std::optional<int> {
        if (!v.IsNumber() || !(v.AsNumber() >= 1 && v.AsNumber() <= 100000)) return std::nullopt;
        return static_cast<int>(v.AsNumber());
    };
    ops.Add("OnSizeChanged", [this, size](const script::Values& args) {
        const std::optional<int> width = args.size() > 0 ? size(args[0]) : std::nullopt;
        const std::optional<int> height = args.size() > 1 ? size(args[1]) : std::nullopt;
        if (!width || !height) Fail("OnSizeChanged: a window size expected");
        OnSizeChanged(*width, *height);
        return Value();
    });
    // The screen's records as every other script gets them; nothing without a real screen.
    auto live_screen = [this]() -> std::shared_ptr<AnimationScreen> {
        if (!scene_) return nullptr;
        std::shared_ptr<AnimationScreen> screen = scene_->screen();
        if (!screen) Fail("The slot's screen is gone");
        return screen;
    };
    ops.Add("GetCamera", [this, live_screen](const script::Values&) {
        const std::shared_ptr<AnimationScreen> screen = live_screen();
        return screen && env_.node_value ? env_.node_value(*screen, scene_->camera()) : Value();
    });
    // The first visible cell, row by row, whose symbol is the bonus-spin one.
    ops.Add("GetBonusSpinSymbolSprite", [this, live_screen](const script::Values&) {
        const std::shared_ptr<AnimationScreen> screen = live_screen();
        const std::shared_ptr<platform::Sprite> sprite = screen ? GetBonusSpinSymbolSprite() : nullptr;
        return sprite && env_.node_value ? env_.node_value(*screen, sprite) : Value();
    });
    ops.Add("GetPlayButtonSprite", [this, live_screen](const script::Values&) {
        const std::shared_ptr<AnimationScreen> screen = live_screen();
        Sprite* sprite = screen ? screen->sprites.Find(scene_->play_button()) : nullptr;
        return sprite && env_.sprite_value ? env_.sprite_value(*sprite) : Value();
    });
    ops.Add("GetTotalBetTextLine", [this, live_screen](const script::Values&) {
        const std::shared_ptr<AnimationScreen> screen = live_screen();
        TextLine* line = screen ? screen->text_lines.Find(scene_->total_bet_text_line()) : nullptr;
        return line && env_.text_line_value ? env_.text_line_value(*line) : Value();
    });
}

}  // namespace vellory
