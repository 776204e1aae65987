#include "support/trade/swap_transactions.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

#include "jupiter/mints.hpp"
#include "platform/text/base64.hpp"
#include "solana/program_address.hpp"
#include "trade/checks/lookup_tables.hpp"
#include "trade/checks/route.hpp"
#include "trade/wallet_accounts.hpp"

namespace kelvaro::test_support {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts below 128 are one byte in the compact-u16 form.
void put_count(Bytes& out, std::size_t count) {
  if (count >= 128) throw std::invalid_argument("count too large for this builder");
  out.push_back(static_cast<std::uint8_t>(count));
}

solana::SolanaAddress filled(std::uint8_t fill) {
  solana::SolanaAddress key{};
  key.fill(fill);
  return key;
}

void put_little_endian(Bytes& out, std::uint64_t value, std::size_t size) {
  for (std::size_t byte = 0; byte < size; ++byte)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
}

std::uint64_t quote_units(const nlohmann::json& quote, const char* member) {
  return std::stoull(quote.at(member).get<std::string>());
}

// The steps of today's routes: the amount split 60/40 between two exchanges newer than the first
// layout's table of swaps (variants seen in published second-layout routes), each from account 0
// to 1. Their fields are not known here; a second-layout plan is never walked, and a first-layout
// one stops at its first step.
struct NewerStep final {
  std::uint8_t variant;
  std::uint16_t bps;
};
constexpr NewerStep kNewerSteps[] = {{151, 6'000}, {205, 4'000}};

// The second layout gives each step's share in bps (u16), the first in percent (u8).
void put_plan(Bytes& out, bool second) {
  put_little_endian(out, std::size(kNewerSteps), 4);
  for (const NewerStep& step : kNewerSteps) {
    out.push_back(step.variant);
    put_little_endian(out, second ? step.bps : step.bps / 100, second ? 2 : 1);
    out.insert(out.end(), {0, 1});
  }
}

// Jupiter builds `_v2` routes for a quote asked with instructionVersion V2, whose plan it gives in
// bps with a null percent, and first-layout routes for any other.
bool asks_second_layout(const nlohmann::json& quote) {
  const nlohmann::json& plan = quote.at("routePlan");
  return !plan.empty() && std::ranges::all_of(plan, [](const nlohmann::json& step) {
    return step.contains("bps") && step.at("percent").is_null();
  });
}

}  // namespace

Bytes route_v2_data(jupiter::SwapMode mode, std::uint64_t fixed_amount, std::uint64_t quoted_amount,
                    std::uint16_t slippage_bps, std::uint16_t positive_slippage_bps) {
  const bool exact_in = mode == jupiter::SwapMode::ExactIn;
  Bytes data = exact_in
                   ? Bytes{0xbb, 0x64, 0xfa, 0xcc, 0x31, 0xc4, 0xaf, 0x14}   // route_v2
                   : Bytes{0x9d, 0x8a, 0xb8, 0x52, 0x15, 0xf4, 0xf3, 0x24};  // exact_out_route_v2
  put_little_endian(data, fixed_amount, 8);
  put_little_endian(data, quoted_amount, 8);
  put_little_endian(data, slippage_bps, 2);
  put_little_endian(data, 0, 2);  // platform_fee_bps
  put_little_endian(data, positive_slippage_bps, 2);
  put_plan(data, true);
  return data;
}

Bytes route_v1_data(jupiter::SwapMode mode, std::uint64_t fixed_amount, std::uint64_t quoted_amount,
                    std::uint16_t slippage_bps) {
  const bool exact_in = mode == jupiter::SwapMode::ExactIn;
  Bytes data = exact_in ? Bytes{0xe5, 0x17, 0xcb, 0x97, 0x7a, 0xe3, 0xad, 0x2a}   // route
                        : Bytes{0xd0, 0x33, 0xef, 0x97, 0x7b, 0x2b, 0xed, 0x5c};  // exact_out_route
  put_plan(data, false);
  put_little_endian(data, fixed_amount, 8);
  put_little_endian(data, quoted_amount, 8);
  put_little_endian(data, slippage_bps, 2);
  data.push_back(0);  // platform_fee_bps
  return data;
}

