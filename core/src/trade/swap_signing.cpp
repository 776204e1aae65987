/*
 * Turns the bytes of a swap transaction into a signed, base64-encoded one, or into an error that
 * says nothing was signed. decode_swap parses the bytes, and its caller passes the result to
 * sign_swap along with the message's accounts. sign_swap runs its checks in a fixed order, stops
 * at the first that fails, and signs only after the last has passed. The route check comes early
 * because two later checks need the position it finds.
 */
#include "trade/swap_signing.hpp"

#include "platform/text/base64.hpp"
#include "solana/base58.hpp"
#include "solana/transaction.hpp"
#include "trade/amounts.hpp"
#include "trade/checks/account_creates.hpp"
#include "trade/checks/failure_texts.hpp"
#include "trade/checks/instructions.hpp"
#include "trade/checks/route.hpp"
#include "trade/checks/wrapping.hpp"

namespace kelvaro::trade {
namespace {

// Every refusal before the signature says that nothing was signed.
platform::Error unsigned_because(const platform::Error& error) {
  return platform::Error(checks::nothing_signed(error.full()));
}

}  // namespace

platform::Result<solana::SolanaTransaction> decode_swap(std::span<const std::uint8_t> transaction) {
  platform::Result<solana::SolanaTransaction> decoded = solana::decode_transaction(transaction);
  if (!decoded) return platform::fail(unsigned_because(decoded.error()));
  return decoded;
}

// Takes the transaction by value, so the signature goes into this function's own object and the
// caller gets it only through the returned SignedSwap.
platform::Result<SignedSwap> sign_swap(solana::SolanaTransaction transaction,
                                       std::span<const solana::SolanaAddress> message_accounts,
                                       const solana::Keypair& wallet,
                                       const WalletAccounts& accounts,
                                       const checks::SwapLimits& limits,
                                       std::uint64_t max_priority_fee_lamports) {
  if (platform::Result<void> checked =
          checks::check_swap_instructions(transaction, message_accounts, accounts);
      !checked)
    return platform::fail(unsigned_because(checked.error()));
  const platform::Result<checks::CheckedRoute> route =
      checks::check_route(transaction, message_accounts, accounts, limits);
  if (!route) return platform::fail(unsigned_because(route.error()));
  // The index is not tested here: it relies on check_route having succeeded on this same,
  // unchanged transaction.
  if (platform::Result<void> checked = checks::check_account_creates(
          transaction, message_accounts, accounts, transaction.instructions()[route->position]);
      !checked)
    return platform::fail(unsigned_because(checked.error()));
  if (platform::Result<void> checked =
          checks::check_wrapping(transaction, message_accounts, accounts, limits, route->position);
      !checked)
    return platform::fail(unsigned_because(checked.error()));
  // Must follow check_swap_instructions, which settles the Compute Budget instructions the fee is
  // computed from. The fee is kept for the total below.
  const platform::Result<std::uint64_t> priority_fee =
      checks::check_priority_fee(transaction, max_priority_fee_lamports);
  if (!priority_fee) return platform::fail(unsigned_because(priority_fee.error()));
  if (platform::Result<void> signed_by = transaction.sign_with(wallet); !signed_by)
    return platform::fail(unsigned_because(signing_error(signed_by.error())));
  // The first signature is the fee payer's, and Solana identifies a transaction by it. The fee
  // covers signatures and priority only: at 5,000 lamports a signature, one signature and a
  // priority fee of 2,000 give 7,000.
  return SignedSwap{
      .transaction = platform::text::base64_encode(transaction.serialize()),
      .signature = solana::base58_encode(transaction.signatures().front()),
      .blockhash = solana::base58_encode(transaction.recent_blockhash()),
      .account_count = transaction.account_count(),
      .fee_lamports = kLamportsPerSignature * transaction.required_signatures() + *priority_fee,
      // A checked route's limit is within 64 bits: a least never exceeds its quoted amount, and a
      // most is no looser than the trade's own.
      .route_usdt_limit = static_cast<std::uint64_t>(checks::route_limit(route->route))};
}

// Adds only the step's name; sign_swap wraps the result in unsigned_because.
platform::Error signing_error(const platform::Error& error) {
  return platform::Error("signing: " + error.full());
}

}  // namespace kelvaro::trade
