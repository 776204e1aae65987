#include "trade/checks/route_plan.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace kelvaro::trade::checks {
namespace {

// What follows a swap variant's fixed fields.
enum class SwapTail : std::uint8_t {
  None,
  // RemainingAccountsInfo { slices: Vec<RemainingAccountsSlice { accounts_type: u8 enum,
  // length: u8 }> }.
  RemainingAccounts,
  OptionalRemainingAccounts,  // the same in an Option
};

// A variant of the route step's Swap enum, by its Borsh index: its name, the bytes its fixed
// fields take (bool, u8 and the one-byte Side enum 1 each, u32 4, u64 8) and what follows them.
struct SwapVariant final {
  std::string_view name;
  std::uint8_t fixed_size = 0;
  SwapTail tail = SwapTail::None;
};

// The Swap enum of Jupiter's published interface (its IDL), in order. Variants 0 to 61 as a
// public copy of the IDL gives them (debridge-finance/solana-tx-parser-public,
// tests/idl/jupiter_v6.ts); 62 to 110 as the types generated from a later IDL give them
// (sevenlabs-hq/carbon, decoders/jupiter-swap-decoder/src/types/swap.rs, commit 79b5b9c9).
// Variant 111, DynamicV1, has other fields in other copies of the IDL, and the ones after it
// appear in one copy only: a step of a variant beyond this table is refused rather than guessed,
// since a guessed size would move the arguments away from where the chain reads them.
constexpr std::array<SwapVariant, 111> kSwapVariants{{
    {"Saber"},
    {"SaberAddDecimalsDeposit"},
    {"SaberAddDecimalsWithdraw"},
    {"TokenSwap"},
    {"Sencha"},
    {"Step"},
    {"Cropper"},
    {"Raydium"},
    {"Crema", 1},  // a_to_b
    {"Lifinity"},
    {"Mercurial"},
    {"Cykura"},
    {"Serum", 1},  // side
    {"MarinadeDeposit"},
    {"MarinadeUnstake"},
    {"Aldrin", 1},     // side
    {"AldrinV2", 1},   // side
    {"Whirlpool", 1},  // a_to_b
    {"Invariant", 1},  // x_to_y
    {"Meteora"},
    {"GooseFX"},
    {"DeltaFi", 1},  // stable
    {"Balansol"},
    {"MarcoPolo", 1},  // x_to_y
    {"Dradex", 1},     // side
    {"LifinityV2"},
    {"RaydiumClmm"},
    {"Openbook", 1},   // side
    {"Phoenix", 1},    // side
    {"Symmetry", 16},  // from_token_id, to_token_id: u64
    {"TokenSwapV2"},
    {"HeliumTreasuryManagementRedeemV0"},
    {"StakeDexStakeWrappedSol"},
    {"StakeDexSwapViaStake", 4},  // bridge_stake_seed: u32
    {"GooseFXV2"},
    {"Perps"},
    {"PerpsAddLiquidity"},
    {"PerpsRemoveLiquidity"},
    {"MeteoraDlmm"},
    {"OpenBookV2", 1},  // side
    {"RaydiumClmmV2"},
    {"StakeDexPrefundWithdrawStakeAndDepositStake", 4},  // bridge_stake_seed: u32
    {"Clone", 3},                    // pool_index, quantity_is_input, quantity_is_collateral
    {"SanctumS", 10},                // two u8 value-calculation counts, two u32 indices
    {"SanctumSAddLiquidity", 5},     // lst_value_calc_accs: u8, lst_index: u32
    {"SanctumSRemoveLiquidity", 5},  // lst_value_calc_accs: u8, lst_index: u32
    {"RaydiumCP"},
    {"WhirlpoolSwapV2", 1, SwapTail::OptionalRemainingAccounts},  // a_to_b, then the Option
    {"OneIntro"},
    {"PumpdotfunWrappedBuy"},
    {"PumpdotfunWrappedSell"},
    {"PerpsV2"},
    {"PerpsV2AddLiquidity"},
    {"PerpsV2RemoveLiquidity"},
    {"MoonshotWrappedBuy"},
    {"MoonshotWrappedSell"},
    {"StabbleStableSwap"},
    {"StabbleWeightedSwap"},
    {"Obric", 1},  // x_to_y
    {"FoxBuyFromEstimatedCost"},
    {"FoxClaimPartial", 1},  // is_y
    {"SolFi", 1},            // is_quote_to_base
    {"SolayerDelegateNoInit"},
    {"SolayerUndelegateNoInit"},
    {"TokenMill", 1},  // side
    {"DaosFunBuy"},
    {"DaosFunSell"},
    {"ZeroFi"},
    {"StakeDexWithdrawWrappedSol"},
    {"VirtualsBuy"},
    {"VirtualsSell"},
    {"Perena", 2},  // in_index, out_index: u8
    {"PumpSwapBuy"},
    {"PumpSwapSell"},
    {"Gamma"},
    {"MeteoraDlmmSwapV2", 0, SwapTail::RemainingAccounts},
    {"Woofi"},
    {"MeteoraDammV2"},
    {"MeteoraDynamicBondingCurveSwap"},
    {"StabbleStableSwapV2"},
    {"StabbleWeightedSwapV2"},
    {"RaydiumLaunchlabBuy", 8},   // share_fee_rate: u64
    {"RaydiumLaunchlabSell", 8},  // share_fee_rate: u64
    {"BoopdotfunWrappedBuy"},
    {"BoopdotfunWrappedSell"},
    {"Plasma", 1},    // side
    {"GoonFi", 2},    // is_bid, blacklist_bump: u8
    {"HumidiFi", 9},  // swap_id: u64, is_base_to_quote
    {"MeteoraDynamicBondingCurveSwapWithRemainingAccounts"},
    {"TesseraV", 1},  // side
    {"PumpWrappedBuyV2"},
    {"PumpWrappedSellV2"},
    {"PumpSwapBuyV2"},
    {"PumpSwapSellV2"},
    {"Heaven", 1},   // a_to_b
    {"SolFiV2", 1},  // is_quote_to_base
    {"Aquifer"},
    {"PumpWrappedBuyV3"},
    {"PumpWrappedSellV3"},
    {"PumpSwapBuyV3"},
    {"PumpSwapSellV3"},
    {"JupiterLendDeposit"},
    {"JupiterLendRedeem"},
    {"DefiTuna", 1, SwapTail::OptionalRemainingAccounts},  // a_to_b, then the Option
    {"AlphaQ", 1},                                         // a_to_b
    {"RaydiumV2"},
    {"SarosDlmm", 1},  // swap_for_y
    {"Futarchy", 1},   // side
    {"MeteoraDammV2WithRemainingAccounts"},
    {"Obsidian"},
    {"WhaleStreet", 1},  // side
}};

// A step's percent, input_index and output_index, one byte each.
constexpr std::size_t kStepTailSize = 3;
// The least a step takes: its variant's index and its tail.
constexpr std::size_t kLeastStepSize = 1 + kStepTailSize;
constexpr std::size_t kSliceSize = 2;  // accounts_type and length

// Takes Borsh values from the front of the data, each only when the data still holds it.
struct BorshCursor final {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;

