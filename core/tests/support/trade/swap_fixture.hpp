#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jupiter/mints.hpp"
#include "platform/text/base64.hpp"
#include "solana/base58.hpp"
#include "solana/ed25519.hpp"
#include "solana/program_address.hpp"
#include "support/market/protobuf_bytes.hpp"
#include "support/trade/honest_swap_node.hpp"
#include "support/trade/solana_rpc_fake.hpp"
#include "support/trade/swap_transactions.hpp"
#include "support/trade/trade_run_fixture.hpp"
#include "trade/checks/lookup_tables.hpp"
#include "trade/rpc/replies.hpp"
#include "trade/wallet_accounts.hpp"

// What @solana/web3.js built and derived for one fixed wallet
// (trade/fixtures/swap_transactions.mjs), and trades of that wallet against the local Jupiter and
// node fakes. Header-only, since the fixture's path is known to the test program alone.
namespace kelvaro::test_support {

inline std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  const std::string raw = from_hex(hex);
  return {raw.begin(), raw.end()};
}

inline const nlohmann::json& swap_fixture() {
  static const nlohmann::json loaded = [] {
    std::ifstream file(KELVARO_SWAP_TRANSACTIONS);
    return nlohmann::json::parse(file);
  }();
  return loaded;
}

inline const nlohmann::json& swap_fixture_item(std::string_view name) {
  for (const nlohmann::json& item : swap_fixture().at("transactions"))
    if (item.at("name") == name) return item;
  throw std::invalid_argument("no fixture transaction " + std::string(name));
}

// A swap built for both sides has its buy beside its sell; the others are for one side only.
inline std::vector<std::uint8_t> swap_fixture_transaction(
    std::string_view name, trade::TradeSide side = trade::TradeSide::Sell) {
  const nlohmann::json& item = swap_fixture_item(name);
  const bool buy = side == trade::TradeSide::Buy && item.contains("unsigned_buy");
  return hex_bytes(item.at(buy ? "unsigned_buy" : "unsigned").get<std::string>());
}

// The lookup tables a fixture transaction names, by address, each as a node gives its account in
// the base64 encoding.
inline std::vector<std::pair<std::string, nlohmann::json>> swap_fixture_tables(
    std::string_view name) {
  std::vector<std::pair<std::string, nlohmann::json>> tables;
  for (const nlohmann::json& table : swap_fixture_item(name).at("tables"))
    tables.emplace_back(table.at("address").get<std::string>(),
                        lookup_table_account(hex_bytes(table.at("data").get<std::string>())));
  return tables;
}

// The node's reading of a transaction's lookup tables, a fixture transaction's tables held: one
// element for each lookup, null for a table not held.
inline trade::rpc::EncodedAccountList read_tables(
    const solana::SolanaTransaction& transaction,
    const std::vector<std::pair<std::string, nlohmann::json>>& held) {
  trade::rpc::EncodedAccountList read;
  for (const solana::AddressTableLookup& lookup : transaction.address_table_lookups()) {
    const auto found = std::ranges::find(held, solana::base58_encode(lookup.table),
                                         &std::pair<std::string, nlohmann::json>::first);
    if (found == held.end()) {
      read.emplace_back(std::nullopt);
      continue;
    }
    read.emplace_back(trade::rpc::EncodedAccount{
        .owner = found->second.at("owner").get<std::string>(),
        .data = found->second.at("data").get<std::vector<std::string>>()});
  }
  return read;
}

// Every account of a fixture transaction's message by index, its tables read as the fixture holds
// them.
inline std::vector<solana::SolanaAddress> swap_fixture_accounts(
    const solana::SolanaTransaction& transaction, std::string_view name) {
  const trade::rpc::EncodedAccountList read = read_tables(transaction, swap_fixture_tables(name));
  return trade::checks::message_accounts(transaction, read).value();
}

// The whole swaps recorded on mainnet (trade/fixtures/mainnet_jupiter_swaps.json), each by the
// first eight characters of its signature.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> recorded_mainnet_swaps() {
  std::ifstream file(std::string(KELVARO_SOURCE_DIR) +
                     "/core/tests/trade/fixtures/mainnet_jupiter_swaps.json");
  const nlohmann::json recorded = nlohmann::json::parse(file);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> swaps;
  for (const nlohmann::json& item : recorded.at("transactions"))
    swaps.emplace_back(
        item.at("signature").get<std::string>().substr(0, 8),
        platform::text::base64_decode(item.at("transaction_base64").get<std::string>()).value());
  return swaps;
}

// An address that a recorded swap's lookup table held at an index. The tables' contents were not
// recorded with the swaps; these entries follow from the swaps having landed as they did.
struct RecordedTableEntry final {
  std::string_view table;
  std::uint8_t index = 0;
  std::string_view address;
};

