/*
 * Derives the token accounts that belong to a wallet and writes them as text. wallet_accounts
 * passes the wallet, the token program and a mint to associated_account, which computes the
 * address without asking a node, and wallet_addresses turns the resulting bytes into base58.
 * Built-in addresses go through known_address, so a bad constant throws where other code would
 * return an error.
 */
#include "trade/wallet_accounts.hpp"

#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "jupiter/mints.hpp"
#include "solana/base58.hpp"
#include "solana/program_address.hpp"

namespace kelvaro::trade {

solana::SolanaAddress known_address(std::string_view base58) {
  platform::Result<solana::SolanaAddress> address = solana::solana_address(base58);
  if (!address) throw std::logic_error("bad built-in address: " + address.error().full());
  return *address;
}

std::optional<solana::SolanaAddress> associated_account(const solana::SolanaAddress& wallet,
                                                        const solana::SolanaAddress& token_program,
                                                        const solana::SolanaAddress& mint) {
  // Decoded on the first call and kept. If decoding throws, the static stays unset and the next
  // call tries again.
  static const solana::SolanaAddress associated_program = known_address(kAssociatedTokenProgram);
  // The order is part of the derivation: swapping two seeds gives a different address, not an
  // error.
  const std::array<std::span<const std::uint8_t>, 3> seeds{wallet, token_program, mint};
  return solana::find_program_address(seeds, associated_program);
}

WalletAccounts wallet_accounts(const solana::SolanaAddress& wallet) {
  static const solana::SolanaAddress token_program = known_address(kTokenProgram);
  const auto associated = [&](std::string_view mint) {
    std::optional<solana::SolanaAddress> address =
        associated_account(wallet, token_program, known_address(mint));
    if (!address) throw std::logic_error("an associated token account lies on the curve");
    return *address;
  };
  return {.wallet = wallet,
          .wrapped_sol = associated(jupiter::kWrappedSolMint),
          .usdt = associated(jupiter::kUsdtMint)};
}

WalletAddresses wallet_addresses(const WalletAccounts& accounts) {
  return {.wallet = solana::base58_encode(accounts.wallet),
          .wrapped_sol = solana::base58_encode(accounts.wrapped_sol),
          .usdt = solana::base58_encode(accounts.usdt)};
}

}  // namespace kelvaro::trade