Bytes route_of_quote(const nlohmann::json& quote) {
  const bool exact_in = quote.at("swapMode") == "ExactIn";
  const auto mode = exact_in ? jupiter::SwapMode::ExactIn : jupiter::SwapMode::ExactOut;
  const std::uint64_t fixed = quote_units(quote, exact_in ? "inAmount" : "outAmount");
  const std::uint64_t quoted = quote_units(quote, exact_in ? "outAmount" : "inAmount");
  const auto slippage = quote.at("slippageBps").get<std::uint16_t>();
  return asks_second_layout(quote) ? route_v2_data(mode, fixed, quoted, slippage)
                                   : route_v1_data(mode, fixed, quoted, slippage);
}

Bytes lookup_table_data(const std::vector<solana::SolanaAddress>& addresses,
                        std::uint64_t deactivation_slot) {
  Bytes data;
  put_little_endian(data, 1, 4);  // a lookup table
  put_little_endian(data, deactivation_slot, 8);
  put_little_endian(data, 279632000, 8);  // the slot of its last extension
  data.push_back(0);                      // the index that extension started at
  data.push_back(0);                      // no authority
  data.resize(56);                        // the authority's room and the padding
  for (const auto& address : addresses) data.insert(data.end(), address.begin(), address.end());
  return data;
}

solana::SolanaAddress honest_swap_table() {
  return solana::solana_address("D6XNrxMsDoABJVVY5YyHxJuAB6WGzYCXpZeKyNtqu2v4").value();
}

std::vector<solana::SolanaAddress> honest_swap_table_addresses() {
  return {filled(0x55), trade::known_address(trade::kSystemProgram),
          trade::known_address(trade::kTokenProgram),
          trade::known_address(jupiter::kWrappedSolMint), trade::known_address(jupiter::kUsdtMint)};
}

platform::Result<std::vector<solana::SolanaAddress>> honest_swap_accounts(
    const solana::SolanaTransaction& transaction) {
  const trade::rpc::EncodedAccount table{
      .owner = std::string(solana::kAddressLookupTableProgram),
      .data = {platform::text::base64_encode(lookup_table_data(honest_swap_table_addresses())),
               "base64"}};
  const trade::rpc::EncodedAccountList read(transaction.address_table_lookups().size(), table);
  return trade::checks::message_accounts(transaction, read);
}

namespace {

// Where the message's accounts stand, by index.
struct SwapIndexes final {
  std::uint8_t wallet = 0, wrapped_sol = 0, usdt = 0, pool = 0, token_program = 0, jupiter = 0,
               event_authority = 0, wrapped_sol_mint = 0, usdt_mint = 0;
};

// A route instruction's accounts as Jupiter's published interface lays them out for its kind,
// for the side its mode serves (exact-in sells wrapped SOL into USDT, exact-out buys it back), the
// optional accounts absent (the program's id), then a pool's. Data that is no route the wallet
// reads gets a sell's `route` layout.
Bytes route_accounts(const Bytes& route, const SwapIndexes& at) {
  const std::optional<trade::checks::JupiterRoute> read = trade::checks::read_jupiter_route(route);
  const std::string_view kind = read ? read->kind->name : "route";
  const bool sell = !read || read->kind->mode == jupiter::SwapMode::ExactIn;
  const std::uint8_t source = sell ? at.wrapped_sol : at.usdt;
  const std::uint8_t destination = sell ? at.usdt : at.wrapped_sol;
  const std::uint8_t input_mint = sell ? at.wrapped_sol_mint : at.usdt_mint;
  const std::uint8_t output_mint = sell ? at.usdt_mint : at.wrapped_sol_mint;
  const std::uint8_t absent = at.jupiter;
  if (kind == "route")
    return {at.token_program, at.wallet,          source,     destination, absent, output_mint,
            absent,           at.event_authority, at.jupiter, at.pool};
  if (kind == "exact_out_route")
    return {at.token_program, at.wallet, source, destination,        absent,     input_mint,
            output_mint,      absent,    absent, at.event_authority, at.jupiter, at.pool};
  if (kind == "route_v2" || kind == "exact_out_route_v2")
    return {at.wallet,        source, destination,        input_mint, output_mint, at.token_program,
            at.token_program, absent, at.event_authority, at.jupiter, at.pool};
  throw std::invalid_argument("no accounts for Jupiter " + std::string(kind) + " in this builder");
}

}  // namespace

