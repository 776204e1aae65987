#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/endpoints.hpp"
#include "platform/toml/read.hpp"
#include "support/test_files.hpp"
#include "trade/config.hpp"

// The README tells the user every setting the program reads: the names are taken from the code,
// so a new variable or key fails here until the README describes it.
namespace kelvaro {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = KELVARO_SOURCE_DIR;

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the text holds the name as a whole word, not as a part of a longer name.
bool names(std::string_view text, std::string_view name) {
  for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const auto end = at + name.size();
    if ((at == 0 || !is_name_char(text[at - 1])) &&
        (end == text.size() || !is_name_char(text[end])))
      return true;
  }
  return false;
}

// The program's own C++ sources: the core and the host, without their tests.
std::vector<fs::path> program_sources() {
  std::vector<fs::path> sources;
  auto add = [&](const fs::directory_entry& entry) {
    const fs::path& path = entry.path();
    if (entry.is_regular_file() && (path.extension() == ".cpp" || path.extension() == ".hpp"))
      sources.push_back(path);
  };
  for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "core" / "src"))
    add(entry);
  for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "host")) add(entry);
  return sources;
}

struct ReadVariables {
  std::set<std::string> names;
  std::vector<fs::path> files_without_names;  // files that call getenv on names not written out
};

// The names handed to getenv, or to the readers that wrap it for the XDG folders and the proxy
// settings, in the program's sources.
ReadVariables variables_read_by_the_program() {
  static const std::regex read(
      R"re((?:getenv|_from_env|either_case\(env,)\s*\(?\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
  ReadVariables found;
  for (const fs::path& file : program_sources()) {
    const std::string text = test_support::read_test_file(file);
    if (text.find("getenv") == std::string::npos) continue;
    const auto before = found.names.size();
    for (auto match = std::sregex_iterator(text.begin(), text.end(), read);
         match != std::sregex_iterator(); ++match)
      found.names.insert((*match)[1]);
    if (found.names.size() == before) found.files_without_names.push_back(file);
  }
  return found;
}

TEST(Readme, NamesEveryEnvironmentVariableTheProgramReads) {
  const std::string readme = test_support::read_test_file(kSourceDir / "README.md");
  ReadVariables read = variables_read_by_the_program();
  ASSERT_FALSE(read.names.empty());
  // The endpoint table's file builds its variables' names; the table gives them below.
  EXPECT_EQ(read.files_without_names,
            std::vector<fs::path>{kSourceDir / "core/src/platform/endpoints.cpp"});
  for (const std::string& name : read.names) EXPECT_TRUE(names(readme, name)) << name;
  for (const platform::EndpointField& field : platform::kEndpointFields)
    EXPECT_TRUE(names(readme, platform::endpoint_variable(field))) << field.name;
}

TEST(Readme, NamesEveryKeyOfTheTradeSettingsFile) {
  const std::string readme = test_support::read_test_file(kSourceDir / "README.md");
  const std::vector<std::string_view> keys = platform::toml::toml_keys<trade::TradeConfig>();
  ASSERT_FALSE(keys.empty());
  for (std::string_view key : keys) EXPECT_TRUE(names(readme, key)) << key;
}

TEST(Readme, NamesAreWholeWords) {
  EXPECT_TRUE(names("set XDG_DATA_HOME.", "XDG_DATA_HOME"));
  EXPECT_TRUE(names("`HOME`", "HOME"));
  EXPECT_FALSE(names("XDG_DATA_HOME", "HOME"));
  EXPECT_FALSE(names("max_trade_sol_x", "max_trade_sol"));
}

}  // namespace
}  // namespace kelvaro