inline constexpr std::string_view kJupiterTable = "3oy9ojnsDzqmMNi87Gs7Hn5v3MPVqnWjG9k8BmzKR7yW";
inline constexpr std::string_view k3fhAEwFpTable = "HdGopFcLP3ATRkwPr958dQhHyWWpwAZadEJog3YCT5nq";
inline constexpr RecordedTableEntry kRecordedTableEntries[] = {
    // 2wisuJyL's CreateIdempotent names its System program here, which the Associated Token
    // Account program calls by its own id.
    {kJupiterTable, 19, trade::kSystemProgram},
    // That Create's mint, and 3fhAEwFp's Create's: each opens its fee payer's wrapped-SOL account,
    // the address the program derives from the wrapped-SOL mint and nothing else.
    {kJupiterTable, 23, jupiter::kWrappedSolMint},
    {k3fhAEwFpTable, 2, jupiter::kWrappedSolMint},
    // XpERyrRh's route names its source and destination token programs here: it swaps 300 USDC,
    // held under the Token program.
    {kJupiterTable, 20, trade::kTokenProgram},
    // 2wisuJyL's route names its source token program here, 3fhAEwFp's its token program at index
    // 0 of its table. The Token program is one of each message's own keys, and the runtime loads no
    // account twice, so the token program a table gives them is Token-2022.
    {kJupiterTable, 21, trade::kToken2022Program},
    {k3fhAEwFpTable, 0, trade::kToken2022Program},
};

// The node's reading of a recorded swap's lookup tables: `filler` at every index the transaction
// loads, but for these entries.
inline trade::rpc::EncodedAccountList recorded_tables(
    const solana::SolanaTransaction& transaction, const solana::SolanaAddress& filler,
    std::span<const RecordedTableEntry> entries = kRecordedTableEntries) {
  trade::rpc::EncodedAccountList read;
  for (const solana::AddressTableLookup& lookup : transaction.address_table_lookups()) {
    std::uint8_t most = 0;
    for (const auto* indexes : {&lookup.writable_indexes, &lookup.readonly_indexes})
      for (const std::uint8_t index : *indexes) most = std::max(most, index);
    std::vector<solana::SolanaAddress> addresses(most + 1u, filler);
    for (const RecordedTableEntry& entry : entries)
      if (solana::base58_encode(lookup.table) == entry.table && entry.index <= most)
        addresses[entry.index] = trade::known_address(entry.address);
    read.emplace_back(trade::rpc::EncodedAccount{
        .owner = std::string(solana::kAddressLookupTableProgram),
        .data = {platform::text::base64_encode(lookup_table_data(addresses)), "base64"}});
  }
  return read;
}

// A recorded mainnet swap decoded, every account of its message by index as recorded_tables reads
// its tables (a mint or pool no entry names is `filler`), and where it calls Jupiter's route.
struct RecordedSwap final {
  std::string signature;  // its first eight characters
  solana::SolanaTransaction transaction;
  std::vector<solana::SolanaAddress> accounts;
  std::size_t route = 0;

  const solana::CompiledInstruction& route_call() const {
    return transaction.instructions()[route];
  }
};

inline std::vector<RecordedSwap> read_recorded_swaps(const solana::SolanaAddress& filler) {
  std::vector<RecordedSwap> read;
  for (auto& [signature, bytes] : recorded_mainnet_swaps()) {
    solana::SolanaTransaction transaction = solana::decode_transaction(bytes).value();
    std::vector<solana::SolanaAddress> accounts =
        trade::checks::message_accounts(transaction, recorded_tables(transaction, filler)).value();
    const auto calls = transaction.instructions();
    const auto route = std::ranges::find_if(calls, [&](const solana::CompiledInstruction& call) {
      return transaction.account_keys()[call.program] ==
             trade::known_address(trade::kJupiterProgram);
    });
    if (route == calls.end()) throw std::invalid_argument(signature + " calls no Jupiter route");
    const auto position = static_cast<std::size_t>(route - calls.begin());
    read.push_back({.signature = std::move(signature),
                    .transaction = std::move(transaction),
                    .accounts = std::move(accounts),
                    .route = position});
  }
  return read;
}

// A trade of the fixture's swap for the side, at its quote: a sell of 0.25 SOL for 37.5 USDT, a
// buy of 0.5 SOL for 70 USDT.
inline double fixture_size(trade::TradeSide side) {
  return side == trade::TradeSide::Sell ? 0.25 : 0.5;
}

inline solana::Keypair swap_fixture_wallet() {
  const std::vector<std::uint8_t> secret =
      hex_bytes(swap_fixture().at("wallet_secret_key").get<std::string>());
  return solana::Keypair::from_bytes(std::span<const std::uint8_t, solana::Keypair::kSize>(secret))
      .value();
}

inline solana::SolanaAddress address_of(const nlohmann::json& text) {
  return solana::solana_address(text.get<std::string>()).value();
}

// Jupiter's quotes for the fixture's swaps: a sell of 0.25 SOL for 37.5 USDT, a buy of 0.5 SOL for
// 70 USDT.
inline nlohmann::json sell_quote() {
  return nlohmann::json::parse(jupiter_sell_quote("250000000", "37500000"));
}
inline nlohmann::json buy_quote() {
  return nlohmann::json::parse(jupiter_buy_quote("500000000", "70000000"));
}
inline nlohmann::json with_member(nlohmann::json quote, const char* member,
                                  std::string_view value) {
  quote[member] = value;
  return quote;
}

