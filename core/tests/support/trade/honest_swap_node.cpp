/*
 * Plays a Solana node that holds one wallet, answering account listings, account reads and
 * simulations from a ledger the test can change. swap_requested notes the wallet and the balance
 * changes of a quote; simulations then show the accounts with those changes applied, and land
 * makes them lasting. A landing therefore needs a swap requested before it. The RPC handlers and
 * the test's calls share the ledger behind one mutex, and a copy from before the first change
 * serves the reads that are set to lag.
 */
#include "support/trade/honest_swap_node.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "jupiter/mints.hpp"
#include "platform/text/base64.hpp"
#include "solana/base58.hpp"
#include "solana/program_address.hpp"
#include "solana/transaction.hpp"
#include "support/trade/swap_transactions.hpp"

namespace kelvaro::test_support {

using nlohmann::json;

TokenAuthorities delegated_to(std::string_view delegate, std::uint64_t amount) {
  TokenAuthorities authorities;
  authorities.delegate = delegate;
  authorities.delegated_amount = amount;
  return authorities;
}

TokenAuthorities closable_by(std::string_view close_authority) {
  TokenAuthorities authorities;
  authorities.close_authority = close_authority;
  return authorities;
}

TokenAuthorities frozen_by_its_mint() {
  TokenAuthorities authorities;
  authorities.frozen = true;
  return authorities;
}

json system_account(std::uint64_t lamports, std::string_view owner, std::uint64_t space) {
  // The data is that many zero bytes, so its decoded length agrees with the "space" reported
  // below.
  const std::vector<std::uint8_t> data(space);
  return {{"data", json::array({platform::text::base64_encode(data), "base64"})},
          {"executable", false},
          {"lamports", lamports},
          {"owner", owner},
          {"rentEpoch", 18446744073709551615u},
          {"space", space}};
}

json token_account(std::string_view owner, std::string_view mint, std::uint64_t units,
                   std::uint8_t decimals, std::string_view program,
                   const TokenAuthorities& authorities) {
  // Wrapped SOL is the native mint: its units are lamports lying in the account itself. An account
  // of 5,000 units thus reports the rent plus 5,000 lamports, while one of another mint reports
  // the rent alone.
  const bool wrapped_sol = mint == jupiter::kWrappedSolMint;
  json info = {{"isNative", wrapped_sol},
               {"mint", mint},
               {"owner", owner},
               {"state", authorities.frozen ? "frozen" : "initialized"},
               {"tokenAmount",
                {{"amount", std::to_string(units)},
                 {"decimals", decimals},
                 {"uiAmount", static_cast<double>(units) / std::pow(10.0, decimals)},
                 {"uiAmountString", fmt::format("{}", units)}}}};
  // The optional members are added only when set, so an account without a delegate or close
  // authority has no such member at all, rather than a null one.
  if (authorities.delegate) {
    info["delegate"] = *authorities.delegate;
    info["delegatedAmount"] = {{"amount", std::to_string(authorities.delegated_amount)},
                               {"decimals", decimals}};
  }
  if (authorities.close_authority) info["closeAuthority"] = *authorities.close_authority;
  if (wrapped_sol)
    info["rentExemptReserve"] = {{"amount", std::to_string(HonestSwapNode::kTokenAccountRent)},
                                 {"decimals", 9}};
  const bool token_2022 = program == trade::kToken2022Program;
  return {{"data",
           {{"parsed", {{"info", info}, {"type", "account"}}},
            {"program", token_2022 ? "spl-token-2022" : "spl-token"},
            {"space", token_2022 ? 182 : 165}}},
          {"executable", false},
          {"lamports", HonestSwapNode::kTokenAccountRent + (wrapped_sol ? units : 0)},
          {"owner", program},
          {"rentEpoch", 18446744073709551615u},
          {"space", token_2022 ? 182 : 165}};
}

json usdt_token_account(std::string_view owner, std::uint64_t units,
                        const TokenAuthorities& authorities) {
  return token_account(owner, jupiter::kUsdtMint, units, 6, trade::kTokenProgram, authorities);
}

// The balance grows with the data: 56 bytes give (128 + 56) * 6,960 = 1,280,640 lamports. The
// owner is a parameter, so a test can also build a table that belongs to another program.
json lookup_table_account(std::span<const std::uint8_t> data, std::string_view owner) {
  return {{"data", json::array({platform::text::base64_encode(data), "base64"})},
          {"executable", false},
          {"lamports", (128 + data.size()) * 6'960},  // exempt from rent
          {"owner", owner},
          {"rentEpoch", 18446744073709551615u},
          {"space", data.size()}};
}

std::string accounts_result(const json& accounts, std::uint64_t slot) {
  return json{{"context", {{"apiVersion", "2.0.15"}, {"slot", slot}}}, {"value", accounts}}.dump();
}

// Nothing is executed here: the logs and the units consumed are fixed, and only `accounts` carries
// the swap's effect. Its entries must stand in the order of the addresses the request listed.
std::string clean_simulation(const json& accounts) {
  const json logs = json::array({"Program ComputeBudget111111111111111111111111111111 invoke [1]",
                                 "Program ComputeBudget111111111111111111111111111111 success"});
  return json{{"context", {{"apiVersion", "2.0.15"}, {"slot", kNodeSlot}}},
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

// A token account that the node holds for the wallet beside its USDT account.
struct HeldToken final {
  std::string address;
  std::string mint;
  std::uint64_t units = 0;
  std::uint8_t decimals = 0;
  std::string_view program = trade::kTokenProgram;
  TokenAuthorities authorities;

  json account(std::string_view owner) const {
    return token_account(owner, mint, units, decimals, program, authorities);
  }
  // The same sum that token_account reports as the account's lamports, so closing the account
  // credits exactly what a read of it showed.
  std::uint64_t lamports() const {
    return HonestSwapNode::kTokenAccountRent + (mint == jupiter::kWrappedSolMint ? units : 0);
  }
};

// A wallet and the addresses of its two associated token accounts, derived once a request.
struct Holder final {
  // The body reads `wallet` because `owner` has been moved from by then.
  explicit Holder(std::string owner) : wallet(std::move(owner)) {
    const trade::WalletAccounts accounts =
        trade::wallet_accounts(solana::solana_address(wallet).value());
    usdt = solana::base58_encode(accounts.usdt);
    wrapped_sol = solana::base58_encode(accounts.wrapped_sol);
  }

  std::string wallet;
  std::string usdt;
  std::string wrapped_sol;
};

// The wallet as the chain holds it at one slot, and the swap requested last.
struct Chain final {
  std::uint64_t lamports = 0;
  std::uint64_t usdt_units = 0;
  bool usdt_open = true;  // before the swap
  std::vector<HeldToken> held;
  std::map<std::string, std::string, std::less<>> closed;  // by the swap: address, destination
  // By address, what simulations show in place of the computed account; plain reads and landings
  // ignore it.
  std::map<std::string, json, std::less<>> tampered;
  std::optional<std::string> wallet;  // of the last swap requested
  std::int64_t lamport_change = 0;    // of the last swap requested, before its fee
  // Signed like lamport_change: negative when the swap spends USDT, positive when it receives it.
  std::int64_t usdt_change = 0;
  bool landed = false;  // the last swap requested

  // The wallet's lamports as they are, or as the last swap requested leaves them after paying
  // `fee`.
  std::uint64_t wallet_lamports(const Holder& holder, std::optional<std::uint64_t> fee) const;
  // The wallet's accounts as they are, or as the last swap requested leaves them.
  json account_at(const Holder& holder, std::string_view address,
                  std::optional<std::uint64_t> fee) const;
  // The listed addresses, of the wallet of the last swap (else the first address).
  json accounts_at(const json& addresses, std::optional<std::uint64_t> fee) const;
  json token_accounts(std::string_view wallet, const json& filter) const;
};

struct HonestSwapNode::Ledger {
  // Chain's methods, changing, tables_at and wallet_read take no lock themselves; their callers
  // hold this one.
  std::mutex mutex;
  Chain chain;  // at kNodeSlot
  // The chain before the first landing or transfer since the last swap was requested, all at
  // kNodeSlot: what a node behind sees.
  std::optional<Chain> before_changes;
  std::map<std::string, json, std::less<>> tables;  // by address
  // When set, it answers each read of the wallet's accounts, ahead of any lag.
  std::optional<FakeResponse> wallet_reads;
  // How many of the next wallet reads a node behind still answers; each one counts it down.
  std::size_t lagging_reads = 0;
  Lag lag;

  // The chain before a change to it, kept once.
  Chain& changing() {
    // Only the first change makes the copy: after a landing and then a transfer, it still shows
    // the chain before the landing.
    if (!before_changes) before_changes = chain;
    return chain;
  }
  // The listed lookup tables, null for one the node does not hold.
  json tables_at(const json& addresses) const;
  // A read of the wallet's accounts, at kNodeSlot or as a node behind answers it.
  FakeResponse wallet_read(const json& addresses, const json& config);
};

namespace {

constexpr std::size_t kMostAccountsPerRead = 100;

// Quotes carry their amounts as decimal text rather than JSON numbers, hence the conversion; text
// that does not start with a number throws.
std::uint64_t amount_of(const json& quote, const char* member) {
  return std::stoull(quote.at(member).get<std::string>());
}

// A JSON-RPC error as a node sends it for a request it will not serve.
FakeResponse invalid_params(std::string_view message) {
  return rpc_error(json{{"code", -32602}, {"message", message}}.dump());
}

// Agave's answer to a read whose "minContextSlot" is later than the slot of the bank it would read.
FakeResponse min_context_slot_not_reached(std::uint64_t slot) {
  return rpc_error(json{{"code", -32016},
                        {"message", "Minimum context slot has not been reached"},
                        {"data", {{"contextSlot", slot}}}}
                       .dump());
}

// The read's "minContextSlot" when it is later than `slot`.
bool asks_later_than(const json& config, std::uint64_t slot) {
  // The comparison is strict, so a read that asks for exactly `slot` is served, as is one that
  // names no slot.
  return config.contains("minContextSlot") &&
         config.at("minContextSlot").get<std::uint64_t>() > slot;
}

// Serves both simulations and sends, since each carries the transaction as base64 in its first
// parameter.
solana::SolanaTransaction simulated_transaction(const json& params) {
  const platform::Result<std::vector<std::uint8_t>> bytes =
      platform::text::base64_decode(params.at(0).get<std::string>());
  if (!bytes) throw std::runtime_error(bytes.error().full());
  return solana::decode_transaction(*bytes).value();
}

constexpr std::string_view kComputeBudget = "ComputeBudget111111111111111111111111111111";

// A little-endian number of `size` bytes after an instruction's first byte, its kind.
std::uint64_t budget_number(const std::vector<std::uint8_t>& data, std::size_t size) {
  if (data.size() != 1 + size) throw std::runtime_error("a Compute Budget number of another size");
  std::uint64_t number = 0;
  // Goes from the highest byte down to index 1, leaving out the kind at index 0. The bytes 40 0d
  // 03 00 after the kind give 0x00030d40, which is 200,000.
  for (std::size_t at = size; at > 0; --at) number = number << 8 | data[at];
  return number;
}

// The priority fee as the runtime charges it, read here on its own: the price of
// SetComputeUnitPrice (kind 3, a u64 of micro-lamports) times the units of SetComputeUnitLimit
// (kind 2, a u32, at most 1,400,000), in lamports rounded up. The swaps it is given all carry a
// limit or no price.
std::uint64_t priority_fee_of(const solana::SolanaTransaction& transaction) {
  std::uint64_t units = 0;
  std::uint64_t micro_lamports_per_unit = 0;
  for (const solana::CompiledInstruction& call : transaction.instructions()) {
    // An instruction names its program by index into the account keys, so the key is looked up
    // before it is compared. The check for empty data protects the reads of data[0] below.
    if (solana::base58_encode(transaction.account_keys()[call.program]) != kComputeBudget ||
        call.data.empty())
      continue;
    if (call.data[0] == 2) units = std::min<std::uint64_t>(budget_number(call.data, 4), 1'400'000);
    if (call.data[0] == 3) micro_lamports_per_unit = budget_number(call.data, 8);
  }
  // A 64-bit price times up to 1,400,000 units can exceed 64 bits, so the product is taken in 128.
  const unsigned __int128 micro_lamports =
      static_cast<unsigned __int128>(micro_lamports_per_unit) * units;
  // Adding 999,999 before the division rounds up: 50,000 micro-lamports for 200,001 units make
  // 10,000,050,000, which is charged as 10,001 lamports.
  return static_cast<std::uint64_t>((micro_lamports + 999'999) / 1'000'000);
}

// What the runtime charges the fee payer: the base fee of each signature and the priority fee.
std::uint64_t fee_of(const solana::SolanaTransaction& transaction) {
  return HonestSwapNode::kFeeLamports * transaction.required_signatures() +
         priority_fee_of(transaction);
}

}  // namespace

// Without a fee this is the present balance; with one, the balance after the swap. From 5,000,000
// lamports, a change of -1,000,000 and a fee of 5,000 leave 3,995,000 when no account is opened or
// closed.
std::uint64_t Chain::wallet_lamports(const Holder& holder, std::optional<std::uint64_t> fee) const {
  if (!fee) return lamports;
  // The swap's own CloseAccount unwraps the wallet's wrapped SOL into it; other closings pay
  // wherever they say.
  std::int64_t moved = lamport_change - static_cast<std::int64_t>(*fee);
  // An account closed to another destination adds nothing here, so its lamports visibly leave the
  // wallet.
  for (const HeldToken& token : held)
    if (token.address == holder.wrapped_sol ||
        (closed.contains(token.address) && closed.at(token.address) == holder.wallet))
      moved += static_cast<std::int64_t>(token.lamports());
  // A swap for a wallet without a USDT account opens one, and the wallet pays its rent.
  if (!usdt_open) moved -= static_cast<std::int64_t>(HonestSwapNode::kTokenAccountRent);
  // The sum is signed because `moved` may be negative. It must not fall below zero, or the
  // conversion back would wrap to a huge balance.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(lamports) + moved);
}

// The presence of a fee, not its amount, selects the view: none means the chain as it stands, and
// a fee of zero still means after the swap.
json Chain::account_at(const Holder& holder, std::string_view address,
                       std::optional<std::uint64_t> fee) const {
  const bool after = fee.has_value();
  // Looked up first, so a tampered entry can replace any account, the wallet itself included, or
  // show one the node does not hold.
  if (after)
    if (const auto found = tampered.find(address); found != tampered.end()) return found->second;
  if (address == holder.wallet) return system_account(wallet_lamports(holder, fee));
  if (address == holder.usdt) {
    // Null only before the swap, since the view after it has the account opened.
    if (!after && !usdt_open) return nullptr;
    return usdt_token_account(holder.wallet,
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(usdt_units) +
                                                         (after ? usdt_change : 0)));
  }
  const auto held_at = std::ranges::find(held, address, &HeldToken::address);
  if (held_at == held.end()) return nullptr;
  // The swap closes the wrapped SOL account without being told to; others vanish only when listed
  // in `closed`.
  if (after && (address == holder.wrapped_sol || closed.contains(address))) return nullptr;
  return held_at->account(holder.wallet);
}

json Chain::accounts_at(const json& addresses, std::optional<std::uint64_t> fee) const {
  // Before any swap is requested the wallet is unknown, so the first address is taken for it and
  // must be a wallet address. The associated accounts are derived from it.
  const Holder holder(wallet.value_or(addresses.at(0).get<std::string>()));
  json accounts = json::array();
  for (const json& address : addresses)
    accounts.push_back(account_at(holder, address.get<std::string>(), fee));
  return accounts;
}

json Chain::token_accounts(std::string_view owner, const json& filter) const {
  // A filter by mint takes precedence; one with neither member throws at the second lookup.
  const auto matches = [&filter](std::string_view mint, std::string_view program) {
    if (filter.contains("mint")) return filter.at("mint") == mint;
    return filter.at("programId") == program;
  };
  const Holder holder{std::string(owner)};
  json listed = json::array();
  const auto list = [&](const std::string& address) {
    // Listed without a fee, so a swap that has been requested but has not landed does not show.
    listed.push_back({{"account", account_at(holder, address, std::nullopt)}, {"pubkey", address}});
  };
  if (usdt_open && matches(jupiter::kUsdtMint, trade::kTokenProgram)) list(holder.usdt);
  for (const HeldToken& token : held)
    if (matches(token.mint, token.program)) list(token.address);
  return listed;
}

// The answer keeps the order and number of the addresses, with null marking the gaps, so a caller
// can pair them by index.
json HonestSwapNode::Ledger::tables_at(const json& addresses) const {
  json accounts = json::array();
  for (const json& address : addresses) {
    const auto found = tables.find(address.get<std::string>());
    accounts.push_back(found == tables.end() ? json(nullptr) : found->second);
  }
  return accounts;
}

FakeResponse HonestSwapNode::Ledger::wallet_read(const json& addresses, const json& config) {
  // The order of the cases matters: a fixed answer wins and uses up no lagging read, then come the
  // current chain and the chain of a node behind.
  if (wallet_reads) return *wallet_reads;
  if (lagging_reads == 0) {
    if (asks_later_than(config, kNodeSlot)) return min_context_slot_not_reached(kNodeSlot);
    return rpc_result(accounts_result(chain.accounts_at(addresses, std::nullopt)));
  }
  // Counted down before the slot check, so a read refused for its slot uses up one of the lagging
  // reads too.
  --lagging_reads;
  // A node that does not honour the member goes on to answer with its old state, even though the
  // read asked for a later slot.
  if (lag.honours_min_context_slot && asks_later_than(config, lag.slot))
    return min_context_slot_not_reached(lag.slot);
  // With no change since the last request both states are the same, and only the reported slot is
  // behind.
  const Chain& seen = before_changes ? *before_changes : chain;
  return rpc_result(accounts_result(seen.accounts_at(addresses, std::nullopt), lag.slot));
}

HonestSwapNode::HonestSwapNode(SolanaRpcFake& rpc, std::uint64_t lamports, std::uint64_t usdt_units)
    : ledger_(std::make_shared<Ledger>()) {
  ledger_->chain.lamports = lamports;
  ledger_->chain.usdt_units = usdt_units;
  // Each handler holds a share of the ledger rather than a pointer to this object, so it stays
  // usable even if the handler outlives the node.
  rpc.on("getTokenAccountsByOwner", [ledger = ledger_](const FakeRequest& request) {
    const json params = json::parse(request.body).at("params");
    std::lock_guard lock(ledger->mutex);
    return rpc_result(accounts_result(
        ledger->chain.token_accounts(params.at(0).get<std::string>(), params.at(1))));
  });
  // The node holds the table of the honest swap from the start, so a test adds only tables that
  // differ.
  ledger_->tables.emplace(solana::base58_encode(honest_swap_table()),
                          lookup_table_account(lookup_table_data(honest_swap_table_addresses())));
  rpc.on("getMultipleAccounts", [ledger = ledger_](const FakeRequest& request) {
    const json params = json::parse(request.body).at("params");
    const json& addresses = params.at(0);
    if (addresses.size() > kMostAccountsPerRead)
      return invalid_params(fmt::format("Too many inputs provided; max {}", kMostAccountsPerRead));
    std::lock_guard lock(ledger->mutex);
    // The encoding tells the two kinds of read apart: base64 asks for lookup tables, anything else
    // for the wallet's accounts. Only the latter can lag or get a fixed answer.
    if (params.at(1).at("encoding") == "base64")
      return rpc_result(accounts_result(ledger->tables_at(addresses)));
    return ledger->wallet_read(addresses, params.at(1));
  });
  rpc.on("simulateTransaction", [ledger = ledger_](const FakeRequest& request) {
    const json params = json::parse(request.body).at("params");
    const json& addresses = params.at(1).at("accounts").at("addresses");
    const solana::SolanaTransaction transaction = simulated_transaction(params);
    // A simulation may return at most as many accounts as the transaction has; a longer list gets
    // an error before the ledger is touched.
    if (const std::size_t most = transaction.account_count(); addresses.size() > most)
      return invalid_params(fmt::format("Too many accounts provided; max {}", most));
    std::lock_guard lock(ledger->mutex);
    // The fee comes from the very transaction being simulated, so a changed compute budget shows
    // in the wallet's balance. The ledger stays as it was, and a repeated simulation gives the
    // same answer.
    return rpc_result(clean_simulation(ledger->chain.accounts_at(addresses, fee_of(transaction))));
  });
}

void HonestSwapNode::swap_requested(std::string_view body) {
  const json request = json::parse(body);
  const json& quote = request.at("quoteResponse");
  // The input mint decides the signs. Selling 1,000,000 lamports for 150,000 USDT units records
  // -1,000,000 and +150,000; buying the other way round records +1,000,000 and -150,000.
  const bool sell = quote.at("inputMint") == jupiter::kWrappedSolMint;
  const auto in = static_cast<std::int64_t>(amount_of(quote, "inAmount"));
  const auto out = static_cast<std::int64_t>(amount_of(quote, "outAmount"));
  std::lock_guard lock(ledger_->mutex);
  Chain& chain = ledger_->chain;
  chain.wallet = request.at("userPublicKey").get<std::string>();
  chain.lamport_change = sell ? -in : out;
  chain.usdt_change = sell ? out : -in;
  // A new request can land again, and the copy for lagging reads starts anew from the chain as it
  // is now. Accounts set to close and tampered entries stay in force.
  chain.landed = false;
  ledger_->before_changes.reset();
}

void HonestSwapNode::land(const FakeRequest& send) {
  const std::uint64_t fee = fee_of(simulated_transaction(json::parse(send.body).at("params")));
  std::lock_guard lock(ledger_->mutex);
  // Sending the same swap again changes nothing. This stands before changing(), so an ignored
  // landing keeps no copy of the chain.
  if (ledger_->chain.landed || !ledger_->chain.wallet) return;
  Chain& chain = ledger_->changing();
  const Holder holder(*chain.wallet);
  // Must come before the updates below: it reads usdt_open, `held` and `closed` to settle the rent
  // and the closed accounts. With usdt_open already set, for one, the wallet would not pay for its
  // new account.
  chain.lamports = chain.wallet_lamports(holder, fee);
  chain.usdt_units =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(chain.usdt_units) + chain.usdt_change);
  chain.usdt_open = true;
  std::erase_if(chain.held, [&](const HeldToken& token) {
    return token.address == holder.wrapped_sol || chain.closed.contains(token.address);
  });
  // Closings belong to one landed swap; the next one starts with none.
  chain.closed.clear();
  chain.landed = true;
}

void HonestSwapNode::transfer_in(std::uint64_t lamports, std::uint64_t usdt_units) {
  std::lock_guard lock(ledger_->mutex);
  Chain& chain = ledger_->changing();
  chain.lamports += lamports;
  chain.usdt_units += usdt_units;
  // Incoming USDT opens a missing account without charging the wallet its rent; a transfer of
  // lamports alone leaves it missing.
  chain.usdt_open = chain.usdt_open || usdt_units > 0;
}

void HonestSwapNode::lag_wallet_reads(std::size_t reads, Lag lag) {
  std::lock_guard lock(ledger_->mutex);
  ledger_->lagging_reads = reads;
  ledger_->lag = lag;
}

void HonestSwapNode::hold(std::string address, std::string mint, std::uint64_t units,
                          std::uint8_t decimals, std::string_view program,
                          TokenAuthorities authorities) {
  std::lock_guard lock(ledger_->mutex);
  // An address is held once: holding it again replaces the earlier account, so lookups by address
  // stay unambiguous.
  std::erase_if(ledger_->chain.held,
                [&address](const HeldToken& token) { return token.address == address; });
  ledger_->chain.held.push_back({.address = std::move(address),
                                 .mint = std::move(mint),
                                 .units = units,
                                 .decimals = decimals,
                                 .program = program,
                                 .authorities = std::move(authorities)});
}

void HonestSwapNode::without_usdt_account() {
  std::lock_guard lock(ledger_->mutex);
  // Lasts until a swap lands or USDT is transferred in. Meanwhile reads give null for the account,
  // while simulations show it opened.
  ledger_->chain.usdt_open = false;
}

void HonestSwapNode::close_in_swap(std::string address, std::string destination) {
  std::lock_guard lock(ledger_->mutex);
  // Takes effect in simulations at once and in plain reads after the landing. The account's
  // lamports reach the wallet only if `destination` is the wallet's address.
  ledger_->chain.closed.insert_or_assign(std::move(address), std::move(destination));
}

void HonestSwapNode::hold_table(std::string address, json account) {
  std::lock_guard lock(ledger_->mutex);
  ledger_->tables.insert_or_assign(std::move(address), std::move(account));
}

void HonestSwapNode::answer_wallet_reads(FakeResponse response) {
  std::lock_guard lock(ledger_->mutex);
  ledger_->wallet_reads = std::move(response);
}

void HonestSwapNode::tamper(std::map<std::string, json, std::less<>> accounts_after) {
  std::lock_guard lock(ledger_->mutex);
  // Replaces the whole earlier set, so an empty map ends the tampering.
  ledger_->chain.tampered = std::move(accounts_after);
}

}  // namespace kelvaro::test_support
