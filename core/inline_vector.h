// core/inline_vector.h: a vector whose first few elements live in the object itself, for the
// small lists a screen load makes by the thousand (track keys, animated track names).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace vellory {

// Contiguous like std::vector. Up to N elements take no allocation; past that every element
// moves to the heap and stays there. Elements are default-constructible and are never read
// past size(). A moved-from vector is empty.
template <typename T, std::size_t N>
class InlineVector {
public:
    InlineVector() = default;
    InlineVector(const InlineVector&) = default;
    InlineVector& operator=(const InlineVector&) = default;
    InlineVector(InlineVector&& other) noexcept
        : inline_(std::move(other.inline_)), heap_(std::move(other.heap_)), count_(std::exchange(other.count_, 0)),
          on_heap_(std::exchange(other.on_heap_, false)) {}
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) {
            inline_ = std::move(other.inline_);
            heap_ = std::move(other.heap_);
            count_ = std::exchange(other.count_, 0);
            on_heap_ = std::exchange(other.on_heap_, false);
        }
        return *this;
    }

    std::size_t size() const { return on_heap_ ? heap_.size() : count_; }
    bool empty() const { return size() == 0; }
    const T* data() const { return on_heap_ ? heap_.data() : inline_.data(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    const T& operator[](std::size_t i) const { return data()[i]; }

    void reserve(std::size_t n) {
        if (n > N || on_heap_) MoveToHeap(n);
    }
    void push_back(T value) { insert(end(), std::move(value)); }
    void insert(const T* at, T value) {
        const auto i = static_cast<std::size_t>(at - begin());
        if (!on_heap_ && count_ == N) MoveToHeap(N * 2);
        if (on_heap_) {
            heap_.insert(heap_.begin() + static_cast<std::ptrdiff_t>(i), std::move(value));
            return;
        }
        std::move_backward(inline_.begin() + static_cast<std::ptrdiff_t>(i),
                           inline_.begin() + static_cast<std::ptrdiff_t>(count_),
                           inline_.begin() + static_cast<std::ptrdiff_t>(count_ + 1));
        inline_[i] = std::move(value);
        ++count_;
    }
    void erase(const T* at) {
        const auto i = static_cast<std::size_t>(at - begin());
        if (on_heap_) {
            heap_.erase(heap_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
        std::move(inline_.begin() + static_cast<std::ptrdiff_t>(i + 1),
                  inline_.begin() + static_cast<std::ptrdiff_t>(count_),
                  inline_.begin() + static_cast<std::ptrdiff_t>(i));
        inline_[--count_] = T{};
    }
    void clear() {
        for (std::size_t i = 0; i < count_; ++i) inline_[i] = T{};
        count_ = 0;
        heap_.clear();
        on_heap_ = false;
    }

    friend bool operator==(const InlineVector& a, const InlineVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void MoveToHeap(std::size_t n) {
        heap_.reserve(n);
        if (on_heap_) return;
        for (std::size_t i = 0; i < count_; ++i) heap_.push_back(std::move(inline_[i]));
        for (std::size_t i = 0; i < count_; ++i) inline_[i] = T{};
        count_ = 0;
        on_heap_ = true;
    }
    std::array<T, N> inline_{};
    std::vector<T> heap_;     // every element once there are more than fit inline
    std::size_t count_ = 0;   // of inline_, while not on the heap
    bool on_heap_ = false;
};

}  // namespace vellory
