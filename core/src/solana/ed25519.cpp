/*
 * Creates, checks and uses Ed25519 keypairs through libsodium. Both factories initialise the
 * library before they make a keypair, so the other methods call it without checking again. A
 * moved-from keypair holds only zeros and must not sign.
 */
#include "solana/ed25519.hpp"

#include <sodium.h>

#include "solana/base58.hpp"

namespace kelvaro::solana {
namespace {

// libsodium writes through bare pointers into these fixed arrays, so a size mismatch has to stop
// the build.
static_assert(crypto_sign_SECRETKEYBYTES == Keypair::kSize);
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_SEEDBYTES == 32);
static_assert(crypto_sign_BYTES == 64);

// libsodium must pick its implementations and open the random source once before first use.
platform::Result<void> ensure_sodium() {
  // sodium_init gives 1 when it has already run, which counts as ready. The static keeps the first
  // outcome, a failure included, for the whole process.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return platform::fail("libsodium could not be initialised");
  return {};
}

}  // namespace

platform::Result<Keypair> Keypair::generate() {
  if (auto ready = ensure_sodium(); !ready) return platform::fail(std::move(ready.error()));
  Keypair keypair;
  PublicKey public_key;
  crypto_sign_keypair(public_key.data(), keypair.bytes_.data());
  return keypair;
}

platform::Result<Keypair> Keypair::from_bytes(std::span<const std::uint8_t, kSize> bytes) {
  if (auto ready = ensure_sodium(); !ready) return platform::fail(std::move(ready.error()));
  Keypair keypair;
  PublicKey derived;
  // Reads only the first 32 bytes, the seed, and rebuilds all 64 from it.
  crypto_sign_seed_keypair(derived.data(), keypair.bytes_.data(), bytes.data());
  // Signing hashes in the stored public half, so with a mismatched half the signatures would not
  // verify.
  if (sodium_memcmp(derived.data(), bytes.data() + 32, derived.size()) != 0)
    return platform::fail(
        "keypair bytes do not specify same pubkey as derived from their secret key");
  return keypair;
}

Keypair::~Keypair() {
  // Unlike a plain memset on a dying object, this wipe is not optimised away.
  sodium_memzero(bytes_.data(), bytes_.size());
}

Keypair::Keypair(Keypair&& other) noexcept : bytes_(other.bytes_) {
  sodium_memzero(other.bytes_.data(), other.bytes_.size());
}

Keypair& Keypair::operator=(Keypair&& other) noexcept {
  // Without this test a self-move would wipe the only copy of the key.
  if (this != &other) {
    bytes_ = other.bytes_;
    sodium_memzero(other.bytes_.data(), other.bytes_.size());
  }
  return *this;
}

Keypair::PublicKey Keypair::public_key() const {
  PublicKey key;
  crypto_sign_ed25519_sk_to_pk(key.data(), bytes_.data());
  return key;
}

std::string Keypair::address() const {
  return base58_encode(public_key());
}

Keypair::Signature Keypair::sign(std::span<const std::uint8_t> message) const {
  Signature signature;
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), bytes_.data());
  return signature;
}

}  // namespace kelvaro::solana
