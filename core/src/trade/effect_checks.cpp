/*
 * Judges a simulated swap by comparing the wallet's accounts before and after it, and words the
 * first broken rule as a failure text. read_wallet_state turns the node's account list into a
 * WalletState, matching entries to addresses by position, with the wallet itself first.
 * swap_effect_failure takes two such states and checks ownership, authorities and unrelated
 * holdings, then the amounts for the trade's side. Both states should cover the same addresses,
 * since one that a state lacks reads as an account that does not exist.
 */
#include "trade/effect_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "jupiter/mints.hpp"
#include "platform/json/member.hpp"
#include "platform/text/number_text.hpp"
#include "solana/base58.hpp"
#include "trade/execute_trade.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;
using platform::Result;
using platform::json::json_member;
using platform::json::json_path;

// Sums of balances, wide enough that no sum of 64-bit balances wraps.
using Wide = unsigned __int128;

// --- Reading the node's accounts ----------------------------------------------------------------

struct WalletAddresses final {
  // Base58 texts, the form in which the node's JSON names accounts and owners, so the rules
  // compare strings and need no decoding.
  std::string wallet;
  std::string wrapped_sol;
  std::string usdt;
};

WalletAddresses addresses_of(const WalletAccounts& accounts) {
  return {.wallet = solana::base58_encode(accounts.wallet),
          .wrapped_sol = solana::base58_encode(accounts.wrapped_sol),
          .usdt = solana::base58_encode(accounts.usdt)};
}

