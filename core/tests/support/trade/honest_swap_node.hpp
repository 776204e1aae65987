#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "solana/lookup_table.hpp"
#include "support/network/https_fake.hpp"
#include "support/trade/solana_rpc_fake.hpp"
#include "trade/wallet_accounts.hpp"

namespace kelvaro::test_support {

// What a token account allows beside its owner.
struct TokenAuthorities final {
  std::optional<std::string> delegate;
  std::uint64_t delegated_amount = 1'000'000'000'000;  // shown only with a delegate
  std::optional<std::string> close_authority;
  bool frozen = false;
};
TokenAuthorities delegated_to(std::string_view delegate, std::uint64_t amount = 1'000'000'000'000);
TokenAuthorities closable_by(std::string_view close_authority);
TokenAuthorities frozen_by_its_mint();

// Accounts in the jsonParsed encoding, as getMultipleAccounts and a simulation's "accounts" list
// them: the wallet's system account and its token accounts. A token account holds the rent, and
// a wrapped-SOL one also the SOL it wraps, as on the chain.
nlohmann::json system_account(std::uint64_t lamports,
                              std::string_view owner = trade::kSystemProgram,
                              std::uint64_t space = 0);
nlohmann::json token_account(std::string_view owner, std::string_view mint, std::uint64_t units,
                             std::uint8_t decimals, std::string_view program = trade::kTokenProgram,
                             const TokenAuthorities& authorities = {});
nlohmann::json usdt_token_account(std::string_view owner, std::uint64_t units,
                                  const TokenAuthorities& authorities = {});
// A lookup table account in the base64 encoding, as getMultipleAccounts gives it in that encoding:
// its data (lookup_table_data) under its program.
nlohmann::json lookup_table_account(std::span<const std::uint8_t> data,
                                    std::string_view owner = solana::kAddressLookupTableProgram);
// The slot at which the node answers: that of its bank at "processed", a few slots after the one
// at which trade_run_fixture's node says whether a blockhash is valid, as its status reads are.
inline constexpr std::uint64_t kNodeSlot = 341197061;

// A getMultipleAccounts result over these accounts, answered at `slot`.
std::string accounts_result(const nlohmann::json& accounts, std::uint64_t slot = kNodeSlot);
// A clean simulation result whose "accounts" are these (null leaves them out, as a node that
// was not asked for them answers).
std::string clean_simulation(const nlohmann::json& accounts);

// How a node behind the one that answers the rest reads the wallet: at `slot`, below kNodeSlot,
// and whether it refuses, as agave does, a read that asks for a later "minContextSlot" (-32016,
// "Minimum context slot has not been reached"), or ignores the option.
struct Lag final {
  std::uint64_t slot = 0;
  bool honours_min_context_slot = true;
};

// A Solana node on the RPC fake that holds `lamports` and `usdt_units` for any wallet, and any
// other token accounts it is told of, and simulates a swap with exactly the effect of the quote
// it was built from: a sell spends its SOL and the transaction's fee (5,000 lamports a signature
// and its priority fee) and brings the quote's USDT, a buy the other way round. Lamports move as on
// the chain: the swap's CloseAccount unwraps wrapped SOL the wallet holds, rent and all, into the
// wallet; a USDT account the swap opens takes its rent from the wallet; an account closed by the
// swap pays its lamports to the closing's destination. Jupiter's fake tells it each swap request it
// receives. It answers as a node does when asked about too many accounts: getMultipleAccounts takes
// at most 100, a simulation no more than the transaction carries. It holds the lookup table of the
// honest swap (honest_swap_table) and any other it is told of, and gives them to a
// getMultipleAccounts in the base64 encoding; one in the jsonParsed encoding reads the wallet. It
// answers at kNodeSlot and refuses a read whose "minContextSlot" is later, as agave does.
class HonestSwapNode final {
 public:
  static constexpr std::uint64_t kFeeLamports = 5000;  // for each signature
  static constexpr std::uint64_t kTokenAccountRent = 2039280;

  explicit HonestSwapNode(SolanaRpcFake& rpc, std::uint64_t lamports = 2'000'000'000,
                          std::uint64_t usdt_units = 500'000'000);

  // Reads the wallet and the quote from the body of a swap request to Jupiter.
  void swap_requested(std::string_view body);

  // Another token account of the wallet, listed under its program and read like the others; it
  // replaces one told of before at the same address.
  void hold(std::string address, std::string mint, std::uint64_t units, std::uint8_t decimals,
            std::string_view program = trade::kTokenProgram, TokenAuthorities authorities = {});
  // The wallet has no USDT account before the swap, which opens it.
  void without_usdt_account();
  // The swap also closes a held account, paying its lamports to `destination`.
  void close_in_swap(std::string address, std::string destination);
  // The account at a lookup table's address (lookup_table_account, null for none); it replaces
  // one told of before.
  void hold_table(std::string address, nlohmann::json account);
  // The swap of the transaction in a sendTransaction request lands, once: the wallet's accounts
  // become what an honest simulation of it shows, for every read after it.
  void land(const FakeRequest& send);
  // A stranger's transfer into the wallet lands: SOL into the wallet account, USDT into its USDT
  // account.
  void transfer_in(std::uint64_t lamports, std::uint64_t usdt_units);
  // The next `reads` reads of the wallet's accounts come from a node behind, as `lag` says: the
  // wallet as it was before anything landed since the last swap request.
  void lag_wallet_reads(std::size_t reads, Lag lag);
  // Answers the reads of the wallet's accounts with this in place of what the node holds.
  void answer_wallet_reads(FakeResponse response);
  // What the simulation shows after the swap in place of what an honest swap leaves: the accounts
  // by address, null for a closed one. Replaces what it was told before.
  void tamper(std::map<std::string, nlohmann::json, std::less<>> accounts_after);

 private:
  struct Ledger;
  std::shared_ptr<Ledger> ledger_;
};

}  // namespace kelvaro::test_support
