#include "trade/checks/instructions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "solana/base58.hpp"
#include "solana/little_endian.hpp"
#include "trade/checks/instruction_accounts.hpp"
#include "trade/checks/route.hpp"
#include "trade/checks/wrapping.hpp"

namespace kelvaro::trade::checks {
namespace {

using platform::Result;
using solana::CompiledInstruction;
using solana::little_endian;
using solana::SolanaAddress;
using solana::SolanaTransaction;

enum class Program { ComputeBudget, System, Token, AssociatedTokenAccount, Jupiter };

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

// The instruction kinds of the programs whose kinds the rules look at, by their index.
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
constexpr std::array<std::string_view, 3> kAssociatedTokenKinds{"Create", "CreateIdempotent",
                                                                "RecoverNested"};
constexpr std::array<std::string_view, 5> kComputeBudgetKinds{
    "Unused", "RequestHeapFrame", "SetComputeUnitLimit", "SetComputeUnitPrice",
    "SetLoadedAccountsDataSizeLimit"};
constexpr std::uint32_t kSetComputeUnitLimit = 2;
constexpr std::uint32_t kSetComputeUnitPrice = 3;
constexpr std::uint32_t kTokenSyncNative = 17;
constexpr std::uint32_t kAssociatedCreateIdempotent = 1;

// System instructions begin with a four-byte little-endian index, the others with one byte; an
// Associated Token Account instruction without data is a Create. Nothing when the data is too
// short to hold the index.
std::optional<std::uint32_t> kind_index(Program program, std::span<const std::uint8_t> data) {
  if (program == Program::AssociatedTokenAccount && data.empty()) return 0;
  const std::size_t size = program == Program::System ? 4 : 1;
  if (data.size() < size) return std::nullopt;
  return static_cast<std::uint32_t>(little_endian(data, 0, size));
}

// The names of a program's instruction kinds by their index; none for Jupiter, whose kinds are
// discriminators (route_checks).
std::span<const std::string_view> kind_names(Program program) {
  switch (program) {
    case Program::ComputeBudget:
      return kComputeBudgetKinds;
    case Program::System:
      return kSystemKinds;
    case Program::Token:
      return kTokenKinds;
    case Program::AssociatedTokenAccount:
      return kAssociatedTokenKinds;
    case Program::Jupiter:
      break;
  }
  return {};
}

// The whole data of each Compute Budget kind a swap may use: the kind and its number (a u32 of
// bytes or units, or the u64 price); 0 for the kinds it may not use.
std::size_t compute_budget_size(std::uint32_t kind) {
  switch (kind) {
    case 1:
    case kSetComputeUnitLimit:
    case 4:
      return 1 + 4;
    case kSetComputeUnitPrice:
      return 1 + 8;
    default:
      return 0;
  }
}

// Why the instruction is refused, after its position. A first-layout Jupiter route through a
// swap step the program does not know is Jupiter's own, only not one the wallet can read, so it
// is named as what it is.
std::string refusal_reason(const SolanaAddress& program_key, const CompiledInstruction& call) {
  if (program_of(program_key) == Program::Jupiter && unknown_swap_variant(call.data))
    return fmt::format("is a Jupiter {}, which this program does not know",
                       jupiter_kind_text(call.data));
  return fmt::format("({}) is not part of a swap", instruction_kind(program_key, call));
}

// A Create names the programs it calls: account 4 must be System, account 5 one of the two token
// programs, or the instruction moves the wallet's SOL into a stranger's program. Jupiter's swaps
// load them and the mint from its tables. The Associated Token Account program calls System by
// its own id, so a table that holds another program where the node reads System makes the Create
// fail; the token program and the mint are bound by the new account's address, which
// check_account_creates holds to the one derived from what the rules read here.
bool creates_with_token_programs(std::span<const SolanaAddress> accounts,
                                 const CompiledInstruction& call) {
  static const SolanaAddress token_2022 = known_address(kToken2022Program);
  return is_account(accounts, call, 4, program_address(Program::System)) &&
         (is_account(accounts, call, 5, program_address(Program::Token)) ||
          is_account(accounts, call, 5, token_2022));
}

// The wallet's own account that the instruction names through a lookup table, as a refusal names
// it. The rules trust these accounts by their addresses, and an address loaded from a table is only
// the node's reading of it: a node may show the wallet's account where the chain's table holds a
// stranger's, and simulate the same. Jupiter names the wallet's accounts among the message's own
// keys, which the signature binds.
std::optional<std::string_view> wallet_account_from_table(
    const SolanaTransaction& transaction, std::span<const SolanaAddress> message_accounts,
    const CompiledInstruction& call, const WalletAccounts& accounts) {
  for (const std::uint8_t index : call.accounts) {
    if (index < transaction.account_keys().size()) continue;
    const SolanaAddress& address = message_accounts[index];
    if (address == accounts.wallet) return "the wallet";
    if (address == accounts.wrapped_sol) return "the wallet's wrapped-SOL account";
    if (address == accounts.usdt) return "the wallet's USDT account";
  }
  return std::nullopt;
}

// The Compute Budget kinds seen so far: the runtime refuses a kind given twice.
using BudgetKindsSeen = std::array<bool, kComputeBudgetKinds.size()>;

bool allowed(std::span<const SolanaAddress> message_accounts, const CompiledInstruction& call,
             const WalletAccounts& accounts, BudgetKindsSeen& budget_kinds) {
  const std::optional<Program> program = program_of(message_accounts[call.program]);
  if (!program) return false;
  const std::optional<std::uint32_t> kind = kind_index(*program, call.data);
  switch (*program) {
    case Program::ComputeBudget:
      if (!kind || compute_budget_size(*kind) != call.data.size() || budget_kinds[*kind])
        return false;
      budget_kinds[*kind] = true;
      return true;
    case Program::System:  // the wallet wraps SOL into its own account
      return wrapped_lamports(message_accounts, call, accounts).has_value();
    case Program::Token:  // SyncNative: account; or the CloseAccount that unwraps
      return (kind == kTokenSyncNative &&
              is_account(message_accounts, call, 0, accounts.wrapped_sol)) ||
             unwraps(message_accounts, call, accounts);
    case Program::AssociatedTokenAccount:  // Create: payer, account, owner, mint, System, Token
      return kind && *kind <= kAssociatedCreateIdempotent && call.data.size() <= 1 &&
             is_account(message_accounts, call, 0, accounts.wallet) &&
             is_account(message_accounts, call, 2, accounts.wallet) &&
             creates_with_token_programs(message_accounts, call);
    case Program::Jupiter:
      return read_jupiter_route(call.data).has_value();
  }
  return false;
}

// The runtime never gives a transaction more compute units than this.
constexpr std::uint64_t kMostComputeUnits = 1'400'000;
constexpr std::uint64_t kMicroLamportsPerLamport = 1'000'000;

}  // namespace

std::string instruction_kind(const SolanaAddress& program_key, const CompiledInstruction& call) {
  const std::optional<Program> program = program_of(program_key);
  if (!program) return "program " + solana::base58_encode(program_key);
  const std::string_view name = kSwapPrograms[static_cast<std::size_t>(*program)].name;
  if (*program == Program::Jupiter) return fmt::format("{} {}", name, jupiter_kind_text(call.data));
  const std::span<const std::string_view> kinds = kind_names(*program);
  const std::optional<std::uint32_t> index = kind_index(*program, call.data);
  if (!index) return fmt::format("{} without an instruction kind", name);
  if (*index < kinds.size()) return fmt::format("{} {}", name, kinds[*index]);
  return fmt::format("{} instruction {}", name, *index);
}

Result<void> check_swap_instructions(const SolanaTransaction& transaction,
                                     std::span<const SolanaAddress> message_accounts,
                                     const WalletAccounts& accounts) {
  const std::span<const CompiledInstruction> calls = transaction.instructions();
  if (message_accounts.size() != transaction.account_count())
    return platform::fail(
        fmt::format("swap transaction: the rules were given {} accounts for the {} it names",
                    message_accounts.size(), transaction.account_count()));
  BudgetKindsSeen budget_kinds{};
  for (std::size_t index = 0; index < calls.size(); ++index) {
    if (const std::optional<std::string_view> named =
            wallet_account_from_table(transaction, message_accounts, calls[index], accounts))
      return platform::fail(fmt::format(
          "swap transaction: instruction {} ({}) names {} through a lookup table, not as one of "
          "the message's own keys",
          index, instruction_kind(transaction.account_keys()[calls[index].program], calls[index]),
          *named));
    if (allowed(message_accounts, calls[index], accounts, budget_kinds)) continue;
    return platform::fail(fmt::format(
        "swap transaction: instruction {} {}", index,
        refusal_reason(transaction.account_keys()[calls[index].program], calls[index])));
  }
  return {};
}

std::optional<std::uint64_t> priority_fee_lamports(const SolanaTransaction& transaction) {
  std::optional<std::uint64_t> unit_limit;
  std::uint64_t micro_lamports_per_unit = 0;
  for (const CompiledInstruction& call : transaction.instructions()) {
    if (program_of(transaction.account_keys()[call.program]) != Program::ComputeBudget) continue;
    const std::optional<std::uint32_t> kind = kind_index(Program::ComputeBudget, call.data);
    if (kind == kSetComputeUnitLimit && call.data.size() == 1 + 4)
      unit_limit = little_endian(call.data, 1, 4);
    if (kind == kSetComputeUnitPrice && call.data.size() == 1 + 8)
      micro_lamports_per_unit = little_endian(call.data, 1, 8);
  }
  if (micro_lamports_per_unit == 0) return 0;
  if (!unit_limit) return std::nullopt;
  using Wide = unsigned __int128;
  const Wide micro_lamports =
      static_cast<Wide>(micro_lamports_per_unit) * std::min(*unit_limit, kMostComputeUnits);
  const Wide lamports = (micro_lamports + kMicroLamportsPerLamport - 1) / kMicroLamportsPerLamport;
  // A price near 2^64 micro-lamports charges more than 64 bits hold: held at the most, never
  // wrapped into a small fee that would pass the user's limit.
  return static_cast<std::uint64_t>(
      std::min<Wide>(lamports, std::numeric_limits<std::uint64_t>::max()));
}

Result<std::uint64_t> check_priority_fee(const SolanaTransaction& transaction,
                                         std::uint64_t max_priority_fee_lamports) {
  const std::optional<std::uint64_t> fee = priority_fee_lamports(transaction);
  if (!fee)
    return platform::fail(
        "swap transaction: it sets a compute unit price without a compute unit limit, so its "
        "priority fee is not known");
  if (*fee <= max_priority_fee_lamports) return *fee;
  return platform::fail(fmt::format(
      "swap transaction: its priority fee of {} lamports is above max_priority_fee_lamports = {}",
      *fee, max_priority_fee_lamports));
}

}  // namespace kelvaro::trade::checks
