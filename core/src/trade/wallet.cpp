/*
 * Keeps the hot wallet's keypair in a file as an array of decimal bytes, and reads it back.
 * load_wallet turns every outcome into a status: Missing when there is no file, Unusable with the
 * reason when it cannot be opened or parsed, and Loaded, the only one that comes with a keypair.
 * create_wallet_file writes the form that parse_keypair_text reads, so the two must change
 * together.
 */
#include "trade/wallet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/files/file_guard.hpp"
#include "platform/files/files.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace kelvaro::trade {
namespace {

using platform::fail;
using platform::Result;
using platform::files::SecretBytes;
using solana::Keypair;

// What the system reported, without the context that names the path: a failed creation reads
// "could not create wallet: " and this text.
platform::Error system_cause(const platform::Error& error) {
  return platform::Error(error.chain().back());
}

// One number of the array: a decimal whole number from 0 to 255, a leading "+" allowed. The
// texts are those of the usual integer reading, judged from the left.
Result<std::uint8_t> parse_byte(std::string_view piece) {
  // An empty piece, as between two commas, has its own message; a lone "+" counts as an invalid
  // digit.
  if (piece.empty()) return fail("cannot parse integer from empty string");
  if (piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return fail("invalid digit found in string");
  unsigned value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so `value` never passes 2559 and cannot overflow however long the
    // piece is. "300x" is therefore too large, not an invalid digit.
    if (value > 255) return fail("number too large to fit in target type");
  }
  return static_cast<std::uint8_t>(value);
}

Result<Keypair> read_keypair_file(const platform::files::FileDescriptor& file) {
  auto content = platform::files::read_secret(file);
  if (!content) return fail(std::move(content.error()));
  if (!platform::text::is_valid_utf8(content->text()))
    return fail("stream did not contain valid UTF-8");
  return parse_keypair_text(content->text());
}

LoadedWallet unusable(std::string message) {
  return {std::nullopt, WalletStatus{WalletStatus::Unusable{std::move(message)}}};
}

}  // namespace

SecretBytes keypair_file_text(const Keypair& keypair) {
  SecretBytes text;
  text.push_back('[');
  for (std::size_t i = 0; i < Keypair::kSize; ++i) {
    if (i != 0) text.push_back(',');
    std::uint8_t byte = keypair.secret_bytes()[i];
    // Writes no leading zeros: 7 gives "7", and 105 gives 1, then 105 / 10 % 10 = 0, then 5.
    if (byte >= 100) text.push_back(static_cast<std::uint8_t>('0' + byte / 100));
    if (byte >= 10) text.push_back(static_cast<std::uint8_t>('0' + byte / 10 % 10));
    text.push_back(static_cast<std::uint8_t>('0' + byte % 10));
  }
  text.push_back(']');
  return text;
}

Result<Keypair> parse_keypair_text(std::string_view text) {
  text = platform::text::trim_white_space(text);
  // One character cannot be both brackets, so past this test the text has at least two and `size()
  // - 2` does not wrap.
  if (!text.starts_with('[') || !text.ends_with(']')) return fail("Input must be a JSON array");
  std::string_view inner = text.substr(1, text.size() - 2);
  // Counts commas plus one, so "[]" is reported as 1 element found, not 0.
  std::size_t pieces = std::count(inner.begin(), inner.end(), ',') + 1;
  if (pieces != Keypair::kSize)
    return fail(fmt::format("Expected {} elements, found {}", Keypair::kSize, pieces));
  SecretBytes bytes(Keypair::kSize);
  for (std::size_t i = 0; i < Keypair::kSize; ++i) {
    std::size_t comma = inner.find(',');
    auto byte = parse_byte(platform::text::trim_white_space(inner.substr(0, comma)));
    if (!byte) return fail(std::move(byte.error()));
    bytes[i] = *byte;
    // The last piece has no comma after it: find gives npos, substr took all that was left, and
    // nothing remains.
    inner = comma == std::string_view::npos ? std::string_view{} : inner.substr(comma + 1);
  }
  return Keypair::from_bytes(
      std::span<const std::uint8_t, Keypair::kSize>(bytes.data(), Keypair::kSize));
}

LoadedWallet load_wallet(const std::filesystem::path& path) {
  auto opened = platform::files::open_private_file(path);
  if (!opened) return unusable(opened.error().full());
  // Opening without an error but with no file means that none exists, which is no fault of the
  // wallet.
  if (!opened->has_value())
    return {std::nullopt, WalletStatus{WalletStatus::Missing{path.string()}}};
  auto keypair = read_keypair_file(**opened);
  if (!keypair) return unusable(keypair.error().full());
  // The address is taken before the keypair is moved out on the next line.
  WalletStatus status{WalletStatus::Loaded{keypair->address()}};
  return {std::move(*keypair), std::move(status)};
}

Result<Keypair> create_wallet_file(const std::filesystem::path& path) {
  // A bare file name has no parent folder, so there is nothing to create.
  if (path.has_parent_path())
    if (auto created = platform::files::create_dirs(path.parent_path()); !created)
      return fail(system_cause(created.error()));
  // The keypair comes first so that a failure to make one leaves no empty file behind.
  auto keypair = Keypair::generate();
  if (!keypair) return keypair;
  auto file = platform::files::create_private_file(path);
  if (!file) return fail(system_cause(file.error()));
  SecretBytes text = keypair_file_text(*keypair);
  if (auto written = platform::files::write_secret(*file, text.bytes()); !written)
    return fail(std::move(written.error()));
  // Closed by hand because a failure reported only at closing would otherwise go unnoticed.
  if (auto closed = file->close(); !closed) return fail(std::move(closed.error()));
  return keypair;
}

}  // namespace kelvaro::trade
