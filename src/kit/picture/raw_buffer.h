// SPDX-License-Identifier: MIT
// A buffer of plain values that grows without setting them and keeps its room:
// what a strip's work fills anew each time, so that no strip pays for zeros.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace kit::picture {

template <typename T>
class RawBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  RawBuffer() = default;
  RawBuffer(RawBuffer&& other) noexcept { *this = std::move(other); }
  RawBuffer& operator=(RawBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = other.capacity_ = 0;
    return *this;
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  // Room for `count` values, the first size() kept; the rest are not set.
  // Throws std::bad_alloc.
  void Reserve(std::size_t count) {
    if (count <= capacity_) return;
    std::unique_ptr<T[]> grown(new T[count]);  // default-initialised: not set
    if (size_) std::memcpy(grown.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(grown);
    capacity_ = count;
  }
  // `count` values, the first min(size(), count) kept, the others not set.
  void Resize(std::size_t count) {
    Reserve(count);
    size_ = count;
  }
  // Appends `count` values within the room reserved.
  void Append(const T* values, std::size_t count) {
    Reserve(size_ + count);
    std::memcpy(data_.get() + size_, values, count * sizeof(T));
    size_ += count;
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace kit::picture
