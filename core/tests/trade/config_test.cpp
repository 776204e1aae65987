/*
 * Checks how trade settings are built from a TOML text, the defaults and the JUPITER_API_KEY
 * variable. A test writes a text to a scratch settings file, loads it and compares two results,
 * the settings and the notes for the user. A fault in the text brings back the defaults with one
 * note, while a value above a hard limit is only lowered and the other keys stand. The fixture
 * hides a JUPITER_API_KEY set outside the tests, so it cannot change a result. Many notes are
 * compared as whole texts, which fixes their wording and order too.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"
#include "trade/config.hpp"

namespace kelvaro::trade {
namespace {

using test_support::ScopedEnv;
using test_support::ScratchDir;
using test_support::write_test_file;
namespace fs = std::filesystem;

// The order of the names counts: this text is spliced into whole expected notes, so a setting
// added or moved in the loader's list has to be added or moved here as well.
constexpr std::string_view kExpectedNames =
    "one of `keypair_path`, `rpc_url`, `max_trade_sol`, `max_daily_sol`, `max_slippage_bps`, "
    "`max_price_gap_bps`, `max_priority_fee_lamports`, `jupiter_api_key`, `jupiter_rpm`";

constexpr std::string_view kRpc = "http://127.0.0.1:1/rpc";

// A data folder with "trade.toml" in it, a legacy folder and a home folder, all temporary.
class TradeConfigTest : public ::testing::Test {
 protected:
  // The members are filled by position, so a new or reordered field in TradeConfigSources would
  // silently shift the paths. A fresh value is built per call, which lets a test change its own
  // copy, as the one without a home folder does.
  TradeConfigSources sources() const {
    return {dir_ / "data" / "trade.toml", dir_ / "data", dir_ / "home" / ".config" / "sol-kelvaro",
            dir_ / "home", std::string(kRpc)};
  }
  fs::path settings() const { return sources().settings_file; }
  // Expected values come from the same function that supplies the defaults, so most tests follow a
  // changed default. The literal numbers are pinned in DefaultsHoldTheTableValues.
  TradeConfig defaults() const { return default_trade_config(dir_ / "data", std::string(kRpc)); }

  // Overwrites the settings file on each call, so several loads in one test do not see each
  // other's text. Tests that need a file mode or changed sources write the file and call
  // load_trade_config themselves.
  LoadedTradeConfig load(std::string_view text) {
    write_test_file(settings(), text);
    return load_trade_config(sources());
  }
  std::string invalid_note(std::string_view description) const {
    return fmt::format("{} is invalid, using defaults: {}", settings().string(), description);
  }

  ScratchDir dir_;
  // Held for the whole test, so the file's key is what counts unless a test sets the variable in
  // an inner scope. When that inner scope ends, the variable is unset again.
  ScopedEnv no_key_{"JUPITER_API_KEY", std::nullopt};
};

TEST_F(TradeConfigTest, DefaultsHoldTheTableValues) {
  TradeConfig config = defaults();
  EXPECT_EQ(config.keypair_path, dir_ / "data" / "hot-wallet.json");
  EXPECT_EQ(config.rpc_url, kRpc);
  EXPECT_EQ(config.max_trade_sol, 1.0);
  EXPECT_EQ(config.max_daily_sol, 5.0);
  EXPECT_EQ(config.max_slippage_bps, 50);
  EXPECT_EQ(config.max_price_gap_bps, 200);
  EXPECT_EQ(config.max_priority_fee_lamports, 100000u);
  EXPECT_EQ(config.jupiter_api_key, std::nullopt);
  EXPECT_EQ(config.jupiter_rpm, std::nullopt);
}

TEST_F(TradeConfigTest, NoFileGivesTheDefaultsWithoutANote) {
  LoadedTradeConfig loaded = load_trade_config(sources());
  EXPECT_EQ(loaded.config, defaults());
  EXPECT_TRUE(loaded.notes.empty());
  // A key from the environment alone: the missing file's access cannot be read, so no note.
  ScopedEnv key("JUPITER_API_KEY", "k");
  loaded = load_trade_config(sources());
  EXPECT_EQ(loaded.config.jupiter_api_key, "k");
  EXPECT_TRUE(loaded.notes.empty());
}

TEST_F(TradeConfigTest, EmptyCommentedOrUnreadableFilesGiveTheDefaultsWithoutANote) {
  // The third text has a valid setting before a comment that is not UTF-8. The file is then
  // ignored as a whole: max_trade_sol stays at 1, not 2, and unlike a TOML fault this leaves no
  // note.
  for (std::string_view text : {"", "# only a comment\n\n", "max_trade_sol = 2 # \xff\xfe\n"}) {
    LoadedTradeConfig loaded = load(text);
    EXPECT_EQ(loaded.config, defaults()) << text;
    EXPECT_TRUE(loaded.notes.empty()) << text;
  }
}

TEST_F(TradeConfigTest, ReadsEveryKey) {
  // Whole numbers are accepted for the SOL settings, so 2 becomes 2.0. The values 300 and 1000 sit
  // exactly on their hard limits and pass without a note, and a written 0 for the fee or
  // jupiter_rpm is kept as 0, not taken as absent.
  LoadedTradeConfig loaded = load(R"(
keypair_path = "/keys/w.json"
rpc_url = "http://127.0.0.1:8899"
max_trade_sol = 2
max_daily_sol = 7.5
max_slippage_bps = 300
max_price_gap_bps = 1000
max_priority_fee_lamports = 0
jupiter_api_key = "from-file"
jupiter_rpm = 0
)");
  EXPECT_TRUE(loaded.notes.empty());
  TradeConfig expected{
      "/keys/w.json", "http://127.0.0.1:8899", 2.0, 7.5, 300, 1000, 0, "from-file", 0};
  EXPECT_EQ(loaded.config, expected);
}

TEST_F(TradeConfigTest, HardLimitsLowerTheValueWithANote) {
  struct Case {
    std::string_view text;
    std::vector<std::string> notes;
  };
  // A limit itself is allowed: 10 gives no note, 12.5 becomes 10. Infinity counts as an ordinary
  // value that is too high, unlike nan, which disables trading. The note repeats the number as it
  // was written and then the one used.
  const Case cases[] = {
      {"max_trade_sol = 10", {}},
      {"max_trade_sol = 12.5", {"max_trade_sol = 12.5 is above the hard limit; using 10"}},
      {"max_trade_sol = inf", {"max_trade_sol = inf is above the hard limit; using 10"}},
      {"max_daily_sol = 60", {"max_daily_sol = 60 is above the hard limit; using 50"}},
      {"max_slippage_bps = 301", {"max_slippage_bps = 301 is above the hard limit; using 300"}},
      {"max_price_gap_bps = 1001",
       {"max_price_gap_bps = 1001 is above the hard limit; using 1000"}},
      {"max_priority_fee_lamports = 1000001",
       {"max_priority_fee_lamports = 1000001 is above the hard limit; using 1000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LoadedTradeConfig loaded = load(c.text);
    EXPECT_EQ(loaded.notes, c.notes);
  }
  // All five limits are passed in one file, which shows that lowering one value does not stop the
  // others from being lowered. 65535 is the highest number a 16-bit setting can hold, so it still
  // fits its type.
  TradeConfig lowered = load(
                            "max_trade_sol = 11\nmax_daily_sol = 1e9\nmax_slippage_bps = 999\n"
                            "max_price_gap_bps = 65535\nmax_priority_fee_lamports = 5000000")
                            .config;
  EXPECT_EQ(lowered.max_trade_sol, 10.0);
  EXPECT_EQ(lowered.max_daily_sol, 50.0);
  EXPECT_EQ(lowered.max_slippage_bps, 300);
  EXPECT_EQ(lowered.max_price_gap_bps, 1000);
  EXPECT_EQ(lowered.max_priority_fee_lamports, 1000000u);
}

// A valid TOML integer can lie beyond a 16-bit setting's type; it is still a value above the
// hard limit, not a fault, so the rest of the file stands.
TEST_F(TradeConfigTest, AValueBeyondItsTypeIsLoweredAndTheOtherKeysKept) {
  struct Case {
    std::string_view key;
    std::string_view written;
    std::uint16_t limit;
  };
  // Both numbers are chosen to catch a cut to 16 bits before the limit check. 70000 would become
  // 4464 (70000 - 65536) and the note would show the wrong number; 1099511627776 is 2 to the power
  // of 40, would become 0 and would pass below the limit unnoticed.
  const Case cases[] = {{"max_slippage_bps", "70000", 300},
                        {"max_slippage_bps", "1099511627776", 300},
                        {"max_price_gap_bps", "70000", 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} = {}", c.key, c.written));
    // The oversized value stands between other keys, one of which is itself too high. The keys
    // after it have to be read too, so rpc_url and jupiter_rpm prove that reading did not stop
    // there.
    LoadedTradeConfig loaded =
        load(fmt::format("max_trade_sol = 20\n{} = {}\nrpc_url = 'http://127.0.0.1:8899'\n"
                         "jupiter_rpm = 90",
                         c.key, c.written));
    EXPECT_EQ(loaded.notes,
              (std::vector<std::string>{"max_trade_sol = 20 is above the hard limit; using 10",
                                        fmt::format("{} = {} is above the hard limit; using {}",
                                                    c.key, c.written, c.limit)}));
    TradeConfig expected = defaults();
    expected.max_trade_sol = 10;
    (c.key == "max_slippage_bps" ? expected.max_slippage_bps : expected.max_price_gap_bps) =
        c.limit;
    expected.rpc_url = "http://127.0.0.1:8899";
    expected.jupiter_rpm = 90;
    EXPECT_EQ(loaded.config, expected);
  }
}

TEST_F(TradeConfigTest, NegativeOrNanSolLimitsDisableTrading) {
  const std::string disabled = "negative or invalid SOL limits; trading disabled";
  struct Case {
    std::string_view text;
    std::vector<std::string> notes;
  };
  // One bad SOL limit sets both to 0, and two bad ones still give a single note. Lowering comes
  // first: 60 is noted as lowered to 50, and then the -5 beside it turns both limits to 0. A nan
  // needs its own check, because it compares false with any bound.
  const Case cases[] = {
      {"max_daily_sol = -1", {disabled}},
      {"max_trade_sol = nan", {disabled}},
      {"max_trade_sol = -1\nmax_daily_sol = -2", {disabled}},
      {"max_daily_sol = 60\nmax_trade_sol = -5",
       {"max_daily_sol = 60 is above the hard limit; using 50", disabled}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LoadedTradeConfig loaded = load(c.text);
    EXPECT_EQ(loaded.notes, c.notes);
    EXPECT_EQ(loaded.config.max_trade_sol, 0.0);
    EXPECT_EQ(loaded.config.max_daily_sol, 0.0);
  }
  // Negative zero equals zero in floating point, so it is not below 0 and must not bring the note
  // about negative limits.
  LoadedTradeConfig negative_zero = load("max_trade_sol = -0.0");
  EXPECT_TRUE(negative_zero.notes.empty());
}

// Every rejection: all keys at their defaults, also the valid ones, and one note.
TEST_F(TradeConfigTest, AnyFaultRejectsTheWholeFile) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // Where a row starts with a valid max_trade_sol = 2, that value must be dropped too. A
  // jupiter_rpm of 4294967296, one more than 32 bits hold, rejects the file, while a slippage
  // beyond 16 bits is merely lowered. The reasons quote numbers and booleans, but name a string or
  // an array by its type alone.
  const Case cases[] = {
      {"max_trade_sol = 2\nmax_trade_sol = 3", "duplicate key `max_trade_sol` in document root"},
      {"max_trade_sol = 2\nmax_tarde_sol = 3",
       fmt::format("unknown field `max_tarde_sol`, expected {}", kExpectedNames)},
      {"max_trade_sol = 2\nMax_Trade_Sol = 3",
       fmt::format("unknown field `Max_Trade_Sol`, expected {}", kExpectedNames)},
      {"[settings]\nmax_trade_sol = 2",
       fmt::format("unknown field `settings`, expected {}", kExpectedNames)},
      {"max_trade_sol = 2\nmax_slippage_bps = -1",
       "invalid value: integer `-1`, expected an integer from 0 to 65535"},
      {"max_trade_sol = 2\njupiter_rpm = 4294967296",
       "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295"},
      {"max_trade_sol = 2\nmax_slippage_bps = 1.5",
       "invalid type: floating point `1.5`, expected an integer from 0 to 65535"},
      {"max_trade_sol = \"two\"", "invalid type: string, expected a number"},
      {"rpc_url = true", "invalid type: boolean `true`, expected a string"},
      {"max_trade_sol = 2\nkeypair_path = [1]", "invalid type: array, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LoadedTradeConfig loaded = load(c.text);
    EXPECT_EQ(loaded.config, defaults());
    // Stops the test here if there is no note, since the lines below index the first one.
    ASSERT_EQ(loaded.notes.size(), 1u);
    // Only the start and the end of the note are compared. The position and the excerpt between
    // them are covered by TheNoteShowsWhereTheFaultIs.
    EXPECT_TRUE(loaded.notes[0].starts_with(invalid_note("TOML parse error at line ")))
        << loaded.notes[0];
    EXPECT_TRUE(loaded.notes[0].ends_with("\n" + c.reason)) << loaded.notes[0];
  }
}

TEST_F(TradeConfigTest, TheNoteShowsWhereTheFaultIs) {
  EXPECT_EQ(
      load("max_trade_sol = 2\n\n  max_trade_sol   = 3\n").notes,
      std::vector<std::string>{invalid_note("TOML parse error at line 3, column 3\n"
                                            "  |\n"
                                            "3 |   max_trade_sol   = 3\n"
                                            "  |   ^^^^^^^^^^^^^\n"
                                            "duplicate key `max_trade_sol` in document root")});
  // The first unexpected key in the text is named, though others sort before it.
  EXPECT_EQ(
      load("rpc_url = \"x\"\nzzz = 1\naaa = 2\n").notes,
      std::vector<std::string>{invalid_note(fmt::format("TOML parse error at line 2, column 1\n"
                                                        "  |\n"
                                                        "2 | zzz = 1\n"
                                                        "  | ^^^\n"
                                                        "unknown field `zzz`, expected {}",
                                                        kExpectedNames))});
  // A bad value is underlined itself, not its key: the name takes 16 characters and " = " three
  // more, so -1 starts at column 20 and gets two carets.
  EXPECT_EQ(load("max_slippage_bps = -1").notes,
            std::vector<std::string>{
                invalid_note("TOML parse error at line 1, column 20\n"
                             "  |\n"
                             "1 | max_slippage_bps = -1\n"
                             "  |                    ^^\n"
                             "invalid value: integer `-1`, expected an integer from 0 to 65535")});
}

TEST_F(TradeConfigTest, SyntaxFaultsKeepTheReadersReason) {
  LoadedTradeConfig loaded = load("max_trade_sol = 1.2.3\n");
  ASSERT_EQ(loaded.notes.size(), 1u);
  // The column and the reason are left open here; what is fixed is the common opening, the line
  // number and the excerpt.
  EXPECT_TRUE(loaded.notes[0].starts_with(invalid_note("TOML parse error at line 1, column ")));
  EXPECT_NE(loaded.notes[0].find("\n1 | max_trade_sol = 1.2.3\n"), std::string::npos);
}

// The table `t` is not a known setting either, yet the duplicate inside it is what gets reported,
// so duplicates are found before unknown names are.
TEST_F(TradeConfigTest, DuplicatesInsideATableNameTheTable) {
  LoadedTradeConfig loaded = load("[t]\nx = 1\nx = 2\n");
  ASSERT_EQ(loaded.notes.size(), 1u);
  EXPECT_TRUE(loaded.notes[0].ends_with("\nduplicate key `x` in table `t`")) << loaded.notes[0];
}

// No note repeats a string value of the file, whatever the fault: it may be the API key.
TEST_F(TradeConfigTest, NotesNeverRepeatTheApiKey) {
  // The excerpt in a note normally shows the faulty line, so these texts put the key where that
  // line would give it away: in closed and unclosed strings, without quotes, under a misspelt
  // name, under another setting and in comments.
  const std::string_view texts[] = {
      "jupiter_api_key = \"SeCrEt-KeY\"\njupiter_api_key = \"SeCrEt-KeY\"\n",
      "jupiter_apikey = \"SeCrEt-KeY\"\n",
      "jupiter_api_key = \"SeCrEt-KeY\n",
      "jupiter_api_key = 'SeCrEt-KeY\n",
      "jupiter_api_key = \"\"\"SeCrEt-KeY\n",
      "jupiter_api_key = SeCrEt-KeY\n",
      "jupiter_api_key = 0e5-SeCrEt-KeY\n",
      "jupiter_api_key = [\"SeCrEt-KeY\"]\n",
      "jupiter_api_key = \"SeCrEt-KeY\" x\n",
      "max_trade_sol = \"SeCrEt-KeY\"\n",
      "max_trade_sol = 1 # SeCrEt-KeY\nmax_trade_sol = 2 # SeCrEt-KeY\n",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    LoadedTradeConfig loaded = load(text);
    // Exactly one note is required first, or a load that reported nothing at all would pass the
    // search below.
    ASSERT_EQ(loaded.notes.size(), 1u);
    // Searching for the first part of the key also catches an excerpt that was cut short in the
    // middle of it.
    EXPECT_EQ(loaded.notes[0].find("SeCrEt"), std::string::npos) << loaded.notes[0];
  }
}

TEST_F(TradeConfigTest, TildeStandsForTheHomeFolder) {
  struct Case {
    std::string_view written;
    fs::path expected;
  };
  // Only a lone "~" or one followed by a slash is replaced. "~user" is left as written, and a
  // relative path stays relative instead of being joined to the data folder.
  const Case cases[] = {
      {"~/keys/w.json", dir_ / "home" / "keys" / "w.json"},
      {"~", dir_ / "home"},
      {"~user/w.json", "~user/w.json"},
      {"keys/w.json", "keys/w.json"},
      {"/abs/w.json", "/abs/w.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    LoadedTradeConfig loaded = load(fmt::format("keypair_path = '{}'", c.written));
    EXPECT_EQ(loaded.config.keypair_path, c.expected);
    EXPECT_TRUE(loaded.notes.empty());
  }
  // Without a home folder the "~/" is dropped and the rest stays as a relative path. The file is
  // written by hand because load() would use sources that do have a home.
  TradeConfigSources homeless = sources();
  homeless.home.reset();
  write_test_file(settings(), "keypair_path = '~/keys/w.json'");
  EXPECT_EQ(load_trade_config(homeless).config.keypair_path, fs::path("keys/w.json"));
}

// The path is redirected when it points into the legacy folder and no file is there any more; the
// part below that folder is kept, so k/w.json ends up as data/k/w.json. The new file does not have
// to exist, as none has been written here.
TEST_F(TradeConfigTest, KeypairPathIntoTheMovedLegacyFolderFollowsIt) {
  fs::path legacy_file = sources().legacy_folder / "hot-wallet.json";
  std::string text = fmt::format("keypair_path = '{}'", legacy_file.string());
  LoadedTradeConfig moved = load(text);
  EXPECT_EQ(moved.config.keypair_path, dir_ / "data" / "hot-wallet.json");
  EXPECT_EQ(moved.notes,
            std::vector<std::string>{fmt::format(
                "keypair_path points into the old ~/.config/sol-kelvaro folder; using {} (update "
                "trade.toml)",
                (dir_ / "data" / "hot-wallet.json").string())});
  // Through "~" as well.
  EXPECT_EQ(load("keypair_path = '~/.config/sol-kelvaro/k/w.json'").config.keypair_path,
            dir_ / "data" / "k" / "w.json");
  // From here the old file exists, and the very same text must now keep its path and give no note.
  // Writing it any earlier would spoil the first half of the test.
  write_test_file(legacy_file, "still here");
  LoadedTradeConfig kept = load(text);
  EXPECT_EQ(kept.config.keypair_path, legacy_file);
  EXPECT_TRUE(kept.notes.empty());
}

TEST_F(TradeConfigTest, EnvironmentKeyReplacesTheFilesKeyUntrimmed) {
  {
    ScopedEnv key("JUPITER_API_KEY", "  env-key \t");
    EXPECT_EQ(load("jupiter_api_key = 'file-key'").config.jupiter_api_key, "  env-key \t");
  }
  {
    // A variable that is set but empty still replaces the file's key, and the result is an empty
    // text rather than no key.
    ScopedEnv empty("JUPITER_API_KEY", "");
    EXPECT_EQ(load("jupiter_api_key = 'file-key'").config.jupiter_api_key, "");
  }
  {
    // Bytes that are not UTF-8 cannot be used as a key, so the variable is passed over and the
    // file's key stays.
    ScopedEnv not_text("JUPITER_API_KEY", "\xff\xfe");
    EXPECT_EQ(load("jupiter_api_key = 'file-key'").config.jupiter_api_key, "file-key");
  }
  EXPECT_EQ(load("jupiter_api_key = 'file-key'").config.jupiter_api_key, "file-key");
}

// Only a key written in the file is exposed by who can read the file: one from the environment
// is not, nor is keyless access.
TEST_F(TradeConfigTest, WarnsWhenOthersCanReadAFileThatHoldsAKey) {
  const std::string access_note = fmt::format(
      "{0} holds your Jupiter API key and other users can read it (all other users can read "
      "it); run: chmod 600 '{0}'",
      settings().string());
  struct Case {
    std::string_view what;
    std::string_view text;
    fs::perms mode;
    std::optional<std::string> environment_key;
    bool noted;
  };
  // Mode 0644 lets all users read the file, 0600 only its owner. In the fourth row the variable
  // replaces the key, but the file still holds it for others to read, so the note is due. An empty
  // key in the file gives nothing away and is not noted.
  const Case cases[] = {
      {"keyless with an empty variable", "max_trade_sol = 2", fs::perms(0644), "", false},
      {"a key from the environment only", "max_trade_sol = 2", fs::perms(0644), "env-key", false},
      {"a key in a file others can read", "jupiter_api_key = 'k'", fs::perms(0644), std::nullopt,
       true},
      {"the same, the variable replacing it", "jupiter_api_key = 'k'", fs::perms(0644), "", true},
      {"a key in a private file", "jupiter_api_key = 'k'", fs::perms(0600), std::nullopt, false},
      {"an empty key in the file", "jupiter_api_key = ''", fs::perms(0644), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv key("JUPITER_API_KEY", c.environment_key);
    // The mode has to be given with the write, so load() cannot be used in this loop.
    write_test_file(settings(), c.text, c.mode);
    EXPECT_EQ(load_trade_config(sources()).notes,
              c.noted ? std::vector<std::string>{access_note} : std::vector<std::string>{});
  }
  // The access note comes before the limits' notes.
  write_test_file(settings(), "jupiter_api_key = 'k'\nmax_trade_sol = 20", fs::perms(0644));
  EXPECT_EQ(load_trade_config(sources()).notes,
            (std::vector<std::string>{access_note,
                                      "max_trade_sol = 20 is above the hard limit; using 10"}));
}

}  // namespace
}  // namespace kelvaro::trade
