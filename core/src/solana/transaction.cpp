/*
 * Decodes a Solana transaction from its wire form, signs it and writes it back. decode_transaction
 * takes one WireReader through the signatures and then the message, checks the parsed parts
 * against each other, and only then fills a SolanaTransaction. The message bytes are kept exactly
 * as they came, because signatures cover those bytes: sign_with signs them and serialize copies
 * them, and neither encodes the parsed fields again.
 */
#include "solana/transaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "solana/base58.hpp"

namespace kelvaro::solana {
namespace {

// The high bit of a message's first byte marks a versioned message; a legacy message starts with
// its signer count, which is below 128.
constexpr std::uint8_t kVersionPrefix = 0x80;
// Instruction indexes are single bytes, so a message can name at most 256 accounts.
constexpr std::size_t kMaxAccounts = 256;

// Reads the wire format from front to back. Every read is bounds-checked; the first failure is
// kept, with the offset where it happened, and every later read gives zeros, so a caller checks
// failed() once after a group of reads instead of after each.
class WireReader final {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  // offset_ moves only after a bounds check, so it never passes the end and this cannot wrap.
  std::size_t remaining() const { return bytes_.size() - offset_; }
  bool failed() const { return error_.has_value(); }
  // Call only once failed() is true, since this dereferences the stored message.
  std::unexpected<platform::Error> error() const { return platform::fail(*error_); }

  void set_error(std::string message) {
    // Later errors follow from the first one, so they must not replace it.
    if (!error_) error_ = std::move(message);
  }

  std::uint8_t byte(std::string_view what) {
    auto taken = bytes(1, what);
    // A 0 may be real or stand for a failed read; a caller that acts on the value at once has to
    // ask failed().
    return taken.empty() ? 0 : taken.front();
  }

  std::span<const std::uint8_t> bytes(std::size_t count, std::string_view what) {
    if (failed()) return {};
    // Comparing with what is left, rather than adding count to offset_, cannot overflow.
    if (remaining() < count) {
      set_error(fmt::format("transaction ends at byte {} inside {}", bytes_.size(), what));
      return {};
    }
    // The result is a view into the caller's buffer and does not move offset_ when the read fails.
    // It is also empty for a successful read of 0 bytes, so emptiness alone does not mean failure.
    auto taken = bytes_.subspan(offset_, count);
    offset_ += count;
    return taken;
  }

  template <std::size_t N>
  std::array<std::uint8_t, N> fixed(std::string_view what) {
    std::array<std::uint8_t, N> out{};
    auto taken = bytes(N, what);
    if (!taken.empty()) std::ranges::copy(taken, out.begin());
    return out;
  }

  // A compact-u16 length: 7 bits a byte, low bits first, at most three bytes. Only the shortest
  // encoding of a value is accepted, so every value has one encoding and one signed form.
  std::size_t compact_u16(std::string_view what) {
    std::size_t start = offset_;
    std::size_t value = 0;
    for (int shift = 0;; shift += 7) {
      std::uint8_t part = byte(what);
      if (failed()) return 0;
      // The third byte supplies bits 14 and 15 only, so 3 is its highest value: 3 * 16384 + 16383
      // = 65535. A continuation bit is above 3 as well, which is what ends the loop here at the
      // latest.
      if (shift == 14 && part > 0x03) {
        set_error(fmt::format("{} at byte {} does not fit in 16 bits", what, start));
        return 0;
      }
      // The bytes 0xAC 0x02 give 0x2C = 44, then 2 << 7 = 256, together 300.
      value |= static_cast<std::size_t>(part & 0x7f) << shift;
      if ((part & 0x80) != 0) continue;
      // A last byte of 0 adds nothing, as in 0x80 0x00 for the value 0. The single byte 0x00 is
      // the proper form of 0, hence the test on shift.
      if (shift > 0 && part == 0) {
        set_error(fmt::format("{} at byte {} is not minimally encoded", what, start));
        return 0;
      }
      return value;
    }
  }

  // A compact-u16 count followed by that many single bytes.
  std::vector<std::uint8_t> byte_list(std::string_view what) {
    std::size_t count = compact_u16(fmt::format("length of {}", what));
    // If the length could not be read, the reader has already failed and this gives an empty list.
    auto taken = bytes(count, what);
    return {taken.begin(), taken.end()};
  }

