#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "solana/ed25519.hpp"

// The Solana transaction wire format: a compact-u16 count of 64-byte Ed25519 signatures, then the
// message (legacy, or version 0 with address-table lookups). Decoding is strict, as the cluster's
// own checks are: lengths must be minimal compact-u16 encodings, the header must be consistent
// with the keys, every instruction index must name a key, and nothing may follow the message.
namespace kelvaro::solana {

using SolanaAddress = Keypair::PublicKey;
using SolanaSignature = Keypair::Signature;
// The hash of a recent block that a message names; the cluster takes the message only while that
// block is recent.
using SolanaBlockhash = std::array<std::uint8_t, 32>;

enum class MessageVersion { Legacy, V0 };

// Accounts of a version-0 message that come from an on-chain address lookup table.
struct AddressTableLookup {
  SolanaAddress table;
  std::vector<std::uint8_t> writable_indexes;
  std::vector<std::uint8_t> readonly_indexes;

  bool operator==(const AddressTableLookup&) const = default;
};

// One instruction of the message as the wire holds it: the program and the accounts as indexes
// into the message's accounts (its own keys, then those its lookups load), and the data.
struct CompiledInstruction {
  std::uint8_t program = 0;
  std::vector<std::uint8_t> accounts;
  std::vector<std::uint8_t> data;

  bool operator==(const CompiledInstruction&) const = default;
};

class SolanaTransaction final {
 public:
  MessageVersion version() const { return version_; }
  // The bytes that every signature signs.
  std::span<const std::uint8_t> message_bytes() const { return message_; }
  std::size_t required_signatures() const { return required_signatures_; }
  // The message's own account keys, fee payer first; the signers are the first
  // required_signatures() of them.
  std::span<const SolanaAddress> account_keys() const { return account_keys_; }
  std::span<const AddressTableLookup> address_table_lookups() const { return lookups_; }
  const SolanaBlockhash& recent_blockhash() const { return recent_blockhash_; }
  // Every account the message uses: its own keys and the ones its lookups load, counted from
  // the lookups' indexes without resolving them.
  std::size_t account_count() const;
  // The top-level instructions in order; a program index always names one of account_keys().
  std::span<const CompiledInstruction> instructions() const { return instructions_; }
  // One per required signer, in the order of account_keys(); unsigned slots hold zeros.
  std::span<const SolanaSignature> signatures() const { return signatures_; }

  // Discards the signatures the transaction came with and signs the message with the keypair as
  // its only signer. Fails, leaving the transaction unchanged, when the message does not require
  // exactly one signature or requires it from another key.
  platform::Result<void> sign_with(const Keypair& keypair);

  // The wire format again; a decoded transaction gives back exactly the bytes it came from.
  std::vector<std::uint8_t> serialize() const;

 private:
  friend platform::Result<SolanaTransaction> decode_transaction(
      std::span<const std::uint8_t> bytes);
  SolanaTransaction() = default;

  MessageVersion version_ = MessageVersion::Legacy;
  std::vector<std::uint8_t> message_;
  std::size_t required_signatures_ = 0;
  std::vector<SolanaAddress> account_keys_;
  SolanaBlockhash recent_blockhash_{};
  std::vector<AddressTableLookup> lookups_;
  std::vector<CompiledInstruction> instructions_;
  std::vector<SolanaSignature> signatures_;
};

// Decodes a serialized transaction; a malformed one fails with a text that says what is wrong
// and at which byte.
platform::Result<SolanaTransaction> decode_transaction(std::span<const std::uint8_t> bytes);

}  // namespace kelvaro::solana
