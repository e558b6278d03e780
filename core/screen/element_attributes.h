// core/screen/element_attributes.h: one-pass reading of an element's attributes, shared by the loaders
// of sprites, tracks, keys, text lines and state machines. Those loaders know up to a few dozen
// names each, most of them absent from any one element: walking the element's few attributes once
// beats asking for every known name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/node.h"

namespace vellory::detail {

// The known names of one element kind, with a small open-addressed table built at compile time.
template <std::size_t N>
class AttributeNames {
    static_assert(N <= 64, "one presence bit per name");

public:
    static constexpr std::size_t kTableSize = 256;

    consteval explicit AttributeNames(const std::array<std::string_view, N>& names) : names_(names) {
        for (auto& slot : table_) slot = kEmpty;
        for (std::size_t i = 0; i < N; ++i) {
            std::size_t at = Hash(names_[i]);
            while (table_[at] != kEmpty) at = (at + 1) % kTableSize;
            table_[at] = static_cast<std::uint8_t>(i);
        }
    }

    // The slot of `name`, or -1 for a name this element kind does not read.
    int Find(std::string_view name) const {
        // A handful of names (keys, tracks) is settled by their lengths sooner than by a hash.
        if constexpr (N <= 4) {
            for (std::size_t i = 0; i < N; ++i)
                if (Same(names_[i], name)) return static_cast<int>(i);
            return -1;
        }
        for (std::size_t at = Hash(name);; at = (at + 1) % kTableSize) {
            const std::uint8_t slot = table_[at];
            if (slot == kEmpty) return -1;
            if (Same(names_[slot], name)) return slot;
        }
    }

    template <typename Slot>
    constexpr std::string_view NameOf(Slot slot) const {
        return names_[static_cast<std::size_t>(slot)];
    }

private:
    static constexpr std::uint8_t kEmpty = 0xff;
    // Known names are short: two overlapping loads of a fixed size compare them in a few
    // instructions, where a call to memcmp costs more than the rest of the look-up.
    template <typename Word>
    static Word Load(const char* p) {
        Word word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    static bool Same(std::string_view known, std::string_view name) {
        const std::size_t n = known.size();
        if (n != name.size()) return false;
        const char* a = known.data();
        const char* b = name.data();
        if (n >= 8 && n <= 16)
            return Load<std::uint64_t>(a) == Load<std::uint64_t>(b) && Load<std::uint64_t>(a + n - 8) == Load<std::uint64_t>(b + n - 8);
        if (n >= 4 && n < 8)
            return Load<std::uint32_t>(a) == Load<std::uint32_t>(b) && Load<std::uint32_t>(a + n - 4) == Load<std::uint32_t>(b + n - 4);
        if (n > 0 && n < 4) return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
        return known == name;
    }
    static constexpr std::size_t Hash(std::string_view name) {
        if (name.empty()) return 0;
        const auto first = static_cast<unsigned char>(name.front()), last = static_cast<unsigned char>(name.back());
        const auto middle = static_cast<unsigned char>(name[name.size() / 2]);
        return (first * 31u + middle * 7u + last * 3u + static_cast<unsigned>(name.size()) * 13u) % kTableSize;
    }

    std::array<std::string_view, N> names_;
    std::array<std::uint8_t, kTableSize> table_{};
};

// The values an element gives for the known names. Views into the element: valid while its
// attributes are left alone. The first of two attributes of one name counts, as for
// Node::Attribute.
template <std::size_t N>
class AttributeValues {
public:
    AttributeValues(const platform::Node& node, const AttributeNames<N>& names) {
        for (const auto& entry : node.Attributes()) {
            const int slot = names.Find(std::string_view(entry.first));
            if (slot < 0) continue;
            const std::uint64_t bit = std::uint64_t{1} << slot;
            if (present_ & bit) continue;
            present_ |= bit;
            values_[static_cast<std::size_t>(slot)] = std::string_view(entry.second);
        }
    }

    template <typename Slot>
    bool Has(Slot slot) const {
        return (present_ >> static_cast<std::size_t>(slot)) & 1u;
    }
    // Null when absent, like Node::Attribute.
    template <typename Slot>
    const std::string_view* Get(Slot slot) const {
        return Has(slot) ? &values_[static_cast<std::size_t>(slot)] : nullptr;
    }
    template <typename Slot>
    std::string_view View(Slot slot, std::string_view fallback = {}) const {
        return Has(slot) ? values_[static_cast<std::size_t>(slot)] : fallback;
    }

private:
    std::array<std::string_view, N> values_{};
    std::uint64_t present_ = 0;
};

}  // namespace vellory::detail
