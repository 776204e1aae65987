#pragma once

#include <string>
#include <vector>

#include "solana/ed25519.hpp"
#include "trade/wallet.hpp"

namespace kelvaro::test_support {

// The forms in which a keypair's secret half could leak: its numbers as the keypair file
// writes them, hex and base58 (a leading run of each, enough to recognise it).
std::vector<std::string> secret_forms(const solana::Keypair& keypair);

// The one text a wallet status shows: the missing file's path, the address, or the reason.
std::string wallet_text(const trade::WalletStatus& status);

}  // namespace kelvaro::test_support
