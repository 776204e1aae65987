#include "trade/wallet_state.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <utility>

#include "jupiter/mints.hpp"
#include "platform/json/member.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;
using platform::Result;
using platform::json::json_member;
using platform::json::json_path;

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

// The decimals of a token amount: a JSON integer that fits a byte.
std::optional<std::uint8_t> decimals_value(const json* value) {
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
  if (account.is_null()) return std::nullopt;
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
  const std::optional<std::uint64_t> lamports =
      platform::json::json_unsigned(json_member(account, "lamports"));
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

AccountRole role_of(const std::string& address, const WalletAddresses& at) {
  if (address == at.usdt) return {"the USDT account", jupiter::kUsdtMint, "USDT"};
  if (address == at.wrapped_sol)
    return {"the wrapped-SOL account", jupiter::kWrappedSolMint, "wrapped SOL"};
  return {"the token account " + address, {}, {}};
}

// A token account as read_token_account reads it, holding the mint its role requires.
Result<std::optional<TokenAccount>> read_account_of(const json& account, const AccountRole& role) {
  Result<std::optional<TokenAccount>> token = read_token_account(account, role.label);
  if (!token || !*token || role.mint.empty() || (*token)->mint == role.mint) return token;
  return platform::fail(
      fmt::format("{} holds the mint {}, not {}", role.label, (*token)->mint, role.mint_name));
}

}  // namespace

Result<WalletState> read_wallet_state(const json& accounts, std::span<const std::string> addresses,
                                      const WalletAccounts& wallet) {
  if (addresses.empty() || !accounts.is_array())
    return platform::fail(
        fmt::format("the node did not return the wallet's {} accounts", addresses.size()));
  if (accounts.size() != addresses.size())
    return platform::fail(
        fmt::format("the node was asked for the wallet's {} accounts and returned {}",
                    addresses.size(), accounts.size()));
  WalletState state;
  if (Result<void> read = read_wallet_account(accounts[0], state); !read)
    return platform::fail(std::move(read.error()));
  const WalletAddresses at = wallet_addresses(wallet);
  for (std::size_t index = 1; index < addresses.size(); ++index) {
    const std::string& address = addresses[index];
    Result<std::optional<TokenAccount>> token =
        read_account_of(accounts[index], role_of(address, at));
    if (!token) return platform::fail(std::move(token.error()));
    state.tokens.insert_or_assign(address, std::move(*token));
  }
  return state;
}

}  // namespace kelvaro::trade
