// core/helpers/inline_vector.h: a vector whose first few elements live in the object itself, for the
// small lists a screen load makes by the thousand (track keys, animated track names).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vellory {

// Contiguous like std::vector. Up to N elements take no allocation; past that every element
// moves to the heap and stays there. Room not in use is left unwritten, so an object with a
// short list touches no more memory than the list needs. A moved-from vector is empty.
template <typename T, std::size_t N>
class InlineVector {
    static_assert(N > 0);
    // Growing moves elements without a way back: a throwing move would lose them.
    static_assert(std::is_nothrow_move_constructible_v<T>);

public:
    InlineVector() noexcept : data_(Inline()) {}
    InlineVector(const InlineVector& other) : InlineVector() { Append(other); }
    InlineVector& operator=(const InlineVector& other) {
        if (this != &other) {
            clear();
            Append(other);
        }
        return *this;
    }
    InlineVector(InlineVector&& other) noexcept : InlineVector() { Take(other); }
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    ~InlineVector() { Release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* data() const { return data_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    const T& operator[](std::size_t i) const { return data()[i]; }

    void reserve(std::size_t n) {
        if (n > capacity()) Grow(n);
    }
    void push_back(T value) { insert(end(), std::move(value)); }
    void insert(const T* at, T value) {
        const auto i = static_cast<std::size_t>(at - begin());
        if (size_ == capacity()) Grow(std::max<std::size_t>(capacity() * 2, N * 2));
        T* items = data_;
        if (i == size_) {
            std::construct_at(items + size_, std::move(value));
        } else {
            std::construct_at(items + size_, std::move(items[size_ - 1]));
            std::move_backward(items + i, items + size_ - 1, items + size_);
            items[i] = std::move(value);
        }
        ++size_;
    }
    // Built in its place when it goes last; otherwise as insert.
    template <typename... Args>
    void emplace(const T* at, Args&&... args) {
        if (at == end() && size_ < capacity()) {
            std::construct_at(data_ + size_, std::forward<Args>(args)...);
            ++size_;
            return;
        }
        insert(at, T(std::forward<Args>(args)...));
    }
    void erase(const T* at) {
        T* items = data_;
        const auto i = static_cast<std::size_t>(at - items);
        std::move(items + i + 1, items + size_, items + i);
        std::destroy_at(items + --size_);
    }
    void clear() {
        std::destroy_n(data_, size_);
        size_ = 0;
    }

    friend bool operator==(const InlineVector& a, const InlineVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::size_t capacity() const { return capacity_; }
    bool OnHeap() const { return data_ != Inline(); }
    T* Inline() { return std::launder(reinterpret_cast<T*>(inline_)); }
    const T* Inline() const { return std::launder(reinterpret_cast<const T*>(inline_)); }

    void Grow(std::size_t n) {
        T* fresh = std::allocator<T>().allocate(n);
        std::uninitialized_move_n(data_, size_, fresh);
        std::destroy_n(data_, size_);
        if (OnHeap()) std::allocator<T>().deallocate(data_, capacity_);
        data_ = fresh;
        capacity_ = static_cast<std::uint32_t>(n);
    }
    void Append(const InlineVector& other) {
        reserve(other.size_);
        std::uninitialized_copy_n(other.begin(), other.size_, data_);
        size_ = other.size_;
    }
    // Into an empty vector of no heap of its own.
    void Take(InlineVector& other) noexcept {
        if (other.OnHeap()) {
            data_ = std::exchange(other.data_, other.Inline());
            capacity_ = std::exchange(other.capacity_, static_cast<std::uint32_t>(N));
        } else {
            std::uninitialized_move_n(other.Inline(), other.size_, Inline());
            std::destroy_n(other.Inline(), other.size_);
        }
        size_ = std::exchange(other.size_, 0);
    }
    void Release() noexcept {
        clear();
        if (OnHeap()) std::allocator<T>().deallocate(data_, capacity_);
        data_ = Inline();
        capacity_ = static_cast<std::uint32_t>(N);
    }

    T* data_;   // inline_, or the heap once more elements came than fit there
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = static_cast<std::uint32_t>(N);
    alignas(T) unsigned char inline_[N * sizeof(T)];
};

}  // namespace vellory
