#pragma once

#include <boost/describe/class.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.hpp"
#include "platform/files/secret_bytes.hpp"
#include "solana/ed25519.hpp"

// The hot-wallet keypair file: a JSON-style array of the keypair's 64 bytes, kept private to
// the current user.
namespace kelvaro::trade {

// The state of the hot wallet as the trade panel shows it.
struct WalletStatus final {
  struct Missing final {
    std::string path;  // the keypair path, as displayed
    bool operator==(const Missing&) const = default;
    BOOST_DESCRIBE_CLASS(Missing, (), (path), (), ())
  };
  struct Loaded final {
    std::string address;  // the public key in base58
    bool operator==(const Loaded&) const = default;
    BOOST_DESCRIBE_CLASS(Loaded, (), (address), (), ())
  };
  struct Unusable final {
    std::string message;  // why the file cannot be used or could not be created
    bool operator==(const Unusable&) const = default;
    BOOST_DESCRIBE_CLASS(Unusable, (), (message), (), ())
  };

  std::variant<Missing, Loaded, Unusable> value;  // the index is the variant's number
  bool operator==(const WalletStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(WalletStatus, (), (value))

struct LoadedWallet final {
  std::optional<solana::Keypair> keypair;  // present exactly when the status is Loaded
  WalletStatus status;
};

// Loads the keypair file; never fails: a missing file gives Missing, every other problem
// Unusable with its message and no keypair.
LoadedWallet load_wallet(const std::filesystem::path& path);

// Creates a new keypair file (and the folders above it) with a fresh keypair, never replacing an
// existing file, private to the current user before the secret is written. A folder, file, write
// or flush failure is the system's text alone ("File exists (os error 17)"); the engine shows it
// after "could not create wallet: ".
platform::Result<solana::Keypair> create_wallet_file(const std::filesystem::path& path);

// The file's text as the program writes it: "[" then the 64 bytes in decimal joined by ",",
// then "]", with no line end.
platform::files::SecretBytes keypair_file_text(const solana::Keypair& keypair);

// Reads the file's text, which may also carry white space around the whole and around each
// number, and a "+" before a number.
platform::Result<solana::Keypair> parse_keypair_text(std::string_view text);

}  // namespace kelvaro::trade
