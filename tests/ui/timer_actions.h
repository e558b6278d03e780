// tests/ui/timer_actions.h: a delayed action on a test's timer, as the dialogs' services hand them out.
#pragma once

#include <functional>

#include "core/timers/timers.h"
#include "script/callback.h"
#include "ui/url_sprite.h"

namespace vellory::ui {

inline WindowServices::ActionPtr ActionOn(const TimerPtr& timer, double delay, std::function<void()> a) {
    return std::make_shared<ScreenTimerAction>(timer->DelayedAction(delay, script::Callback::Make([a](const script::Values&) {
        a();
        return script::Value();
    })));
}

}  // namespace vellory::ui
