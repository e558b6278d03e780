// script/handle.cpp: handle tables (script/handle.h).
#include "script/handle.h"

namespace vellory::script {

Handle HandleTableBase::Expose(void* record, std::string name) {
    if (by_record_.count(record)) Fail("%s '%s' is exposed twice", type_name_.c_str(), name.c_str());
    std::uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    slots_[slot].record = record;
    slots_[slot].name = std::move(name);
    by_record_[record] = slot;
    return Handle{static_cast<std::uint32_t>(type_id_), slot, slots_[slot].generation};
}

void HandleTableBase::Retire(const Handle& handle) {
    if (!Find(handle)) return;
    Slot& slot = slots_[handle.slot];
    by_record_.erase(slot.record);
    slot.record = nullptr;
    ++slot.generation;
    free_.push_back(handle.slot);
}

void HandleTableBase::Rename(const Handle& handle, std::string name) {
    if (Find(handle)) slots_[handle.slot].name = std::move(name);
}

void* HandleTableBase::Find(const Handle& handle) const {
    if (handle.type != static_cast<std::uint32_t>(type_id_) || handle.slot >= slots_.size()) return nullptr;
    const Slot& slot = slots_[handle.slot];
    return slot.generation == handle.generation ? slot.record : nullptr;
}

void* HandleTableBase::Get(const Handle& handle, const std::string& name) const {
    if (void* record = Find(handle)) return record;
    Fail("%s '%s' is gone", type_name_.c_str(), name.c_str());
}

Handle HandleTableBase::HandleOf(const void* record) const {
    auto it = by_record_.find(record);
    if (it == by_record_.end()) Fail("%s is not exposed to Lua", type_name_.empty() ? "record" : type_name_.c_str());
    return Handle{static_cast<std::uint32_t>(type_id_), it->second, slots_[it->second].generation};
}

const std::string& HandleTableBase::NameOf(const Handle& handle) const {
    static const std::string none;
    return Find(handle) ? slots_[handle.slot].name : none;
}

}  // namespace vellory::script