  bool skip(std::size_t size) {
    if (data.size() - at < size) return false;
    at += size;
    return true;
  }

  std::optional<std::uint32_t> u32() {
    if (data.size() - at < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t byte = 0; byte < 4; ++byte)
      value |= static_cast<std::uint32_t>(data[at + byte]) << (8 * byte);
    at += 4;
    return value;
  }

  std::size_t left() const { return data.size() - at; }

  std::optional<std::uint8_t> u8() {
    if (at == data.size()) return std::nullopt;
    return data[at++];
  }
};

bool skip_slices(BorshCursor& cursor) {
  const std::optional<std::uint32_t> slices = cursor.u32();
  return slices && cursor.skip(std::size_t{*slices} * kSliceSize);
}

bool skip_tail(BorshCursor& cursor, SwapTail tail) {
  switch (tail) {
    case SwapTail::None:
      return true;
    case SwapTail::RemainingAccounts:
      return skip_slices(cursor);
    case SwapTail::OptionalRemainingAccounts: {
      const std::optional<std::uint8_t> tag = cursor.u8();
      if (!tag || *tag > 1) return false;
      return *tag == 0 || skip_slices(cursor);
    }
  }
  return false;
}

std::expected<void, UnreadPlan> skip_step(BorshCursor& cursor, std::size_t trailing) {
  if (cursor.left() < kLeastStepSize + trailing) return std::unexpected(UnreadPlan{});
  const std::optional<std::uint8_t> index = cursor.u8();
  if (!index) return std::unexpected(UnreadPlan{});
  if (*index >= kSwapVariants.size()) return std::unexpected(UnreadPlan{.unknown_variant = *index});
  const SwapVariant& variant = kSwapVariants[*index];
  if (cursor.skip(variant.fixed_size) && skip_tail(cursor, variant.tail) &&
      cursor.skip(kStepTailSize))
    return {};
  return std::unexpected(UnreadPlan{});
}

}  // namespace

std::expected<std::size_t, UnreadPlan> route_plan_size(std::span<const std::uint8_t> data,
                                                       std::size_t trailing) {
  BorshCursor cursor{.data = data};
  const std::optional<std::uint32_t> steps = cursor.u32();
  if (!steps) return std::unexpected(UnreadPlan{});
  // Every step takes at least kLeastStepSize bytes, so a count beyond the data stops near its end.
  for (std::uint32_t step = 0; step < *steps; ++step)
    if (std::expected<void, UnreadPlan> skipped = skip_step(cursor, trailing); !skipped)
      return std::unexpected(skipped.error());
  return cursor.at;
}

}  // namespace kelvaro::trade::checks
