#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/files/folders.hpp"
#include "platform/log/log.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"
#include "support/trade/secret_leaks.hpp"
#include "trade/config.hpp"
#include "trade/wallet.hpp"

namespace kelvaro::trade {
namespace {

using test_support::read_test_file;
using test_support::ScopedEnv;
using test_support::ScratchDir;
using test_support::secret_forms;
using test_support::wallet_text;
using test_support::write_test_file;
namespace fs = std::filesystem;

constexpr std::string_view kApiKey = "f00dfeed-api-key-7b1e";

// The keypair file's text with its last number changed, so the public half no longer matches.
std::string mismatched(std::string text) {
  std::size_t last = text.rfind(',');
  return text.substr(0, last + 1) + (text.substr(last + 1) == "0]" ? "1]" : "0]");
}

TEST(Secrets, NeverReachALogLineANoteAStatusOrAnError) {
  ScratchDir dir;
  ScopedEnv no_key("JUPITER_API_KEY", std::nullopt);
  std::vector<std::string> secrets{std::string(kApiKey)};
  std::vector<std::string> shown;
  fs::path wallet = dir / "data" / "hot-wallet.json";
  platform::log::LogCapture capture;

  auto created = create_wallet_file(wallet);
  ASSERT_TRUE(created) << created.error().full();
  std::string text = read_test_file(wallet);
  for (std::string form : secret_forms(*created)) secrets.push_back(form);
  ASSERT_NE(text.find(secrets[1]), std::string::npos) << "the searched forms must be real";
  shown.push_back(wallet_text(load_wallet(wallet).status));
  const auto created_again = create_wallet_file(wallet);
  ASSERT_FALSE(created_again);
  shown.push_back(created_again.error().full());
  const std::pair<std::string_view, std::string> refused[] = {
      {"shared.json", text},
      {"mismatched.json", mismatched(text)},
      {"too-many.json", text.substr(0, text.size() - 1) + ",]"},
      {"too-large.json", "[256" + text.substr(text.find(','))},
  };
  for (const auto& [name, content] : refused) {
    write_test_file(dir / name, content, fs::perms(name == "shared.json" ? 0644 : 0600));
    shown.push_back(wallet_text(load_wallet(dir / name).status));
  }

  TradeConfigSources sources{dir / "data" / "trade.toml", dir / "data", dir / "legacy", dir.path(),
                             "http://127.0.0.1:1"};
  const std::string settings[] = {
      fmt::format("jupiter_api_key = \"{0}\"\njupiter_api_key = \"{0}\"", kApiKey),
      fmt::format("jupiter_apikey = '{}'", kApiKey),
      fmt::format("jupiter_api_key = \"{}", kApiKey),
      fmt::format("jupiter_api_key = {}", kApiKey),
      fmt::format("jupiter_api_key = '{}'\nmax_trade_sol = 99\nmax_daily_sol = -1", kApiKey),
  };
  for (const std::string& content : settings) {
    write_test_file(sources.settings_file, content, fs::perms(0644));
    for (std::string note : load_trade_config(sources).notes) shown.push_back(note);
  }
  {
    ScopedEnv key("JUPITER_API_KEY", std::string(kApiKey));
    for (std::string note : load_trade_config(sources).notes) shown.push_back(note);
  }
  platform::files::resolve_data_dir(dir / "moved", dir / "data");

  ASSERT_FALSE(capture.lines().empty()) << "the folder move must have logged";
  for (std::string line : capture.lines()) shown.push_back(line);
  for (const std::string& text_shown : shown)
    for (const std::string& secret : secrets)
      EXPECT_EQ(text_shown.find(secret), std::string::npos) << secret << " in: " << text_shown;
}

}  // namespace
}  // namespace kelvaro::trade
