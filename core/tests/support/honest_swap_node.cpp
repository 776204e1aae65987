/*
 * Plays a Solana node for swap tests by answering account and simulation requests with JSON built
 * from one wallet's SOL and USDT balances. The constructor registers two handlers that share a
 * ledger with the node object. The account handler reports the starting balances, and the
 * simulation handler adds the change that swap_requested last worked out from a quote. A test
 * therefore has to hand in the swap body before the simulation that should reflect it.
 */
#include "support/honest_swap_node.hpp"

#include <mutex>

#include "jupiter/mints.hpp"

namespace kelvaro::testing {

using nlohmann::json;

json system_account(std::uint64_t lamports) {
  return {{"data", json::array({"", "base64"})},
          {"executable", false},
          {"lamports", lamports},
          {"owner", "11111111111111111111111111111111"},
          {"rentEpoch", 18446744073709551615u},
          {"space", 0}};
}

json usdt_token_account(std::string_view owner, std::uint64_t units,
                        std::optional<std::string_view> delegate) {
  // Amounts are given in the smallest unit with 6 decimals: 1'500'000 units become the amount
  // "1500000" and the uiAmount 1.5.
  json info = {{"isNative", false},
               {"mint", jupiter::kUsdtMint},
               {"owner", owner},
               {"state", "initialized"},
               {"tokenAmount",
                {{"amount", std::to_string(units)},
                 {"decimals", 6},
                 {"uiAmount", static_cast<double>(units) / 1e6},
                 {"uiAmountString", std::to_string(units / 1'000'000)}}}};
  // Without a delegate both members are left out rather than sent as null.
  if (delegate) {
    info["delegate"] = *delegate;
    info["delegatedAmount"] = {{"amount", "1000000000000"}, {"decimals", 6}};
  }
  return {{"data",
           {{"parsed", {{"info", info}, {"type", "account"}}},
            {"program", "spl-token"},
            {"space", 165}}},
          {"executable", false},
          {"lamports", 2039280},
          {"owner", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"},
          {"rentEpoch", 18446744073709551615u},
          {"space", 165}};
}

std::string accounts_result(const json& accounts) {
  return json{{"context", {{"apiVersion", "2.0.15"}, {"slot", 299283763}}}, {"value", accounts}}
      .dump();
}

std::string clean_simulation(const json& accounts) {
  const json logs = json::array({"Program ComputeBudget111111111111111111111111111111 invoke [1]",
                                 "Program ComputeBudget111111111111111111111111111111 success"});
  // The null err marks the simulated transaction as successful; the accounts carry the balances
  // after it.
  return json{{"context", {{"apiVersion", "2.0.15"}, {"slot", 299283763}}},
              {"value",
               {{"accounts", accounts},
                {"err", nullptr},
                {"innerInstructions", nullptr},
                {"logs", logs},
                {"replacementBlockhash", nullptr},
                {"returnData", nullptr},
                {"unitsConsumed", 150}}}}
      .dump();
}

// Held through a shared_ptr by the node and both handlers, so it lives as long as the last of
// them. The starting balances are set before the handlers are registered and not written again, so
// they can be read without the mutex. The mutex guards the two changes.
struct HonestSwapNode::Ledger {
  std::uint64_t lamports = 0;
  std::uint64_t usdt_units = 0;
  std::mutex mutex;
  std::int64_t lamport_change = 0;  // of the last swap requested
  std::int64_t usdt_change = 0;
};

namespace {

// Quotes carry amounts as decimal strings; a missing member or a text without a leading number
// throws.
std::uint64_t amount_of(const json& quote, const char* member) {
  return std::stoull(quote.at(member).get<std::string>());
}

// The wallet a node request is about: the first address it lists.
std::string wallet_of(const FakeRequest& request, bool simulation) {
  // An account request has its address list as the first parameter; a simulation has the
  // transaction there and the list inside the options that follow.
  const json params = json::parse(request.body).at("params");
  const json& addresses = simulation ? params.at(1).at("accounts").at("addresses") : params.at(0);
  return addresses.at(0).get<std::string>();
}

// The SOL account comes first and the token account second, so a request must list its addresses
// in that order. Neither balance may be negative, since the cast to unsigned would turn it into a
// huge amount.
json wallet_accounts(const std::string& wallet, std::int64_t lamports, std::int64_t units) {
  return json::array({system_account(static_cast<std::uint64_t>(lamports)),
                      usdt_token_account(wallet, static_cast<std::uint64_t>(units))});
}

}  // namespace

HonestSwapNode::HonestSwapNode(SolanaRpcFake& rpc, std::uint64_t lamports, std::uint64_t usdt_units)
    : ledger_(std::make_shared<Ledger>()) {
  ledger_->lamports = lamports;
  ledger_->usdt_units = usdt_units;
  rpc.on("getMultipleAccounts", [ledger = ledger_](const FakeRequest& request) {
    const auto lamports = static_cast<std::int64_t>(ledger->lamports);
    const auto units = static_cast<std::int64_t>(ledger->usdt_units);
    return rpc_result(accounts_result(wallet_accounts(wallet_of(request, false), lamports, units)));
  });
  rpc.on("simulateTransaction", [ledger = ledger_](const FakeRequest& request) {
    std::lock_guard lock(ledger->mutex);
    const auto lamports = static_cast<std::int64_t>(ledger->lamports) + ledger->lamport_change;
    const auto units = static_cast<std::int64_t>(ledger->usdt_units) + ledger->usdt_change;
    return rpc_result(clean_simulation(wallet_accounts(wallet_of(request, true), lamports, units)));
  });
}

void HonestSwapNode::swap_requested(std::string_view body) {
  // Parsing is done before the lock and the writes, so a malformed body throws and leaves the
  // previous change in place.
  const json quote = json::parse(body).at("quoteResponse");
  const bool sell = quote.at("inputMint") == jupiter::kWrappedSolMint;
  const auto in = static_cast<std::int64_t>(amount_of(quote, "inAmount"));
  const auto out = static_cast<std::int64_t>(amount_of(quote, "outAmount"));
  const auto fee = static_cast<std::int64_t>(kFeeLamports);
  std::lock_guard lock(ledger_->mutex);
  // Selling 1'000'000'000 lamports for 150'000'000 units gives -1'000'000'000 less the fee, and
  // +150'000'000. The opposite buy gives +1'000'000'000 less the fee, and -150'000'000. The values
  // replace those of the previous swap and do not add up.
  ledger_->lamport_change = sell ? -in - fee : out - fee;
  ledger_->usdt_change = sell ? out : -in;
}

}  // namespace kelvaro::testing
