/*
 * Keeps secret bytes in one owned heap block that is wiped over its full capacity before it is
 * freed. Moves hand over the block itself, so no second copy arises, and the source is left empty
 * and usable.
 */
#include "platform/files/secret_bytes.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kelvaro::platform::files {

SecretBytes::SecretBytes(std::size_t size)
    : data_(size == 0 ? nullptr : new std::uint8_t[size]()), size_(size), capacity_(size) {}

SecretBytes::~SecretBytes() {
  release();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void SecretBytes::append(std::span<const std::uint8_t> more) {
  if (more.empty()) return;
  if (size_ + more.size() > capacity_) {
    // At least doubling keeps repeated push_back cheap: an empty buffer grows to 64, a full 64
    // plus one byte to 128, a full 64 plus 200 bytes to 264.
    std::size_t capacity = std::max({std::size_t{64}, capacity_ * 2, size_ + more.size()});
    auto* grown = new std::uint8_t[capacity]();
    if (size_ != 0) std::memcpy(grown, data_, size_);
    // release() sets size_ to zero, so it is saved first.
    std::size_t size = size_;
    release();
    data_ = grown;
    size_ = size;
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, more.data(), more.size());
  size_ += more.size();
}

void SecretBytes::release() {
  if (data_ != nullptr) {
    sodium_memzero(data_, capacity_);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace kelvaro::platform::files