Bytes unsigned_swap_transaction(const std::vector<solana::Keypair::PublicKey>& signers,
                                const Bytes& route,
                                std::optional<solana::Keypair::PublicKey> owner) {
  const solana::Keypair::PublicKey wallet = owner.value_or(signers.front());
  std::vector<solana::SolanaAddress> keys(signers.begin(), signers.end());
  const auto signer_at = std::ranges::find(keys, wallet);
  const auto wallet_index = static_cast<std::uint8_t>(signer_at - keys.begin());
  if (signer_at == keys.end()) keys.push_back(wallet);
  // The message's accounts by index: these keys, then the programs, then what the lookup loads.
  const auto writable = static_cast<std::uint8_t>(keys.size());
  const SwapIndexes at{.wallet = wallet_index,
                       .wrapped_sol = writable,
                       .usdt = static_cast<std::uint8_t>(writable + 1),
                       .pool = static_cast<std::uint8_t>(writable + 2),
                       .token_program = static_cast<std::uint8_t>(writable + 4),
                       .jupiter = static_cast<std::uint8_t>(writable + 5),
                       .event_authority = static_cast<std::uint8_t>(writable + 6),
                       .wrapped_sol_mint = static_cast<std::uint8_t>(writable + 8),
                       .usdt_mint = static_cast<std::uint8_t>(writable + 9)};
  const std::uint8_t associated_program = writable + 3, system_program = writable + 7;
  const trade::WalletAccounts own = trade::wallet_accounts(wallet);
  keys.insert(keys.end(), {own.wrapped_sol, own.usdt, filled(0x11),
                           trade::known_address(trade::kAssociatedTokenProgram),
                           trade::known_address(trade::kTokenProgram),
                           trade::known_address(trade::kJupiterProgram)});
  Bytes message{0x80};  // version 0
  message.push_back(static_cast<std::uint8_t>(signers.size()));
  message.push_back(0);  // read-only signers
  message.push_back(3);  // read-only unsigned: the programs
  put_count(message, keys.size());
  for (const auto& key : keys) message.insert(message.end(), key.begin(), key.end());
  const solana::SolanaAddress blockhash = filled(0x33);
  message.insert(message.end(), blockhash.begin(), blockhash.end());
  const auto put_instruction = [&message](std::uint8_t program, const Bytes& accounts,
                                          const Bytes& data) {
    message.push_back(program);
    put_count(message, accounts.size());
    message.insert(message.end(), accounts.begin(), accounts.end());
    put_count(message, data.size());
    message.insert(message.end(), data.begin(), data.end());
  };
  put_count(message, 3);
  put_instruction(associated_program,
                  {wallet_index, at.wrapped_sol, wallet_index, at.wrapped_sol_mint, system_program,
                   at.token_program},
                  {1});  // CreateIdempotent
  put_instruction(at.jupiter, route_accounts(route, at), route);
  put_instruction(at.token_program, {at.wrapped_sol, wallet_index, wallet_index},
                  {9});   // CloseAccount
  put_count(message, 1);  // one lookup table
  const solana::SolanaAddress table = honest_swap_table();
  message.insert(message.end(), table.begin(), table.end());
  put_count(message, 1);
  message.push_back(0);  // the pool's account
  put_count(message, 3);
  message.insert(message.end(), {1, 3, 4});  // System, the wrapped-SOL and USDT mints

  Bytes transaction;
  put_count(transaction, signers.size());
  // Zeroed room for the signatures; g++ 12 at -O3 misreads the same as insert(end, n, 0).
  transaction.resize(transaction.size() + signers.size() * 64);
  transaction.insert(transaction.end(), message.begin(), message.end());
  return transaction;
}

}  // namespace kelvaro::test_support
