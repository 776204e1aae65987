/*
 * Renders a keypair's secret and a wallet's status as plain strings, for a caller to search for or
 * compare.
 */
#include "support/trade/secret_leaks.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <variant>

#include "solana/base58.hpp"

namespace kelvaro::test_support {

std::vector<std::string> secret_forms(const solana::Keypair& keypair) {
  auto secret = keypair.secret_bytes().subspan<0, 32>();
  std::string hex;
  for (std::uint8_t byte : secret) hex += fmt::format("{:02x}", byte);
  // The first two forms cover the same 12 bytes: 1, 2, 3 begins as "1,2,3" without spaces and as
  // "010203" in lowercase. Base58 encodes all 32 bytes as one number, so it is cut only
  // afterwards.
  return {fmt::format("{}", fmt::join(secret.subspan<0, 12>(), ",")), hex.substr(0, 24),
          solana::base58_encode(secret).substr(0, 16)};
}

std::string wallet_text(const trade::WalletStatus& status) {
  struct Text {
    std::string operator()(const trade::WalletStatus::Missing& missing) const {
      return missing.path;
    }
    std::string operator()(const trade::WalletStatus::Loaded& loaded) const {
      return loaded.address;
    }
    std::string operator()(const trade::WalletStatus::Unusable& unusable) const {
      return unusable.message;
    }
  };
  return std::visit(Text{}, status.value);
}

}  // namespace kelvaro::test_support
