#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/error.hpp"
#include "solana/transaction.hpp"
#include "trade/checks/route.hpp"
#include "trade/trade_state.hpp"
#include "trade/wallet_accounts.hpp"

// Where a Jupiter route takes the wallet's tokens from and where it pays them: the accounts of the
// route instruction itself, which no swap step of its plan can change.
namespace kelvaro::trade::checks {

// The accounts through which a swap's value leaves and reaches the wallet, and the mints it swaps.
struct SwapParties final {
  solana::SolanaAddress authority{};    // the wallet, whose signature moves its source's tokens
  solana::SolanaAddress source{};       // the wallet's own account of the input mint
  solana::SolanaAddress destination{};  // the wallet's own account of the output mint
  solana::SolanaAddress input_mint{};
  solana::SolanaAddress output_mint{};
};

// Where a route kind puts the accounts that decide whose tokens it swaps and where they go, and
// the token programs it calls to move them, by their position among the instruction's accounts,
// as Jupiter's published interface lists them: the v6 program's IDL for the first layout, whose
// kinds start with the token program and, for the shared kinds, then the program's authority; the
// generated decoder of that IDL for the `_v2` kinds (sevenlabs-hq/carbon,
// decoders/jupiter-swap-decoder/src/instructions/), whose plain kinds start with the user transfer
// authority and name a source and a destination token program.
struct RoutePositions final {
  std::string_view kind;
  std::size_t authority = 0;
  std::size_t source = 0;
  std::size_t destination = 0;
  std::optional<std::size_t> optional_destination;  // destination_token_account, Anchor-optional
  std::optional<std::size_t> input_mint;            // source_mint; `route` names none
  std::size_t output_mint = 0;
  std::size_t token_program = 0;  // token_program; the second layout's source_token_program
  std::optional<std::size_t> destination_token_program;  // the second layout's
  std::optional<std::size_t> token_2022_program;         // Anchor-optional
};

// The positions of the route kind of that name; nothing for a kind that is no route.
const RoutePositions* route_positions(std::string_view kind);

// A sell takes wrapped SOL from the wallet's wrapped-SOL account into its USDT account, a buy the
// other way round.
SwapParties swap_parties(const WalletAccounts& accounts, TradeSide side);

// Holds the route instruction's own accounts, as the kind lays them out in Jupiter's published
// interface, to the parties: its user transfer authority is the wallet; its source and destination
// token accounts are the parties' own, and so is its optional destination token account unless it
// is absent (the program's own id, as Anchor writes a missing one); the mints it names are the
// trade's; its token programs (the first layout's token program, the second layout's source and
// destination token programs) are the SPL Token or the Token-2022 program, and so is its optional
// Token-2022 program unless it is absent. Every one of those but the mints and the token programs
// must be one of the message's own keys, which the chain fixes, never an address loaded from a
// lookup table, which only the node reads. `message_accounts`
// holds every account of the message by index (message_accounts of checks/lookup_tables). The
// error names the first account that breaks a rule.
platform::Result<void> check_route_accounts(const solana::SolanaTransaction& transaction,
                                            std::span<const solana::SolanaAddress> message_accounts,
                                            const solana::CompiledInstruction& route,
                                            const JupiterKind& kind, const SwapParties& parties);

}  // namespace kelvaro::trade::checks
