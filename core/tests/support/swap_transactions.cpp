#include "support/swap_transactions.hpp"

#include <stdexcept>

#include "solana/program_address.hpp"

namespace kelvaro::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts below 128 are one byte in the compact-u16 form.
void put_count(Bytes& out, std::size_t count) {
  if (count >= 128) throw std::invalid_argument("count too large for this builder");
  out.push_back(static_cast<std::uint8_t>(count));
}

void put_key(Bytes& out, std::uint8_t fill) {
  out.insert(out.end(), 32, fill);
}

}  // namespace

Bytes unsigned_swap_transaction(const std::vector<solana::Keypair::PublicKey>& signers) {
  Bytes message{0x80};  // version 0
  message.push_back(static_cast<std::uint8_t>(signers.size()));
  message.push_back(0);  // read-only signers
  message.push_back(1);  // read-only unsigned: the program
  put_count(message, signers.size() + 2);
  for (const auto& key : signers) message.insert(message.end(), key.begin(), key.end());
  put_key(message, 0x11);  // a writable account of the swap
  const auto jupiter =
      solana::solana_address("JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4").value();
  message.insert(message.end(), jupiter.begin(), jupiter.end());     // the program
  put_key(message, 0x33);                                            // the recent blockhash
  put_count(message, 1);                                             // one instruction
  message.push_back(static_cast<std::uint8_t>(signers.size() + 1));  // the program
  put_count(message, 2);
  message.push_back(0);
  message.push_back(static_cast<std::uint8_t>(signers.size()));
  put_count(message, 3);
  message.insert(message.end(), {0xe5, 0x17, 0xcb});
  put_count(message, 1);  // one lookup table
  put_key(message, 0x44);
  put_count(message, 1);
  message.push_back(0);
  put_count(message, 1);
  message.push_back(1);

  Bytes transaction;
  put_count(transaction, signers.size());
  // Zeroed room for the signatures; g++ 12 at -O3 misreads the same as insert(end, n, 0).
  transaction.resize(transaction.size() + signers.size() * 64);
  transaction.insert(transaction.end(), message.begin(), message.end());
  return transaction;
}

}  // namespace kelvaro::testing
