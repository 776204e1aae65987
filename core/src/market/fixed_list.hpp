#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace kelvaro::market {

// A list of at most N plain values held in place, for the per-quote computations that must not
// allocate (fresh quotes, routes). Its slots stay uninitialized until pushed: clearing a full
// route list on every quote would cost more than computing the routes.
template <class T, std::size_t N>
class FixedList final {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  // The caller keeps the size within N; every list here has a fixed bound.
  void push_back(const T& value) { std::construct_at(data() + size_++, value); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }

 private:
  T* data() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* data() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

  alignas(T) std::byte storage_[N * sizeof(T)];
  std::size_t size_ = 0;
};

}  // namespace kelvaro::market