 private:
  // Not owned: the caller's buffer must outlive the reader and the spans it hands out.
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  std::optional<std::string> error_;
};

struct Header {
  std::uint8_t required_signatures = 0;
  std::uint8_t readonly_signed = 0;
  std::uint8_t readonly_unsigned = 0;
};

// The parts of a message that the checks and the accessors need; the message bytes keep them
// as they came.
struct Message {
  MessageVersion version = MessageVersion::Legacy;
  Header header;
  std::vector<SolanaAddress> keys;
  SolanaBlockhash recent_blockhash{};
  std::vector<CompiledInstruction> instructions;
  std::vector<AddressTableLookup> lookups;
};

// In a legacy message the first byte is already the signer count. In a versioned one, 0x80 means
// version 0 and the signer count is the byte after it, while 0x81 gives number 1 and fails.
// Reading simply goes on after that error, since the remaining reads yield zeros.
Header read_header(WireReader& reader, MessageVersion& version) {
  std::uint8_t first = reader.byte("message header");
  if ((first & kVersionPrefix) != 0) {
    std::uint8_t number = first & ~kVersionPrefix;
    if (number != 0) reader.set_error(fmt::format("unsupported message version {}", number));
    version = MessageVersion::V0;
    first = reader.byte("message header");
  }
  Header header{first};
  header.readonly_signed = reader.byte("message header");
  header.readonly_unsigned = reader.byte("message header");
  return header;
}

// A compact-u16 count, then that many items, each read by read_one(reader, index).
template <class ReadOne>
auto read_list(WireReader& reader, std::string_view count_name, ReadOne read_one) {
  std::size_t count = reader.compact_u16(count_name);
  std::vector<decltype(read_one(reader, std::size_t{}))> items;
  // Stopping at a failure keeps a false count in short input from adding up to 65535 zeroed items.
  // The item that failed is still appended, so the list is usable only if the reader has not
  // failed.
  for (std::size_t index = 0; index < count && !reader.failed(); ++index)
    items.push_back(read_one(reader, index));
  return items;
}

SolanaAddress read_key(WireReader& reader, std::size_t index) {
  return reader.fixed<32>(fmt::format("account key {}", index));
}

// The indexes are taken as they come. Their range can be checked only after the whole message is
// read, because the lookups that add accounts follow the instructions.
CompiledInstruction read_instruction(WireReader& reader, std::size_t index) {
  std::string what = fmt::format("instruction {}", index);
  CompiledInstruction instruction;
  instruction.program = reader.byte(what);
  instruction.accounts = reader.byte_list(what + " accounts");
  // The inner length read is an argument, so it finishes before bytes() starts and the data begins
  // right after its length.
  auto data =
      reader.bytes(reader.compact_u16(fmt::format("length of {} data", what)), what + " data");
  instruction.data.assign(data.begin(), data.end());
  return instruction;
}

AddressTableLookup read_lookup(WireReader& reader, std::size_t index) {
  std::string what = fmt::format("address table lookup {}", index);
  AddressTableLookup lookup;
  lookup.table = reader.fixed<32>(what);
  lookup.writable_indexes = reader.byte_list(what + " writable indexes");
  lookup.readonly_indexes = reader.byte_list(what + " read-only indexes");
  if (!reader.failed() && lookup.writable_indexes.empty() && lookup.readonly_indexes.empty())
    reader.set_error(fmt::format("{} loads no account", what));
  return lookup;
}

SolanaSignature read_signature(WireReader& reader, std::size_t index) {
  return reader.fixed<64>(fmt::format("signature {}", index));
}

// The reader only moves forward, so these reads must stay in wire order. The version found in the
// header decides whether a lookup section follows.
Message read_message(WireReader& reader) {
  Message message;
  message.header = read_header(reader, message.version);
  message.keys = read_list(reader, "number of account keys", read_key);
  message.recent_blockhash = reader.fixed<32>("recent blockhash");
  message.instructions = read_list(reader, "number of instructions", read_instruction);
  if (message.version == MessageVersion::V0)
    message.lookups = read_list(reader, "number of address table lookups", read_lookup);
  // The message carries no length of its own and decode_transaction keeps everything up to the end
  // of the input, so stray bytes would otherwise become part of what is signed.
  if (!reader.failed() && reader.remaining() != 0)
    reader.set_error(
        fmt::format("{} bytes follow the message at byte {}", reader.remaining(), reader.offset()));
  return message;
}

platform::Result<void> check_header(const Header& header, std::size_t key_count) {
  // Tested first, because 0 read-only of 0 signers would also fail the next test, with a
  // misleading text.
  if (header.required_signatures == 0)
    return platform::fail("message requires no signature, so it has no fee payer");
  // The fee payer is the first signer and must be writable, so of 2 signers at most 1 may be
  // read-only.
  if (header.readonly_signed >= header.required_signatures)
    return platform::fail(
        fmt::format("message marks {} of its {} signers read-only, the fee payer included",
                    header.readonly_signed, header.required_signatures));
  // Signers and read-only unsigned accounts are separate groups of the same key list: 1 signer and
  // 2 read-only unsigned accounts need at least 3 keys.
  if (header.required_signatures + std::size_t{header.readonly_unsigned} > key_count)
    return platform::fail(fmt::format(
        "message header names {} signers and {} read-only unsigned accounts but only {} keys",
        header.required_signatures, header.readonly_unsigned, key_count));
  return {};
}

// Each index byte in a lookup loads one account, so 3 writable and 2 read-only indexes count as 5.
std::size_t loaded_count(const std::vector<AddressTableLookup>& lookups) {
  std::size_t count = 0;
  for (const auto& lookup : lookups)
    count += lookup.writable_indexes.size() + lookup.readonly_indexes.size();
  return count;
}

// Every index an instruction uses must name one of the message's accounts: its own keys, then
// those its lookups load. A program must be one of the message's own keys, and not the fee payer.
platform::Result<void> check_instructions(const Message& message) {
  // With 10 keys and 5 loaded accounts, an instruction may use accounts 0 to 14 but only programs
  // 1 to 9.
  std::size_t account_count = message.keys.size() + loaded_count(message.lookups);
  if (account_count > kMaxAccounts)
    return platform::fail(
        fmt::format("message names {} accounts, more than {}", account_count, kMaxAccounts));
  for (std::size_t index = 0; index < message.instructions.size(); ++index) {
    const CompiledInstruction& instruction = message.instructions[index];
    if (instruction.program == 0 || instruction.program >= message.keys.size())
      return platform::fail(fmt::format("instruction {} names program {} of {} account keys", index,
                                        instruction.program, message.keys.size()));
    for (std::uint8_t account : instruction.accounts)
      if (account >= account_count)
        return platform::fail(fmt::format("instruction {} names account {} of {} accounts", index,
                                          account, account_count));
  }
  return {};
}

platform::Result<void> check_message(const Message& message, std::size_t signature_count) {
  // Once this passes, the signer count is at least 1 and no larger than the number of keys, which
  // sign_with relies on.
  if (auto checked = check_header(message.header, message.keys.size()); !checked) return checked;
  if (signature_count != message.header.required_signatures)
    return platform::fail(fmt::format("transaction has {} signatures but its message requires {}",
                                      signature_count, message.header.required_signatures));
  return check_instructions(message);
}

void append_compact_u16(std::vector<std::uint8_t>& out, std::size_t value) {
  // The body runs before the test, so 0 still gets its one byte. 300 is written as 0xAC, its low 7
  // bits with the continuation bit, then 0x02.
  do {
    std::uint8_t part = value & 0x7f;
    value >>= 7;
    if (value != 0) part |= 0x80;
    out.push_back(part);
  } while (value != 0);
}

}  // namespace

platform::Result<SolanaTransaction> decode_transaction(std::span<const std::uint8_t> bytes) {
  WireReader reader(bytes);
  auto signatures = read_list(reader, "number of signatures", read_signature);
  // Has to be noted before read_message moves the reader on; the signed bytes start here.
  std::size_t message_start = reader.offset();
  Message message = read_message(reader);
  // Comes before the checks, since after a failed read the fields hold zeros and the checks would
  // report the wrong cause.
  if (reader.failed()) return reader.error();
  if (auto checked = check_message(message, signatures.size()); !checked)
    return platform::fail(std::move(checked.error()));

  SolanaTransaction transaction;
  transaction.version_ = message.version;
  // A copy, so the transaction does not depend on the caller's buffer.
  transaction.message_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(message_start),
                              bytes.end());
  transaction.required_signatures_ = message.header.required_signatures;
  transaction.account_keys_ = std::move(message.keys);
  transaction.recent_blockhash_ = message.recent_blockhash;
  transaction.lookups_ = std::move(message.lookups);
  transaction.instructions_ = std::move(message.instructions);
  transaction.signatures_ = std::move(signatures);
  return transaction;
}

