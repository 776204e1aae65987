/*
 * Checks the curve test and the token accounts derived from a wallet against the answers stored in
 * the swap fixture, and the length rule for address texts. The derivation is tested through
 * wallet_accounts, so only the final addresses are compared, not the steps that lead to them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "solana/base58.hpp"
#include "solana/program_address.hpp"
#include "support/trade/swap_fixture.hpp"
#include "trade/wallet_accounts.hpp"

namespace kelvaro::solana {
namespace {

using trade::wallet_accounts;
using trade::WalletAccounts;
using Bytes = std::vector<std::uint8_t>;
using nlohmann::json;
using test_support::address_of;
using test_support::hex_bytes;
using test_support::swap_fixture;

TEST(ProgramAddress, TellsPointsOnTheCurveAsTheClusterDoes) {
  std::size_t on_curve = 0;
  for (const json& item : swap_fixture().at("curve")) {
    const Bytes bytes = hex_bytes(item.at("bytes").get<std::string>());
    solana::SolanaAddress address{};
    std::ranges::copy(bytes, address.begin());
    EXPECT_EQ(solana::is_on_curve(address), item.at("on_curve").get<bool>()) << item.at("bytes");
    on_curve += solana::is_on_curve(address) ? 1 : 0;
  }
  // Both answers occur, so neither a constant nor a stricter subgroup check passes.
  EXPECT_GT(on_curve, 50u);
  // More than 50 items must be off the curve as well: of 200 items, at most 149 may be on it.
  EXPECT_LT(on_curve, swap_fixture().at("curve").size() - 50);
}

TEST(ProgramAddress, DerivesTheWalletsAssociatedTokenAccounts) {
  for (const json& item : swap_fixture().at("derived")) {
    const WalletAccounts accounts = wallet_accounts(address_of(item.at("owner")));
    EXPECT_EQ(solana::base58_encode(accounts.wrapped_sol), item.at("wrapped_sol")) << item;
    EXPECT_EQ(solana::base58_encode(accounts.usdt), item.at("usdt")) << item;
  }
}

TEST(ProgramAddress, AnAddressIsThirtyTwoBytesOfBase58) {
  // Each 1 stands for a zero byte, so this text gives exactly 32 bytes.
  EXPECT_TRUE(solana::solana_address("11111111111111111111111111111111"));
  // This is readable base58 but gives only four bytes.
  EXPECT_FALSE(solana::solana_address("1111"));
  // None of these four characters is in the alphabet, so there are no bytes to count.
  EXPECT_FALSE(solana::solana_address("0OIl"));
}

}  // namespace
}  // namespace kelvaro::solana
