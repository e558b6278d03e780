// core/screen/track_map.h: the tracks of one sprite by name. A screen load builds hundreds of sprites
// with two or three tracks each, so the first few tracks live in the store itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/helpers/inline_vector.h"
#include "core/screen/tracks.h"

namespace vellory {

// Read by name and iterated in name order, like std::map<std::string, Track>. A track keeps its
// address until it is erased, whatever else is added or erased meanwhile: an evaluation holds a
// track while Lua event keys add and drop the sprite's other tracks. Iterators, unlike a map's,
// are spent by any insert or erase.
class TrackMap {
public:
    using value_type = std::pair<const std::string, Track>;

    template <typename V>
    class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(value_type* const* at) : at_(at) {}
        template <typename W>
            requires(std::is_const_v<V> || !std::is_const_v<W>)
        Iterator(const Iterator<W>& other) : at_(other.at_) {}
        V& operator*() const { return **at_; }
        V* operator->() const { return *at_; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        template <typename W>
        friend class Iterator;
        friend class TrackMap;
        value_type* const* at_ = nullptr;
    };
    using iterator = Iterator<value_type>;
    using const_iterator = Iterator<const value_type>;

    TrackMap() = default;
    TrackMap(const TrackMap&) = delete;
    TrackMap& operator=(const TrackMap&) = delete;
    ~TrackMap() { clear(); }

    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    iterator begin() { return iterator(order_.begin()); }
    iterator end() { return iterator(order_.end()); }
    const_iterator begin() const { return const_iterator(order_.begin()); }
    const_iterator end() const { return const_iterator(order_.end()); }

    iterator lower_bound(std::string_view name) { return iterator(LowerBound(name)); }
    iterator find(std::string_view name) { return iterator(Find(name)); }
    const_iterator find(std::string_view name) const { return const_iterator(Find(name)); }
    std::size_t count(std::string_view name) const { return Find(name) == order_.end() ? 0 : 1; }
    Track& at(std::string_view name) { return const_cast<Track&>(std::as_const(*this).at(name)); }
    const Track& at(std::string_view name) const {
        value_type* const* it = Find(name);
        if (it == order_.end()) throw std::out_of_range("TrackMap::at");
        return (*it)->second;
    }

    // A default track under `name` when there is none yet; the one held otherwise.
    std::pair<iterator, bool> try_emplace(std::string_view name) {
        value_type* const* at = LowerBound(name);
        if (at != order_.end() && (*at)->first == name) return {iterator(at), false};
        return {Insert(at, name), true};
    }
    Track& operator[](std::string_view name) { return try_emplace(name).first->second; }
    std::pair<iterator, bool> insert_or_assign(std::string_view name, Track&& track) {
        value_type* const* at = LowerBound(name);
        if (at != order_.end() && (*at)->first == name) {
            (*at)->second = std::move(track);
            return {iterator(at), false};
        }
        return {Insert(at, name, std::move(track)), true};
    }
    // `hint` must be lower_bound(name), and no track of that name be held. `name` may be the
    // track's own: it is copied before the track moves.
    iterator emplace_hint(const_iterator hint, std::string_view name, Track&& track) {
        return Insert(hint.at_, name, std::move(track));
    }

    std::size_t erase(std::string_view name) {
        value_type* const* at = Find(name);
        if (at == order_.end()) return 0;
        value_type* held = *at;
        order_.erase(at);
        Destroy(held);
        return 1;
    }
    void clear() {
        for (value_type* held : order_) Destroy(held);
        order_.clear();
    }

private:
    static constexpr std::size_t kInline = 3;

    value_type* const* LowerBound(std::string_view name) const {
        value_type* const* at = order_.begin();
        while (at != order_.end() && std::string_view((*at)->first) < name) ++at;
        return at;
    }
    value_type* const* Find(std::string_view name) const {
        value_type* const* at = LowerBound(name);
        return at != order_.end() && (*at)->first == name ? at : order_.end();
    }
    template <typename... TrackArgs>
    iterator Insert(value_type* const* at, std::string_view name, TrackArgs&&... track) {
        const auto index = static_cast<std::size_t>(at - order_.begin());
        value_type* made = nullptr;
        for (std::size_t i = 0; i < kInline && !made; ++i)
            if (!(used_ & (1u << i))) {
                made = new (slots_[i].bytes) value_type(std::piecewise_construct, std::forward_as_tuple(name),
                                                              std::forward_as_tuple(std::forward<TrackArgs>(track)...));
                used_ = static_cast<std::uint8_t>(used_ | (1u << i));
            }
        if (!made)
            made = new value_type(std::piecewise_construct, std::forward_as_tuple(name),
                                  std::forward_as_tuple(std::forward<TrackArgs>(track)...));
        try {
            order_.insert(order_.begin() + index, made);
        } catch (...) {
            Destroy(made);
            throw;
        }
        return iterator(order_.begin() + index);
    }
    void Destroy(value_type* held) {
        for (std::size_t i = 0; i < kInline; ++i)
            if (held == reinterpret_cast<value_type*>(slots_[i].bytes)) {
                std::destroy_at(held);
                used_ = static_cast<std::uint8_t>(used_ & ~(1u << i));
                return;
            }
        delete held;
    }

    struct Slot {
        alignas(value_type) unsigned char bytes[sizeof(value_type)];
    };
    InlineVector<value_type*, 4> order_;   // by name
    std::uint8_t used_ = 0;                // a bit for each slot holding a track
    Slot slots_[kInline];
};

}  // namespace vellory
