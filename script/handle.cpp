// script/handle.cpp: handle tables (script/handle.h).
#include "script/handle.h"

namespace vellory::script {

std::size_t RecordSlots::Home(const void* record) const {
    // Fibonacci hashing spreads the aligned addresses over the table.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record)) * 0x9E3779B97F4A7C15ull;
    // The mask works as a modulo because the length is a power of two. The table must not be empty
    // here: callers test size_ or grow it first.
    return static_cast<std::size_t>(bits >> 32) & (entries_.size() - 1);
}

const std::uint32_t* RecordSlots::Find(const void* record) const {
    if (size_ == 0) return nullptr;
    const std::size_t mask = entries_.size() - 1;
    // The probe wraps at the end and must stop, since at least half of the entries are free.
    for (std::size_t i = Home(record);; i = (i + 1) & mask) {
        if (entries_[i].record == record) return &entries_[i].slot;
        if (!entries_[i].record) return nullptr;
    }
}

void RecordSlots::Insert(const void* record, std::uint32_t slot) {
    // Growth comes before the table passes half full: 16 entries hold 8 records, and the ninth
    // gives 18 > 16 and doubles to 32. Homes depend on the length, so the old entries are inserted
    // anew.
    if ((size_ + 1) * 2 > entries_.size()) {
        std::vector<Entry> old = std::move(entries_);
        entries_.assign(old.empty() ? 16 : old.size() * 2, Entry{});
        // Each nested Insert counts its record again; none of them can grow the table, as it is
        // already large enough.
        size_ = 0;
        for (const Entry& entry : old)
            if (entry.record) Insert(entry.record, entry.slot);
    }
    // Taken after the growth above, which changes the length.
    const std::size_t mask = entries_.size() - 1;
    std::size_t i = Home(record);
    while (entries_[i].record) i = (i + 1) & mask;
    entries_[i] = {record, slot};
    ++size_;
}

void RecordSlots::Erase(const void* record) {
    if (size_ == 0) return;
    const std::size_t mask = entries_.size() - 1;
    std::size_t hole = Home(record);
    while (entries_[hole].record != record) {
        // A free entry ends the run, so the record is not held and nothing changes.
        if (!entries_[hole].record) return;
        hole = (hole + 1) & mask;
    }
    // Later entries of the run move back into the hole unless their home lies after it, so
    // every entry stays reachable from its home without tombstones.
    for (std::size_t next = (hole + 1) & mask; entries_[next].record; next = (next + 1) & mask) {
        const std::size_t home = Home(entries_[next].record);
        // Tests whether home lies in the circular range (hole, next]. With hole 3 and next 5, an
        // entry with home 4 stays, while one with home 2 moves to 3. With hole 15 and next 1 in a
        // table of 16, home 0 stays and home 15 moves.
        const bool home_after_hole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (home_after_hole) continue;
        entries_[hole] = entries_[next];
        hole = next;
    }
    entries_[hole] = Entry{};
    --size_;
}

Handle HandleTableBase::Expose(void* record, std::string name) {
    // One record has one slot, as the reverse map can hold a single slot per address. The test
    // comes before a slot is taken, so a refusal leaves the table unchanged.
    if (by_record_.Find(record)) Fail("%s '%s' is exposed twice", type_name_.c_str(), name.c_str());
    std::uint32_t slot;
    if (!free_.empty()) {
        // The slot retired last is reused first, with the generation that Retire already raised.
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    slots_[slot].record = record;
    slots_[slot].name = std::move(name);
    by_record_.Insert(record, slot);
    return Handle{static_cast<std::uint32_t>(type_id_), slot, slots_[slot].generation};
}

void HandleTableBase::Retire(const Handle& handle) {
    // A stale handle is ignored, so retiring twice cannot put the slot on free_ twice and give it
    // to two records.
    if (!Find(handle)) return;
    Slot& slot = slots_[handle.slot];
    by_record_.Erase(slot.record);
    slot.record = nullptr;
    // A handle with generation 1 stops matching here, and the next record in this slot gets
    // generation 2.
    ++slot.generation;
    free_.push_back(handle.slot);
}

void HandleTableBase::Rename(const Handle& handle, std::string name) {
    if (Find(handle)) slots_[handle.slot].name = std::move(name);
}

void* HandleTableBase::Find(const Handle& handle) const {
    // The type is compared first because slot numbers of different tables overlap.
    if (handle.type != static_cast<std::uint32_t>(type_id_) || handle.slot >= slots_.size()) return nullptr;
    const Slot& slot = slots_[handle.slot];
    // Slots start at generation 1, so a default Handle, with generation 0, does not match a fresh
    // slot.
    return slot.generation == handle.generation ? slot.record : nullptr;
}

void* HandleTableBase::Get(const Handle& handle, const std::string& name) const {
    if (void* record = Find(handle)) return record;
    // The name comes from the caller because the slot may by now carry the name of another record.
    Fail("%s '%s' is gone", type_name_.c_str(), name.c_str());
}

namespace detail {
namespace {
std::vector<ExposeOnFirstUse>& Exposers() {
    // Built on first use and shared by all engines, as the exposers depend on the type id alone.
    static std::vector<ExposeOnFirstUse> exposers;
    return exposers;
}
}  // namespace

ExposeOnFirstUse ExposerOf(int type_id) {
    const auto& exposers = Exposers();
    return static_cast<std::size_t>(type_id) < exposers.size() ? exposers[static_cast<std::size_t>(type_id)] : nullptr;
}

void SetExposer(int type_id, ExposeOnFirstUse expose) {
    auto& exposers = Exposers();
    // Ids may arrive in any order; the gaps are filled with null, which ExposerOf returns as no
    // exposer.
    if (exposers.size() <= static_cast<std::size_t>(type_id)) exposers.resize(static_cast<std::size_t>(type_id) + 1);
    exposers[static_cast<std::size_t>(type_id)] = expose;
}
}  // namespace detail

Handle HandleTableBase::HandleOf(const void* record) const {
    const std::uint32_t* slot = by_record_.Find(record);
    if (!slot) {
        // A lazy record takes its slot in its own engine's table: pushed into another, it stays unexposed there.
        if (const detail::ExposeOnFirstUse expose = detail::ExposerOf(type_id_)) {
            const Handle handle = expose(record);
            // The callback returns a handle even when the record belongs to another engine, so
            // only a record now present in this table counts as exposed.
            if (by_record_.Find(record)) return handle;
        }
        Fail("%s is not exposed to Lua", type_name_.empty() ? "record" : type_name_.c_str());
    }
    return Handle{static_cast<std::uint32_t>(type_id_), *slot, slots_[*slot].generation};
}

const std::string& HandleTableBase::NameOf(const Handle& handle) const {
    static const std::string none;
    // The reference points into slots_, so a later Expose that grows the vector can invalidate it.
    return Find(handle) ? slots_[handle.slot].name : none;
}

}  // namespace vellory::script
