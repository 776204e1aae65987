#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/error.hpp"

namespace kelvaro::solana {

// An Ed25519 keypair in its 64-byte form: the 32-byte secret key (the seed), then the 32-byte
// public key. The secret is wiped when the keypair is dropped or moved from. Move-only.
class Keypair final {
 public:
  static constexpr std::size_t kSize = 64;
  using PublicKey = std::array<std::uint8_t, 32>;
  using Signature = std::array<std::uint8_t, 64>;

  // A new keypair from the system's secure random source.
  static platform::Result<Keypair> generate();
  // The keypair from its 64 bytes; fails when the public half does not belong to the secret half.
  static platform::Result<Keypair> from_bytes(std::span<const std::uint8_t, kSize> bytes);

  ~Keypair();
  Keypair(Keypair&& other) noexcept;
  Keypair& operator=(Keypair&& other) noexcept;
  Keypair(const Keypair&) = delete;
  Keypair& operator=(const Keypair&) = delete;

  PublicKey public_key() const;
  // The public key in base58, the wallet's address.
  std::string address() const;
  Signature sign(std::span<const std::uint8_t> message) const;
  // The 64 bytes, secret half included; only for writing the keypair file.
  std::span<const std::uint8_t, kSize> secret_bytes() const { return bytes_; }

 private:
  Keypair() = default;

  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace kelvaro::solana
