// platform/scene/signal.h: notifications with cancellable registrations, used by the scene graph,
// animation controllers and input zones. Included through platform/scene.h.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vellory::platform {

namespace detail {
struct SlotState {
    bool connected = true;
};
}  // namespace detail

// The registration of one handler. Copies share the registration; Disconnect() on any copy
// cancels it. A connection whose notifier is gone reads as disconnected; nothing dangles.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::weak_ptr<detail::SlotState> slot) : slot_(std::move(slot)) {}

    bool Connected() const {
        auto slot = slot_.lock();
        return slot && slot->connected;
    }
    void Disconnect() {
        if (auto slot = slot_.lock()) slot->connected = false;
        slot_.reset();
    }

private:
    std::weak_ptr<detail::SlotState> slot_;
};

// Handlers are called in registration order. Emission works on a snapshot, so a handler may
// connect (the new handler first runs at the next emission) or disconnect any handler, itself
// included (a handler disconnected before its turn is skipped).
template <typename... Args>
class Signal {
public:
    using Handler = std::function<void(Args...)>;

    Connection Connect(Handler handler) {
        auto slot = std::make_shared<Slot>();
        slot->handler = std::move(handler);
        slots_.push_back(slot);
        return Connection(slot);
    }

    void Emit(Args... args) {
        Compact();
        auto snapshot = slots_;
        for (const auto& slot : snapshot)
            if (slot->connected) slot->handler(args...);
        Compact();
    }

    std::size_t Count() const {
        std::size_t n = 0;
        for (const auto& slot : slots_) n += slot->connected ? 1 : 0;
        return n;
    }

    void DisconnectAll() {
        for (auto& slot : slots_) slot->connected = false;
        slots_.clear();
    }

private:
    struct Slot : detail::SlotState {
        Handler handler;
    };

    void Compact() {
        std::erase_if(slots_, [](const std::shared_ptr<Slot>& s) { return !s->connected; });
    }

    std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace vellory::platform
