/*
 * Checks the keypair file from its text format up to loading and creating it on disk. The text is
 * a list of 64 numbers, 32 bytes of secret key followed by the 32 bytes of its public key, and
 * reading it verifies that the halves belong together. Loading turns each outcome into a wallet
 * status, with a keypair only on success. Creating writes a private file and refuses to replace
 * one that exists.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <regex>

#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"
#include "trade/wallet.hpp"

namespace kelvaro::trade {
namespace {

using test_support::read_test_file;
using test_support::ScratchDir;
using test_support::write_test_file;
namespace fs = std::filesystem;

// RFC 8032 test 1 as a keypair file, and its address.
constexpr std::string_view kRfcText =
    "[157,97,177,157,239,253,90,96,186,132,74,244,146,236,44,196,68,73,197,105,123,50,105,25,112,"
    "59,172,3,28,174,127,96,215,90,152,1,130,177,10,183,213,75,254,211,201,100,7,58,14,225,114,"
    "243,218,166,35,37,175,2,26,104,247,7,81,26]";
// The base58 form of the last 32 bytes above, which makes it a check on the public half.
constexpr std::string_view kRfcAddress = "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z";

// The RFC text with one piece replaced (index from 0).
std::string with_piece(std::size_t index, std::string_view piece) {
  std::string inner(kRfcText.substr(1, kRfcText.size() - 2));
  std::vector<std::string> pieces;
  for (std::size_t at = 0;;) {
    std::size_t comma = inner.find(',', at);
    // For the last piece the comma is npos, and substr cuts the huge length down to the end of the
    // text.
    pieces.push_back(inner.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  pieces[index] = piece;
  return fmt::format("[{}]", fmt::join(pieces, ","));
}

// Reading and writing again must give the same bytes: no spaces, no line end and no leading zeros.
TEST(KeypairText, WritesTheExactFileFormat) {
  auto keypair = parse_keypair_text(kRfcText);
  ASSERT_TRUE(keypair) << keypair.error().full();
  EXPECT_EQ(keypair->address(), kRfcAddress);
  EXPECT_EQ(keypair_file_text(*keypair).text(), kRfcText);
}

TEST(KeypairText, ReadsWhatTheFormatAllows) {
  std::string spaced = std::regex_replace(std::string(kRfcText), std::regex(","), ", ");
  const std::string texts[] = {
      spaced + "\n",
      "  \n" + std::string(kRfcText) + "\t\r\n",
      "[ " + std::string(kRfcText.substr(1, kRfcText.size() - 2)) + " ]",
      with_piece(0, "+157"),
      with_piece(1, "097"),
      // Unicode white space: no-break space, em space, ideographic space, next line.
      "\u00a0" + with_piece(2, "\u2003177\u3000") + "\u0085",
      with_piece(63, "\u00a026\u00a0"),
  };
  for (const std::string& text : texts) {
    auto keypair = parse_keypair_text(text);
    ASSERT_TRUE(keypair) << text << ": " << keypair.error().full();
    EXPECT_EQ(keypair->address(), kRfcAddress);
  }
}

// The checks have an order: first the brackets, then the count, then each number, then the match
// of the two halves. A text with several faults reports the earliest.
TEST(KeypairText, RefusesWithTheTextOfTheFirstFault) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  std::string rfc(kRfcText);
  // Empty brackets count as one element because splitting an empty text gives one empty piece, and
  // a trailing comma adds a 65th. A minus sign is an invalid digit since the values are unsigned.
  // Index 40 lies in the public half, so setting it to 0 leaves a valid list whose halves no
  // longer match.
  const Case cases[] = {
      {"", "Input must be a JSON array"},
      {"{}", "Input must be a JSON array"},
      {rfc.substr(0, rfc.size() - 1), "Input must be a JSON array"},
      {"[]", "Expected 64 elements, found 1"},
      {rfc.substr(0, rfc.size() - 1) + ",]", "Expected 64 elements, found 65"},
      {"[1,2,3]", "Expected 64 elements, found 3"},
      {with_piece(5, "256"), "number too large to fit in target type"},
      {with_piece(5, "99999999999"), "number too large to fit in target type"},
      {with_piece(5, "-1"), "invalid digit found in string"},
      {with_piece(5, "+"), "invalid digit found in string"},
      {with_piece(5, "1.0"), "invalid digit found in string"},
      {with_piece(5, "0x1"), "invalid digit found in string"},
      {with_piece(5, ""), "cannot parse integer from empty string"},
      {with_piece(40, "0"),
       "keypair bytes do not specify same pubkey as derived from their secret key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto keypair = parse_keypair_text(c.text);
    ASSERT_FALSE(keypair);
    EXPECT_EQ(keypair.error().full(), c.message);
  }
}

// Null when the status is another one, so callers check it first. The pointer is into the given
// wallet and must not outlive it.
const WalletStatus::Unusable* unusable(const LoadedWallet& wallet) {
  return std::get_if<WalletStatus::Unusable>(&wallet.status.value);
}

// A missing file is a status of its own, apart from Unusable, and carries the path for display.
TEST(LoadWallet, MissingFileGivesItsPath) {
  ScratchDir dir;
  LoadedWallet wallet = load_wallet(dir / "hot-wallet.json");
  EXPECT_FALSE(wallet.keypair);
  EXPECT_EQ(wallet.status, WalletStatus{WalletStatus::Missing{(dir / "hot-wallet.json").string()}});
}

TEST(LoadWallet, GoodFileGivesTheKeypairAndItsAddress) {
  ScratchDir dir;
  write_test_file(dir / "hot-wallet.json", kRfcText);
  LoadedWallet wallet = load_wallet(dir / "hot-wallet.json");
  ASSERT_TRUE(wallet.keypair);
  EXPECT_EQ(wallet.keypair->address(), kRfcAddress);
  EXPECT_EQ(wallet.status, WalletStatus{WalletStatus::Loaded{std::string(kRfcAddress)}});
}

// The content is a good key, so only the file's mode can be the cause of the refusal. The message
// holds the path twice, the second time in a command ready to be copied.
TEST(LoadWallet, RefusesAFileOthersCanReadBeforeReadingIt) {
  ScratchDir dir;
  fs::path path = dir / "hot-wallet.json";
  write_test_file(path, kRfcText, fs::perms(0644));
  LoadedWallet wallet = load_wallet(path);
  EXPECT_FALSE(wallet.keypair);
  ASSERT_TRUE(unusable(wallet));
  EXPECT_EQ(unusable(wallet)->message,
            fmt::format("{0} is readable by other users (all other users can read it); run: "
                        "chmod 600 '{0}'",
                        path.string()));
}

TEST(LoadWallet, ContentFaultsMakeItUnusable) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  // The texts of the parser reach the status unchanged. Changing the last byte from 26 to 27
  // breaks only the public half. The byte 0xff is reported as bad UTF-8 although the list is also
  // too short, so the encoding is checked first.
  const Case cases[] = {
      {"[]", "Expected 64 elements, found 1"},
      {with_piece(63, "27"),
       "keypair bytes do not specify same pubkey as derived from their secret key"},
      {"[\xff]", "stream did not contain valid UTF-8"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write_test_file(dir / "hot-wallet.json", c.text);
    LoadedWallet wallet = load_wallet(dir / "hot-wallet.json");
    EXPECT_FALSE(wallet.keypair);
    EXPECT_EQ(wallet.status, WalletStatus{WalletStatus::Unusable{std::string(c.message)}});
  }
}

TEST(CreateWalletFile, WritesAPrivateFileThatLoadsBackToTheSameKey) {
  ScratchDir dir;
  // Neither folder exists yet, so creating the file has to make both.
  fs::path path = dir / "new" / "folder" / "hot-wallet.json";
  auto created = create_wallet_file(path);
  ASSERT_TRUE(created) << created.error().full();
  // The word struct is needed because the function stat hides the type of the same name.
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask keeps the set-id and sticky bits too, so the mode must be 0600 and nothing more.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  std::string text = read_test_file(path);
  // 63 numbers with a comma and one without make 64. A failure prints the size only, so the new
  // secret key stays out of the test's output.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[(\d{1,3},){63}\d{1,3}\])"))) << text.size();
  auto parsed = parse_keypair_text(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->address(), created->address());
  // Loading also checks the mode, so this shows that a created file passes the engine's own test.
  LoadedWallet wallet = load_wallet(path);
  EXPECT_EQ(wallet.status, WalletStatus{WalletStatus::Loaded{created->address()}});
}

TEST(CreateWalletFile, LeavesAnExistingFileAlone) {
  ScratchDir dir;
  write_test_file(dir / "hot-wallet.json", kRfcText);
  auto created = create_wallet_file(dir / "hot-wallet.json");
  ASSERT_FALSE(created);
  // The engine writes "could not create wallet: " before the system's text.
  EXPECT_EQ(created.error().full(), "File exists (os error 17)");
  // The old key must survive byte for byte, because overwriting it would lose the funds it
  // controls.
  EXPECT_EQ(read_test_file(dir / "hot-wallet.json"), kRfcText);
}

TEST(CreateWalletFile, ReportsAFolderThatCannotBeMade) {
  ScratchDir dir;
  write_test_file(dir / "file", "x");
  // A plain file stands where the folder should be, so the folder cannot be made and the system's
  // error is passed on as it is.
  auto created = create_wallet_file(dir / "file" / "hot-wallet.json");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().full(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace kelvaro::trade
