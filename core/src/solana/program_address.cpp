#include "solana/program_address.hpp"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "solana/base58.hpp"

namespace kelvaro::solana {
namespace {

constexpr std::string_view kDerivationMarker = "ProgramDerivedAddress";
constexpr std::size_t kAddressSize = sizeof(SolanaAddress);

struct BnFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
struct BnCtxFree {
  void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Context = std::unique_ptr<BN_CTX, BnCtxFree>;

Bn bn(BN_ULONG word) {
  Bn number(BN_new());
  BN_set_word(number.get(), word);
  return number;
}

// The field of Ed25519, p = 2^255 - 19, and the curve constant d = -121665 / 121666 modulo p.
// Read-only once made, so every thread may use them, each with a context of its own.
struct Field {
  Bn p = bn(1);
  Bn d = bn(0);

  Field() {
    Context context(BN_CTX_new());
    BN_lshift(p.get(), p.get(), 255);
    BN_sub_word(p.get(), 19);
    Bn numerator(BN_dup(p.get()));
    BN_sub_word(numerator.get(), 121665);
    Bn inverse(BN_mod_inverse(nullptr, bn(121666).get(), p.get(), context.get()));
    BN_mod_mul(d.get(), numerator.get(), inverse.get(), p.get(), context.get());
  }
};

}  // namespace

platform::Result<SolanaAddress> solana_address(std::string_view base58) {
  platform::Result<std::vector<std::uint8_t>> bytes = base58_decode(base58);
  if (!bytes) return platform::fail(std::move(bytes.error()));
  if (bytes->size() != kAddressSize)
    return platform::fail(
        fmt::format("an address has {} bytes, not {}", bytes->size(), kAddressSize));
  SolanaAddress address{};
  std::ranges::copy(*bytes, address.begin());
  return address;
}

// x^2 = (y^2 - 1) / (d y^2 + 1) must have a root: the ratio is 0 or a quadratic residue, which
// Euler's criterion tells by raising it to (p - 1) / 2. The denominator is never 0, since -1/d is
// not a square modulo p.
bool is_on_curve(const SolanaAddress& address) {
  static const Field field;
  SolanaAddress y_bytes = address;
  y_bytes.back() &= 0x7f;  // the top bit is the sign of x
  const Context owned(BN_CTX_new());
  BN_CTX* context = owned.get();
  BN_CTX_start(context);
  BIGNUM* y = BN_CTX_get(context);
  BIGNUM* y2 = BN_CTX_get(context);
  BIGNUM* u = BN_CTX_get(context);
  BIGNUM* v = BN_CTX_get(context);
  BIGNUM* ratio = BN_CTX_get(context);
  BIGNUM* power = BN_CTX_get(context);
  BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), y);
  BN_mod_sqr(y2, y, field.p.get(), context);
  BN_mod_sub(u, y2, BN_value_one(), field.p.get(), context);
  BN_mod_mul(v, field.d.get(), y2, field.p.get(), context);
  BN_mod_add(v, v, BN_value_one(), field.p.get(), context);
  BN_mod_inverse(v, v, field.p.get(), context);
  BN_mod_mul(ratio, u, v, field.p.get(), context);
  BN_sub(power, field.p.get(), BN_value_one());
  BN_rshift1(power, power);
  BN_mod_exp(power, ratio, power, field.p.get(), context);
  const bool on_curve = BN_is_zero(ratio) || BN_is_one(power);
  BN_CTX_end(context);
  return on_curve;
}

std::optional<SolanaAddress> find_program_address(
    std::span<const std::span<const std::uint8_t>> seeds, const SolanaAddress& program) {
  for (int bump = 255; bump >= 0; --bump) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (std::span<const std::uint8_t> seed : seeds)
      crypto_hash_sha256_update(&state, seed.data(), seed.size());
    const auto bump_seed = static_cast<std::uint8_t>(bump);
    crypto_hash_sha256_update(&state, &bump_seed, 1);
    crypto_hash_sha256_update(&state, program.data(), program.size());
    crypto_hash_sha256_update(&state,
                              reinterpret_cast<const std::uint8_t*>(kDerivationMarker.data()),
                              kDerivationMarker.size());
    SolanaAddress candidate{};
    crypto_hash_sha256_final(&state, candidate.data());
    if (!is_on_curve(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace kelvaro::solana
