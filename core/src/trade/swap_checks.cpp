#include "trade/swap_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <span>
#include <stdexcept>

#include "platform/json/member.hpp"
#include "platform/text/number_text.hpp"
#include "solana/base58.hpp"
#include "solana/program_address.hpp"
#include "trade/execute_trade.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;
using platform::Result;
using solana::CompiledInstruction;
using solana::SolanaAddress;
using solana::SolanaTransaction;

enum class Program { ComputeBudget, System, Token, AssociatedTokenAccount, Jupiter };

// The table's addresses are constants of the source, so a bad one is a fault of the build.
SolanaAddress known_address(std::string_view base58) {
  Result<SolanaAddress> address = solana::solana_address(base58);
  if (!address) throw std::logic_error("bad built-in address: " + address.error().full());
  return *address;
}

const SolanaAddress& program_address(Program program) {
  static const auto addresses = [] {
    std::array<SolanaAddress, kSwapPrograms.size()> all{};
    std::ranges::transform(kSwapPrograms, all.begin(),
                           [](const SwapProgram& entry) { return known_address(entry.address); });
    return all;
  }();
  return addresses[static_cast<std::size_t>(program)];
}

std::optional<Program> program_of(const SolanaAddress& address) {
  for (std::size_t index = 0; index < kSwapPrograms.size(); ++index)
    if (program_address(static_cast<Program>(index)) == address) return static_cast<Program>(index);
  return std::nullopt;
}

// The instruction kinds of the two programs whose kinds the rules look at, by their index.
constexpr std::array<std::string_view, 13> kSystemKinds{"CreateAccount",
                                                        "Assign",
                                                        "Transfer",
                                                        "CreateAccountWithSeed",
                                                        "AdvanceNonceAccount",
                                                        "WithdrawNonceAccount",
                                                        "InitializeNonceAccount",
                                                        "AuthorizeNonceAccount",
                                                        "Allocate",
                                                        "AllocateWithSeed",
                                                        "AssignWithSeed",
                                                        "TransferWithSeed",
                                                        "UpgradeNonceAccount"};
constexpr std::array<std::string_view, 25> kTokenKinds{"InitializeMint",
                                                       "InitializeAccount",
                                                       "InitializeMultisig",
                                                       "Transfer",
                                                       "Approve",
                                                       "Revoke",
                                                       "SetAuthority",
                                                       "MintTo",
                                                       "Burn",
                                                       "CloseAccount",
                                                       "FreezeAccount",
                                                       "ThawAccount",
                                                       "TransferChecked",
                                                       "ApproveChecked",
                                                       "MintToChecked",
                                                       "BurnChecked",
                                                       "InitializeAccount2",
                                                       "SyncNative",
                                                       "InitializeAccount3",
                                                       "InitializeMultisig2",
                                                       "InitializeMint2",
                                                       "GetAccountDataSize",
                                                       "InitializeImmutableOwner",
                                                       "AmountToUiAmount",
                                                       "UiAmountToAmount"};
constexpr std::uint32_t kSystemTransfer = 2;
constexpr std::uint32_t kTokenCloseAccount = 9;
constexpr std::uint32_t kTokenSyncNative = 17;

