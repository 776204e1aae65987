/*
 * Judges a Jupiter swap at three points: its quote, its transaction and its simulated effect.
 * quote_limits compares the quote with what was asked and yields the SwapLimits that
 * swap_effect_failure later holds the simulation to. wallet_accounts derives the addresses which
 * the instruction rules, the state reader and the effect check share. read_wallet_state turns node
 * replies into the states before and after the swap, which are then compared in whole base units.
 * Failures come back as results or texts; exceptions are kept for built-in constants that do not
 * work out.
 */
#include "trade/swap_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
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

// The enumerators serve as indexes into kSwapPrograms and the table of program_address, so their
// order must be that of kSwapPrograms. A reordering on one side alone would apply one program's
// rules to another.
enum class Program { ComputeBudget, System, Token, AssociatedTokenAccount, Jupiter };

// The table's addresses are constants of the source, so a bad one is a fault of the build.
SolanaAddress known_address(std::string_view base58) {
  // Throws instead of returning an error because callers pass only constants here; input read at
  // run time does not belong in this function.
  Result<SolanaAddress> address = solana::solana_address(base58);
  if (!address) throw std::logic_error("bad built-in address: " + address.error().full());
  return *address;
}

// Decodes the base58 table once, on the first call, and keeps it for the life of the process. The
// returned reference therefore stays valid, and wallet_accounts can use it as a seed without a
// copy.
const SolanaAddress& program_address(Program program) {
  static const auto addresses = [] {
    std::array<SolanaAddress, kSwapPrograms.size()> all{};
    std::ranges::transform(kSwapPrograms, all.begin(),
                           [](const SwapProgram& entry) { return known_address(entry.address); });
    return all;
  }();
  return addresses[static_cast<std::size_t>(program)];
}

// Compares the key with each known program in turn; an empty result means the program is none of
// the table's, which allowed refuses outright.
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
// A name's position is its instruction index, so a name may not be dropped or moved: CloseAccount
// stands at 9 and SyncNative at 17, as the constants below expect. The names only feed failure
// texts; the rules compare the numbers.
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
// The length of this list also sizes BudgetKindsSeen, so every kind that compute_budget_size
// accepts must have an entry here.
constexpr std::array<std::string_view, 5> kComputeBudgetKinds{
    "Unused", "RequestHeapFrame", "SetComputeUnitLimit", "SetComputeUnitPrice",
    "SetLoadedAccountsDataSizeLimit"};
// These numbers are positions in the name lists above as well as the values found in instruction
// data, so a rule and the text of its failure speak of the same kind.
constexpr std::uint32_t kSetComputeUnitLimit = 2;
constexpr std::uint32_t kSetComputeUnitPrice = 3;
constexpr std::uint32_t kSystemTransfer = 2;
constexpr std::uint32_t kTokenCloseAccount = 9;
constexpr std::uint32_t kTokenSyncNative = 17;

// The unsigned little-endian number in `size` bytes from `offset`; the caller has checked that
// the data holds them.
std::uint64_t little_endian(std::span<const std::uint8_t> data, std::size_t offset,
                            std::size_t size) {
  // Each byte is shifted by eight bits more than the one before it: 40 0D 03 00 in hexadecimal
  // gives 64 + 3,328 + 196,608 = 200,000. A size above 8 would shift past the 64 bits.
  std::uint64_t value = 0;
  for (std::size_t at = 0; at < size; ++at)
    value |= static_cast<std::uint64_t>(data[offset + at]) << (8 * at);
  return value;
}

// System instructions begin with a four-byte little-endian index, Token and Compute Budget
// instructions with one byte; nothing when the data is too short to hold it.
std::optional<std::uint32_t> kind_index(Program program, std::span<const std::uint8_t> data) {
  // The length is compared before the read because little_endian does no bounds check. Associated
  // Token Account and Jupiter data also get a one-byte answer here, which the rules for those
  // programs ignore.
  const std::size_t size = program == Program::System ? 4 : 1;
  if (data.size() < size) return std::nullopt;
  return static_cast<std::uint32_t>(little_endian(data, 0, size));
}

