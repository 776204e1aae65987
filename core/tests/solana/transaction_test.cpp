/*
 * Tests decoding, serializing and signing of transactions on bytes from two places. web3_cases
 * loads transactions made by another library together with the fields they must show; Wire builds
 * small ones piece by piece, whole or with a fault. The central rule is that whatever decodes must
 * serialize to the very same bytes, and damaged input must either keep that rule or fail. Signing
 * must give the recorded signed bytes, and a refused signing must leave the transaction as it was.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "solana/base58.hpp"
#include "solana/transaction.hpp"
#include "support/market/protobuf_bytes.hpp"

namespace kelvaro::solana {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The helper gives its bytes as a std::string, so they are copied over into unsigned bytes.
Bytes bytes_of_hex(std::string_view hex) {
  std::string raw = test_support::from_hex(hex);
  return {raw.begin(), raw.end()};
}

// Copies a view into a vector, because std::span has no operator== for EXPECT_EQ to use.
Bytes as_bytes(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

// One transaction that @solana/web3.js built (fixtures/solana/web3_transactions.mjs).
struct Web3Case {
  std::string name;
  // False stands for a legacy message.
  bool v0 = false;
  Bytes unsigned_bytes;
  Bytes signed_bytes;
  Bytes message;
  std::string blockhash;  // base58
  std::size_t required = 0;
  std::vector<std::string> keys;
  std::vector<AddressTableLookup> lookups;
  // Each is in the 64-byte form, the seed followed by the public key.
  std::vector<Bytes> secret_keys;
};

// Reads the file anew on each call, so every test owns its cases. A missing field throws from at()
// and fails the test instead of leaving a default value in the case.
std::vector<Web3Case> web3_cases() {
  std::ifstream file(KELVARO_WEB3_TRANSACTIONS);
  auto json = nlohmann::json::parse(file);
  std::vector<Web3Case> cases;
  for (const auto& item : json.at("cases")) {
    Web3Case c;
    c.name = item.at("name");
    // Only the number 0 counts as v0; a version written as a text compares unequal and is taken as
    // legacy.
    c.v0 = item.at("version") == 0;
    c.unsigned_bytes = bytes_of_hex(item.at("unsigned").get<std::string>());
    c.signed_bytes = bytes_of_hex(item.at("signed").get<std::string>());
    c.message = bytes_of_hex(item.at("message").get<std::string>());
    c.blockhash = item.at("blockhash");
    c.required = item.at("required");
    c.keys = item.at("keys").get<std::vector<std::string>>();
    for (const auto& lookup : item.at("lookups")) {
      AddressTableLookup table;
      auto address = base58_decode(lookup.at("table").get<std::string>()).value();
      std::ranges::copy(address, table.table.begin());
      table.writable_indexes = lookup.at("writable").get<Bytes>();
      table.readonly_indexes = lookup.at("readonly").get<Bytes>();
      c.lookups.push_back(std::move(table));
    }
    for (const auto& secret : item.at("secret_keys"))
      c.secret_keys.push_back(bytes_of_hex(secret.get<std::string>()));
    cases.push_back(std::move(c));
  }
  return cases;
}

// secret_key must hold exactly Keypair::kSize bytes, because a span of fixed size takes its length
// from the type and does not look at the vector's.
Keypair keypair_of(const Bytes& secret_key) {
  return Keypair::from_bytes(std::span<const std::uint8_t, Keypair::kSize>(secret_key)).value();
}

TEST(SolanaTransaction, Web3TransactionsDecodeAndSerializeByteForByte) {
  auto cases = web3_cases();
  // With an empty file the loop below would pass without checking anything.
  ASSERT_EQ(cases.size(), 5u);
  for (const Web3Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both forms must decode alike, with the same message and one signature slot for each required
    // signer.
    for (const Bytes& wire : {c.unsigned_bytes, c.signed_bytes}) {
      auto decoded = decode_transaction(wire);
      ASSERT_TRUE(decoded) << decoded.error().full();
      EXPECT_EQ(decoded->serialize(), wire);
      EXPECT_EQ(decoded->version(), c.v0 ? MessageVersion::V0 : MessageVersion::Legacy);
      EXPECT_EQ(as_bytes(decoded->message_bytes()), c.message);
      EXPECT_EQ(base58_encode(decoded->recent_blockhash()), c.blockhash);
      EXPECT_EQ(decoded->required_signatures(), c.required);
      std::vector<std::string> keys;
      for (const auto& key : decoded->account_keys()) keys.push_back(base58_encode(key));
      EXPECT_EQ(keys, c.keys);
      EXPECT_TRUE(std::ranges::equal(decoded->address_table_lookups(), c.lookups));
      EXPECT_EQ(decoded->signatures().size(), c.required);
    }
  }
}

TEST(SolanaTransaction, Web3SignaturesVerifyOverTheDecodedMessage) {
  // libsodium has to be initialized before its other functions are used; it returns 0 the first
  // time, 1 when that was done already and a negative number on failure.
  ASSERT_GE(sodium_init(), 0);
  for (const Web3Case& c : web3_cases()) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_transaction(c.signed_bytes);
    ASSERT_TRUE(decoded) << decoded.error().full();
    auto message = decoded->message_bytes();
    // Signers come first among the account keys, in the order of their signatures, so one index
    // serves both lists. A signature covers the message bytes alone, not the signature section
    // before them.
    for (std::size_t signer = 0; signer < c.required; ++signer)
      EXPECT_EQ(crypto_sign_verify_detached(decoded->signatures()[signer].data(), message.data(),
                                            message.size(), decoded->account_keys()[signer].data()),
                0)
          << "signer " << signer;
  }
}

// Ed25519 is deterministic, so signing web3.js's message with the same key must give exactly
// the transaction that web3.js signed, whatever signatures the decoded one carried.
TEST(SolanaTransaction, OurSignatureIsTheOneWeb3Makes) {
  for (const Web3Case& c : web3_cases()) {
    // sign_with accepts only a message with a single required signature.
    if (c.required != 1) continue;
    SCOPED_TRACE(c.name);
    for (const Bytes& wire : {c.unsigned_bytes, c.signed_bytes}) {
      auto decoded = decode_transaction(wire);
      ASSERT_TRUE(decoded) << decoded.error().full();
      auto signed_ = decoded->sign_with(keypair_of(c.secret_keys[0]));
      ASSERT_TRUE(signed_) << signed_.error().full();
      // sign_with changes the decoded transaction in place, so the same object is serialized
      // again.
      EXPECT_EQ(decoded->serialize(), c.signed_bytes);
    }
  }
}

TEST(SolanaTransaction, SigningRefusesSeveralSignersAndAnotherFeePayer) {
  auto cases = web3_cases();
  auto several =
      std::ranges::find(cases, std::string("v0 three signers with a lookup"), &Web3Case::name);
  // The name has to match the file's exactly; stopping here keeps the end iterator from being
  // dereferenced.
  ASSERT_NE(several, cases.end());
  auto decoded = decode_transaction(several->unsigned_bytes);
  ASSERT_TRUE(decoded);
  auto refused = decoded->sign_with(keypair_of(several->secret_keys[0]));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "the message requires 3 signatures, not only the wallet's");
  // The refused signing must not have touched the signature slots.
  EXPECT_EQ(decoded->serialize(), several->unsigned_bytes);

  auto single = decode_transaction(cases.front().unsigned_bytes);
  ASSERT_TRUE(single);
  // The second signer of the other transaction is a valid key pair, but not the fee payer of this
  // one.
  const auto& other = several->secret_keys[1];
  refused = single->sign_with(keypair_of(other));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(),
            fmt::format("the message's fee payer is {}, not the wallet {}", cases.front().keys[0],
                        base58_encode(std::span(other).subspan(32))));
  EXPECT_EQ(single->serialize(), cases.front().unsigned_bytes);
}

// Every shorter prefix fails, and every one-byte change either fails or still gives back exactly
// the bytes it was decoded from.
TEST(SolanaTransaction, DamagedWeb3TransactionsFailCleanly) {
  for (const Web3Case& c : web3_cases()) {
    SCOPED_TRACE(c.name);
    for (std::size_t length = 0; length < c.signed_bytes.size(); ++length) {
      auto decoded = decode_transaction(std::span(c.signed_bytes).first(length));
      EXPECT_FALSE(decoded) << "prefix of " << length << " bytes";
    }
    for (std::size_t at = 0; at < c.signed_bytes.size(); ++at) {
      // The masks flip the lowest bit, the highest bit and the whole byte. The highest bit marks a
      // continued count and a versioned message, so 0x80 can turn one layout into another, for
      // example a legacy message into one that claims a version.
      for (std::uint8_t flip : {0x01, 0x80, 0xff}) {
        Bytes damaged = c.signed_bytes;
        damaged[at] ^= flip;
        auto decoded = decode_transaction(damaged);
        // Success is allowed here, since a changed signature or blockhash is still well formed.
        if (decoded) {
          EXPECT_EQ(decoded->serialize(), damaged) << "byte " << at;
        }
      }
    }
  }
}

// A hand-built transaction: one signature, then a message whose keys are the fee payer (key 1)
// and a program (key 2), with one instruction of the program over the fee payer.
struct Wire {
  // The transaction so far. The methods append to it and return the same object, so calls chain in
  // wire order.
  Bytes bytes;

  Wire& raw(std::initializer_list<std::uint8_t> values) {
    bytes.insert(bytes.end(), values);
    return *this;
  }
  Wire& repeat(std::size_t count, std::uint8_t value) {
    bytes.insert(bytes.end(), count, value);
    return *this;
  }
  // Each signature is 64 zero bytes, which is enough because decoding does not verify them. The
  // count is written as one byte, which is a complete count only below 128.
  Wire& signatures(std::uint8_t count) { return raw({count}).repeat(64u * count, 0); }
  // Key 1 is 32 bytes of 1 and key 2 is 32 bytes of 2. Instructions name keys by index from 0, so
  // key 1 has index 0.
  Wire& keys(std::uint8_t count) {
    raw({count});
    for (std::uint8_t key = 1; key <= count; ++key) repeat(32, key);
    return *this;
  }
  Wire& blockhash() { return repeat(32, 0xbb); }
  // Writes the program's index, the account indexes after their count, and two data bytes after
  // theirs.
  Wire& instruction(std::uint8_t program, std::initializer_list<std::uint8_t> accounts) {
    raw({program, static_cast<std::uint8_t>(accounts.size())}).raw(accounts);
    return raw({2, 0xaa, 0xbb});
  }
  // The header {1, 0, 1} means one signer, no read-only signer and one read-only unsigned key. The
  // message takes 3 + 65 + 32 + 1 + 6 = 107 bytes; with 65 for one signature the transaction ends
  // at byte 172, which is where the row with an extra byte reports it.
  Wire& legacy_message() { return raw({1, 0, 1}).keys(2).blockhash().raw({1}).instruction(1, {0}); }
};

struct FaultCase {
  std::string name;
  Bytes bytes;
  // Compared as a whole, offsets included, unlike a prefix.
  std::string error;
};

// Counts hold seven bits per byte, lowest first, with the top bit set while more follow. 0xff 0xff
// 0x03 is 127 + 127 * 128 + 3 * 16384 = 65535, the largest allowed, so decoding goes on and fails
// only at the missing signature; with 0x04 as the third byte it would be 81919 and is refused.
// 0x80 0x00 spells 0 in two bytes where one would do. Accepting it would let two inputs mean the
// same, and serializing could not give back both.
std::vector<FaultCase> fault_cases() {
  // A v0 message puts 0x80 ahead of the usual header: the top bit for a versioned message, and
  // version 0 below it. This head ends at byte 65 + 4 + 65 + 32 = 166, just before the instruction
  // count. The lambda returns a copy, so the chained reference does not outlive its temporary.
  auto v0_head = [] { return Wire().signatures(1).raw({0x80, 1, 0, 1}).keys(2).blockhash(); };
  // One signature takes 65 bytes and the header 3, so a legacy key count is at byte 68, two keys
  // end at 133 and the blockhash at 165. A cut field is reported with the length of the input, not
  // with where the field starts. In the lookup rows, two static keys plus one writable and one
  // read-only loaded account make 4 accounts, indexes 0 to 3, so 4 is refused. A program must be a
  // static key other than the fee payer at 0.
  return {
      {"empty", {}, "transaction ends at byte 0 inside number of signatures"},
      {"cut in a signature", Wire().raw({1}).repeat(10, 0).bytes,
       "transaction ends at byte 11 inside signature 0"},
      {"signature count past 16 bits",
       {0x80, 0x80, 0x80, 0x01},
       "number of signatures at byte 0 does not fit in 16 bits"},
      {"signature count whose third byte is too large",
       {0xff, 0xff, 0x04},
       "number of signatures at byte 0 does not fit in 16 bits"},
      {"signature count not minimal",
       {0x80, 0x00},
       "number of signatures at byte 0 is not minimally encoded"},
      {"three-byte count not minimal",
       {0x81, 0x80, 0x00},
       "number of signatures at byte 0 is not minimally encoded"},
      {"largest count, then nothing",
       {0xff, 0xff, 0x03},
       "transaction ends at byte 3 inside signature 0"},
      {"key count not minimal", Wire().signatures(1).raw({1, 0, 1, 0x82, 0x00}).bytes,
       "number of account keys at byte 68 is not minimally encoded"},
      {"cut in a key", Wire().signatures(1).raw({1, 0, 1, 2}).repeat(40, 1).bytes,
       "transaction ends at byte 109 inside account key 1"},
      {"cut in the blockhash", Wire().signatures(1).raw({1, 0, 1}).keys(2).repeat(5, 0).bytes,
       "transaction ends at byte 138 inside recent blockhash"},
      {"cut in instruction data",
       Wire().signatures(1).raw({1, 0, 1}).keys(2).blockhash().raw({1, 1, 1, 0, 5, 1}).bytes,
       "transaction ends at byte 171 inside instruction 0 data"},
      {"byte after the message", Wire().signatures(1).legacy_message().raw({0}).bytes,
       "1 bytes follow the message at byte 172"},
      {"more signatures than keys",
       Wire().signatures(3).raw({3, 0, 0}).keys(2).blockhash().raw({0}).bytes,
       "message header names 3 signers and 0 read-only unsigned accounts but only 2 keys"},
      {"more signatures than the message requires", Wire().signatures(2).legacy_message().bytes,
       "transaction has 2 signatures but its message requires 1"},
      {"no signature", Wire().signatures(0).legacy_message().bytes,
       "transaction has 0 signatures but its message requires 1"},
      {"no signer", Wire().signatures(0).raw({0, 0, 0}).keys(1).blockhash().raw({0}).bytes,
       "message requires no signature, so it has no fee payer"},
      {"read-only fee payer",
       Wire().signatures(1).raw({1, 1, 0}).keys(2).blockhash().raw({0}).bytes,
       "message marks 1 of its 1 signers read-only, the fee payer included"},
      {"unsupported version",
       Wire().signatures(1).raw({0x81, 1, 0, 1}).keys(2).blockhash().raw({0, 0}).bytes,
       "unsupported message version 1"},
      {"program out of range",
       Wire().signatures(1).raw({1, 0, 1}).keys(2).blockhash().raw({1}).instruction(2, {0}).bytes,
       "instruction 0 names program 2 of 2 account keys"},
      {"fee payer as program",
       Wire().signatures(1).raw({1, 0, 1}).keys(2).blockhash().raw({1}).instruction(0, {}).bytes,
       "instruction 0 names program 0 of 2 account keys"},
      {"account out of range",
       Wire()
           .signatures(1)
           .raw({1, 0, 1})
           .keys(2)
           .blockhash()
           .raw({1})
           .instruction(1, {0, 2})
           .bytes,
       "instruction 0 names account 2 of 2 accounts"},
      {"lookup index out of range",
       v0_head().raw({1}).instruction(1, {0, 4}).raw({1}).repeat(32, 7).raw({1, 0, 1, 9}).bytes,
       "instruction 0 names account 4 of 4 accounts"},
      {"program from a lookup",
       v0_head().raw({1}).instruction(2, {0}).raw({1}).repeat(32, 7).raw({1, 0, 0}).bytes,
       "instruction 0 names program 2 of 2 account keys"},
      {"lookup that loads nothing", v0_head().raw({0, 1}).repeat(32, 7).raw({0, 0}).bytes,
       "address table lookup 0 loads no account"},
      {"cut in a lookup", v0_head().raw({0, 1}).repeat(32, 7).raw({3, 1}).bytes,
       "transaction ends at byte 202 inside address table lookup 0 writable indexes"},
      {"v0 without its lookup count", v0_head().raw({0}).bytes,
       "transaction ends at byte 167 inside number of address table lookups"},
  };
}

TEST(SolanaTransaction, MalformedTransactionsFailWithWhatIsWrong) {
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_transaction(c.bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().full(), c.error);
  }
}

TEST(SolanaTransaction, HandBuiltTransactionsDecode) {
  auto legacy = decode_transaction(Wire().signatures(1).legacy_message().bytes);
  ASSERT_TRUE(legacy) << legacy.error().full();
  EXPECT_EQ(legacy->account_keys().size(), 2u);
  // The chain ends in a reference to the temporary Wire, so v0 has to be a copy; a reference would
  // dangle after this statement.
  Wire v0 = Wire().signatures(1).raw({0x80, 1, 0, 1}).keys(2).blockhash();
  // One instruction over the fee payer and account 3, the last of four: two static keys, then
  // entries 0 (writable) and 9 (read-only) of one table. This is the highest index that passes;
  // the fault row with 4 is one beyond it.
  v0.raw({1}).instruction(1, {0, 3}).raw({1}).repeat(32, 7).raw({1, 0, 1, 9});
  auto versioned = decode_transaction(v0.bytes);
  ASSERT_TRUE(versioned) << versioned.error().full();
  EXPECT_EQ(versioned->version(), MessageVersion::V0);
  EXPECT_EQ(versioned->serialize(), v0.bytes);
}

}  // namespace
}  // namespace kelvaro::solana
