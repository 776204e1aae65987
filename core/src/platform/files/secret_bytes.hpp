#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvaro::platform::files {

// A heap buffer for secret material: wiped when it is dropped and whenever it grows, so no copy
// of the secret is left behind in freed memory. Move-only.
class SecretBytes final {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size);  // zero-filled
  ~SecretBytes();
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t& operator[](std::size_t index) { return data_[index]; }
  std::uint8_t operator[](std::size_t index) const { return data_[index]; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

  // Appends bytes; a larger buffer is taken when needed and the old one wiped.
  void append(std::span<const std::uint8_t> more);
  void push_back(std::uint8_t byte) { append({&byte, 1}); }

 private:
  void release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kelvaro::platform::files