// The names of a program's instruction kinds by their index; none for a program whose kinds the
// rules do not look at.
std::span<const std::string_view> kind_names(Program program) {
  switch (program) {
    case Program::ComputeBudget:
      return kComputeBudgetKinds;
    case Program::System:
      return kSystemKinds;
    case Program::Token:
      return kTokenKinds;
    // Leaving the switch gives an empty span, and instruction_kind takes that as the sign to print
    // the program's name alone.
    case Program::AssociatedTokenAccount:
    case Program::Jupiter:
      break;
  }
  return {};
}

// The whole data of each Compute Budget kind a swap may use: the kind and its number (a u32 of
// bytes or units, or the u64 price); 0 for the kinds it may not use.
std::size_t compute_budget_size(std::uint32_t kind) {
  // A size of 0 works as a refusal because allowed compares it with data from which a kind byte
  // was already read, so at least one byte long. A price instruction must have exactly 9 bytes;
  // trailing bytes refuse it too.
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

// "Token Approve", "System instruction 40", "Compute Budget SetComputeUnitPrice", "Jupiter",
// "program {address}".
std::string instruction_kind(const SolanaAddress& program_key, const CompiledInstruction& call) {
  const std::optional<Program> program = program_of(program_key);
  // Falls back step by step as less is known: an unknown program shows its address, a program
  // without a kind list its name, data too short for a kind says so, and an index past the list is
  // given as a number.
  if (!program) return "program " + solana::base58_encode(program_key);
  const std::string_view name = kSwapPrograms[static_cast<std::size_t>(*program)].name;
  const std::span<const std::string_view> kinds = kind_names(*program);
  if (kinds.empty()) return std::string(name);
  const std::optional<std::uint32_t> index = kind_index(*program, call.data);
  if (!index) return fmt::format("{} without an instruction kind", name);
  if (*index < kinds.size()) return fmt::format("{} {}", name, kinds[*index]);
  return fmt::format("{} instruction {}", name, *index);
}

// The account at a position of the instruction when the message holds it among its own keys;
// nothing when it is missing or comes from a lookup table.
std::optional<SolanaAddress> static_account(const SolanaTransaction& transaction,
                                            const CompiledInstruction& call, std::size_t position) {
  // Two bounds are checked in turn: the position within the instruction's account list, then the
  // index found there within the message's own keys. Indexes past those keys belong to addresses
  // loaded from lookup tables, which this transaction alone does not spell out.
  if (position >= call.accounts.size()) return std::nullopt;
  const std::uint8_t index = call.accounts[position];
  if (index >= transaction.account_keys().size()) return std::nullopt;
  return transaction.account_keys()[index];
}

// An empty optional equals no address, so a missing account or one from a lookup table fails the
// comparison even if the table would resolve to the expected address.
bool is_account(const SolanaTransaction& transaction, const CompiledInstruction& call,
                std::size_t position, const SolanaAddress& expected) {
  return static_account(transaction, call, position) == expected;
}

// The Compute Budget kinds seen so far: the runtime refuses a kind given twice.
using BudgetKindsSeen = std::array<bool, kComputeBudgetKinds.size()>;

// The rule for one instruction, chosen by its program; anything not expressly accepted is refused.
// It updates budget_kinds, so a single array has to be passed along for all instructions of one
// transaction. call.program must index the message's own keys.
bool allowed(const SolanaTransaction& transaction, const CompiledInstruction& call,
             const WalletAccounts& accounts, BudgetKindsSeen& budget_kinds) {
  const std::optional<Program> program = program_of(transaction.account_keys()[call.program]);
  if (!program) return false;
  const std::optional<std::uint32_t> kind = kind_index(*program, call.data);
  switch (*program) {
    case Program::ComputeBudget:
      // The order of these tests matters: the size comparison fails for a kind that
      // compute_budget_size does not know, so budget_kinds is indexed only with kinds it has room
      // for.
      if (!kind || compute_budget_size(*kind) != call.data.size() || budget_kinds[*kind])
        return false;
      budget_kinds[*kind] = true;
      return true;
    case Program::System:  // the wallet wraps SOL into its own account: from, to
      // Only the two ends of the transfer are fixed here, not its amount; how much SOL the whole
      // swap may cost is judged from the simulation in sell_failure and buy_failure.
      return kind == kSystemTransfer && is_account(transaction, call, 0, accounts.wallet) &&
             is_account(transaction, call, 1, accounts.wrapped_sol);
    case Program::Token:  // CloseAccount: account, destination, owner
      // SyncNative is accepted for whichever account it names. Closing an account pays out its
      // lamports, so the destination must be the wallet, and the wallet must be the one that
      // authorises it.
      return kind == kTokenSyncNative ||
             (kind == kTokenCloseAccount && is_account(transaction, call, 1, accounts.wallet) &&
              is_account(transaction, call, 2, accounts.wallet));
    // Neither the data nor the accounts of these two programs are looked at here; what they do to
    // the wallet's balances shows only in the simulated effect.
    case Program::AssociatedTokenAccount:
    case Program::Jupiter:
      return true;
  }
  return false;
}

// The runtime's compute units: 200,000 for each instruction that is not a Compute Budget one
// unless SetComputeUnitLimit says otherwise, and never more than 1,400,000.
constexpr std::uint64_t kDefaultUnitsPerInstruction = 200'000;
// This cap holds for a requested limit too: a request for 2,000,000 units is priced as 1,400,000.
constexpr std::uint64_t kMostComputeUnits = 1'400'000;
// Compute unit prices are given in millionths of a lamport, so the product of units and price is
// divided by this.
constexpr std::uint64_t kMicroLamportsPerLamport = 1'000'000;

// --- The quote ----------------------------------------------------------------------------------

constexpr std::uint64_t kBpsWhole = 10'000;

// For checks made before the wallet signs; the text is true only if the caller runs them in that
// order. unsent_because is the counterpart for a swap that was already simulated.
std::string nothing_signed(std::string_view what) {
  return fmt::format("{}; nothing was signed", what);
}

// The match is exact, letter case included, which suits base58 addresses, where case carries
// meaning. A member that is absent or no string gets its own failure, apart from one with a
// different value.
Result<void> check_quote_text(const json& quote, std::string_view member, std::string_view asked) {
  const json* value = platform::json::json_member(quote, member);
  if (value == nullptr || !value->is_string())
    return platform::fail(fmt::format("quote has no {}", member));
  const std::string& read = value->get_ref<const std::string&>();
  if (read == asked) return {};
  return platform::fail(nothing_signed(
      fmt::format("quote: {} is {}, not the {} that was asked", member, read, asked)));
}

// amount × (10,000 ± bps) / 10,000, rounded down for a least and up for a most, held within
// 64 bits.
std::uint64_t with_slippage(std::uint64_t amount, std::uint16_t bps, bool most) {
  using Wide = unsigned __int128;
  // A tolerance above 10,000 basis points counts as 10,000, since the subtraction below would
  // otherwise wrap round. The least then becomes 0 and the most twice the amount.
  const std::uint64_t share = std::min<std::uint64_t>(bps, kBpsWhole);
  const Wide scaled = static_cast<Wide>(amount) * (most ? kBpsWhole + share : kBpsWhole - share);
  // Adding 9,999 before the division rounds up. For an amount of 1,000,001 at 50 basis points the
  // least is 995,000.995, cut to 995,000, and the most is 1,005,001.005, raised to 1,005,002.
  const Wide limit = most ? (scaled + kBpsWhole - 1) / kBpsWhole : scaled / kBpsWhole;
  // A most can reach twice the amount and so pass 64 bits; it is held at the largest value before
  // the cast, which would otherwise drop the high bits and give a small limit.
  return static_cast<std::uint64_t>(
      std::min<Wide>(limit, std::numeric_limits<std::uint64_t>::max()));
}

// --- The simulated effect ---------------------------------------------------------------------

std::optional<std::uint64_t> digits_value(const json* value) {
  // Token amounts arrive as decimal text because a u64 does not fit a JSON number exactly in many
  // readers.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be consumed, so "12x", "1.5", " 5", "-5" and an empty text give nothing,
  // as does a number above 64 bits. Without the end test "12x" would read as 12.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The pointer leads into the JSON value itself, so it may be used only while that value lives
// unchanged; read_token_account copies the texts before it returns.
const std::string* text_at(const json* value) {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The decimals of a token amount: a JSON integer that fits a byte.
std::optional<std::uint8_t> decimals_value(const json* value) {
  const std::optional<std::uint64_t> decimals = platform::json::json_unsigned(value);
  if (!decimals || *decimals > std::numeric_limits<std::uint8_t>::max()) return std::nullopt;
  return static_cast<std::uint8_t>(*decimals);
}

// `label` names the account in a fault: "the USDT account", "the token account {address}".
Result<std::optional<TokenAccount>> read_token_account(const json& account,
                                                       std::string_view label) {
  // Null is the node's answer for an address with no account, which is no fault: it gives an empty
  // optional inside a successful result.
  if (account.is_null()) return std::nullopt;
  static const json none;
  const json* parsed_info = platform::json::json_path(account, {"data", "parsed", "info"});
  const json& info = parsed_info != nullptr ? *parsed_info : none;
  const std::string* type = text_at(platform::json::json_path(account, {"data", "parsed", "type"}));
  const std::string* owner = text_at(platform::json::json_member(info, "owner"));
  const std::string* mint = text_at(platform::json::json_member(info, "mint"));
  const std::optional<std::uint64_t> amount =
      digits_value(platform::json::json_path(info, {"tokenAmount", "amount"}));
  const std::optional<std::uint8_t> decimals =
      decimals_value(platform::json::json_path(info, {"tokenAmount", "decimals"}));
  // The type is compared because the token program's mints are parsed too, under another type. One
  // unreadable field fails the whole account, so the comparisons of the two states never work with
  // a partly filled one.
  if (type == nullptr || *type != "account" || owner == nullptr || mint == nullptr || !amount ||
      !decimals)
    return platform::fail(fmt::format("{} is not a parsed token account", label));
  // An absent or null delegate means there is none. Any other value that is not text is an error
  // instead of being passed over, because control_failure would then see an account without a
  // delegate.
  const json* delegate = platform::json::json_member(info, "delegate");
  if (delegate != nullptr && !delegate->is_null() && !delegate->is_string())
    return platform::fail(fmt::format("{}'s delegate is not an address", label));
  TokenAccount read{.mint = *mint,
                    .amount = *amount,
                    .decimals = *decimals,
                    .owner = *owner,
                    .delegate = std::nullopt};
  if (const std::string* delegate_text = text_at(delegate)) read.delegate = *delegate_text;
  return read;
}

// Signed differences of two unsigned balances; each fits, since balances stay far below 2^63.
std::int64_t change(std::uint64_t before, std::uint64_t after) {
  // Both sides are converted before the subtraction, so a fall comes out negative: 500 before and
  // 200 after gives -300. Callers negate the result where they speak of what was spent.
  return static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before);
}

constexpr double kLamportsPerSol = 1'000'000'000.0;

// Floating point enters only here and in usdt_text, for the wording of a failure; the limits
// themselves are compared as integers.
std::string sol_text(std::int64_t lamports) {
  return fmt::format("{:.9f}", static_cast<double>(lamports) / kLamportsPerSol);
}
std::string usdt_text(std::int64_t units) {
  return fmt::format("{:.6f}", static_cast<double>(units) / jupiter::kUsdtUnitsPerUsdt);
}
// Base units in whole tokens, exactly: 123450000 with 5 decimals is "1234.50000".
std::string token_text(std::uint64_t units, std::uint8_t decimals) {
  std::string digits = std::to_string(units);
  if (decimals == 0) return digits;
  // Pads with zeros until one digit is left before the point: 5 units with 3 decimals become
  // "0005" and then "0.005". Without the padding the insert position below would fall before the
  // start of the text.
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  digits.insert(digits.size() - decimals, ".");
  return digits;
}

// An address the state does not list and one listed without an account look the same to callers.
// The result refers into the state or to a lasting empty value, so it must not outlive the state.
const std::optional<TokenAccount>& token_at(const WalletState& state, std::string_view address) {
  static const std::optional<TokenAccount> none;
  const auto found = state.tokens.find(address);
  return found == state.tokens.end() ? none : found->second;
}

// The wallet's account of `name` ("USDT", or a mint) at `address` keeps the wallet as its owner
// and gains no delegate: one that `allowed` already had may stay.
std::optional<std::string> control_failure(std::string_view name, std::string_view address,
                                           const TokenAccount& after, std::string_view wallet,
                                           const std::optional<std::string>& allowed) {
  // Ownership is judged first because a new owner controls the balance even when its amount is
  // unchanged, which no comparison of amounts would show.
  if (after.owner != wallet)
    return unsent_because(fmt::format("the swap would give the wallet's {} account {} to {}", name,
                                      address, after.owner));
  // A delegate equal to the allowed one passes, and so does the removal of a delegate. With
  // nothing allowed, every delegate present after the swap is refused.
  if (after.delegate && after.delegate != allowed)
    return unsent_because(fmt::format("the swap would let {} spend the wallet's {} account {}",
                                      *after.delegate, name, address));
  return std::nullopt;
}

std::optional<std::string> usdt_failure(const std::optional<TokenAccount>& usdt,
                                        std::string_view address, std::string_view wallet) {
  // The account has to exist after the swap in both directions, as its balance is what the USDT
  // limits are measured on. Passing no allowed delegate is stricter than held_failure: even one
  // that the account had before the swap is refused.
  if (!usdt)
    return unsent_because(
        fmt::format("the swap would leave the wallet without its USDT account {}", address));
  return control_failure("USDT", address, *usdt, wallet, std::nullopt);
}

// A token account the swap has no business with; the wrapped-SOL account may be spent, since it
// counts as SOL.
std::optional<std::string> held_failure(std::string_view address, const TokenAccount& before,
                                        const std::optional<TokenAccount>& after,
                                        std::string_view wallet, bool counts_as_sol) {
  const auto taken = [&](std::uint64_t units) {
    return unsent_because(fmt::format("the swap would take {} {} from the wallet's account {}",
                                      token_text(units, before.decimals), before.mint, address));
  };
  // The account is gone after the swap. That is acceptable for an empty one, and for the
  // wrapped-SOL account, whose balance sol_of follows into the wallet; otherwise the whole former
  // balance counts as taken.
  if (!after) {
    if (counts_as_sol || before.amount == 0) return std::nullopt;
    return taken(before.amount);
  }
  // Control is checked for the wrapped-SOL account as well; only its amount is exempt. The
  // delegate from before the swap is handed on as the one that may stay.
  if (std::optional<std::string> failure =
          control_failure(before.mint, address, *after, wallet, before.delegate))
    return failure;
  // A balance that grew or stayed equal passes. For a fall only the difference is reported, so 700
  // units becoming 450 is told as 250 taken.
  if (!counts_as_sol && after->amount < before.amount) return taken(before.amount - after->amount);
  return std::nullopt;
}

// A missing account counts as 0, so one that the swap opens is measured by its full new balance
// and one that it closes by its full old one.
std::uint64_t units_at(const WalletState& state, std::string_view address) {
  const std::optional<TokenAccount>& account = token_at(state, address);
  return account ? account->amount : 0;
}

// The wallet's SOL: its lamports and the wrapped SOL it holds, which a swap may unwrap.
std::uint64_t sol_of(const WalletState& state, std::string_view wrapped_sol) {
  // Wrapping or unwrapping moves value between the two terms and leaves the sum alone, so it looks
  // like neither a gain nor a loss. Rent paid for a newly opened account does lower the sum.
  return state.lamports + units_at(state, wrapped_sol);
}

// The base58 forms of WalletAccounts, encoded once for each effect check because WalletState and
// the failure texts use addresses as text.
struct WalletAddresses final {
  std::string wallet;
  std::string wrapped_sol;
  std::string usdt;
};

WalletAddresses addresses_of(const WalletAccounts& accounts) {
  return {.wallet = solana::base58_encode(accounts.wallet),
          .wrapped_sol = solana::base58_encode(accounts.wrapped_sol),
          .usdt = solana::base58_encode(accounts.usdt)};
}

// Two bounds for a sell: a most for the SOL that leaves and a least for the USDT that arrives.
// Values exactly on a bound pass.
std::optional<std::string> sell_failure(const SwapLimits& limits, const WalletState& before,
                                        const WalletState& after, const WalletAddresses& at) {
  // The reserve is added because the wallet's SOL falls by more than the size sold when the
  // transaction has costs of its own.
  const std::int64_t most_sol =
      static_cast<std::int64_t>(lamports_of(limits.size_sol) + lamports_of(kSellFeeReserveSol));
  const std::int64_t spent_sol =
      -change(sol_of(before, at.wrapped_sol), sol_of(after, at.wrapped_sol));
  if (spent_sol > most_sol)
    return unsent_because(fmt::format(
        "the swap would spend {} SOL to sell {} SOL, above the most of {}", sol_text(spent_sol),
        platform::text::plain_number(limits.size_sol), sol_text(most_sol)));
  // With 20,000,000 units before, 169,000,000 after and a limit of 150,000,000, the pay is
  // 149,000,000 units, and the swap is refused as paying 149.000000 USDT against a minimum of
  // 150.000000.
  const std::int64_t paid = change(units_at(before, at.usdt), units_at(after, at.usdt));
  const auto least_usdt = static_cast<std::int64_t>(limits.usdt_limit);
  if (paid < least_usdt)
    return unsent_because(fmt::format(
        "the swap would pay {} USDT for {} SOL, below the quote's minimum of {}", usdt_text(paid),
        platform::text::plain_number(limits.size_sol), usdt_text(least_usdt)));
  return std::nullopt;
}

// The mirror of sell_failure: usdt_limit is now a most for the USDT that leaves, and the SOL that
// arrives has a least.
std::optional<std::string> buy_failure(const SwapLimits& limits, const WalletState& before,
                                       const WalletState& after, const WalletAddresses& at) {
  const std::int64_t taken = -change(units_at(before, at.usdt), units_at(after, at.usdt));
  const auto most_usdt = static_cast<std::int64_t>(limits.usdt_limit);
  if (taken > most_usdt)
    return unsent_because(fmt::format(
        "the swap would take {} USDT for {} SOL, above the quote's maximum of {}", usdt_text(taken),
        platform::text::plain_number(limits.size_sol), usdt_text(most_usdt)));
  // Costs paid in SOL reduce what a buy appears to bring, so the reserve is taken off the size.
  // The subtraction is signed: a size smaller than the reserve gives a negative least instead of
  // wrapping to a huge one.
  const std::int64_t least_sol = static_cast<std::int64_t>(lamports_of(limits.size_sol)) -
                                 static_cast<std::int64_t>(lamports_of(kSellFeeReserveSol));
  const std::int64_t got_sol =
      change(sol_of(before, at.wrapped_sol), sol_of(after, at.wrapped_sol));
  if (got_sol < least_sol)
    return unsent_because(fmt::format(
        "the swap would give {} SOL for a buy of {} SOL, below the least of {}", sol_text(got_sol),
        platform::text::plain_number(limits.size_sol), sol_text(least_sol)));
  return std::nullopt;
}

}  // namespace

// Frames a finding from the simulation of a signed swap, hence "nothing was sent" and not "nothing
// was signed". The text holds only while the caller sends after this check.
std::string unsent_because(std::string_view what) {
  return fmt::format("simulation: {}; nothing was sent", what);
}

// Computes the addresses without asking the chain, so they are known whether or not the accounts
// exist yet.
WalletAccounts wallet_accounts(const SolanaAddress& wallet) {
  const SolanaAddress& token_program = program_address(Program::Token);
  const auto associated = [&](std::string_view mint_text) {
    const SolanaAddress mint = known_address(mint_text);
    // The seed order wallet, token program, mint is the one the Associated Token Account program
    // uses; another order gives a different address. The spans only refer to the keys, which must
    // live until the search below is done.
    const std::array<std::span<const std::uint8_t>, 3> seeds{wallet, token_program, mint};
    std::optional<SolanaAddress> address =
        solana::find_program_address(seeds, program_address(Program::AssociatedTokenAccount));
    // The search gives nothing only when no bump seed leads to an address off the curve, which is
    // not expected in practice, so it is not reported as a failure of the trade.
    if (!address) throw std::logic_error("an associated token account lies on the curve");
    return *address;
  };
  return {.wallet = wallet,
          .wrapped_sol = associated(jupiter::kWrappedSolMint),
          .usdt = associated(jupiter::kUsdtMint)};
}

// Goes through the instructions in message order and stops at the first refused one, naming it by
// its index from 0. It judges their form only; amounts are left to check_priority_fee and
// swap_effect_failure.
Result<void> check_swap_instructions(const SolanaTransaction& transaction,
                                     const WalletAccounts& accounts) {
  const std::span<const CompiledInstruction> calls = transaction.instructions();
  // Lives across the whole loop, since a repeated Compute Budget kind shows only against the
  // instructions before it.
  BudgetKindsSeen budget_kinds{};
  for (std::size_t index = 0; index < calls.size(); ++index) {
    if (allowed(transaction, calls[index], accounts, budget_kinds)) continue;
    return platform::fail(nothing_signed(fmt::format(
        "swap transaction: instruction {} ({}) is not part of a swap", index,
        instruction_kind(transaction.account_keys()[calls[index].program], calls[index]))));
  }
  return {};
}

// Works out the fee from the Compute Budget instructions, wherever they stand in the message. Were
// a kind repeated, the last would count, but check_swap_instructions refuses such a transaction,
// as it does one with a wrong data length.
std::uint64_t priority_fee_lamports(const SolanaTransaction& transaction) {
  std::optional<std::uint64_t> unit_limit;
  std::uint64_t micro_lamports_per_unit = 0;
  std::uint64_t other_instructions = 0;
  for (const CompiledInstruction& call : transaction.instructions()) {
    if (program_of(transaction.account_keys()[call.program]) != Program::ComputeBudget) {
      ++other_instructions;
      continue;
    }
    const std::optional<std::uint32_t> kind = kind_index(Program::ComputeBudget, call.data);
    // The exact size is tested before the number is read, because a matching kind byte alone does
    // not promise that the bytes after it are there. Data of another length leaves the default in
    // force.
    if (kind == kSetComputeUnitLimit && call.data.size() == 1 + 4)
      unit_limit = little_endian(call.data, 1, 4);
    if (kind == kSetComputeUnitPrice && call.data.size() == 1 + 8)
      micro_lamports_per_unit = little_endian(call.data, 1, 8);
  }
  // Without a requested limit, three other instructions count as 600,000 units and eight as
  // 1,400,000, since the cap is applied after the multiplication.
  const std::uint64_t units = std::min(
      unit_limit.value_or(kDefaultUnitsPerInstruction * other_instructions), kMostComputeUnits);
  using Wide = unsigned __int128;
  const Wide micro_lamports = static_cast<Wide>(micro_lamports_per_unit) * units;
  // Rounds up to whole lamports: 600,000 units at 50,000 micro-lamports cost exactly 30,000, while
  // 200,001 units at 1 micro-lamport cost 1 and not 0. With no price instruction the fee is 0.
  return static_cast<std::uint64_t>((micro_lamports + kMicroLamportsPerLamport - 1) /
                                    kMicroLamportsPerLamport);
}

Result<void> check_priority_fee(const SolanaTransaction& transaction,
                                std::uint64_t max_priority_fee_lamports) {
  const std::uint64_t fee = priority_fee_lamports(transaction);
  // A fee equal to the maximum passes, so a maximum of 0 still admits a transaction that sets no
  // price.
  if (fee <= max_priority_fee_lamports) return {};
  return platform::fail(
      nothing_signed(fmt::format("swap transaction: its priority fee of {} lamports is above "
                                 "max_priority_fee_lamports = {}",
                                 fee, max_priority_fee_lamports)));
}

// Checks that the quote answers the question asked, then derives the USDT limit from it. The limit
// is a minimum under ExactIn and a maximum under ExactOut, so side has to be a sell for the first
// and a buy for the second to be read rightly later.
Result<SwapLimits> quote_limits(const json& quote, const jupiter::QuoteQuery& asked, TradeSide side,
                                double size_sol) {
  const std::string_view mode = jupiter::mode_text(asked.mode);
  // Mints and mode come before the amounts, which mean nothing until it is settled which token and
  // which direction they count.
  for (const auto& [member, text] :
       {std::pair<std::string_view, std::string_view>{"inputMint", asked.input_mint},
        {"outputMint", asked.output_mint},
        {"swapMode", mode}})
    if (Result<void> answered = check_quote_text(quote, member, text); !answered)
      return platform::fail(std::move(answered.error()));
  // The mode decides which amount was fixed by the request and must come back unchanged; the
  // opposite one is the quote's own estimate, to which the slippage applies.
  const bool exact_in = asked.mode == jupiter::SwapMode::ExactIn;
  const std::string_view fixed_member = exact_in ? "inAmount" : "outAmount";
  Result<std::uint64_t> fixed = jupiter::quote_units(quote, fixed_member);
  if (!fixed) return platform::fail(std::move(fixed.error()));
  if (*fixed != asked.amount)
    return platform::fail(nothing_signed(fmt::format("quote: {} is {}, not the {} that was asked",
                                                     fixed_member, *fixed, asked.amount)));
  Result<std::uint64_t> quoted = jupiter::quote_units(quote, exact_in ? "outAmount" : "inAmount");
  if (!quoted) return platform::fail(std::move(quoted.error()));
  Result<std::uint64_t> threshold = jupiter::quote_units(quote, "otherAmountThreshold");
  if (!threshold) return platform::fail(std::move(threshold.error()));
  const std::uint64_t limit = with_slippage(*quoted, asked.slippage_bps, !exact_in);
  // Under ExactIn a quote of 150,000,000 at 50 basis points gives a least of 149,250,000, so a
  // threshold of 149,000,000 is refused and 149,250,000 passes. Under ExactOut the comparison
  // turns round, as a higher threshold would let the swap take more.
  if (exact_in ? *threshold < limit : *threshold > limit)
    return platform::fail(
        nothing_signed(fmt::format("quote: otherAmountThreshold {} allows more than "
                                   "max_slippage_bps = {}",
                                   *threshold, asked.slippage_bps)));
  // The limit kept is the one computed here, not the quote's threshold, which may be stricter.
  return SwapLimits{.side = side, .size_sol = size_sol, .usdt_limit = limit};
}

// Accounts and addresses run in parallel with the wallet first; the pairing rests on position
// alone, so addresses must be in the order in which the accounts were requested.
Result<WalletState> read_wallet_state(const json& accounts, std::span<const std::string> addresses,
                                      const WalletAccounts& wallet) {
  // An empty address list is refused here as well, because the wallet's entry is read at index 0
  // below.
  if (addresses.empty() || !accounts.is_array() || accounts.size() != addresses.size())
    return platform::fail(
        fmt::format("the node did not return the wallet's {} accounts", addresses.size()));
  WalletState state;
  const json& wallet_account = accounts[0];
  // Null means that the wallet has no account on the chain, which is not a failure; an account
  // that exists but shows no readable lamports is one.
  if (!wallet_account.is_null()) {
    const std::optional<std::uint64_t> lamports =
        platform::json::json_unsigned(platform::json::json_member(wallet_account, "lamports"));
    if (!lamports) return platform::fail("the wallet's account has no lamports");
    state.lamports = *lamports;
  }
  const std::string usdt = solana::base58_encode(wallet.usdt);
  for (std::size_t index = 1; index < addresses.size(); ++index) {
    const std::string& address = addresses[index];
    const std::string label = address == usdt ? "the USDT account" : "the token account " + address;
    Result<std::optional<TokenAccount>> token = read_token_account(accounts[index], label);
    if (!token) return platform::fail(std::move(token.error()));
    // An account that does not exist is stored as an empty entry under its address. Should an
    // address appear twice, the later reading replaces the earlier.
    state.tokens.insert_or_assign(address, std::move(*token));
  }
  return state;
}

// Returns the first failure found, or nothing when the effect is within the limits. Both states
// should cover the same addresses: one that is listed before the swap but not after is treated as
// closed.
std::optional<std::string> swap_effect_failure(const SwapLimits& limits, const WalletState& before,
                                               const WalletState& after,
                                               const WalletAccounts& accounts) {
  const WalletAddresses at = addresses_of(accounts);
  if (std::optional<std::string> failure =
          usdt_failure(token_at(after, at.usdt), at.usdt, at.wallet))
    return failure;
  for (const auto& [address, held] : before.tokens) {
    // The USDT account was judged above and has its own limits below. Accounts that did not exist
    // before, or that another owner held, had no tokens of the wallet to lose.
    if (address == at.usdt || !held || held->owner != at.wallet) continue;
    if (std::optional<std::string> failure = held_failure(address, *held, token_at(after, address),
                                                          at.wallet, address == at.wrapped_sol))
      return failure;
  }
  // The amounts come last, after it is known that the wallet still controls the accounts in which
  // they are counted.
  return limits.side == TradeSide::Sell ? sell_failure(limits, before, after, at)
                                        : buy_failure(limits, before, after, at);
}

}  // namespace kelvaro::trade