// Token amounts arrive as decimal strings, because a JSON number may lose precision above 2^53.
// The whole text must be consumed: "1500" gives 1500, while "", "-1", "12a" and a value above 64
// bits give nothing.
std::optional<std::uint64_t> digits_value(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The pointer borrows from the JSON value and is valid only as long as that value is.
const std::string* text_at(const json* value) {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The decimals of a token amount: a JSON integer that fits a byte.
std::optional<std::uint8_t> decimals_value(const json* value) {
  // The range is checked before the cast: 6 passes, while 300 gives nothing instead of wrapping to
  // 44.
  const std::optional<std::uint64_t> decimals = platform::json::json_unsigned(value);
  if (!decimals || *decimals > std::numeric_limits<std::uint8_t>::max()) return std::nullopt;
  return static_cast<std::uint8_t>(*decimals);
}

// An optional address member: missing or null is none, anything but a text fails.
Result<std::optional<std::string>> optional_address(const json& info, std::string_view member,
                                                    std::string_view fault) {
  const json* value = json_member(info, member);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (const std::string* text = text_at(value)) return *text;
  return platform::fail(std::string(fault));
}

// The delegate and its amount, and the close authority, of a parsed account's "info".
Result<void> read_authorities(const json& info, std::string_view label, TokenAccount& read) {
  Result<std::optional<std::string>> delegate =
      optional_address(info, "delegate", fmt::format("{}'s delegate is not an address", label));
  if (!delegate) return platform::fail(std::move(delegate.error()));
  if (*delegate) {
    // Looked up only when there is a delegate. A delegate without a readable amount is a fault,
    // since delegate_allowed has to compare the amounts; without a delegate the amount stays 0.
    const std::optional<std::uint64_t> delegated =
        digits_value(json_path(info, {"delegatedAmount", "amount"}));
    if (!delegated)
      return platform::fail(fmt::format("{}'s delegate has no delegated amount", label));
    read.delegated_amount = *delegated;
  }
  read.delegate = std::move(*delegate);
  Result<std::optional<std::string>> closer = optional_address(
      info, "closeAuthority", fmt::format("{}'s close authority is not an address", label));
  if (!closer) return platform::fail(std::move(closer.error()));
  read.close_authority = std::move(*closer);
  return {};
}

// `label` names the account in a fault: "the USDT account", "the token account {address}".
Result<std::optional<TokenAccount>> read_token_account(const json& account,
                                                       std::string_view label) {
  // A null entry means that no account exists at the address, which is a valid answer and not a
  // fault.
  if (account.is_null()) return std::nullopt;
  // Stands in for a missing "info", so that the lookups below need no branch of their own and the
  // single check after them refuses the account. It is static because `info` refers to it.
  static const json none;
  const json* parsed_info = json_path(account, {"data", "parsed", "info"});
  const json& info = parsed_info != nullptr ? *parsed_info : none;
  const std::string* type = text_at(json_path(account, {"data", "parsed", "type"}));
  const std::string* owner = text_at(json_member(info, "owner"));
  const std::string* mint = text_at(json_member(info, "mint"));
  const std::string* state = text_at(json_member(info, "state"));
  const std::optional<std::uint64_t> amount =
      digits_value(json_path(info, {"tokenAmount", "amount"}));
  const std::optional<std::uint8_t> decimals =
      decimals_value(json_path(info, {"tokenAmount", "decimals"}));
  // The lamports sit on the account itself, outside "info", and are a JSON number, unlike the
  // token amounts.
  const std::optional<std::uint64_t> lamports =
      platform::json::json_unsigned(json_member(account, "lamports"));
  // Any missing field refuses the account, so the rules never work on a half-read one. A mint is
  // refused too, as its parsed type is "mint", and so is a token account that is not yet
  // initialized.
  if (type == nullptr || *type != "account" || owner == nullptr || mint == nullptr || !amount ||
      !decimals || !lamports || state == nullptr || (*state != "initialized" && *state != "frozen"))
    return platform::fail(fmt::format("{} is not a parsed token account", label));
  TokenAccount read{.mint = *mint,
                    .amount = *amount,
                    .decimals = *decimals,
                    .owner = *owner,
                    .delegate = std::nullopt,
                    .delegated_amount = 0,
                    .close_authority = std::nullopt,
                    .frozen = *state == "frozen",
                    .lamports = *lamports};
  if (Result<void> authorities = read_authorities(info, label, read); !authorities)
    return platform::fail(std::move(authorities.error()));
  return read;
}

// A null account leaves `state` as it came in. Otherwise the lamports, owner and space are all
// read before the first is stored, so a fault leaves `state` untouched.
Result<void> read_wallet_account(const json& account, WalletState& state) {
  if (account.is_null()) return {};
  const std::optional<std::uint64_t> lamports =
      platform::json::json_unsigned(json_member(account, "lamports"));
  if (!lamports) return platform::fail("the wallet's account has no lamports");
  const std::string* owner = text_at(json_member(account, "owner"));
  const std::optional<std::uint64_t> space =
      platform::json::json_unsigned(json_member(account, "space"));
  if (owner == nullptr || !space)
    return platform::fail("the wallet's account has no owner and space");
  state.lamports = *lamports;
  state.owner = *owner;
  state.space = *space;
  return {};
}

// How a fault names the account at an address, and the mint it must hold: the wallet's USDT and
// wrapped-SOL accounts are its associated accounts for those mints, so a node that shows another
// mint there is wrong, and its amounts are no USDT or SOL.
struct AccountRole final {
  std::string label;
  std::string_view mint;  // empty: any
  std::string_view mint_name;
};

// An address other than the wallet's two associated accounts gets an empty mint, which makes
// read_account_of accept whatever mint it holds.
AccountRole role_of(const std::string& address, const WalletAddresses& at) {
  if (address == at.usdt) return {"the USDT account", jupiter::kUsdtMint, "USDT"};
  if (address == at.wrapped_sol)
    return {"the wrapped-SOL account", jupiter::kWrappedSolMint, "wrapped SOL"};
  return {"the token account " + address, {}, {}};
}

// A token account as read_token_account reads it, holding the mint its role requires.
Result<std::optional<TokenAccount>> read_account_of(const json& account, const AccountRole& role) {
  Result<std::optional<TokenAccount>> token = read_token_account(account, role.label);
  // The order matters: a fault and an absent account are passed on before the mint is read, since
  // neither has one.
  if (!token || !*token || role.mint.empty() || (*token)->mint == role.mint) return token;
  return platform::fail(
      fmt::format("{} holds the mint {}, not {}", role.label, (*token)->mint, role.mint_name));
}

// --- Amounts in the failure texts ---------------------------------------------------------------

// `plus` − `minus` in whole tokens, with a sign when it is below 0.
std::string difference_text(Wide plus, Wide minus, std::uint8_t decimals) {
  // Wide is unsigned, so the smaller value is taken from the larger and the sign is put in front:
  // 1 minus 3 becomes "-" and the text of 2, not a huge wrapped number.
  return plus >= minus ? units_text(plus - minus, decimals)
                       : "-" + units_text(minus - plus, decimals);
}

// One SOL is 10^9 lamports. This scale and the USDT one serve the failure texts only; the
// comparisons are made in the smallest units.
constexpr std::uint8_t kSolDecimals = 9;
constexpr std::uint8_t kUsdtDecimals = 6;

// --- The rules
// ------------------------------------------------------------------------------------

const std::optional<TokenAccount>& token_at(const WalletState& state, std::string_view address) {
  // The result is a reference, so the empty value must outlive the call. An address that is not in
  // the map and one stored without an account read the same to callers.
  static const std::optional<TokenAccount> none;
  const auto found = state.tokens.find(address);
  return found == state.tokens.end() ? none : found->second;
}

// An ordinary wallet account belongs to the System Program and carries no data. Another owner
// could debit its lamports, and the System Program refuses transfers from an account with data.
// Only the state after the swap is judged.
std::optional<std::string> wallet_account_failure(const WalletState& after) {
  if (after.owner != kSystemProgram)
    return unsent_because(
        fmt::format("the swap would give the wallet account to the program {}", after.owner));
  if (after.space != 0)
    return unsent_because(
        fmt::format("the swap would give the wallet account {} bytes of data", after.space));
  return std::nullopt;
}

// A delegate may stay only where the wallet allowed it before, for no more than it allowed; the
// USDT account may have none at all.
bool delegate_allowed(const TokenAccount& after, const std::optional<TokenAccount>& before,
                      bool usdt) {
  // No delegate is fine even where there was one before, so a swap may revoke an approval.
  if (!after.delegate) return true;
  // With 500 allowed before, the same delegate passes at 300 and fails at 600, and another
  // delegate fails at any amount. An account that did not exist before has nothing to match, so a
  // delegate on it fails.
  return !usdt && before && before->delegate == after.delegate &&
         after.delegated_amount <= before->delegated_amount;
}

// The wallet's account of `name` ("USDT", or its mint) at `address` stays the wallet's: the same
// owner, and no delegate, close authority or freeze that was not there before.
std::optional<std::string> authority_failure(std::string_view address, const TokenAccount& after,
                                             const std::optional<TokenAccount>& before,
                                             const WalletAddresses& at) {
  // Chooses the name in the texts and the stricter delegate rule; the owner, close authority and
  // freeze rules are the same for all accounts.
  const bool usdt = address == at.usdt;
  const std::string_view name = usdt ? std::string_view("USDT") : std::string_view(after.mint);
  // Compared with the wallet and not with the earlier owner, so an account that already belonged
  // to someone else fails as well.
  if (after.owner != at.wallet)
    return unsent_because(fmt::format("the swap would give the wallet's {} account {} to {}", name,
                                      address, after.owner));
  if (!delegate_allowed(after, before, usdt))
    return unsent_because(fmt::format("the swap would let {} spend the wallet's {} account {}",
                                      *after.delegate, name, address));
  // A close authority can close the account and direct its lamports elsewhere, so one that is new
  // or changed fails. One that was there before and is unchanged passes, as does its removal.
  if (after.close_authority && !(before && before->close_authority == after.close_authority))
    return unsent_because(fmt::format("the swap would let {} close the wallet's {} account {}",
                                      *after.close_authority, name, address));
  if (after.frozen && !(before && before->frozen))
    return unsent_because(
        fmt::format("the swap would freeze the wallet's {} account {}", name, address));
  return std::nullopt;
}

// A token account the swap has no business with keeps what it holds; one that held nothing may
// be closed.
std::optional<std::string> holding_failure(std::string_view address, const TokenAccount& before,
                                           const std::optional<TokenAccount>& after) {
  // An account closed by the swap counts as holding 0: with 5 units before, all 5 are reported as
  // taken, while one that was empty passes.
  const std::uint64_t left = after ? after->amount : 0;
  if (left >= before.amount) return std::nullopt;
  return unsent_because(fmt::format("the swap would take {} {} from the wallet's account {}",
                                    units_text(before.amount - left, before.decimals), before.mint,
                                    address));
}

std::optional<std::string> accounts_failure(const WalletState& before, const WalletState& after,
                                            const WalletAddresses& at) {
  if (std::optional<std::string> failure = wallet_account_failure(after)) return failure;
  // Applies to both sides: a buy may spend the USDT account down to 0 but must not close it.
  if (!token_at(after, at.usdt))
    return unsent_because(
        fmt::format("the swap would leave the wallet without its USDT account {}", at.usdt));
  // Goes through the accounts as they are after the swap, so one the swap opened is checked too,
  // against an empty earlier state. Closed ones have no authorities left to check.
  for (const auto& [address, account] : after.tokens)
    if (account)
      if (std::optional<std::string> failure =
              authority_failure(address, *account, token_at(before, address), at))
        return failure;
  // Goes through the accounts as they were before, since one that held tokens may be gone
  // afterwards. USDT and wrapped SOL are left out because the swap is meant to move them;
  // sell_failure and buy_failure judge their amounts.
  for (const auto& [address, held] : before.tokens) {
    if (!held || address == at.usdt || address == at.wrapped_sol) continue;
    if (std::optional<std::string> failure =
            holding_failure(address, *held, token_at(after, address)))
      return failure;
  }
  return std::nullopt;
}

// An account that does not exist counts as 0, so a first buy or sell can be compared like any
// other.
Wide usdt_of(const WalletState& state, std::string_view usdt) {
  const std::optional<TokenAccount>& account = token_at(state, usdt);
  return account ? account->amount : 0;
}

// The wallet's SOL: its own lamports and those of every watched token account, wrapped SOL and
// rent alike, so that an account closed to the wallet moves nothing and one closed to anyone else
// is SOL spent.
Wide sol_of(const WalletState& state) {
  // The lamports of a wrapped-SOL account already include its wrapped amount, so adding the token
  // amount would count it twice. With 5,000 in the wallet and 2,000 in a token account the sum is
  // 7,000, and it stays 7,000 when that account is closed to the wallet.
  Wide lamports = state.lamports;
  for (const auto& [address, account] : state.tokens)
    if (account) lamports += account->lamports;
  return lamports;
}

std::string size_text(const SwapLimits& limits) {
  return platform::text::plain_number(limits.size_sol);
}

// Checks a sell from both ends: the SOL that leaves is at most the size plus the fee, and the USDT
// that arrives is at least limits.usdt_limit, which is a minimum on this side.
std::optional<std::string> sell_failure(const SwapLimits& limits, std::uint64_t fee_lamports,
                                        const WalletState& before, const WalletState& after,
                                        std::string_view usdt) {
  // Widened before the addition, so that the sum of size and fee cannot wrap. Rent for a watched
  // account opened by the swap needs no allowance here, since sol_of still counts it as the
  // wallet's.
  const Wide most_sol = Wide{lamports_of(limits.size_sol)} + fee_lamports;
  const Wide sol_before = sol_of(before);
  const Wide sol_after = sol_of(after);
  // Written as a sum because an unsigned difference would wrap if the wallet gained SOL. Inside
  // the branch `sol_before` is the larger, so the plain subtraction in the text is valid.
  if (sol_before > sol_after + most_sol)
    return unsent_because(fmt::format(
        "the swap would spend {} SOL to sell {} SOL, above the most of {} with its fee of {}",
        units_text(sol_before - sol_after, kSolDecimals), size_text(limits),
        units_text(most_sol, kSolDecimals), units_text(fee_lamports, kSolDecimals)));
  const Wide usdt_before = usdt_of(before, usdt);
  const Wide usdt_after = usdt_of(after, usdt);
  // With 100 USDT before and a minimum of 20, 120 after passes and 119 fails as 19 paid. The
  // balance may even have dropped, which is why the text uses difference_text.
  if (usdt_after < usdt_before + limits.usdt_limit)
    return unsent_because(
        fmt::format("the swap would pay {} USDT for {} SOL, below the quote's minimum of {}",
                    difference_text(usdt_after, usdt_before, kUsdtDecimals), size_text(limits),
                    units_text(limits.usdt_limit, kUsdtDecimals)));
  return std::nullopt;
}

// The mirror of sell_failure: here limits.usdt_limit is the most USDT that may leave, and the SOL
// gained may fall short of the size by no more than the fee.
std::optional<std::string> buy_failure(const SwapLimits& limits, std::uint64_t fee_lamports,
                                       const WalletState& before, const WalletState& after,
                                       std::string_view usdt) {
  const Wide usdt_before = usdt_of(before, usdt);
  const Wide usdt_after = usdt_of(after, usdt);
  // With 100 USDT before and a maximum of 20, 80 after passes and 79 fails as 21 taken. A balance
  // that grew passes.
  if (usdt_before > usdt_after + limits.usdt_limit)
    return unsent_because(
        fmt::format("the swap would take {} USDT for {} SOL, above the quote's maximum of {}",
                    difference_text(usdt_before, usdt_after, kUsdtDecimals), size_text(limits),
                    units_text(limits.usdt_limit, kUsdtDecimals)));
  const Wide size = lamports_of(limits.size_sol);
  const Wide sol_before = sol_of(before);
  const Wide sol_after = sol_of(after);
  // The fee is added to the left side instead of taken from the size, so nothing wraps. For a size
  // of 500,000,000 lamports and a fee of 5,000, a gain of 499,995,000 passes and one lamport less
  // fails. A fee above the size makes the least gain negative, which difference_text can show.
  if (sol_after + fee_lamports < sol_before + size)
    return unsent_because(fmt::format(
        "the swap would give {} SOL for a buy of {} SOL, below the least of {} after its fee of {}",
        difference_text(sol_after, sol_before, kSolDecimals), size_text(limits),
        difference_text(size, fee_lamports, kSolDecimals), units_text(fee_lamports, kSolDecimals)));
  return std::nullopt;
}

}  // namespace

// The wording promises that nothing was sent, so it fits only a check made before the transaction
// goes out.
std::string unsent_because(std::string_view what) {
  return fmt::format("simulation: {}; nothing was sent", what);
}

// The first address must be the wallet's own and the rest token accounts, in the order in which
// the node was asked. The first fault ends the reading, and no partial state is returned.
Result<WalletState> read_wallet_state(const json& accounts, std::span<const std::string> addresses,
                                      const WalletAccounts& wallet) {
  // An empty address list is refused here, because the wallet's entry at index 0 is read below
  // without a further check.
  if (addresses.empty() || !accounts.is_array())
    return platform::fail(
        fmt::format("the node did not return the wallet's {} accounts", addresses.size()));
  // Entries carry no address of their own and are matched by position, so a list of another length
  // cannot be assigned to accounts.
  if (accounts.size() != addresses.size())
    return platform::fail(
        fmt::format("the node was asked for the wallet's {} accounts and returned {}",
                    addresses.size(), accounts.size()));
  WalletState state;
  if (Result<void> read = read_wallet_account(accounts[0], state); !read)
    return platform::fail(std::move(read.error()));
  const WalletAddresses at = addresses_of(wallet);
  for (std::size_t index = 1; index < addresses.size(); ++index) {
    const std::string& address = addresses[index];
    Result<std::optional<TokenAccount>> token =
        read_account_of(accounts[index], role_of(address, at));
    if (!token) return platform::fail(std::move(token.error()));
    // An absent account is stored as well, as an empty value, so the map has a key for each token
    // address asked about. If an address is listed twice, the later entry stands.
    state.tokens.insert_or_assign(address, std::move(*token));
  }
  return state;
}

// Gives the first broken rule as a text ready for the user, or nothing when the swap's effects
// stay within the limits.
std::optional<std::string> swap_effect_failure(const SwapLimits& limits, std::uint64_t fee_lamports,
                                               const WalletState& before, const WalletState& after,
                                               const WalletAccounts& accounts) {
  const WalletAddresses at = addresses_of(accounts);
  // The account rules come first because the amounts alone would not show a lost account: a swap
  // can pay the right USDT into an account that it also hands to someone else.
  if (std::optional<std::string> failure = accounts_failure(before, after, at)) return failure;
  return limits.side == TradeSide::Sell ? sell_failure(limits, fee_lamports, before, after, at.usdt)
                                        : buy_failure(limits, fee_lamports, before, after, at.usdt);
}

}  // namespace kelvaro::trade