// System instructions begin with a four-byte little-endian index, Token instructions with one
// byte; nothing when the data is too short to hold it.
std::optional<std::uint32_t> kind_index(Program program, std::span<const std::uint8_t> data) {
  if (program == Program::Token) {
    if (data.empty()) return std::nullopt;
    return data[0];
  }
  if (data.size() < 4) return std::nullopt;
  return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
         static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

// "Token Approve", "System instruction 40", "Jupiter", "program {address}".
std::string instruction_kind(const SolanaAddress& program_key, const CompiledInstruction& call) {
  const std::optional<Program> program = program_of(program_key);
  if (!program) return "program " + solana::base58_encode(program_key);
  const std::string_view name = kSwapPrograms[static_cast<std::size_t>(*program)].name;
  if (*program != Program::System && *program != Program::Token) return std::string(name);
  const std::optional<std::uint32_t> index = kind_index(*program, call.data);
  if (!index) return fmt::format("{} without an instruction kind", name);
  const std::span<const std::string_view> kinds =
      *program == Program::System ? std::span<const std::string_view>(kSystemKinds)
                                  : std::span<const std::string_view>(kTokenKinds);
  if (*index < kinds.size()) return fmt::format("{} {}", name, kinds[*index]);
  return fmt::format("{} instruction {}", name, *index);
}

// The account at a position of the instruction when the message holds it among its own keys;
// nothing when it is missing or comes from a lookup table.
std::optional<SolanaAddress> static_account(const SolanaTransaction& transaction,
                                            const CompiledInstruction& call, std::size_t position) {
  if (position >= call.accounts.size()) return std::nullopt;
  const std::uint8_t index = call.accounts[position];
  if (index >= transaction.account_keys().size()) return std::nullopt;
  return transaction.account_keys()[index];
}

bool is_account(const SolanaTransaction& transaction, const CompiledInstruction& call,
                std::size_t position, const SolanaAddress& expected) {
  return static_account(transaction, call, position) == expected;
}

bool allowed(const SolanaTransaction& transaction, const CompiledInstruction& call,
             const WalletAccounts& accounts) {
  const std::optional<Program> program = program_of(transaction.account_keys()[call.program]);
  if (!program) return false;
  const std::optional<std::uint32_t> kind = kind_index(*program, call.data);
  switch (*program) {
    case Program::System:  // the wallet wraps SOL into its own account: from, to
      return kind == kSystemTransfer && is_account(transaction, call, 0, accounts.wallet) &&
             is_account(transaction, call, 1, accounts.wrapped_sol);
    case Program::Token:  // CloseAccount: account, destination, owner
      return kind == kTokenSyncNative ||
             (kind == kTokenCloseAccount && is_account(transaction, call, 1, accounts.wallet) &&
              is_account(transaction, call, 2, accounts.wallet));
    case Program::ComputeBudget:
    case Program::AssociatedTokenAccount:
    case Program::Jupiter:
      return true;
  }
  return false;
}

// --- The simulated effect ---------------------------------------------------------------------

std::optional<std::uint64_t> digits_value(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

const std::string* text_at(const json* value) {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

Result<std::optional<UsdtAccount>> read_usdt_account(const json& account) {
  if (account.is_null()) return std::nullopt;
  const json* info = platform::json::json_path(account, {"data", "parsed", "info"});
  const json* type = platform::json::json_path(account, {"data", "parsed", "type"});
  const std::string* owner =
      info != nullptr ? text_at(platform::json::json_member(*info, "owner")) : nullptr;
  const std::optional<std::uint64_t> amount =
      info != nullptr ? digits_value(platform::json::json_path(*info, {"tokenAmount", "amount"}))
                      : std::nullopt;
  if (text_at(type) == nullptr || *text_at(type) != "account" || owner == nullptr || !amount)
    return platform::fail("the USDT account is not a parsed token account");
  const json* delegate = platform::json::json_member(*info, "delegate");
  if (delegate != nullptr && !delegate->is_null() && !delegate->is_string())
    return platform::fail("the USDT account's delegate is not an address");
  UsdtAccount usdt{.amount = *amount, .owner = *owner, .delegate = std::nullopt};
  if (const std::string* delegate_text = text_at(delegate)) usdt.delegate = *delegate_text;
  return usdt;
}

// Signed differences of two unsigned balances; each fits, since balances stay far below 2^63.
std::int64_t change(std::uint64_t before, std::uint64_t after) {
  return static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before);
}

constexpr double kLamportsPerSol = 1'000'000'000.0;

std::string sol_text(std::int64_t lamports) {
  return fmt::format("{:.9f}", static_cast<double>(lamports) / kLamportsPerSol);
}
std::string usdt_text(std::int64_t units) {
  return fmt::format("{:.6f}", static_cast<double>(units) / jupiter::kUsdtUnitsPerUsdt);
}

std::string not_sent(std::string_view what) {
  return fmt::format("simulation: {}; nothing was sent", what);
}

std::optional<std::string> account_failure(const std::optional<UsdtAccount>& usdt,
                                           const WalletAccounts& accounts) {
  const std::string address = solana::base58_encode(accounts.usdt);
  if (!usdt)
    return not_sent(
        fmt::format("the swap would leave the wallet without its USDT account {}", address));
  if (usdt->owner != solana::base58_encode(accounts.wallet))
    return not_sent(fmt::format("the swap would give the wallet's USDT account {} to {}", address,
                                usdt->owner));
  if (usdt->delegate)
    return not_sent(fmt::format("the swap would let {} spend the wallet's USDT account {}",
                                *usdt->delegate, address));
  return std::nullopt;
}

std::uint64_t usdt_of(const WalletState& state) {
  return state.usdt ? state.usdt->amount : 0;
}

std::optional<std::string> sell_failure(const SwapLimits& limits, const WalletState& before,
                                        const WalletState& after) {
  const std::int64_t most_sol =
      static_cast<std::int64_t>(lamports_of(limits.size_sol) + lamports_of(kSellFeeReserveSol));
  const std::int64_t spent_sol = -change(before.lamports, after.lamports);
  if (spent_sol > most_sol)
    return not_sent(fmt::format("the swap would spend {} SOL to sell {} SOL, above the most of {}",
                                sol_text(spent_sol), platform::text::plain_number(limits.size_sol),
                                sol_text(most_sol)));
  const std::int64_t paid = change(usdt_of(before), usdt_of(after));
  const auto least_usdt = static_cast<std::int64_t>(limits.usdt_threshold);
  if (paid < least_usdt)
    return not_sent(fmt::format(
        "the swap would pay {} USDT for {} SOL, below the quote's minimum of {}", usdt_text(paid),
        platform::text::plain_number(limits.size_sol), usdt_text(least_usdt)));
  return std::nullopt;
}

std::optional<std::string> buy_failure(const SwapLimits& limits, const WalletState& before,
                                       const WalletState& after) {
  const std::int64_t taken = -change(usdt_of(before), usdt_of(after));
  const auto most_usdt = static_cast<std::int64_t>(limits.usdt_threshold);
  if (taken > most_usdt)
    return not_sent(fmt::format(
        "the swap would take {} USDT for {} SOL, above the quote's maximum of {}", usdt_text(taken),
        platform::text::plain_number(limits.size_sol), usdt_text(most_usdt)));
  const std::int64_t least_sol = static_cast<std::int64_t>(lamports_of(limits.size_sol)) -
                                 static_cast<std::int64_t>(lamports_of(kSellFeeReserveSol));
  const std::int64_t got_sol = change(before.lamports, after.lamports);
  if (got_sol < least_sol)
    return not_sent(fmt::format(
        "the swap would give {} SOL for a buy of {} SOL, below the least of {}", sol_text(got_sol),
        platform::text::plain_number(limits.size_sol), sol_text(least_sol)));
  return std::nullopt;
}

}  // namespace

WalletAccounts wallet_accounts(const SolanaAddress& wallet) {
  const SolanaAddress& token_program = program_address(Program::Token);
  const auto associated = [&](std::string_view mint_text) {
    const SolanaAddress mint = known_address(mint_text);
    const std::array<std::span<const std::uint8_t>, 3> seeds{wallet, token_program, mint};
    std::optional<SolanaAddress> address =
        solana::find_program_address(seeds, program_address(Program::AssociatedTokenAccount));
    if (!address) throw std::logic_error("an associated token account lies on the curve");
    return *address;
  };
  return {.wallet = wallet,
          .wrapped_sol = associated(jupiter::kWrappedSolMint),
          .usdt = associated(jupiter::kUsdtMint)};
}

Result<void> check_swap_instructions(const SolanaTransaction& transaction,
                                     const WalletAccounts& accounts) {
  const std::span<const CompiledInstruction> calls = transaction.instructions();
  for (std::size_t index = 0; index < calls.size(); ++index) {
    if (allowed(transaction, calls[index], accounts)) continue;
    return platform::fail(fmt::format(
        "swap transaction: instruction {} ({}) is not part of a swap; nothing was signed", index,
        instruction_kind(transaction.account_keys()[calls[index].program], calls[index])));
  }
  return {};
}

Result<WalletState> read_wallet_state(const json& accounts) {
  if (!accounts.is_array() || accounts.size() != 2)
    return platform::fail("the node did not return the wallet's two accounts");
  WalletState state;
  const json& wallet = accounts[0];
  if (!wallet.is_null()) {
    const std::optional<std::uint64_t> lamports =
        platform::json::json_unsigned(platform::json::json_member(wallet, "lamports"));
    if (!lamports) return platform::fail("the wallet's account has no lamports");
    state.lamports = *lamports;
  }
  Result<std::optional<UsdtAccount>> usdt = read_usdt_account(accounts[1]);
  if (!usdt) return platform::fail(std::move(usdt.error()));
  state.usdt = std::move(*usdt);
  return state;
}

std::optional<std::string> swap_effect_failure(const SwapLimits& limits, const WalletState& before,
                                               const json& simulation,
                                               const WalletAccounts& accounts) {
  const json* listed = platform::json::json_path(simulation, {"value", "accounts"});
  Result<WalletState> after = read_wallet_state(listed != nullptr ? *listed : json());
  if (!after) return not_sent(after.error().full());
  if (std::optional<std::string> failure = account_failure(after->usdt, accounts)) return failure;
  return limits.side == TradeSide::Sell ? sell_failure(limits, before, *after)
                                        : buy_failure(limits, before, *after);
}

}  // namespace kelvaro::trade
