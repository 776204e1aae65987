#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "nowhere_endpoints.hpp"
#include "platform/files/folder_lock.hpp"
#include "web_process.hpp"
#include "x_display.hpp"

// The real program in a real window on the test's X server, with every
// address pointed at this machine and a data folder of its own.
namespace kelvaro::test_support {
namespace {

using namespace std::chrono_literals;

std::filesystem::path output_folder() {
  const char* base = std::getenv("KELVARO_TEST_OUTPUT");
  std::filesystem::path folder = std::filesystem::path(base ? base : "test-output") / "window";
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path fresh_folder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kelvaro-window-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// A home folder holding the legacy data folder, which the program moves into
// its data folder when it first reads its settings.
std::filesystem::path home_with_legacy_folder() {
  const std::filesystem::path home = fresh_folder("home");
  std::filesystem::create_directories(home / ".config" / "sol-kelvaro");
  return home;
}

std::map<std::string, std::string> program_environment() {
  std::map<std::string, std::string> environment = nowhere_endpoints();
  environment.insert({{"HOME", home_with_legacy_folder().string()},
                      {"XDG_DATA_HOME", fresh_folder("data").string()},
                      {"NO_COLOR", "1"},
                      {"KELVARO_LOG", "info,kelvaro=debug"},
                      {"DISABLE_UPDATE_CHECK", ""},
                      {"JUPITER_API_KEY", ""}});
  return environment;
}

// The environment of the web process that WebKit started for the program `host`, as
// NAME=VALUE entries; empty when it has none.
std::vector<std::string> web_process_environment(pid_t host) {
  const std::optional<pid_t> web = web_process_of(host);
  if (!web) return {};
  std::ifstream file(std::filesystem::path("/proc") / std::to_string(*web) / "environ");
  std::vector<std::string> environment;
  for (std::string item; std::getline(file, item, '\0');) environment.push_back(item);
  return environment;
}

bool wait_for_pixel(XDisplay& display, const TopWindow& window, int x, int y, unsigned colour) {
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (display.pixel(window, x, y) == colour) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(Window, OpensShowsThePageAndEndsWithStatusZeroWhenClosed) {
  XDisplay display;
  ASSERT_TRUE(display.is_open()) << "no X display; run under xvfb-run";

  ChildProcess program(KELVARO_PROGRAM, program_environment());
  const auto window = display.wait_for_window("Kelvaro 0.1.3", 60s);
  ASSERT_TRUE(window) << program.output();
  EXPECT_EQ(window->width, 1420);
  EXPECT_EQ(window->height, 940);
  ASSERT_TRUE(program.wait_for_output("page ready", 60s)) << program.output();
  // Logging comes first, then the settings, whose first use of the data folder
  // moves the legacy one, then the start line; the window's page comes last.
  const std::string output = program.output();
  const auto moved = output.find(" INFO kelvaro_core::trade::config: moved ");
  const auto start_line =
      output.find(" INFO kelvaro: Jupiter: keyless · 30 req/min, price poll every 6s\n");
  EXPECT_NE(moved, std::string::npos) << output;
  EXPECT_NE(start_line, std::string::npos) << output;
  EXPECT_LT(moved, start_line) << output;
  EXPECT_LT(start_line, output.find("page ready")) << output;
  // The page's script engine runs without its optimising tiers.
  EXPECT_THAT(web_process_environment(program.pid()), ::testing::Contains("JSC_useDFGJIT=false"));
  // The watchlist aside has the style sheet's card colour once the page is drawn.
  EXPECT_TRUE(wait_for_pixel(display, *window, 10, 400, 0x171a21))
      << std::hex << display.pixel(*window, 10, 400).value_or(0);

  EXPECT_TRUE(display.save_screenshot(*window, output_folder() / "kelvaro-window.png"));
  display.request_close(*window);
  EXPECT_EQ(program.wait_for_exit(60s), 0) << program.output();
}

// Without a display the program says so and ends with status 1, while its engines' thread
// is busy connecting over TLS. It ran on and crashed in that thread once main had returned,
// though not every time, so it is started several times.
TEST(Window, WithoutADisplayEndsWithStatusOneAndTheReason) {
  std::map<std::string, std::string> environment = program_environment();
  environment["DISPLAY"] = "";
  environment["WAYLAND_DISPLAY"] = "";
  for (const char* name : {"BINANCE_WS", "BYBIT_WS", "MEXC_WS", "GATE_WS", "OKX_WS"})
    environment[std::string("KELVARO_ENDPOINT_") + name] = "wss://127.0.0.1:9";
  for (const char* name : {"GATE_REST", "JUPITER_KEYLESS", "BINANCE_SPOT_REST", "SITE"})
    environment[std::string("KELVARO_ENDPOINT_") + name] = "https://127.0.0.1:9";
  for (int run = 0; run < 10; ++run) {
    ChildProcess program(KELVARO_PROGRAM, environment);
    EXPECT_TRUE(program.wait_for_output(" WARN kelvaro: window: cannot open the display\n", 60s))
        << program.output();
    EXPECT_EQ(program.wait_for_exit(60s), 1) << "run " << run << ":\n" << program.output();
  }
}

// The log goes to standard output and its filter may hide the warning, so standard error says
// why the program ended, whatever the filter.
TEST(Window, WithoutADisplayStandardErrorSaysWhyWhateverTheLogFilter) {
  for (const char* filter : {"info", "error"}) {
    SCOPED_TRACE(filter);
    std::map<std::string, std::string> environment = program_environment();
    environment["DISPLAY"] = "";
    environment["WAYLAND_DISPLAY"] = "";
    environment["KELVARO_LOG"] = filter;
    ChildProcess program(KELVARO_PROGRAM, environment, ErrorOutput::Apart);
    EXPECT_EQ(program.wait_for_exit(60s), 1) << program.output();
    EXPECT_EQ(program.error_output(),
              "window: cannot open the display; run Kelvaro in a desktop session, or with DISPLAY "
              "or WAYLAND_DISPLAY set\n");
  }
}

// The environment of a start without a display, on a data folder "<data>/Kelvaro" of its own.
std::map<std::string, std::string> start_without_display(const std::filesystem::path& data) {
  std::map<std::string, std::string> environment = program_environment();
  environment["HOME"] = fresh_folder("plain-home").string();
  environment["XDG_DATA_HOME"] = data.string();
  environment["DISPLAY"] = "";
  environment["WAYLAND_DISPLAY"] = "";
  return environment;
}

// Two copies on one data folder both wrote its files whole, the last save winning.
TEST(Window, ASecondCopyOnTheSameDataFolderSaysSoAndEndsWithStatusOne) {
  const std::filesystem::path data = fresh_folder("locked");
  const std::filesystem::path folder = data / "Kelvaro";
  // The lock as the running copy holds it.
  auto running = platform::files::FolderLock::try_lock(folder, "kelvaro.lock");
  ASSERT_TRUE(running && *running);
  ChildProcess second(KELVARO_PROGRAM, start_without_display(data));
  EXPECT_EQ(second.wait_for_exit(60s), 1) << second.output();
  EXPECT_EQ(second.output(),
            "Kelvaro is already running with the data folder " + folder.string() + "\n");

  // Once the first copy is gone, the next start takes the folder and reaches the window.
  running->reset();
  ChildProcess next(KELVARO_PROGRAM, start_without_display(data));
  EXPECT_TRUE(next.wait_for_output(" WARN kelvaro: window: cannot open the display\n", 60s))
      << next.output();
  EXPECT_EQ(next.wait_for_exit(60s), 1) << next.output();
}

// A write killed between its temporary file and the rename left that file for good.
TEST(Window, TheStartRemovesTheTemporaryFilesOfCutWritesAndNothingElse) {
  const std::filesystem::path data = fresh_folder("stale");
  const std::filesystem::path folder = data / "Kelvaro";
  const std::filesystem::path notices = data / "vornhold";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(notices);
  const std::filesystem::path stale[] = {folder / ".watchlist.json.0123456789abcdef.tmp",
                                         folder / ".daily.json.fedcba9876543210.tmp",
                                         folder / ".mexc_listing_dates.json.00000000000000ff.tmp",
                                         notices / ".dismissed-notices.json.a0a0a0a0a0a0a0a0.tmp"};
  const std::filesystem::path kept[] = {folder / ".trade.toml.0123456789abcdef.tmp",
                                        folder / ".watchlist.json.tmp", folder / "notes.tmp",
                                        notices / ".other-product.json.0123456789abcdef.tmp"};
  for (const auto& file : stale) std::ofstream(file) << "cut";
  for (const auto& file : kept) std::ofstream(file) << "not ours";

  ChildProcess program(KELVARO_PROGRAM, start_without_display(data));
  EXPECT_EQ(program.wait_for_exit(60s), 1) << program.output();
  for (const auto& file : stale) {
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_THAT(program.output(), ::testing::HasSubstr(" INFO kelvaro: removed " + file.string() +
                                                       ", left by an interrupted write\n"));
  }
  for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

}  // namespace
}  // namespace kelvaro::test_support
