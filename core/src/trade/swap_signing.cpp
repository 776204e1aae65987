#include "trade/swap_signing.hpp"

#include "platform/base58.hpp"
#include "platform/base64.hpp"
#include "platform/solana_transaction.hpp"
#include "trade/swap_checks.hpp"

namespace kelvaro::trade {

platform::Result<SignedSwap> sign_swap(std::span<const std::uint8_t> transaction,
                                       const platform::Keypair& wallet,
                                       const WalletAccounts& accounts) {
  platform::Result<platform::SolanaTransaction> decoded = platform::decode_transaction(transaction);
  if (!decoded) return platform::fail(std::move(decoded.error()));
  if (platform::Result<void> checked = check_swap_instructions(*decoded, accounts); !checked)
    return platform::fail(std::move(checked.error()));
  if (platform::Result<void> signed_by = decoded->sign_with(wallet); !signed_by)
    return platform::fail(signing_error(signed_by.error()));
  return SignedSwap{.transaction = platform::base64_encode(decoded->serialize()),
                    .signature = platform::base58_encode(decoded->signatures().front())};
}

platform::Error signing_error(const platform::Error& error) {
  return platform::Error("signing: " + error.full());
}

}  // namespace kelvaro::trade
