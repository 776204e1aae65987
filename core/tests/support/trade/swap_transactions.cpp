#include "support/trade/swap_transactions.hpp"

#include <stdexcept>
#include <string>

#include "solana/program_address.hpp"

namespace kelvaro::test_support {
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

void put_little_endian(Bytes& out, std::uint64_t value, std::size_t size) {
  for (std::size_t byte = 0; byte < size; ++byte)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
}

std::uint64_t quote_units(const nlohmann::json& quote, const char* member) {
  return std::stoull(quote.at(member).get<std::string>());
}

}  // namespace

Bytes route_v2_data(jupiter::SwapMode mode, std::uint64_t fixed_amount, std::uint64_t quoted_amount,
                    std::uint16_t slippage_bps) {
  const bool exact_in = mode == jupiter::SwapMode::ExactIn;
  Bytes data = exact_in
                   ? Bytes{0xbb, 0x64, 0xfa, 0xcc, 0x31, 0xc4, 0xaf, 0x14}   // route_v2
                   : Bytes{0x9d, 0x8a, 0xb8, 0x52, 0x15, 0xf4, 0xf3, 0x24};  // exact_out_route_v2
  put_little_endian(data, fixed_amount, 8);
  put_little_endian(data, quoted_amount, 8);
  put_little_endian(data, slippage_bps, 2);
  put_little_endian(data, 0, 2);  // platform_fee_bps
  put_little_endian(data, 0, 2);  // positive_slippage_bps
  put_little_endian(data, 1, 4);  // one step: a Whirlpool swap a to b over all of it, 0 to 1
  data.insert(data.end(), {17, 1, 0x10, 0x27, 0, 1});
  return data;
}

Bytes route_of_quote(const nlohmann::json& quote) {
  const bool exact_in = quote.at("swapMode") == "ExactIn";
  return route_v2_data(exact_in ? jupiter::SwapMode::ExactIn : jupiter::SwapMode::ExactOut,
                       quote_units(quote, exact_in ? "inAmount" : "outAmount"),
                       quote_units(quote, exact_in ? "outAmount" : "inAmount"),
                       quote.at("slippageBps").get<std::uint16_t>());
}

Bytes unsigned_swap_transaction(const std::vector<solana::Keypair::PublicKey>& signers,
                                const Bytes& route) {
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
  put_count(message, route.size());
  message.insert(message.end(), route.begin(), route.end());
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

}  // namespace kelvaro::test_support