platform::Result<void> SolanaTransaction::sign_with(const Keypair& keypair) {
  // The signature list is replaced as a whole below, which would drop the signatures of any other
  // signers.
  if (required_signatures_ != 1)
    return platform::fail(fmt::format("the message requires {} signatures, not only the wallet's",
                                      required_signatures_));
  SolanaAddress wallet = keypair.public_key();
  // A decoded transaction has at least one key, because its header asks for a signature and the
  // keys must cover the signers.
  if (account_keys_.front() != wallet)
    return platform::fail(fmt::format("the message's fee payer is {}, not the wallet {}",
                                      base58_encode(account_keys_.front()), base58_encode(wallet)));
  // Replaces whatever signature came with the transaction, so signing again is harmless. When a
  // check above fails, the old signatures stay as they were.
  signatures_.assign(1, keypair.sign(message_));
  return {};
}

// The same sum that check_instructions limits, so a decoded transaction gives at most 256.
std::size_t SolanaTransaction::account_count() const {
  std::size_t count = account_keys_.size();
  for (const AddressTableLookup& lookup : lookups_)
    count += lookup.writable_indexes.size() + lookup.readonly_indexes.size();
  return count;
}

std::vector<std::uint8_t> SolanaTransaction::serialize() const {
  std::vector<std::uint8_t> out;
  // 3 is the most bytes a compact-u16 count can take.
  out.reserve(3 + signatures_.size() * sizeof(SolanaSignature) + message_.size());
  append_compact_u16(out, signatures_.size());
  for (const auto& signature : signatures_)
    out.insert(out.end(), signature.begin(), signature.end());
  out.insert(out.end(), message_.begin(), message_.end());
  return out;
}

}  // namespace kelvaro::solana
