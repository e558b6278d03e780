// script/handle.h: generational handles for C++ records seen by Lua, and the Exposed<T> token.
// No Lua headers here: records in any folder hold an Exposed<T>. The Lua side is script/binder.h.
//
// A Lua userdata of a record holds a Handle (type, slot, generation), never a pointer. Each record
// type has one HandleTable in the Engine: slot -> record pointer and name, plus the reverse map
// used when C++ pushes a record. Retiring a slot bumps its generation, so every handle to the old
// record reads as gone ("Timer 'spin' is gone") even after the slot serves a new record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "script/engine.h"
#include "script/function_ref.h"

struct lua_State;

namespace vellory::script {

struct Handle {
    std::uint32_t type = 0;
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
    bool operator==(const Handle&) const = default;
};

namespace detail {
inline int NextTypeId() {
    static int next = 0;
    return next++;
}
}  // namespace detail

// A small number per C++ record type, the same in every translation unit.
template <typename T>
int TypeId() {
    static const int id = detail::NextTypeId();
    return id;
}

// What Lua can reach on a record, filled by Binder::Type (script/binder.h).
struct Member {
    std::function<int(lua_State* L, void* record)> get;            // pushes the value
    std::function<void(lua_State* L, void* record, int index)> set; // empty: read only
    Ref method;                                                     // a bound function taking the record first
    int (*call)(lua_State* L) = nullptr;                            // its trampoline, for closures over a record
};

// Record address -> slot, with open addressing: a screen exposes hundreds of records at each
// load, and a node per entry cost more than the rest of the exposure.
class RecordSlots {
public:
    std::size_t size() const { return size_; }
    // Null when the record is not held.
    const std::uint32_t* Find(const void* record) const;
    // `record` is not held yet.
    void Insert(const void* record, std::uint32_t slot);
    void Erase(const void* record);

private:
    struct Entry {
        const void* record = nullptr;   // null: a free entry
        std::uint32_t slot = 0;
    };
    std::size_t Home(const void* record) const;
    std::vector<Entry> entries_;   // a power of two long, at most half full
    std::size_t size_ = 0;
};

class HandleTableBase {
public:
    explicit HandleTableBase(int type_id) : type_id_(type_id) {}
    virtual ~HandleTableBase() = default;

    int type_id() const { return type_id_; }
    // The Lua type name ("Timer"); empty until the type is bound.
    const std::string& type_name() const { return type_name_; }
    void set_type_name(std::string name) { type_name_ = std::move(name); }

    Handle Expose(void* record, std::string name);
    void Retire(const Handle& handle);
    void Rename(const Handle& handle, std::string name);
    // The record, or nullptr when the handle is stale.
    void* Find(const Handle& handle) const;
    // Throws Error "<Type> '<name>' is gone" for a stale handle; `name` is the one Lua kept.
    void* Get(const Handle& handle, const std::string& name) const;
    // The handle of an exposed record, exposing a LazyExposed one now; throws Error when the
    // record is not exposed.
    Handle HandleOf(const void* record) const;
    const std::string& NameOf(const Handle& handle) const;
    std::size_t LiveCount() const { return by_record_.size(); }

    // Lua side, managed by the binder.
    std::unordered_map<std::string, Member> members;
    Ref metatable;
    // Open-ended fields on the record (a Table member), when the type declares them.
    std::function<Table*(void* record)> extra;

private:
    struct Slot {
        void* record = nullptr;
        std::string name;
        std::uint32_t generation = 1;
    };
    int type_id_;
    std::string type_name_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    RecordSlots by_record_;
};

namespace detail {
// Per record type id: how to expose a record whose token makes its slot on first use
// (LazyExposed). Empty for the types that expose every record when it is made.
using ExposeOnFirstUse = Handle (*)(const void* record);
ExposeOnFirstUse ExposerOf(int type_id);
void SetExposer(int type_id, ExposeOnFirstUse expose);
}  // namespace detail

template <typename T>
HandleTableBase& Handles(Engine& engine) {
    const int id = TypeId<T>();
    if (HandleTableBase* table = engine.FindHandles(id)) return *table;
    return engine.AddHandles(id, std::make_unique<HandleTableBase>(id));
}

// The token that makes a record visible to Lua for as long as it lives: store it beside the
// record (a member). Its destructor retires the slot, so handles Lua kept read as gone. Neither
// copyable nor movable: a record Lua can see lives in stable storage. The Engine outlives it.
template <typename T>
class Exposed {
public:
    Exposed(Engine& engine, T& record, std::string name)
        : table_(&Handles<T>(engine)), handle_(table_->Expose(&record, std::move(name))) {}
    ~Exposed() { table_->Retire(handle_); }
    Exposed(const Exposed&) = delete;
    Exposed& operator=(const Exposed&) = delete;

    const Handle& handle() const { return handle_; }
    void Rename(std::string name) { table_->Rename(handle_, std::move(name)); }

private:
    HandleTableBase* table_;
    Handle handle_;
};

// Exposed, for records made by the hundred of which scripts reach few (a screen's sprites): the
// slot is taken when the record is first handed to Lua, under the record's `name` of that time.
// What Lua sees is the same as with Exposed: one handle per record, which reads as gone once the
// record dies. A record never handed to Lua never takes a slot (and LiveCount omits it).
// Same rules as Exposed: a member of the record, neither copyable nor movable; the Engine
// outlives it.
template <typename T>
class LazyExposed {
public:
    LazyExposed(Engine& engine, T&) : engine_(&engine) {
        // Once per type: the table calls back here when C++ first pushes one of its records.
        static const bool registered = (detail::SetExposer(TypeId<T>(), &ExposeRecord), true);
        (void)registered;
    }
    ~LazyExposed() {
        if (table_) table_->Retire(handle_);
    }
    LazyExposed(const LazyExposed&) = delete;
    LazyExposed& operator=(const LazyExposed&) = delete;

    void Rename(std::string name) {
        if (table_) table_->Rename(handle_, std::move(name));
    }

private:
    static Handle ExposeRecord(const void* record) {
        // Records are pushed through const references, yet never live in const storage.
        T& owner = *static_cast<T*>(const_cast<void*>(record));
        LazyExposed& token = owner.exposed;
        if (!token.table_) {
            HandleTableBase& table = Handles<T>(*token.engine_);
            token.handle_ = table.Expose(&owner, owner.name);
            token.table_ = &table;
        }
        return token.handle_;
    }

    Engine* engine_;
    HandleTableBase* table_ = nullptr;   // set once exposed
    Handle handle_;
};

}  // namespace vellory::script
