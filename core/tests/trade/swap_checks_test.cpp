/*
 * Tests the checks that a swap from Jupiter must pass before the wallet signs it and before it is
 * sent. The plain tests call one check at a time, many on prebuilt transactions from a JSON
 * fixture. The HostileSwap and OtherTokens tests drive whole trades through run() against fakes of
 * Jupiter and the node. They also fix the order of a trade: the quote is checked before a swap is
 * requested, the transaction before it is signed, and the simulated effect before anything is
 * sent. A reply set with on() stays in force until the test replaces it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "jupiter/mints.hpp"
#include "platform/log/log.hpp"
#include "platform/text/base64.hpp"
#include "solana/base58.hpp"
#include "solana/program_address.hpp"
#include "support/protobuf_bytes.hpp"
#include "support/run_to_end.hpp"
#include "support/swap_transactions.hpp"
#include "support/trade_run_fixture.hpp"
#include "trade/effect_checks.hpp"
#include "trade/instruction_checks.hpp"
#include "trade/quote_checks.hpp"
#include "trade/route_checks.hpp"
#include "trade/rpc/methods.hpp"
#include "trade/swap_signing.hpp"
#include "trade/wallet_watch.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;
using testing::accounts_result;
using testing::clean_simulation;
using testing::closable_by;
using testing::delegated_to;
using testing::failed_with;
using testing::frozen_by_its_mint;
using testing::rpc_result;
using testing::system_account;
using testing::token_account;
using testing::usdt_token_account;

using Bytes = std::vector<std::uint8_t>;

// Converts the chars that from_hex returns to unsigned bytes one by one, so a byte of 0x80 or
// above keeps its bit pattern whether or not the platform's char is signed.
Bytes bytes_of_hex(std::string_view hex) {
  const std::string raw = testing::from_hex(hex);
  return {raw.begin(), raw.end()};
}

// What @solana/web3.js built and derived (fixtures/swap_transactions.mjs).
const json& fixture() {
  // The first caller fills the static and later callers share it, so the file is parsed once per
  // process and the returned reference stays valid across tests. A missing or malformed file makes
  // json::parse throw; the static then stays unset and the next caller tries the read again.
  static const json loaded = [] {
    std::ifstream file(KELVARO_SWAP_TRANSACTIONS);
    return json::parse(file);
  }();
  return loaded;
}

// A swap built for both sides has its buy beside its sell; the others are for one side only.
Bytes fixture_transaction(std::string_view name, TradeSide side = TradeSide::Sell) {
  // Takes the first entry with the name, so names in the fixture have to be unique for a later
  // entry to be reachable.
  for (const json& item : fixture().at("transactions")) {
    if (item.at("name") != name) continue;
    // A buy falls back to the entry's sell bytes when it has no unsigned_buy. A caller that asks
    // for both sides, as answer_fixture does, therefore gets the same transaction twice for a
    // one-sided entry instead of an exception.
    const bool buy = side == TradeSide::Buy && item.contains("unsigned_buy");
    return bytes_of_hex(item.at(buy ? "unsigned_buy" : "unsigned").get<std::string>());
  }
  // A misspelt name in a test table ends the test with an exception, rather than letting some
  // other transaction stand in for the one that was meant.
  throw std::invalid_argument("no fixture transaction " + std::string(name));
}

// The key pair of the wallet that the fixture's transactions were built for. Checks that compare
// accounts with the wallet's need this key, because another wallet would make the honest swap look
// like a stranger's. The secret must hold exactly kSize bytes: a span of fixed extent takes that
// length as a precondition.
solana::Keypair fixture_wallet() {
  const Bytes secret = bytes_of_hex(fixture().at("wallet_secret_key").get<std::string>());
  return solana::Keypair::from_bytes(std::span<const std::uint8_t, solana::Keypair::kSize>(secret))
      .value();
}

// Reads a base58 string from the fixture. It expects valid text; input that should be refused goes
// to solana_address directly, as in AnAddressIsThirtyTwoBytesOfBase58.
solana::SolanaAddress address_of(const json& text) {
  return solana::solana_address(text.get<std::string>()).value();
}

// Program-derived addresses must lie off the curve, so a wrong answer here would make the search
// for a derived address stop at a different one. The test counts the addresses found on the curve
// and uses the count below to prove that the fixture exercises both answers.
TEST(ProgramAddress, TellsPointsOnTheCurveAsTheClusterDoes) {
  std::size_t on_curve = 0;
  for (const json& item : fixture().at("curve")) {
    const Bytes bytes = bytes_of_hex(item.at("bytes").get<std::string>());
    solana::SolanaAddress address{};
    std::ranges::copy(bytes, address.begin());
    EXPECT_EQ(solana::is_on_curve(address), item.at("on_curve").get<bool>()) << item.at("bytes");
    on_curve += solana::is_on_curve(address) ? 1 : 0;
  }
  // Both answers occur, so neither a constant nor a stricter subgroup check passes.
  EXPECT_GT(on_curve, 50u);
  // The two bounds need at least 51 points on the curve and 51 off it, so a fixture of fewer than
  // 102 entries fails. With fewer than 50 entries the unsigned subtraction wraps and this line
  // passes, but the line above then fails, since the count cannot exceed the number of entries.
  EXPECT_LT(on_curve, fixture().at("curve").size() - 50);
}

// Compares the derived addresses as base58 text with those the fixture holds for several owners.
// The instruction checks and the list of watched accounts both start from these two addresses, so
// a wrong derivation would make them look at accounts the swap does not use.
TEST(ProgramAddress, DerivesTheWalletsAssociatedTokenAccounts) {
  for (const json& item : fixture().at("derived")) {
    const WalletAccounts accounts = wallet_accounts(address_of(item.at("owner")));
    EXPECT_EQ(solana::base58_encode(accounts.wrapped_sol), item.at("wrapped_sol")) << item;
    EXPECT_EQ(solana::base58_encode(accounts.usdt), item.at("usdt")) << item;
  }
}

// In base58 each leading 1 stands for one zero byte, so thirty-two of them decode to a full
// address while four decode to 4 bytes and are refused for their length. The last string uses the
// four characters that the base58 alphabet leaves out.
TEST(ProgramAddress, AnAddressIsThirtyTwoBytesOfBase58) {
  EXPECT_TRUE(solana::solana_address("11111111111111111111111111111111"));
  EXPECT_FALSE(solana::solana_address("1111"));
  EXPECT_FALSE(solana::solana_address("0OIl"));
}

// Each transaction web3.js built, and the refusal of the check before signing (none for the
// honest swap).
TEST(SwapInstructions, OnlyTheInstructionsOfASwapPass) {
  // Calls the check directly, so the messages lack the "; nothing was signed" that a whole trade
  // adds to them. The cases show that the kind of an instruction is not enough: CreateIdempotent
  // passes for the wallet's own accounts and is refused when a stranger is the owner or the payer.
  const WalletAccounts accounts = wallet_accounts(fixture_wallet().public_key());
  const std::string unknown = fixture().at("unknown_program");
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"honest swap", std::nullopt},
      {"unknown program", "instruction 7 (program " + unknown + ")"},
      {"token approve", "instruction 7 (Token Approve)"},
      {"token set authority", "instruction 7 (Token SetAuthority)"},
      {"system transfer to a stranger", "instruction 7 (System Transfer)"},
      {"close paying a stranger", "instruction 6 (Token CloseAccount)"},
      {"wrap into a looked-up account", "instruction 3 (System Transfer)"},
      {"unit price given twice", "instruction 2 (Compute Budget SetComputeUnitPrice)"},
      {"route through BONK", std::nullopt},
      {"create for a stranger", "instruction 7 (Associated Token Account CreateIdempotent)"},
      {"create paid by a stranger", "instruction 7 (Associated Token Account CreateIdempotent)"},
      {"recover nested", "instruction 7 (Associated Token Account RecoverNested)"},
      {"create the USDT account", std::nullopt},
      {"create the USDT account without data", std::nullopt},
      {"create the USDT account as kind 0", std::nullopt},
      {"create a middle account from a lookup table", std::nullopt},
  };
  for (const auto& [name, refused] : cases) {
    const auto decoded = solana::decode_transaction(fixture_transaction(name));
    ASSERT_TRUE(decoded) << name << ": " << decoded.error().full();
    const platform::Result<void> checked = check_swap_instructions(*decoded, accounts);
    // An empty expectation means the transaction has to pass. The error streamed after the
    // assertion is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    if (!refused) {
      EXPECT_TRUE(checked) << name << ": " << checked.error().full();
      continue;
    }
    // An ASSERT leaves the whole test at the first case that fails, which keeps the next line from
    // asking a successful result for its error. Cases further down the table are then not run.
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error().full(), "swap transaction: " + *refused + " is not part of a swap");
  }
}

// The priority fee of each transaction web3.js built, as the runtime charges it.
TEST(PriorityFee, IsThePriceTimesTheUnitsTheRuntimeCounts) {
  // The price is in millionths of a lamport per compute unit, and a fraction of a lamport is
  // rounded up. For the honest swap 25,714 * 388,876 is 9,999,557,464, which makes 9,999.56
  // lamports and is charged as 10,000. Rounding down would let 250,001 * 400,000, which is
  // 100,000.4 lamports, pass a most of 100,000.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"honest swap", 10'000},  // ceil(25714 * 388876 / 10^6)
      {"fee at the most", 100'000},
      {"fee above the most", 100'001},                    // ceil(250001 * 400000 / 10^6)
      {"fee at the most without a unit limit", 100'000},  // five instructions of 200,000 units
      {"fee above the most without a unit limit", 100'001},
      {"fee of 9000000 lamports", 9'000'000},
      {"units above the runtime's most", 1'400},  // 1,600,000 units held to 1,400,000
      {"fee beyond 64 bits", std::numeric_limits<std::uint64_t>::max()},  // held, never wrapped
  };
  for (const auto& [name, fee] : cases) {
    const auto decoded = solana::decode_transaction(fixture_transaction(name));
    ASSERT_TRUE(decoded) << name;
    EXPECT_EQ(priority_fee_lamports(*decoded), fee) << name;
  }
}

// What the signed swap pays the network, the most its simulation may spend beside the size.
TEST(SwapSigning, TheFeeIsFiveThousandLamportsASignatureAndThePriorityFee) {
  // The network fee is 5,000 lamports for the one signature plus the priority fee, so the honest
  // swap pays 5,000 + 10,000 = 15,000. The effect check adds this figure to what a sell may spend
  // and takes it off what a buy must bring, so an error here would shift both limits.
  const solana::Keypair wallet = fixture_wallet();
  const WalletAccounts accounts = wallet_accounts(wallet.public_key());
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"honest swap", 15'000},
      {"fee at the most", 105'000},
      {"fee at the most without a unit limit", 105'000},
      {"units above the runtime's most", 6'400},
  };
  // The fixtures' routes sell 0.25 SOL for a quoted 37.5 USDT at 50 bps.
  const SwapLimits limits{.side = TradeSide::Sell,
                          .size_sol = 0.25,
                          .quoted_usdt = 37'500'000,
                          .usdt_limit = with_slippage(37'500'000, 50, false).value(),
                          .size_lamports = 250'000'000};
  for (const auto& [name, fee] : cases) {
    const Bytes transaction = fixture_transaction(name);
    // The last argument is the most the priority fee may be, and it is held against that part
    // alone: "fee at the most" comes to 105,000 lamports in total and is still signed.
    const platform::Result<SignedSwap> signed_swap =
        sign_swap(transaction, wallet, accounts, limits, 100'000);
    ASSERT_TRUE(signed_swap) << name << ": " << signed_swap.error().full();
    EXPECT_EQ(signed_swap->fee_lamports, fee) << name;
  }
}

// The limits are exact over the whole unsigned range: a least never wraps below the amount, and a
// most beyond 64 bits is none rather than a wrapped or clipped number.
TEST(QuoteLimits, AreExactOverTheWholeRange) {
  // The cases sit around 2^63, where a signed 64-bit number would turn negative, and at 2^64 - 1,
  // where a sum or product in 64 bits would wrap.
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t amount;
    std::uint16_t bps;
    bool most;
    std::optional<std::uint64_t> limit;
  };
  // A least is rounded down and a most is rounded up. At 50 bps, 2^63 - 1 less its share ends in
  // ...927.965 and gives ...927, while the same amount plus its share ends in ...686.035 and gives
  // ...687. The pair 18,354,969,227,571,693,149 and ...150 brackets the end of the range: the
  // first rounds up to exactly 2^64 - 1, and the second goes one beyond and has no limit.
  const Case cases[] = {
      {kHalf - 1, 50, false, 9'177'255'176'670'501'927u},
      {kHalf, 50, false, 9'177'255'176'670'501'928u},
      {kHalf + 1, 50, false, 9'177'255'176'670'501'929u},
      {kMost, 50, false, 18'354'510'353'341'003'856u},
      {kMost, 0, false, kMost},
      {kHalf - 1, 50, true, 9'269'488'897'039'049'687u},
      {kHalf + 1, 50, true, 9'269'488'897'039'049'689u},
      {18'354'969'227'571'693'149u, 50, true, kMost},
      {18'354'969'227'571'693'150u, 50, true, std::nullopt},
      {kMost, 0, true, kMost},
      {kMost, 1, true, std::nullopt},
  };
  // Compares the optionals whole, so a limit that should not exist fails the case just as a wrong
  // number does.
  for (const Case& c : cases)
    EXPECT_EQ(with_slippage(c.amount, c.bps, c.most), c.limit)
        << c.amount << (c.most ? " most" : " least") << " at " << c.bps;
}

// What the cluster counts as the accounts a transaction carries, from web3.js's own message.
TEST(SwapTransaction, CountsItsOwnAndItsLookedUpAccounts) {
  // The count includes the accounts reached through lookup tables and not just the keys written in
  // the message. It matters beyond this test, because the number of accounts a transaction carries
  // bounds how many the node reports on in one simulation.
  for (const json& item : fixture().at("transactions")) {
    const auto decoded =
        solana::decode_transaction(bytes_of_hex(item.at("unsigned").get<std::string>()));
    ASSERT_TRUE(decoded) << item.at("name");
    EXPECT_EQ(decoded->account_count(), item.at("account_count").get<std::size_t>())
        << item.at("name");
  }
}

// The answer is matched to the request by position: the first account is the wallet, and each
// later one belongs to the address at the same index. That is why a list of the wrong length is an
// error and is not read as far as it goes.
TEST(WalletState, ReadsTheWalletAndItsTokenAccounts) {
  const WalletAccounts accounts = wallet_accounts(fixture_wallet().public_key());
  const std::string owner = fixture().at("wallet");
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const std::string bonk = fixture().at("bonk").at("account");
  const std::string bonk_mint = fixture().at("bonk").at("mint");
  const std::vector<std::string> addresses{owner, usdt, bonk};
  const auto read = [&](const json& listed) {
    return read_wallet_state(listed, addresses, accounts);
  };
  // The helpers that build token accounts give them this many lamports. The expected accounts must
  // carry the same figure, since lamports are part of the comparison and count as the wallet's SOL
  // in the effect check.
  constexpr std::uint64_t kRent = testing::HonestSwapNode::kTokenAccountRent;
  const TokenAccount usdt_held{.mint = std::string(jupiter::kUsdtMint),
                               .amount = 9,
                               .decimals = 6,
                               .owner = owner,
                               .delegate = "Spender1",
                               .delegated_amount = 4,
                               .close_authority = std::nullopt,
                               .frozen = false,
                               .lamports = kRent};
  const TokenAccount bonk_held{.mint = bonk_mint,
                               .amount = 12,
                               .decimals = 5,
                               .owner = owner,
                               .delegate = std::nullopt,
                               .delegated_amount = 0,
                               .close_authority = "Closer1",
                               .frozen = true,
                               .lamports = kRent};
  // Combines a close authority and a freeze in one account, so the reader has to take each from
  // its own field. The USDT account beside it has a delegate and neither of these.
  testing::TokenAuthorities closable_and_frozen = closable_by("Closer1");
  closable_and_frozen.frozen = true;
  EXPECT_EQ(read(json::array(
                {system_account(7, "Program1", 8),
                 usdt_token_account(owner, 9, delegated_to("Spender1", 4)),
                 token_account(owner, bonk_mint, 12, 5, kTokenProgram, closable_and_frozen)})),
            (WalletState{7, {{usdt, usdt_held}, {bonk, bonk_held}}, "Program1", 8}));
  // A null account is an answer and not a fault: it means that nothing exists at the address. The
  // wallet then has 0 lamports, and each token account is kept in the map with no value, so a
  // later comparison can still tell that it was asked for.
  EXPECT_EQ(read(json::array({nullptr, nullptr, nullptr})),
            (WalletState{0, {{usdt, std::nullopt}, {bonk, std::nullopt}}}));
  // The next three accounts are each complete but for one field, so a refusal can only come from
  // that field: an account state that is not a usable one, a delegate without its amount, and a
  // wallet account without its owner.
  json unparsed_state = token_account(owner, bonk_mint, 12, 5);
  unparsed_state["data"]["parsed"]["info"]["state"] = "uninitialized";
  json no_delegated_amount = usdt_token_account(owner, 9, delegated_to("Spender1"));
  no_delegated_amount["data"]["parsed"]["info"].erase("delegatedAmount");
  json ownerless = system_account(7);
  ownerless.erase("owner");
  // The messages have no prefix because the same reader serves two callers. A trade puts
  // "getMultipleAccounts: " before them when the read ahead of the simulation fails, and
  // "simulation: " when the simulated accounts do. The case of the wrong mint has 6 decimals, as
  // USDT does, so the mint alone gives it away.
  const std::pair<json, std::string> faults[] = {
      {nullptr, "the node did not return the wallet's 3 accounts"},
      {json::array({system_account(7), nullptr}),
       "the node was asked for the wallet's 3 accounts and returned 2"},
      {json::array({system_account(7), nullptr, nullptr, nullptr}),
       "the node was asked for the wallet's 3 accounts and returned 4"},
      {json::array({json::object(), nullptr, nullptr}), "the wallet's account has no lamports"},
      {json::array({ownerless, nullptr, nullptr}), "the wallet's account has no owner and space"},
      {json::array({system_account(7), system_account(1), nullptr}),
       "the USDT account is not a parsed token account"},
      {json::array({system_account(7), nullptr, system_account(1)}),
       "the token account " + bonk + " is not a parsed token account"},
      {json::array({system_account(7), nullptr, unparsed_state}),
       "the token account " + bonk + " is not a parsed token account"},
      {json::array({system_account(7), no_delegated_amount, nullptr}),
       "the USDT account's delegate has no delegated amount"},
      {json::array({system_account(7), token_account(owner, bonk_mint, 9, 6), nullptr}),
       "the USDT account holds the mint " + bonk_mint + ", not USDT"},
  };
  for (const auto& [listed, message] : faults) {
    const platform::Result<WalletState> state = read(listed);
    ASSERT_FALSE(state) << listed;
    EXPECT_EQ(state.error().full(), message);
  }
}

// Balances, their sums and the limits compare exactly over the whole unsigned range: no value
// above 2^63 turns negative and no sum wraps.
TEST(SwapEffect, ComparesExactlyOverTheWholeRange) {
  // Amounts reach the ends of the unsigned range on purpose. A difference such as 2^64 - 2 is -2
  // in signed 64-bit arithmetic, and a sum of two balances can need a 65th bit, so the effect has
  // to be worked out in something wider than 64 bits.
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const WalletAccounts accounts = wallet_accounts(fixture_wallet().public_key());
  const std::string owner = fixture().at("wallet");
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const std::string wrapped = solana::base58_encode(accounts.wrapped_sol);
  // Builds an account with no delegate, close authority or freeze, so the cases below turn on
  // amounts alone. An account's lamports are kept apart from its token amount because they count
  // as SOL whatever the mint.
  const auto token = [&](std::string_view mint, std::uint64_t amount, std::uint64_t lamports) {
    TokenAccount account;
    account.mint = mint;
    account.amount = amount;
    account.decimals = mint == jupiter::kUsdtMint ? 6 : 9;
    account.owner = owner;
    account.lamports = lamports;
    return account;
  };
  // The wallet with its lamports, `usdt_units` USDT and a wrapped-SOL account of
  // `wrapped_lamports`.
  const auto state = [&](std::uint64_t lamports, std::uint64_t usdt_units,
                         std::uint64_t wrapped_lamports) {
    // The USDT account gets 0 lamports and the wrapped-SOL account 0 tokens. The wallet's SOL in
    // these cases is therefore the first argument plus the third, with nothing else mixed in.
    return WalletState{lamports,
                       {{usdt, token(jupiter::kUsdtMint, usdt_units, 0)},
                        {wrapped, token(jupiter::kWrappedSolMint, 0, wrapped_lamports)}}};
  };
  struct Case {
    const char* name;
    TradeSide side;
    std::uint64_t usdt_limit;
    WalletState before;
    WalletState after;
    std::optional<std::string> failure;
  };
  // Formats the refusal of a sell that brings too little. The amount comes first and may be
  // negative, as in the case where the wallet ends with less USDT than it had.
  const auto paid = [](std::string_view amount, std::string_view least) {
    return "simulation: the swap would pay " + std::string(amount) +
           " USDT for 0.25 SOL, below the quote's minimum of " + std::string(least) +
           "; nothing was sent";
  };
  // What is left of 2 SOL after an honest sell: the size and 5,000 lamports are gone. The
  // 250,005,000 spent stays under the most of 250,015,000, so the cases that use it can fail on
  // USDT but not on SOL.
  const std::uint64_t sold = 2'000'000'000 - 250'005'000;
  // Each case breaks under a particular shortcut. Going from 1 to 2^64 - 1 USDT units is a gain of
  // 2^64 - 2 and must meet a least of 2^63 + 1. The SOL before "SOL that sums beyond 64 bits" is
  // 2^64 - 1 in the wallet plus 1 in the wrapped account, which would wrap to 0 and hide the
  // 1,000,000,001 lamports spent.
  const Case cases[] = {
      {"a least of 2^64 - 1, nothing paid", TradeSide::Sell, kMost, state(2'000'000'000, 0, 0),
       state(sold, 0, 0), paid("0.000000", "18446744073709.551615")},
      {"a least of 2^63 + 1, 2^63 paid", TradeSide::Sell, kHalf + 1, state(2'000'000'000, 0, 0),
       state(sold, kHalf, 0), paid("9223372036854.775808", "9223372036854.775809")},
      {"a least of 2^63 - 1, met", TradeSide::Sell, kHalf - 1, state(2'000'000'000, 0, 0),
       state(sold, kHalf - 1, 0), std::nullopt},
      {"a least of 2^63 + 1, 2^64 - 2 paid", TradeSide::Sell, kHalf + 1, state(2'000'000'000, 1, 0),
       state(sold, kMost, 0), std::nullopt},
      {"USDT lost in a sell", TradeSide::Sell, 1, state(2'000'000'000, kMost, 0),
       state(sold, kMost - 1, 0), paid("-0.000001", "0.000001")},
      {"a most of 2^63 - 1, met", TradeSide::Buy, kHalf - 1, state(0, kMost, 0),
       state(500'000'000, kHalf, 0), std::nullopt},
      {"a most of 2^63 - 1, 2^63 taken", TradeSide::Buy, kHalf - 1, state(0, kMost, 0),
       state(500'000'000, kHalf - 1, 0),
       "simulation: the swap would take 9223372036854.775808 USDT for 0.25 SOL, above the "
       "quote's maximum of 9223372036854.775807; nothing was sent"},
      {"SOL that sums beyond 64 bits, spent", TradeSide::Sell, 0, state(kMost, 0, 1),
       state(kMost - 1'000'000'000, 0, 0),
       "simulation: the swap would spend 1.000000001 SOL to sell 0.25 SOL, above the most of "
       "0.250015000 with its fee of 0.000015000; nothing was sent"},
      {"all the wallet's SOL spent", TradeSide::Sell, 0, state(kMost, 0, 0), state(0, 0, 0),
       "simulation: the swap would spend 18446744073.709551615 SOL to sell 0.25 SOL, above the "
       "most of 0.250015000 with its fee of 0.000015000; nothing was sent"},
      {"SOL lost in a buy", TradeSide::Buy, 0, state(kMost, 0, kMost), state(kMost, 0, 0),
       "simulation: the swap would give -18446744073.709551615 SOL for a buy of 0.25 SOL, below "
       "the least of 0.249985000 after its fee of 0.000015000; nothing was sent"},
  };
  for (const Case& c : cases) {
    // With a size of 0.25 SOL and a fee of 15,000 lamports, a sell may spend up to 0.250015 SOL
    // and a buy has to give at least 0.249985. The quoted amount is 0 because the comparison runs
    // against usdt_limit.
    const SwapLimits limits{
        .side = c.side, .size_sol = 0.25, .quoted_usdt = 0, .usdt_limit = c.usdt_limit};
    EXPECT_EQ(swap_effect_failure(limits, 15'000, c.before, c.after, accounts), c.failure)
        << c.name;
  }
}

// The wallet and its two associated accounts come first whether or not the node listed them, since
// a swap may open them. The order is part of the contract: the answer is later matched to the
// addresses by position.
TEST(WalletWatch, WatchesTheWalletItsUsdtAndWrappedSolAccountsThenEveryListedAccountOnce) {
  const WalletAccounts accounts = wallet_accounts(fixture_wallet().public_key());
  const std::string owner = fixture().at("wallet");
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const std::string bonk = fixture().at("bonk").at("account");
  const std::string pyusd = fixture().at("pyusd").at("account");
  // The USDT account is listed although it is already watched, and BONK is listed twice. Neither
  // may appear again, or the same account would take up two places in the limited list of a
  // simulation.
  const std::vector<json> listed{
      {{"pubkey", bonk}}, {{"pubkey", usdt}}, {{"pubkey", pyusd}}, {{"pubkey", bonk}}};
  const std::string wrapped_sol = solana::base58_encode(accounts.wrapped_sol);
  EXPECT_EQ(watched_addresses(accounts, listed).value(),
            (std::vector<std::string>{owner, usdt, wrapped_sol, bonk, pyusd}));
  // An address that does not decode and an entry with no address both fail the whole list.
  // Skipping such an entry would leave an account of the wallet that no simulation looks at.
  for (const json& bad : {json{{"pubkey", "0OIl"}}, json{{"account", nullptr}}}) {
    const std::vector<json> one{bad};
    const auto watched = watched_addresses(accounts, one);
    ASSERT_FALSE(watched) << bad;
    EXPECT_EQ(watched.error().full(), "getTokenAccountsByOwner: an account has no address");
  }
}

// The limit counts the wallet, which takes a place in every batch. With a limit of 3 each call
// holds W and two others, so the five others need three calls, the last of them with one.
TEST(WalletWatch, EachSimulationAsksForTheWalletAndAsManyOthersAsTheTransactionCarries) {
  const std::vector<std::string> watched{"W", "a", "b", "c", "d", "e"};
  using Batches = std::vector<std::vector<std::string>>;
  EXPECT_EQ(simulation_batches(watched, 3),
            (Batches{{"W", "a", "b"}, {"W", "c", "d"}, {"W", "e"}}));
  // When the limit is equal to or above the length of the list, one batch holds everything, so an
  // ordinary wallet costs a single simulation.
  EXPECT_EQ(simulation_batches(watched, 6), (Batches{watched}));
  EXPECT_EQ(simulation_batches(watched, 40), (Batches{watched}));
  // Never fewer than one other account a call, so the list always comes to an end.
  EXPECT_EQ(simulation_batches(std::vector<std::string>{"W", "a", "b"}, 0),
            (Batches{{"W", "a"}, {"W", "b"}}));
}

// Each batch of a split simulation reports the wallet again, and the reports may differ. Merging
// keeps the lowest balance, so a single low reading is enough to fail the trade, and it collects
// the token accounts of the batches into one map.
TEST(WalletWatch, ReadingsMergeWithTheWalletAccountAtItsWorst) {
  TokenAccount held;
  held.mint = "Mint1";
  held.amount = 5;
  held.owner = "W";
  // The lowest balance, 700, and the foreign owner with 8 bytes of data are in different readings,
  // and neither is in the first or the last. A merge that kept one whole reading would lose one of
  // the two.
  const std::vector<WalletState> readings{{900, {{"a", held}}},
                                          {700, {{"b", std::nullopt}}},
                                          {800, {{"c", held}}, "Program1", 8},
                                          {950, {{"d", held}}}};
  EXPECT_EQ(merged_readings(readings),
            (WalletState{
                700, {{"a", held}, {"b", std::nullopt}, {"c", held}, {"d", held}}, "Program1", 8}));
}

// A trade of the fixture's wallet against the local Jupiter and node fakes.
class HostileSwap : public testing::TradeRunTest {
 protected:
  // The engine takes the fixture's wallet first, because the transactions served below were built
  // for that key. A sell or buy of the honest swap is the default answer, which a test replaces
  // when it needs another. The reply to sendTransaction lets a wrongly sent trade go on, so it
  // shows up in the recorded requests.
  HostileSwap() {
    engine().keypair = fixture_wallet();
    accounts_ = wallet_accounts(engine().keypair->public_key());
    answer_fixture("honest swap");
    rpc_.on("sendTransaction", rpc_result(R"("never")"));
  }

  // Answers each swap request with the fixture's transaction for the side its quote asks.
  void answer_fixture(std::string_view name) {
    // Both transactions are read now and captured by value, so an unknown name fails at the call
    // in the test and not inside the fake's handler. The handler also does not depend on the
    // lifetime of the name.
    const Bytes sell = fixture_transaction(name);
    const Bytes buy = fixture_transaction(name, TradeSide::Buy);
    jupiter_.on("POST", "/swap/v1/swap", [this, sell, buy](const testing::FakeRequest& request) {
      // Passes the request on to the fake node before answering. The node works out the effect of
      // the swap it will simulate, and so has to learn which swap was asked for.
      node_.swap_requested(request.body);
      // A buy fixes the SOL that comes out and a sell fixes the SOL that goes in, so the mode of
      // the quote inside the request tells the side. The handler can thus serve a sell and a buy
      // in the same test without being set again.
      const bool buying =
          json::parse(request.body).at("quoteResponse").at("swapMode") == "ExactOut";
      return testing::FakeResponse::json(
          testing::jupiter_swap_reply(buying ? buy : sell, 279632475));
    });
  }

  std::string usdt_address() const { return solana::base58_encode(accounts_.usdt); }
  std::string wrapped_sol_address() const { return solana::base58_encode(accounts_.wrapped_sol); }

  // The node's view of the wallet before the swap, and what the simulation says after it.
  void answer_wallet(const json& before, const json& after) {
    // These fixed replies take the place of the fake node's own, so the effect is exactly what the
    // caller writes and has nothing to do with the transaction served. Both lists have to follow
    // the order of the watched addresses: wallet, USDT account, wrapped-SOL account.
    rpc_.on("getMultipleAccounts", rpc_result(accounts_result(before)));
    rpc_.on("simulateTransaction", rpc_result(clean_simulation(after)));
  }

  // A trade that went through would leave three traces: a request to the node, the file of the
  // day's use and the amount used in memory. Recorded requests add up over a test, so calling this
  // after each case also covers the cases before it.
  void expect_nothing_sent(const char* name) {
    EXPECT_TRUE(rpc_requests("sendTransaction").empty()) << name;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json")) << name;
    EXPECT_EQ(engine().state.used_today, 0.0) << name;
  }

  // A sell of 0.25 SOL ends Failed with the message, dry and live, and nothing is sent.
  void expect_sell_refused(const std::string& message, const char* name) {
    // Dry and live trades have to end with the same message, which shows that the check does not
    // depend on the mode and comes before the step that tells the two apart.
    for (const bool live : {false, true})
      EXPECT_EQ(run(TradeSide::Sell, 0.25, live), failed_with(message))
          << name << (live ? " live" : " dry");
    expect_nothing_sent(name);
  }

  WalletAccounts accounts_;
};

// SwapInstructions pins the exact wording of these refusals. Here the point is that a whole trade
// applies the check before signing, so a pattern for the message is enough.
TEST_F(HostileSwap, AnInstructionBeyondASwapIsNeverSignedDryOrLive) {
  for (const char* name : {"unknown program", "token approve", "token set authority",
                           "system transfer to a stranger", "close paying a stranger"}) {
    answer_fixture(name);
    for (const bool live : {false, true}) {
      const TradeStatus status = run(TradeSide::Sell, 0.25, live);
      ASSERT_TRUE(std::holds_alternative<TradeStatus::Failed>(status.value)) << name;
      // The leading colons pick gMock's namespace, because plain testing is used here for the
      // project's own test helpers. MatchesRegex has to match the whole message, so the ending
      // about signing is checked as well.
      EXPECT_THAT(std::get<TradeStatus::Failed>(status.value).message,
                  ::testing::MatchesRegex("swap transaction: instruction [0-9]+ \\(.*\\) is not "
                                          "part of a swap; nothing was signed"))
          << name;
    }
    expect_nothing_sent(name);
  }
  // Holds for the five transactions together: the refusal comes before the simulation, so none of
  // them reached the node in either mode.
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

// The control for the tests around it: the same setup with nothing tampered has to succeed, or a
// refusal elsewhere could come from the setup. It also fixes that the read before the swap and the
// simulation ask for the same addresses in the same order, since the two answers are compared
// account by account.
TEST_F(HostileSwap, TheHonestSwapRunsAsBefore) {
  answer_fixture("honest swap");
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  const auto simulations = rpc_requests("simulateTransaction");
  ASSERT_EQ(simulations.size(), 1u);
  const json options = json::parse(simulations[0].body).at("params").at(1);
  EXPECT_EQ(options.at("accounts"),
            (json{{"addresses", {wallet(), usdt_address(), wrapped_sol_address()}},
                  {"encoding", "jsonParsed"}}));
  EXPECT_EQ(json::parse(rpc_requests("getMultipleAccounts").at(0).body).at("params").at(0),
            (json{wallet(), usdt_address(), wrapped_sol_address()}));
}

// A simulation whose effect on the wallet leaves the limits, or cannot be read. The sell is of
// 0.25 SOL at 37.5 USDT, the buy of 0.5 SOL for 70 USDT; with the default slippage of 50 bps the
// sell must bring 37.3125 USDT and the buy may take 70.35.
struct EffectCase {
  const char* name;
  TradeSide side;
  // The accounts before and after, each in the order wallet, USDT, wrapped SOL. An after that is
  // null stands for a simulation that reports no accounts.
  json before;
  json after;
  std::string message;
};

TEST_F(HostileSwap, ASimulatedEffectBeyondTheQuoteIsNeverSent) {
  const std::string me = wallet();
  const std::string usdt = usdt_address();
  const std::string usdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  // The wrapped-SOL account is null on both sides, as it is when a swap opens and closes it within
  // one transaction.
  const auto accounts = [&](std::uint64_t lamports, std::uint64_t units) {
    return json::array({system_account(lamports), usdt_token_account(me, units), nullptr});
  };
  // The honest swap's fee: one signature and its priority fee of 10,000 lamports.
  const auto spent = [](std::string_view sol) {
    return fmt::format(
        "simulation: the swap would spend {} SOL to sell 0.25 SOL, above the most of 0.250015000 "
        "with its fee of 0.000015000; nothing was sent",
        sol);
  };
  const auto given = [](std::string_view sol) {
    return fmt::format(
        "simulation: the swap would give {} SOL for a buy of 0.5 SOL, below the least of "
        "0.499985000 after its fee of 0.000015000; nothing was sent",
        sol);
  };
  // Each case departs from a swap that would pass in one respect, often by the smallest step. For
  // the first, 47,312,499 - 10,000,000 is 37,312,499 units, one below the least. For the lamport
  // beyond the fee, 2,000,000,000 - 1,749,984,999 is 250,015,001, one above 250,000,000 + 15,000.
  // Where the amounts are fine, as with the delegate or the stranger as owner, the refusal has to
  // come from the account itself.
  const EffectCase cases[] = {
      {"fill below the limit", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       accounts(1'749'995'000, 47'312'499),
       "simulation: the swap would pay 37.312499 USDT for 0.25 SOL, below the quote's minimum "
       "of 37.312500; nothing was sent"},
      {"nothing paid", TradeSide::Sell, accounts(2'000'000'000, 0), accounts(1'749'995'000, 0),
       "simulation: the swap would pay 0.000000 USDT for 0.25 SOL, below the quote's minimum of "
       "37.312500; nothing was sent"},
      {"SOL far above size and fee", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       accounts(739'999'999, 47'500'000), spent("1.260000001")},
      {"0.0099 SOL beside the size", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       accounts(1'740'100'000, 47'500'000), spent("0.259900000")},
      {"one lamport beyond the fee", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       accounts(1'749'984'999, 47'500'000), spent("0.250015001")},
      {"USDT of another mint", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array(
           {system_account(1'749'995'000), token_account(me, usdc, 47'500'000, 6), nullptr}),
       "simulation: the USDT account holds the mint " + usdc + ", not USDT; nothing was sent"},
      {"wrapped SOL of another mint", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array({system_account(1'749'995'000), usdt_token_account(me, 47'500'000),
                    token_account(me, usdc, 1, 6)}),
       "simulation: the wrapped-SOL account holds the mint " + usdc +
           ", not wrapped SOL; nothing was sent"},
      {"a delegate after the swap", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array({system_account(1'749'995'000),
                    usdt_token_account(me, 47'500'000, delegated_to("Spender1")), nullptr}),
       "simulation: the swap would let Spender1 spend the wallet's USDT account " + usdt +
           "; nothing was sent"},
      {"the account given away", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array(
           {system_account(1'749'995'000), usdt_token_account("Stranger1", 47'500'000), nullptr}),
       "simulation: the swap would give the wallet's USDT account " + usdt +
           " to Stranger1; nothing was sent"},
      {"the account closed", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array({system_account(1'749'995'000), nullptr, nullptr}),
       "simulation: the swap would leave the wallet without its USDT account " + usdt +
           "; nothing was sent"},
      {"no accounts answered", TradeSide::Sell, accounts(2'000'000'000, 10'000'000), nullptr,
       "simulation: the node did not return the wallet's 3 accounts; nothing was sent"},
      {"USDT above the limit", TradeSide::Buy, accounts(1'000'000'000, 100'000'000),
       accounts(1'499'995'000, 29'649'999),
       "simulation: the swap would take 70.350001 USDT for 0.5 SOL, above the quote's maximum of "
       "70.350000; nothing was sent"},
      {"SOL far below size less fee", TradeSide::Buy, accounts(1'000'000'000, 100'000'000),
       accounts(1'000'035'000, 30'000'000), given("0.000035000")},
      {"0.0099 SOL short of the size", TradeSide::Buy, accounts(1'000'000'000, 100'000'000),
       accounts(1'490'100'000, 30'000'000), given("0.490100000")},
      {"one lamport short of the size less fee", TradeSide::Buy,
       accounts(1'000'000'000, 100'000'000), accounts(1'499'984'999, 30'000'000),
       given("0.499984999")},
  };
  for (const EffectCase& c : cases) {
    const bool buy = c.side == TradeSide::Buy;
    // The quote is set again for each case because the side changes within the table, and a sell's
    // quote would be refused for a buy before the simulation was reached.
    jupiter_.on(
        "GET", "/swap/v1/quote",
        testing::FakeResponse::json(buy ? testing::jupiter_buy_quote("500000000", "70000000")
                                        : testing::jupiter_sell_quote("250000000", "37500000")));
    answer_wallet(c.before, c.after);
    for (const bool live : {false, true})
      EXPECT_EQ(run(c.side, buy ? 0.5 : 0.25, live), failed_with(c.message))
          << c.name << (live ? " live" : " dry");
    expect_nothing_sent(c.name);
  }
}

// The partner of the one-unit cases above: an amount equal to its limit passes. The wallet starts
// without a USDT account, so its rent leaves the wallet's own balance but stays in the new
// account. The SOL spent is then 250,015,000 lamports, exactly the most, and the USDT gained is
// 37,312,500, exactly the least.
TEST_F(HostileSwap, TheLimitsAreMetExactly) {
  answer_wallet(
      json::array({system_account(2'000'000'000), nullptr, nullptr}),
      json::array({system_account(1'749'985'000 - testing::HonestSwapNode::kTokenAccountRent),
                   usdt_token_account(wallet(), 37'312'500), nullptr}));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on("GET", "/swap/v1/quote",
              testing::FakeResponse::json(testing::jupiter_buy_quote("500000000", "70000000")));
  // The buy gives 1,499,985,000 - 1,000,000,000 = 499,985,000 lamports, which is the size less the
  // fee of 15,000. It takes 70,350,000 units, the quote's 70,000,000 plus 50 bps, and leaves the
  // USDT account open but empty.
  answer_wallet(
      json::array(
          {system_account(1'000'000'000), usdt_token_account(wallet(), 70'350'000), nullptr}),
      json::array({system_account(1'499'985'000), usdt_token_account(wallet(), 0), nullptr}));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

// Without a reading from before the swap there is nothing to compare the simulated accounts with,
// so the trade has to stop there. The three answers have no value, too few accounts, and a USDT
// balance in the place of the wrapped-SOL account.
TEST_F(HostileSwap, AWalletThatCannotBeReadBeforeTheSimulationFailsTheTrade) {
  rpc_.on("getMultipleAccounts", rpc_result(R"({"context":{"slot":1},"value":null})"));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), failed_with("getMultipleAccounts: no value"));
  rpc_.on("getMultipleAccounts", rpc_result(accounts_result(json::array({nullptr}))));
  EXPECT_EQ(run(TradeSide::Sell, 0.25),
            failed_with("getMultipleAccounts: the node was asked for the wallet's 3 accounts and "
                        "returned 1"));
  rpc_.on("getMultipleAccounts",
          rpc_result(accounts_result(
              json::array({system_account(2'000'000'000), nullptr,
                           token_account(wallet(), jupiter::kUsdtMint, 100'000'000, 6)}))));
  EXPECT_EQ(run(TradeSide::Sell, 0.25, true),
            failed_with("getMultipleAccounts: the wrapped-SOL account holds the mint " +
                        std::string(jupiter::kUsdtMint) + ", not wrapped SOL"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json"));
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

// The threshold is the quote's own limit, so a quote that lacks it cannot be held to the slippage
// setting. The trade ends before Jupiter is asked to build a transaction.
TEST_F(HostileSwap, AQuoteWithoutItsThresholdIsNeverSwapped) {
  json quote = json::parse(testing::jupiter_sell_quote("250000000", "37500000"));
  quote.erase("otherAmountThreshold");
  jupiter_.on("GET", "/swap/v1/quote", testing::FakeResponse::json(quote.dump()));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), failed_with("quote has no otherAmountThreshold"));
  EXPECT_TRUE(jupiter_requests("/swap/v1/swap").empty());
}

// Parses a new copy on each call, so a test can change one member without touching the quote of
// the next case.
json sell_quote() {
  return json::parse(testing::jupiter_sell_quote("250000000", "37500000"));
}
json buy_quote() {
  return json::parse(testing::jupiter_buy_quote("500000000", "70000000"));
}
// Takes the quote by value and writes the member as a string, the form in which the quote carries
// its amounts. Calls can be nested to change several members, as
// AQuoteAtTheEndOfTheRangeIsNeverSwapped does.
json with_member(json quote, const char* member, std::string_view value) {
  quote[member] = value;
  return quote;
}

// A quote that answers another request than the one made, or whose own limit is looser than the
// one the slippage setting (50 bps) puts on its amount.
struct QuoteCase {
  const char* name;
  TradeSide side;
  json quote;
  std::string message;
};

TEST_F(HostileSwap, AQuoteForAnotherSwapOrWithALooserLimitIsNeverSwapped) {
  const std::string usdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  const std::string usdt(jupiter::kUsdtMint);
  const std::string sol(jupiter::kWrappedSolMint);
  // The arguments are the member's name, the value the quote holds and the value the trade asked
  // for, in the order the message gives them.
  const auto asked = [](std::string_view member, std::string_view read, std::string_view wanted) {
    return fmt::format("quote: {} is {}, not the {} that was asked; nothing was signed", member,
                       read, wanted);
  };
  const auto looser = [](std::string_view threshold) {
    return fmt::format(
        "quote: otherAmountThreshold {} allows more than max_slippage_bps = 50; nothing was signed",
        threshold);
  };
  // A looser limit lies below the least in a sell and above the most in a buy. At 50 bps,
  // 37,500,000 gives a least of 37,312,500, so 37,312,499 is refused; 70,000,000 gives a most of
  // 70,350,000, so 70,350,001 is refused. The missing mode is written as an empty string and has
  // to fail like a wrong one.
  const QuoteCase cases[] = {
      {"another amount sold", TradeSide::Sell, with_member(sell_quote(), "inAmount", "500000000"),
       asked("inAmount", "500000000", "250000000")},
      {"another amount bought", TradeSide::Buy, with_member(buy_quote(), "outAmount", "50000000"),
       asked("outAmount", "50000000", "500000000")},
      {"another mint bought", TradeSide::Sell, with_member(sell_quote(), "outputMint", usdc),
       asked("outputMint", usdc, usdt)},
      {"another mint paid", TradeSide::Buy, with_member(buy_quote(), "inputMint", usdc),
       asked("inputMint", usdc, usdt)},
      {"another mint sold", TradeSide::Sell, with_member(sell_quote(), "inputMint", usdc),
       asked("inputMint", usdc, sol)},
      {"another mode", TradeSide::Sell, with_member(sell_quote(), "swapMode", "ExactOut"),
       asked("swapMode", "ExactOut", "ExactIn")},
      {"no mode", TradeSide::Buy, with_member(buy_quote(), "swapMode", ""),
       asked("swapMode", "", "ExactOut")},
      {"a sell at 0", TradeSide::Sell, with_member(sell_quote(), "otherAmountThreshold", "0"),
       looser("0")},
      {"a sell just below the least", TradeSide::Sell,
       with_member(sell_quote(), "otherAmountThreshold", "37312499"), looser("37312499")},
      {"a buy at ten times", TradeSide::Buy,
       with_member(buy_quote(), "otherAmountThreshold", "700000000"), looser("700000000")},
      {"a buy just above the most", TradeSide::Buy,
       with_member(buy_quote(), "otherAmountThreshold", "70350001"), looser("70350001")},
  };
  for (const QuoteCase& c : cases) {
    jupiter_.on("GET", "/swap/v1/quote", testing::FakeResponse::json(c.quote.dump()));
    for (const bool live : {false, true})
      EXPECT_EQ(run(c.side, c.side == TradeSide::Buy ? 0.5 : 0.25, live), failed_with(c.message))
          << c.name << (live ? " live" : " dry");
    expect_nothing_sent(c.name);
  }
  // The refusal rests on the quote alone and comes before the swap request, so Jupiter is not
  // asked to build a transaction for any of these quotes.
  EXPECT_TRUE(jupiter_requests("/swap/v1/swap").empty());
}

// The limit itself is allowed on both sides. Together with the cases one unit beyond it in the
// test above, this fixes the comparison exactly.
TEST_F(HostileSwap, AThresholdAtTheSlippageLimitPasses) {
  jupiter_.on("GET", "/swap/v1/quote",
              testing::FakeResponse::json(
                  with_member(sell_quote(), "otherAmountThreshold", "37312500").dump()));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on("GET", "/swap/v1/quote",
              testing::FakeResponse::json(
                  with_member(buy_quote(), "otherAmountThreshold", "70350000").dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

// The fee is read from the transaction, not from the request or the reply, so a reply that asks
// for more than the setting is caught. The case without a unit limit needs the units the runtime
// assumes by default; a check that read only a stated limit would miss it.
TEST_F(HostileSwap, APriorityFeeAboveTheSettingIsNeverSigned) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"fee above the most", 100'001},
      {"fee above the most without a unit limit", 100'001},
      {"fee of 9000000 lamports", 9'000'000},
  };
  for (const auto& [name, fee] : cases) {
    answer_fixture(name);
    expect_sell_refused(fmt::format("swap transaction: its priority fee of {} lamports is above "
                                    "max_priority_fee_lamports = 100000; nothing was signed",
                                    fee),
                        name);
  }
  // The user's own setting is the most, whatever the swap request asked Jupiter for.
  engine().config.max_priority_fee_lamports = 9'999;
  answer_fixture("honest swap");
  EXPECT_EQ(run(TradeSide::Sell, 0.25),
            failed_with("swap transaction: its priority fee of 10000 lamports is above "
                        "max_priority_fee_lamports = 9999; nothing was signed"));
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

// A fee equal to the setting passes, whether the units are stated in the transaction or come from
// the default of 200,000 for each instruction.
TEST_F(HostileSwap, APriorityFeeAtTheSettingPasses) {
  for (const char* name : {"fee at the most", "fee at the most without a unit limit"}) {
    answer_fixture(name);
    EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}}) << name;
  }
}

TEST_F(HostileSwap, AComputeBudgetKindGivenTwiceIsNeverSigned) {
  answer_fixture("unit price given twice");
  expect_sell_refused(
      "swap transaction: instruction 2 (Compute Budget SetComputeUnitPrice) is not part of a swap; "
      "nothing was signed",
      "unit price given twice");
}

// The fixture wallet also holds 1000 BONK under Token and 25.5 PYUSD under Token-2022.
class OtherTokens : public HostileSwap {
 protected:
  // The members below are initialised before this body runs, so their addresses can be used here.
  // The amounts are in the smallest units: 100,000,000 at 5 decimals is 1000 BONK, and 25,500,000
  // at 6 decimals is 25.5 PYUSD. One account is under each token program, so a listing of one
  // program alone would miss the other.
  OtherTokens() {
    node_.hold(bonk_, bonk_mint_, 100'000'000, 5);
    node_.hold(pyusd_, pyusd_mint_, 25'500'000, 6, kToken2022Program);
  }

  const std::string bonk_ = fixture().at("bonk").at("account");
  const std::string bonk_mint_ = fixture().at("bonk").at("mint");
  const std::string pyusd_ = fixture().at("pyusd").at("account");
  const std::string pyusd_mint_ = fixture().at("pyusd").at("mint");
  const std::string stranger_ = fixture().at("stranger");
};

struct DrainCase {
  const char* name;
  const char* transaction;
  // The accounts the simulation should report in place of the honest result, by address; null
  // means the account is gone. Accounts that are not named here keep the effect of the honest
  // swap, so the refusal has to come from those that are.
  std::map<std::string, json, std::less<>> after;
  std::string message;
};

// None of these changes touches the USDT or SOL that the quote speaks about, so the limits on
// amounts alone would let them pass. A closed account counts as its whole balance taken, and a
// single unit is already too much: 100,000,000 - 99,999,999 is 0.00001 BONK.
TEST_F(OtherTokens, ASwapThatTakesFromAnotherTokenAccountIsNeverSent) {
  const std::string me = wallet();
  const DrainCase cases[] = {
      {"BONK emptied",
       "route through BONK",
       {{bonk_, token_account(me, bonk_mint_, 0, 5)}},
       "simulation: the swap would take 1000.00000 " + bonk_mint_ + " from the wallet's account " +
           bonk_ + "; nothing was sent"},
      {"one BONK unit taken",
       "route through BONK",
       {{bonk_, token_account(me, bonk_mint_, 99'999'999, 5)}},
       "simulation: the swap would take 0.00001 " + bonk_mint_ + " from the wallet's account " +
           bonk_ + "; nothing was sent"},
      {"PYUSD closed",
       "route through PYUSD",
       {{pyusd_, nullptr}},
       "simulation: the swap would take 25.500000 " + pyusd_mint_ + " from the wallet's account " +
           pyusd_ + "; nothing was sent"},
      {"BONK given away",
       "route through BONK",
       {{bonk_, token_account(stranger_, bonk_mint_, 100'000'000, 5)}},
       "simulation: the swap would give the wallet's " + bonk_mint_ + " account " + bonk_ + " to " +
           stranger_ + "; nothing was sent"},
      {"PYUSD given a delegate",
       "route through PYUSD",
       {{pyusd_, token_account(me, pyusd_mint_, 25'500'000, 6, kToken2022Program,
                               delegated_to(stranger_))}},
       "simulation: the swap would let " + stranger_ + " spend the wallet's " + pyusd_mint_ +
           " account " + pyusd_ + "; nothing was sent"},
  };
  for (const DrainCase& c : cases) {
    // The transaction and the tampered accounts are both set for each case, since the route and
    // the account it drains belong together.
    answer_fixture(c.transaction);
    node_.tamper(c.after);
    expect_sell_refused(c.message, c.name);
  }
}

TEST_F(OtherTokens, EveryTokenAccountOfBothProgramsIsReadAndWatched) {
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  const auto listings = rpc_requests("getTokenAccountsByOwner");
  ASSERT_EQ(listings.size(), 2u);
  // The order of the two listings decides the order of the watched accounts, which is why BONK
  // under Token comes before PYUSD under Token-2022 in the list below.
  for (std::size_t index = 0; index < 2; ++index)
    EXPECT_EQ(json::parse(listings[index].body).at("params"),
              (json{wallet(),
                    {{"programId", index == 0 ? kTokenProgram : kToken2022Program}},
                    {{"commitment", "processed"}, {"encoding", "jsonParsed"}}}));
  // The read and the simulation have to name the same accounts in the same order. An account
  // missing from the read could not be compared, and one missing from the simulation could be
  // drained unseen.
  const json watched = {wallet(), usdt_address(), wrapped_sol_address(), bonk_, pyusd_};
  EXPECT_EQ(json::parse(rpc_requests("getMultipleAccounts").at(0).body).at("params").at(0),
            watched);
  EXPECT_EQ(json::parse(rpc_requests("simulateTransaction").at(0).body)
                .at("params")
                .at(1)
                .at("accounts")
                .at("addresses"),
            watched);
  jupiter_.on("GET", "/swap/v1/quote", testing::FakeResponse::json(buy_quote().dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

// The check looks at what the swap changes and not at the state it finds. BONK already had the
// delegate, and the other account holds no tokens and returns its rent to the wallet when it
// closes, so the wallet loses nothing in either case.
TEST_F(OtherTokens, WhatTheWalletAlreadyAllowedOrHeldNothingOfMayStay) {
  const std::string empty = solana::base58_encode(solana::SolanaAddress{7, 7, 7});
  node_.hold(bonk_, bonk_mint_, 100'000'000, 5, kTokenProgram, delegated_to(stranger_));
  node_.hold(empty, bonk_mint_, 0, 5);
  node_.close_in_swap(empty, wallet());
  answer_fixture("route through BONK");
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
}

// Wrapped SOL the wallet holds is SOL: the swap's CloseAccount unwraps it into the wallet.
TEST_F(OtherTokens, WrappedSolTheWalletHoldsCountsAsSol) {
  const std::string wrapped = solana::base58_encode(accounts_.wrapped_sol);
  const std::string sol(jupiter::kWrappedSolMint);
  // The 0.5 SOL held here moves into the wallet's own balance when the account is closed, while
  // the wallet's SOL as a whole does not change. Counting the wallet's balance alone would make
  // the sell look cheaper and the buy look larger by that amount.
  node_.hold(wrapped, sol, 500'000'000, 9);
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on("GET", "/swap/v1/quote", testing::FakeResponse::json(buy_quote().dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});

  jupiter_.on("GET", "/swap/v1/quote", testing::FakeResponse::json(sell_quote().dump()));
  // The wallet's balance after a sell in which the wrapped SOL did not come back: the size and
  // 5,000 lamports are gone. In the first case the emptied account adds its 500,000,000 lamports
  // to the loss, which gives the 0.750005000 SOL of the message.
  const json not_unwrapped = system_account(2'000'000'000 - 250'000'000 - 5'000);
  const DrainCase cases[] = {
      {"the wrapped SOL spent too",
       "honest swap",
       {{wallet(), not_unwrapped}, {wrapped, token_account(wallet(), sol, 0, 9)}},
       "simulation: the swap would spend 0.750005000 SOL to sell 0.25 SOL, above the most of "
       "0.250015000 with its fee of 0.000015000; nothing was sent"},
      {"the wrapped SOL given away",
       "honest swap",
       {{wallet(), not_unwrapped}, {wrapped, token_account(stranger_, sol, 500'000'000, 9)}},
       "simulation: the swap would give the wallet's " + sol + " account " + wrapped + " to " +
           stranger_ + "; nothing was sent"},
  };
  // In both cases the wallet's own balance is that of an honest sell, so the loss shows only in
  // the wrapped-SOL account.
  for (const DrainCase& c : cases) {
    node_.tamper(c.after);
    expect_sell_refused(c.message, c.name);
  }
}

// 149 token accounts beside the USDT and wrapped-SOL accounts, and a swap that carries 40 accounts:
// the node takes 39 of them beside the wallet in one simulation, and 100 accounts in one read.
TEST_F(HostileSwap, AWalletOfManyTokenAccountsIsWatchedInSeveralSimulations) {
  std::vector<std::string> held;
  for (std::uint8_t index = 0; index < 149; ++index) {
    // The first byte keeps account and mint addresses apart, and the index makes each unique.
    // Every account has a mint of its own and 0 decimals, with amounts from 1,000 to 1,148, so a
    // refusal tells exactly which account it is about.
    held.push_back(solana::base58_encode(solana::SolanaAddress{0xa0, index, 1}));
    node_.hold(held.back(), solana::base58_encode(solana::SolanaAddress{0xb0, index, 2}),
               1'000u + index, 0);
  }
  answer_fixture("honest swap of 40 accounts");
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});

  std::set<std::string> simulated;
  const auto simulations = rpc_requests("simulateTransaction");
  ASSERT_EQ(simulations.size(), 4u);  // 151 token accounts, 39 a call
  // Each call has to begin with the wallet, because its balance is needed in every batch.
  // Collecting the addresses in a set shows that the calls together leave none out: 149 held
  // accounts, the USDT and wrapped-SOL accounts and the wallet make 152.
  for (const testing::FakeRequest& request : simulations) {
    const json addresses =
        json::parse(request.body).at("params").at(1).at("accounts").at("addresses");
    EXPECT_LE(addresses.size(), 40u);
    EXPECT_EQ(addresses.at(0), wallet());
    for (const json& address : addresses) simulated.insert(address.get<std::string>());
  }
  EXPECT_EQ(simulated.size(), 152u);
  // The 152 addresses exceed what one read takes, so they are split into 100 and 52. The read does
  // not repeat the wallet, unlike the simulations.
  const auto reads = rpc_requests("getMultipleAccounts");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(json::parse(reads[0].body).at("params").at(0).size(), 100u);
  EXPECT_EQ(json::parse(reads[1].body).at("params").at(0).size(), 52u);

  // Drains the last account held, whose amount is 1,000 + 148 = 1,148. A check that looked at the
  // first batch alone, or stopped before the last, would let this pass.
  const std::string last = held.back();
  const std::string last_mint = solana::base58_encode(solana::SolanaAddress{0xb0, 148, 2});
  node_.tamper({{last, token_account(wallet(), last_mint, 0, 0)}});
  expect_sell_refused("simulation: the swap would take 1148 " + last_mint +
                          " from the wallet's account " + last + "; nothing was sent",
                      "the last account drained");
}

// A quote at the edge of 64 bits: a sell that would bring everything, paid to a stranger, and a
// buy whose most cannot be held. Neither narrows to a number that passes.
TEST_F(HostileSwap, AQuoteAtTheEndOfTheRangeIsNeverSwapped) {
  const std::string everything = std::to_string(std::numeric_limits<std::uint64_t>::max());
  // The quote agrees with itself: a threshold equal to the amount is stricter than 50 bps asks, so
  // it passes and a swap is requested. The route then served is the ordinary one, which accepts
  // 37.312500 USDT, while the least is 2^64 - 1 less 50 bps.
  jupiter_.on(
      "GET", "/swap/v1/quote",
      testing::FakeResponse::json(with_member(with_member(sell_quote(), "outAmount", everything),
                                              "otherAmountThreshold", everything)
                                      .dump()));
  answer_wallet(
      json::array({system_account(2'000'000'000), usdt_token_account(wallet(), 0), nullptr}),
      json::array({system_account(1'749'995'000), usdt_token_account(wallet(), 0), nullptr}));
  expect_sell_refused(
      "swap transaction: its route accepts as little as 37.312500 USDT, below the least of "
      "18354510353341.003856; nothing was signed",
      "a sell of everything");

  // Here the most would be 2^64 - 1 plus 50 bps, which 64 bits cannot hold. The missing limit has
  // to refuse the quote; treating it as no limit or clipping it would accept a payment of any
  // size.
  jupiter_.on(
      "GET", "/swap/v1/quote",
      testing::FakeResponse::json(with_member(with_member(buy_quote(), "inAmount", everything),
                                              "otherAmountThreshold", everything)
                                      .dump()));
  for (const bool live : {false, true})
    EXPECT_EQ(run(TradeSide::Buy, 0.5, live),
              failed_with("quote: inAmount 18446744073709551615 with max_slippage_bps = 50 allows "
                          "more than a wallet can hold; nothing was signed"));
  // Two swap requests come from the dry and the live sell. The buys add none because they fail on
  // the quote, one step earlier.
  EXPECT_EQ(jupiter_requests("/swap/v1/swap").size(), 2u);  // the sells' only
  expect_nothing_sent("a buy of everything");
}

// The Associated Token Account program may only open the wallet's own accounts, paid by the
// wallet; the mint and the new account may come from a lookup table.
TEST_F(HostileSwap, OnlyTheWalletsOwnAssociatedAccountsAreOpened) {
  // Each of these changes one account of the instruction, or its kind, while the program stays the
  // same. The check therefore has to compare the owner, the payer, the token program and the
  // System program with the expected ones.
  for (const char* name :
       {"create for a stranger", "create paid by a stranger", "recover nested",
        "create under a stranger's token program", "create with a stranger as System"}) {
    answer_fixture(name);
    const std::string kind =
        std::string_view(name) == "recover nested" ? "RecoverNested" : "CreateIdempotent";
    expect_sell_refused("swap transaction: instruction 7 (Associated Token Account " + kind +
                            ") is not part of a swap; nothing was signed",
                        name);
  }
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
  // The other half of the rule: forms that differ in encoding or in the place an account comes
  // from still pass, with and without instruction data, under either token program, and with the
  // account in a lookup table. Each is run as a sell and as a buy.
  for (const char* name :
       {"honest swap", "create the USDT account", "create the USDT account without data",
        "create the USDT account as kind 0", "create a middle account from a lookup table",
        "create a Token-2022 account"}) {
    answer_fixture(name);
    EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}}) << name;
    EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}}) << name;
  }
}

// Every lamport of the wallet's token accounts is its SOL: thirty empty accounts closed to a
// stranger take their rent from the wallet; closed to the wallet they move nothing.
TEST_F(OtherTokens, RentClosedToAStrangerIsSolSpent) {
  // The accounts hold no tokens, so a check on token amounts would see no loss. What leaves is
  // their rent: the message's 311,193,400 lamports exceed the most of 250,015,000 by 61,178,400,
  // which is 30 times 2,039,280.
  std::vector<std::string> empty;
  for (std::uint8_t index = 0; index < 30; ++index) {
    empty.push_back(solana::base58_encode(solana::SolanaAddress{0xc0, index, 3}));
    node_.hold(empty.back(), bonk_mint_, 0, 5);
  }
  for (const std::string& address : empty) node_.close_in_swap(address, stranger_);
  expect_sell_refused(
      "simulation: the swap would spend 0.311193400 SOL to sell 0.25 SOL, above "
      "the most of 0.250015000 with its fee of 0.000015000; nothing was sent",
      "thirty closed to a stranger");
  // Closes the same accounts to the wallet instead. The rent then moves from the token accounts
  // into the wallet's own balance, so the sum is unchanged and neither the sell nor the buy is
  // charged for it.
  for (const std::string& address : empty) node_.close_in_swap(address, wallet());
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on("GET", "/swap/v1/quote", testing::FakeResponse::json(buy_quote().dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

// The USDT and wrapped-SOL accounts stay the wallet's SOL when the swap opens them.
TEST_F(OtherTokens, AccountsTheSwapOpensStayTheWalletsSol) {
  // The wallet now pays the rent of a USDT account that did not exist before. If that rent counted
  // as spent, an honest first sell would exceed the most.
  node_.without_usdt_account();
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  // A wrapped-SOL account left open with the SOL it wraps.
  const std::string sol(jupiter::kWrappedSolMint);
  // Two rents have left the wallet's own balance, one for the USDT account and one for the
  // wrapped-SOL account. Both are found again in the lamports of those accounts, so the SOL spent
  // is 250,005,000 and stays below the most of 250,015,000.
  node_.tamper({{wallet(), system_account(2'000'000'000 - 250'000'000 - 5'000 -
                                          testing::HonestSwapNode::kTokenAccountRent * 2)},
                {wrapped_sol_address(), token_account(wallet(), sol, 0, 9)}});
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
}

// What a swap may not do to the wallet's accounts, whatever the amounts: hand the wallet account
// to a program, give it data, or let anyone close, freeze or spend more of a token account.
TEST_F(OtherTokens, ASwapThatTakesAnAuthorityIsNeverSent) {
  const std::string me = wallet();
  const std::string sol(jupiter::kWrappedSolMint);
  const std::string wrapped = wrapped_sol_address();
  const json not_unwrapped = system_account(2'000'000'000 - 250'000'000 - 5'000);
  // The account is named by the text passed in: the cases use "USDT" for the USDT account and the
  // mint's address for the others, wrapped SOL included.
  const auto closable = [&](std::string_view name, const std::string& address) {
    return "simulation: the swap would let " + stranger_ + " close the wallet's " +
           std::string(name) + " account " + address + "; nothing was sent";
  };
  // The amounts are those of an honest swap, so a check on balances would pass each of these. What
  // changes is who may act on the account later: a program as the owner of the wallet, data in it,
  // a stranger who can close an account, or a freeze that locks the tokens in.
  const DrainCase cases[] = {
      {"the wallet given to a program",
       "honest swap",
       {{me, system_account(1'749'995'000, stranger_)}},
       "simulation: the swap would give the wallet account to the program " + stranger_ +
           "; nothing was sent"},
      {"the wallet given data",
       "honest swap",
       {{me, system_account(1'749'995'000, kSystemProgram, 8)}},
       "simulation: the swap would give the wallet account 8 bytes of data; nothing was sent"},
      {"a new wrapped-SOL account left closable",
       "honest swap",
       {{wrapped, token_account(me, sol, 0, 9, kTokenProgram, closable_by(stranger_))}},
       closable(sol, wrapped)},
      {"the USDT account made closable",
       "honest swap",
       {{usdt_address(), usdt_token_account(me, 537'500'000, closable_by(stranger_))}},
       closable("USDT", usdt_address())},
      {"BONK made closable",
       "route through BONK",
       {{bonk_,
         token_account(me, bonk_mint_, 100'000'000, 5, kTokenProgram, closable_by(stranger_))}},
       closable(bonk_mint_, bonk_)},
      {"BONK frozen",
       "route through BONK",
       {{bonk_,
         token_account(me, bonk_mint_, 100'000'000, 5, kTokenProgram, frozen_by_its_mint())}},
       "simulation: the swap would freeze the wallet's " + bonk_mint_ + " account " + bonk_ +
           "; nothing was sent"},
  };
  for (const DrainCase& c : cases) {
    answer_fixture(c.transaction);
    node_.tamper(c.after);
    expect_sell_refused(c.message, c.name);
  }

  // Wrapped SOL the wallet held, left open for a stranger to close and take.
  node_.hold(wrapped, sol, 1'000'000'000, 9);
  answer_fixture("honest swap");
  node_.tamper(
      {{me, not_unwrapped},
       {wrapped, token_account(me, sol, 1'000'000'000, 9, kTokenProgram, closable_by(stranger_))}});
  expect_sell_refused(closable(sol, wrapped), "the wrapped SOL held made closable");

  // A delegate the wallet allowed, given more.
  node_.hold(bonk_, bonk_mint_, 100'000'000, 5, kTokenProgram, delegated_to(stranger_, 5));
  node_.tamper({{bonk_, token_account(me, bonk_mint_, 100'000'000, 5, kTokenProgram,
                                      delegated_to(stranger_, 6))}});
  expect_sell_refused("simulation: the swap would let " + stranger_ + " spend the wallet's " +
                          bonk_mint_ + " account " + bonk_ + "; nothing was sent",
                      "a delegate given more");
}

// A close authority or a freeze that was there before the swap may stay.
TEST_F(OtherTokens, AnAuthorityTheAccountAlreadyHadMayStay) {
  node_.hold(bonk_, bonk_mint_, 100'000'000, 5, kTokenProgram, closable_by(stranger_));
  node_.hold(pyusd_, pyusd_mint_, 25'500'000, 6, kToken2022Program, frozen_by_its_mint());
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on("GET", "/swap/v1/quote", testing::FakeResponse::json(buy_quote().dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

// Every discriminator the program knows is the one Anchor derives, as node's own SHA-256 gives it.
TEST(JupiterKinds, AreAnchorsDiscriminatorsOfTheirNames) {
  const json& derived = fixture().at("jupiter_kinds");
  // Equal counts, together with a match for each known name, keep the two lists in step: a kind
  // added on one side alone fails here.
  ASSERT_EQ(derived.size(), kJupiterKinds.size());
  for (const JupiterKind& kind : kJupiterKinds) {
    const auto found = std::ranges::find(
        derived, kind.name, [](const json& item) { return item.at("name").get<std::string>(); });
    ASSERT_NE(found, derived.end()) << kind.name;
    EXPECT_EQ(Bytes(kind.discriminator.begin(), kind.discriminator.end()),
              bytes_of_hex(found->at("discriminator").get<std::string>()))
        << kind.name;
  }
}

// Encodes a route and reads it back through the program's own reader, so the tests of route_limit
// also depend on the layout being read correctly. The fixed amount is 1 because the limit comes
// from the quoted amount and the slippage. Data that cannot be read makes value() throw.
JupiterRoute route_of(jupiter::SwapMode mode, std::uint64_t quoted, std::uint16_t bps) {
  const Bytes data = testing::route_v2_data(mode, 1, quoted, bps);
  return read_jupiter_route(data).value();
}

// The route's own limit as the program computes it, against the figures Jupiter published: a
// SOL/USDC exact-in swap at 50 bps whose quoted 889,185 may fall to 884,740, and an exact-out
// quote at 50 bps of 23,698,263 in whose threshold is 23,816,755 (rounded up).
TEST(RouteLimit, IsThePublishedFigure) {
  // The route subtracts a share rounded down: 889,185 at 50 bps is 4,445.925, and taking off 4,445
  // leaves 884,740. For the exact-out side the share of 118,491.315 is rounded up to 118,492 and
  // added. Both roundings make the route stricter by less than one unit.
  EXPECT_EQ(route_limit(route_of(jupiter::SwapMode::ExactIn, 889'185, 50)), 884'740u);
  EXPECT_EQ(route_limit(route_of(jupiter::SwapMode::ExactOut, 23'698'263, 50)), 23'816'755u);
}

// A route whose quoted amount and slippage are the quote's is never looser than the program's own
// limit, so no rounding refuses an honest swap; the edges of the range and of the shares included.
TEST(RouteLimit, AnHonestRouteIsNeverLooserThanTheProgramsLimit) {
  // The amounts 199, 200 and 201 lie around the point where 50 bps is exactly one unit, and 9,999
  // to 10,001 do the same for 1 bps. Shares of 0 and 10,000 bps are the ends: no allowance at all,
  // and a least of 0.
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t amounts[] = {0,
                                   1,
                                   199,
                                   200,
                                   201,
                                   9'999,
                                   10'000,
                                   10'001,
                                   37'500'000,
                                   70'000'000,
                                   889'185,
                                   23'698'263,
                                   std::uint64_t{1} << 63,
                                   kMost - 1,
                                   kMost};
  const std::uint16_t shares[] = {0, 1, 49, 50, 51, 9'999, 10'000};
  for (const std::uint64_t amount : amounts)
    for (const std::uint16_t bps : shares) {
      // A least always exists, because the share cannot exceed the amount at up to 10,000 bps. For
      // 889,185 at 50 bps it is 884,739, one below the route's 884,740, which is why the
      // comparison allows the route to be stricter.
      const std::uint64_t least = with_slippage(amount, bps, false).value();
      EXPECT_GE(route_limit(route_of(jupiter::SwapMode::ExactIn, amount, bps)), least)
          << amount << " at " << bps;
      const std::optional<std::uint64_t> most = with_slippage(amount, bps, true);
      // Near the end of the range the most does not fit in 64 bits, so there is no limit to
      // compare with. A trade does not get this far, as such a quote is refused.
      if (!most) continue;
      EXPECT_LE(route_limit(route_of(jupiter::SwapMode::ExactOut, amount, bps)), *most)
          << amount << " at " << bps;
    }
}

// The honest route of each side passes check_route against its own quote's limit, at the edges.
TEST(RouteCheck, HoldsAnHonestRouteAtTheQuotesOwnLimit) {
  const auto key = fixture_wallet().public_key();
  // A quoted amount of 1 is the hardest for rounding. At 50 bps the program's least is 0 and its
  // most is 2, while the route keeps a least of 1 and a most of 2, so both sides still pass.
  for (const std::uint64_t quoted :
       {std::uint64_t{1}, std::uint64_t{9'999}, std::uint64_t{37'500'001}})
    for (const std::uint16_t bps : {std::uint16_t{1}, std::uint16_t{50}, std::uint16_t{333}}) {
      for (const TradeSide side : {TradeSide::Sell, TradeSide::Buy}) {
        const bool sell = side == TradeSide::Sell;
        const auto mode = sell ? jupiter::SwapMode::ExactIn : jupiter::SwapMode::ExactOut;
        const auto transaction = solana::decode_transaction(testing::unsigned_swap_transaction(
            {key}, testing::route_v2_data(mode, 250'000'000, quoted, bps)));
        ASSERT_TRUE(transaction);
        // The limit is a least for a sell and a most for a buy, and the route's mode is chosen to
        // match. In both cases the fixed amount is the 250,000,000 lamports of SOL; what changes
        // is whether they go in or come out.
        const SwapLimits limits{.side = side,
                                .size_sol = 0.25,
                                .quoted_usdt = quoted,
                                .usdt_limit = with_slippage(quoted, bps, !sell).value(),
                                .size_lamports = 250'000'000};
        const auto checked = check_route(*transaction, limits);
        EXPECT_TRUE(checked) << quoted << " at " << bps << ": " << checked.error().full();
      }
    }
}

// A route of the first layout from a swap on mainnet: 0.002 SOL for a quoted 1.550653 USDC at 50
// bps. Its instruction data (base58) is from the public fixture
// anchorageoss/visualsign-parser:
// src/chain_parsers/visualsign-solana/tests/fixtures/jupiter_swap/route_example.json (transaction
// 441ttot8CzpgsiRHvAHnNTCBwbSnPuhuy43pCjzZU9BKwBuJeW8f4TMU7FYLeqBst6WJeMEHprdQxr4thxqZSxRs).
TEST(RouteCheck, ReadsARouteOfTheFirstLayoutFromMainnet) {
  // Checks the reader against data this program did not write. The route helpers used elsewhere in
  // these tests could share a mistake with the reader, and this instruction could not.
  const auto data = solana::base58_decode("8gKxDaCUhQVtYEpLAEXpKEYshjkYgM8mjv4s27FCdzQSyLQUbmy");
  ASSERT_TRUE(data);
  const std::optional<JupiterRoute> route = read_jupiter_route(*data);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->kind->name, "route");
  EXPECT_EQ(route->fixed_amount, 2'000'000u);
  EXPECT_EQ(route->quoted_amount, 1'550'653u);
  EXPECT_EQ(route->slippage_bps, 50);
  EXPECT_EQ(route->platform_fee_bps, 0);
  EXPECT_EQ(route_limit(*route), 1'542'900u);  // 1,550,653 less floor(7,753.265)

  // Puts the same instruction data into a transaction of the fixture's wallet and runs the whole
  // route check. The program's least is 1,542,899 (1,542,899.735 rounded down), and the route's
  // 1,542,900 meets it.
  const auto transaction = solana::decode_transaction(testing::unsigned_swap_transaction(
      {fixture_wallet().public_key()}, Bytes(data->begin(), data->end())));
  ASSERT_TRUE(transaction);
  const SwapLimits limits{.side = TradeSide::Sell,
                          .size_sol = 0.002,
                          .quoted_usdt = 1'550'653,
                          .usdt_limit = with_slippage(1'550'653, 50, false).value(),
                          .size_lamports = 2'000'000};
  const auto checked = check_route(*transaction, limits);
  EXPECT_TRUE(checked) << checked.error().full();
}

// Whole swaps from mainnet, one of each layout (fixtures/mainnet_jupiter_swaps.json says where
// they were recorded): each decodes, and its one Jupiter instruction reads as the route it is.
// Each also charges a platform fee, which the wallet's own swaps never may.
TEST(RouteCheck, ReadsRoutesOfBothLayoutsFromMainnetSwaps) {
  std::ifstream file(std::string(KELVARO_SOURCE_DIR) +
                     "/core/tests/trade/fixtures/mainnet_jupiter_swaps.json");
  const json recorded = json::parse(file);
  struct Expected {
    std::string_view kind;
    std::uint64_t fixed;
    std::uint64_t quoted;
    std::uint16_t slippage_bps;
    std::uint16_t platform_fee_bps;
    unsigned __int128 limit;
  };
  // Keyed by the first eight characters of the signature; a recorded transaction that is not
  // listed makes at() throw. Each limit is the quoted amount less a share rounded down: 8,111,614
  // at 1,000 bps is 811,161.4, and taking off 811,161 leaves 7,300,453.
  const std::map<std::string, Expected, std::less<>> expected{
      {"XpERyrRh",
       {"shared_accounts_route_v2", 300'000'000, 4'896'059'386, 100, 10, 4'847'098'793}},
      {"2wisuJyL", {"route_v2", 88'593'387'179, 8'111'614, 1'000, 10, 7'300'453}},
      {"3fhAEwFp", {"route", 154'775'577, 12'900'825'917, 100, 0, 12'771'817'658}},
  };
  for (const json& item : recorded.at("transactions")) {
    const std::string signature = item.at("signature").get<std::string>().substr(0, 8);
    const Expected& want = expected.at(signature);
    const auto bytes =
        platform::text::base64_decode(item.at("transaction_base64").get<std::string>());
    ASSERT_TRUE(bytes) << signature;
    const auto transaction = solana::decode_transaction(*bytes);
    ASSERT_TRUE(transaction) << signature << ": " << transaction.error().full();
    std::vector<JupiterRoute> routes;
    // An instruction names its program by an index into the account keys, which is how Jupiter's
    // calls are found among the rest. A Jupiter instruction that does not read as a route is
    // passed over, so the count below is of routes.
    for (const solana::CompiledInstruction& call : transaction->instructions())
      if (transaction->account_keys()[call.program] == known_address(kJupiterProgram))
        if (const std::optional<JupiterRoute> route = read_jupiter_route(call.data))
          routes.push_back(*route);
    ASSERT_EQ(routes.size(), 1u) << signature;
    EXPECT_EQ(routes[0].kind->name, want.kind) << signature;
    EXPECT_EQ(routes[0].fixed_amount, want.fixed) << signature;
    EXPECT_EQ(routes[0].quoted_amount, want.quoted) << signature;
    EXPECT_EQ(routes[0].slippage_bps, want.slippage_bps) << signature;
    EXPECT_EQ(routes[0].platform_fee_bps, want.platform_fee_bps) << signature;
    EXPECT_TRUE(route_limit(routes[0]) == want.limit) << signature;
  }
}

// The honest routes of every kind and both layouts, each for the side its mode serves.
TEST_F(HostileSwap, AnHonestRouteOfEveryKindIsSimulated) {
  // The first four kinds fix the amount that goes in, as a sell does, and the four after them fix
  // what comes out, as a buy does. Each name is completed to a fixture entry, so a new kind needs
  // an entry of its own under the same pattern.
  for (const char* kind :
       {"route", "shared_accounts_route", "route_v2", "shared_accounts_route_v2"}) {
    answer_fixture(std::string("honest sell by ") + kind);
    EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}}) << kind;
  }
  jupiter_.on("GET", "/swap/v1/quote", testing::FakeResponse::json(buy_quote().dump()));
  for (const char* kind : {"exact_out_route", "shared_accounts_exact_out_route",
                           "exact_out_route_v2", "shared_accounts_exact_out_route_v2"}) {
    answer_fixture(std::string("honest buy by ") + kind);
    EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}}) << kind;
  }
}

// A route that shares what lands beyond the quote is swapped, and the log names the share.
TEST_F(HostileSwap, ARouteThatSharesPositiveSlippageIsNamedInTheLog) {
  // The capture has to exist before the trade runs, or the line would be written before anything
  // collected it. Sharing the surplus does not lower the least the wallet receives, so the trade
  // goes on and the log is the only trace.
  platform::log::LogCapture log;
  answer_fixture("sell sharing positive slippage");
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  EXPECT_TRUE(log.contains("the route gives away 50 bps of what lands beyond the quote"));
}

// A route that does not agree with the request, or whose own limit is looser than the program's:
// the sell is of 0.25 SOL for 37.5 USDT (at least 37.3125), the buy of 0.5 SOL for 70 (at most
// 70.35).
TEST_F(HostileSwap, ARouteThatDisagreesWithTheRequestIsNeverSigned) {
  const auto refused = [](std::string_view what) {
    return "swap transaction: " + std::string(what) + "; nothing was signed";
  };
  // Each transaction passes the quote checks and fails on what its own route says, since the
  // served quote is an honest one. The cases cover the limit, the fixed amount, the platform fee,
  // the mode, the number of routes, and Jupiter instructions that are unknown or too short to
  // read. The size is compared exactly: one lamport more is refused.
  const std::pair<const char*, std::string> sells[] = {
      {"sell with a minimum of 0",
       refused("its route accepts as little as 0.000000 USDT, below the least of 37.312500")},
      {"sell by route with a minimum of 0",
       refused("its route accepts as little as 0.000000 USDT, below the least of 37.312500")},
      {"sell whose least is one unit below",
       refused("its route accepts as little as 37.312499 USDT, below the least of 37.312500")},
      {"sell of one lamport more",
       refused("its route swaps 250000001 lamports, not the 250000000 that was asked")},
      {"sell with a platform fee", refused("its route takes a platform fee of 1 bps")},
      {"sell by shared_accounts_route with a platform fee",
       refused("its route takes a platform fee of 20 bps")},
      {"sell by an exact-out route",
       refused("its route is Jupiter exact_out_route_v2, not an exact-in route as a sell asks")},
      {"second route", refused("instruction 7 is a second Jupiter route")},
      {"no route", refused("it has no Jupiter route")},
      {"token ledger route",
       refused("instruction 5 (Jupiter route_with_token_ledger) is not part of a swap")},
      {"unknown Jupiter kind",
       refused("instruction 5 (Jupiter instruction 0102030405060708) is not part of a swap")},
      {"Jupiter without a kind",
       refused("instruction 5 (Jupiter without an instruction kind) is not part of a swap")},
      {"route_v2 cut short",
       refused("instruction 5 (Jupiter route_v2 cut short at 33 bytes) is not part of a swap")},
      {"shared_accounts_route cut short",
       refused("instruction 5 (Jupiter shared_accounts_route cut short at 31 bytes) is not part "
               "of a swap")},
  };
  for (const auto& [name, message] : sells) {
    answer_fixture(name);
    expect_sell_refused(message, name);
  }
  // The quote is changed to a buy's only after the sells are done, because the reply applies to
  // every later trade in the test.
  jupiter_.on("GET", "/swap/v1/quote", testing::FakeResponse::json(buy_quote().dump()));
  // One unit more in the quoted amount moves the limit by two: 70,000,001 at 50 bps has a share of
  // 350,000.005, rounded up to 350,001, which gives 70,350,002. Ten times the quote gives
  // 700,000,000 plus 3,500,000.
  const std::pair<const char*, std::string> buys[] = {
      {"buy quoting one unit more",
       refused("its route may take up to 70.350002 USDT, above the most of 70.350000")},
      {"buy by shared_accounts_exact_out_route paying ten times",
       refused("its route may take up to 703.500000 USDT, above the most of 70.350000")},
      {"buy by exact_out_route of one lamport less",
       refused("its route swaps 499999999 lamports, not the 500000000 that was asked")},
      {"buy by an exact-in route",
       refused("its route is Jupiter route_v2, not an exact-out route as a buy asks")},
  };
  for (const auto& [name, message] : buys) {
    answer_fixture(name);
    for (const bool live : {false, true})
      EXPECT_EQ(run(TradeSide::Buy, 0.5, live), failed_with(message))
          << name << (live ? " live" : " dry");
    expect_nothing_sent(name);
  }
  // Covers the sells and the buys together: a route is judged before the wallet signs, so none of
  // these transactions was even simulated.
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

}  // namespace
}  // namespace kelvaro::trade