// A trade of the fixture's wallet against the local Jupiter and node fakes.
class HostileSwap : public TradeRunTest {
 protected:
  HostileSwap() {
    engine().keypair = swap_fixture_wallet();
    accounts_ = trade::wallet_accounts(engine().keypair->public_key());
    answer_fixture("honest swap");
    rpc_.on("sendTransaction", rpc_result(R"("never")"));
  }

  // Answers each swap request with the fixture's transaction for the side its quote asks; the node
  // holds its lookup tables.
  void answer_fixture(std::string_view name) {
    for (auto& [address, account] : swap_fixture_tables(name))
      node_.hold_table(address, std::move(account));
    const std::vector<std::uint8_t> sell = swap_fixture_transaction(name);
    const std::vector<std::uint8_t> buy = swap_fixture_transaction(name, trade::TradeSide::Buy);
    jupiter_.on("POST", "/swap/v1/swap", [this, sell, buy](const FakeRequest& request) {
      node_.swap_requested(request.body);
      const bool buying =
          nlohmann::json::parse(request.body).at("quoteResponse").at("swapMode") == "ExactOut";
      return FakeResponse::json(jupiter_swap_reply(buying ? buy : sell, 279632475));
    });
  }

  std::string usdt_address() const { return solana::base58_encode(accounts_.usdt); }
  std::string wrapped_sol_address() const { return solana::base58_encode(accounts_.wrapped_sol); }

  // The node's view of the wallet before the swap, and what the simulation says after it.
  void answer_wallet(const nlohmann::json& before, const nlohmann::json& after) {
    node_.answer_wallet_reads(rpc_result(accounts_result(before)));
    rpc_.on("simulateTransaction", rpc_result(clean_simulation(after)));
  }

  void expect_nothing_sent(const char* name) {
    EXPECT_TRUE(rpc_requests("sendTransaction").empty()) << name;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json")) << name;
    EXPECT_EQ(engine().state.used_today, 0.0) << name;
  }

  // Jupiter quotes the fixture's swap of the side (fixture_size).
  void answer_fixture_quote(trade::TradeSide side) {
    const bool sell = side == trade::TradeSide::Sell;
    jupiter_.on("GET", "/swap/v1/quote",
                FakeResponse::json((sell ? sell_quote() : buy_quote()).dump()));
  }

  // A trade of the side at the fixture's quote ends Failed with the message, dry and live.
  void expect_refused(trade::TradeSide side, const std::string& message, const char* name) {
    answer_fixture_quote(side);
    const bool sell = side == trade::TradeSide::Sell;
    for (const bool live : {false, true})
      EXPECT_EQ(run(side, fixture_size(side), live), failed_with(message))
          << name << (sell ? " sell" : " buy") << (live ? " live" : " dry");
  }

  // A sell of 0.25 SOL ends Failed with the message, dry and live, and nothing is sent.
  void expect_sell_refused(const std::string& message, const char* name) {
    for (const bool live : {false, true})
      EXPECT_EQ(run(trade::TradeSide::Sell, 0.25, live), failed_with(message))
          << name << (live ? " live" : " dry");
    expect_nothing_sent(name);
  }

  // A swap built for both sides ends Failed with its side's refusal, dry and live, and nothing is
  // simulated or sent.
  void expect_refused_either_side(std::string_view name, std::string_view sell,
                                  std::string_view buy) {
    const std::string named(name);
    answer_fixture(name);
    for (const trade::TradeSide side : {trade::TradeSide::Sell, trade::TradeSide::Buy}) {
      const std::string_view refusal = side == trade::TradeSide::Sell ? sell : buy;
      expect_refused(side, "swap transaction: " + std::string(refusal) + "; nothing was signed",
                     named.c_str());
    }
    expect_nothing_sent(named.c_str());
    EXPECT_TRUE(rpc_requests("simulateTransaction").empty()) << name;
  }

  trade::WalletAccounts accounts_;
};

// The fixture wallet also holds 1000 BONK under Token and 25.5 PYUSD under Token-2022.
class OtherTokens : public HostileSwap {
 protected:
  OtherTokens() {
    node_.hold(bonk_, bonk_mint_, 100'000'000, 5);
    node_.hold(pyusd_, pyusd_mint_, 25'500'000, 6, trade::kToken2022Program);
  }

  const std::string bonk_ = swap_fixture().at("bonk").at("account");
  const std::string bonk_mint_ = swap_fixture().at("bonk").at("mint");
  const std::string pyusd_ = swap_fixture().at("pyusd").at("account");
  const std::string pyusd_mint_ = swap_fixture().at("pyusd").at("mint");
  const std::string stranger_ = swap_fixture().at("stranger");
};

}  // namespace kelvaro::test_support
