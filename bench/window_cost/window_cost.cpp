// The window's cost: the real program, its market view live on 20 symbols quoted by local fakes
// of the five exchanges, against a bare web view of the same settings and size whose page
// changes as many texts every 100 ms as the market view does. Both run at once on the same
// display, so the machine's load weighs on both alike; the CPU share of each process tree
// (host, the host's engine threads, WebKit's web and network processes) is printed for each
// of several steady windows, then the proportional set size of each.
//
// The three windows stand side by side, none over another, and the pointer rests off all of
// them: a window that is covered, or one under the pointer, paints differently.
//
// First the market view is shown in this process (the program's own copier and view on the
// market engine and the same fakes), where a probe counts the texts that change per 100 ms:
// that count is the baseline's.
//
// Options: --windows=N (3) steady windows of --seconds=S (5) each after --warm-up=S (5);
// --rate=HZ (2) quotes per second of each exchange and symbol; --program=PATH another build of
// the program to measure (this build's by default).
#include <gtk/gtk.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "copier/desktop.hpp"
#include "copier/ui_copier.hpp"
#include "engine_on_fakes.hpp"
#include "nowhere_endpoints.hpp"
#include "page_probe.hpp"
#include "platform/async/time.hpp"
#include "process_tree.hpp"
#include "support/market/exchange_fakes.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"
#include "window/web_view_setup.hpp"

namespace kelvaro::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::kExchanges;

struct Options {
  int windows = 3;
  double seconds = 5;
  double warm_up = 5;
  double rate = 2;
  std::string program = KELVARO_PROGRAM;
};

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](std::string_view name) -> const char* {
      return arg.starts_with(name) ? arg.c_str() + name.size() : nullptr;
    };
    if (const char* v = value("--windows="))
      options.windows = std::max(1, std::atoi(v));
    else if (const char* v = value("--seconds="))
      options.seconds = std::atof(v);
    else if (const char* v = value("--warm-up="))
      options.warm_up = std::atof(v);
    else if (const char* v = value("--rate="))
      options.rate = std::atof(v);
    else if (const char* v = value("--program="))
      options.program = v;
    else {
      std::fprintf(stderr, "window_cost: unknown option %s\n", arg.c_str());
      std::exit(2);
    }
  }
  return options;
}

struct Listed {
  const char* symbol;
  double price;
};

// The watchlist, first symbol selected, at about their market levels.
constexpr std::array<Listed, 20> kWatched = {{
    {"BTC", 64000}, {"ETH", 3200}, {"SOL", 150},     {"BNB", 580}, {"XRP", 0.52},
    {"DOGE", 0.12}, {"ADA", 0.45}, {"AVAX", 28},     {"LINK", 14}, {"DOT", 6.5},
    {"TRX", 0.12},  {"TON", 5.5},  {"SHIB", 1.8e-5}, {"LTC", 70},  {"BCH", 380},
    {"UNI", 7.5},   {"NEAR", 5},   {"APT", 8},       {"ARB", 0.8}, {"OP", 1.6},
}};

std::vector<std::string> watched_symbols() {
  std::vector<std::string> symbols;
  for (const Listed& listed : kWatched) symbols.emplace_back(listed.symbol);
  return symbols;
}

std::string watchlist_json() {
  nlohmann::json list = nlohmann::json::array();
  for (const Listed& listed : kWatched) list.push_back({{"symbol", listed.symbol}});
  return list.dump();
}

// Quotes every exchange and symbol `rate` times a second, one frame at a time round robin:
// each symbol's mid walks a few bps per step, and each exchange stands a little off it.
class MarketPusher final {
 public:
  MarketPusher(test_support::ExchangeFakes& fakes, double rate) : fakes_(fakes) {
    for (const Listed& listed : kWatched) mids_.push_back(listed.price);
    period_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (rate * double(mids_.size() * kExchanges.size()))));
    thread_ = std::thread([this] { run(); });
  }
  ~MarketPusher() {
    running_ = false;
    thread_.join();
  }

 private:
  void run() {
    std::mt19937 random(14);
    std::normal_distribution<double> step(0.0, 3e-4);
    Clock::time_point next = Clock::now();
    for (std::size_t frame = 0; running_; ++frame) {
      const std::size_t exchange = frame % kExchanges.size();
      const std::size_t symbol = frame / kExchanges.size() % mids_.size();
      if (exchange == 0) mids_[symbol] *= 1.0 + step(random);
      const double off = 1.0 + (double(exchange) - 2.0) * 2e-4 + step(random) / 3.0;
      const double bid = mids_[symbol] * off;
      const double ask = bid * (1.0 + 2e-4);
      fakes_[kExchanges[exchange]].push_quote(kWatched[symbol].symbol, bid, ask,
                                              platform::async::now_ms());
      next += period_;
      std::this_thread::sleep_until(next);
    }
  }

  test_support::ExchangeFakes& fakes_;
  std::vector<double> mids_;
  Clock::duration period_{};
  std::atomic<bool> running_{true};
  std::thread thread_;
};

constexpr int kWidth = 1420;
constexpr int kHeight = 940;
constexpr int kGap = 20;

// The probe's window is gone from GTK once its loop ends, but the display and its web process
// hear of it only as the main loop runs on.
void close_closed_windows() {
  const Clock::time_point until = Clock::now() + 1s;
  while (Clock::now() < until) {
    while (gtk_events_pending()) gtk_main_iteration();
    std::this_thread::sleep_for(10ms);
  }
}

// Puts the pointer in the screen's bottom right corner, below every window.
void park_pointer() {
  GdkDisplay* display = gdk_display_get_default();
  GdkScreen* screen = gdk_display_get_default_screen(display);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkRectangle area;
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(display), &area);
  gdk_device_warp(pointer, screen, area.width - 1, area.height - 1);
  gdk_display_flush(display);
  if (area.width < 3 * kWidth + 2 * kGap || area.height <= kHeight)
    std::fprintf(stderr, "window_cost: the screen (%dx%d) is too small for three windows apart\n",
                 area.width, area.height);
}

// Counts, in the page, what the view changes over a few seconds once the quotes flow.
constexpr std::string_view count_probe = R"js(
(() => {
  const post = (report) => window.webkit.messageHandlers.kelvaro.postMessage(
      JSON.stringify({ command: "probe", ...report }));
  const seen = { texts: 0, attributes: 0, nodes: 0, script_ms: 0, layout_ms: 0 };
  // Each push's own work: the script (parse, merge, render), then the style and layout that
  // the page's next display would do anyway, forced here so that it can be timed.
  const receive = window.kelvaro.receive;
  let timing = false;
  window.kelvaro.receive = (message) => {
    if (!timing) return receive(message);
    const began = performance.now();
    receive(message);
    // The view renders in a microtask queued by the push, so this one runs after it.
    Promise.resolve().then(() => {
      const rendered = performance.now();
      void document.body.offsetHeight;
      seen.script_ms += rendered - began;
      seen.layout_ms += performance.now() - rendered;
    });
  };
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === "characterData") seen.texts++;
      else if (record.type === "attributes") seen.attributes++;
      else {
        for (const node of record.addedNodes) node.nodeType === 3 ? seen.texts++ : seen.nodes++;
        seen.nodes += record.removedNodes.length;
      }
    }
  });
  const start = () => {
    if (document.querySelectorAll(".card.venue .status .dot.ok").length < 5) {
      setTimeout(start, 50);
      return;
    }
    setTimeout(() => {
      observer.observe(document.body,
          { subtree: true, childList: true, characterData: true, attributes: true });
      const began = performance.now();
      timing = true;
      post({ start: true });
      setTimeout(() => {
        observer.disconnect();
        timing = false;
        post({ ...seen, ms: performance.now() - began });
      }, 4000);
    }, 2000);
  };
  start();
})();
)js";

struct ViewChanges {
  double texts_per_tick = 0;  // per 100 ms
  double attributes_per_tick = 0;
  double nodes_per_tick = 0;
  double pushes_per_second = 0;
  double bytes_per_push = 0;
  double script_ms_per_push = 0;  // in the page: parse, merge and render
  double layout_ms_per_push = 0;  // in the page: style and layout of what the push changed
};

// The market view of the same watchlist in this process, counted by the probe. The pushes are
// counted from the probe's start to its report.
ViewChanges count_view_changes(test_support::ExchangeFakes& fakes) {
  test_support::ScratchDir dir;
  test_support::write_test_file(dir / "watchlist.json", watchlist_json());
  const auto engine = test_support::engine_on_fakes(fakes, dir / "watchlist.json");

  app::UiCopier copier(app::PagePart{
      "market", app::ComparedValue(engine->snapshots(), model::initial_market_snapshot())});
  bool counting = false;
  std::size_t pushes = 0;
  std::size_t bytes = 0;
  app::PageFeed feed = test_support::probed_feed(copier, std::string(count_probe));
  feed.pass = [&, pass = std::move(feed.pass)] {
    std::string message = pass();
    if (counting && !message.empty()) {
      ++pushes;
      bytes += message.size();
    }
    return message;
  };
  ViewChanges changes;
  Clock::time_point counted_from;
  app::CommandBridge commands;
  commands.on("probe",
              [&](platform::json::JsonParser&, std::string_view message) -> platform::Result<void> {
                const nlohmann::json report = nlohmann::json::parse(message);
                if (report.contains("start")) {
                  counting = true;
                  counted_from = Clock::now();
                  return {};
                }
                const double ticks = report["ms"].get<double>() / 100.0;
                changes.texts_per_tick = report["texts"].get<double>() / ticks;
                changes.attributes_per_tick = report["attributes"].get<double>() / ticks;
                changes.nodes_per_tick = report["nodes"].get<double>() / ticks;
                const double seconds =
                    std::chrono::duration<double>(Clock::now() - counted_from).count();
                changes.pushes_per_second = double(pushes) / seconds;
                changes.bytes_per_push = pushes == 0 ? 0.0 : double(bytes) / double(pushes);
                const double pushed = std::max(1.0, double(pushes));
                changes.script_ms_per_push = report["script_ms"].get<double>() / pushed;
                changes.layout_ms_per_push = report["layout_ms"].get<double>() / pushed;
                test_support::stop_window();
                return {};
              });
  auto shown = test_support::run_window_for({"Kelvaro window cost probe", kWidth, kHeight},
                                            std::move(feed), std::move(commands), 90s);
  if (!shown) std::fprintf(stderr, "probe window: %s\n", shown.error().full().c_str());
  close_closed_windows();
  return changes;
}

std::map<std::string, std::string> program_environment(test_support::ExchangeFakes& fakes,
                                                       const test_support::ScratchDir& dir) {
  std::map<std::string, std::string> environment = test_support::nowhere_endpoints();
  environment.insert({{"HOME", dir.path().string()},
                      {"XDG_DATA_HOME", (dir / "data").string()},
                      {"NO_COLOR", "1"},
                      {"KELVARO_LOG", "warn,kelvaro=debug"},
                      {"DISABLE_UPDATE_CHECK", ""},
                      {"JUPITER_API_KEY", ""}});
  constexpr std::array<const char*, 5> streams = {"BINANCE_WS", "BYBIT_WS", "MEXC_WS", "GATE_WS",
                                                  "OKX_WS"};
  for (std::size_t i = 0; i < kExchanges.size(); ++i)
    environment[std::string("KELVARO_ENDPOINT_") + streams[i]] = fakes[kExchanges[i]].url();
  return environment;
}

struct Measured {
  const char* name;
  pid_t pid;
  TreeCpu before;
  std::vector<std::map<ProcessKind, double>> windows;
  std::uint64_t first_pss_kb = 0;  // before the first window, to show growth
};

double total(const std::map<ProcessKind, double>& shares) {
  double sum = 0;
  for (const auto& [kind, share] : shares) sum += share;
  return sum;
}

// Every kind that a window has, and any other that used something.
bool shown(ProcessKind kind, double used) {
  return used > 0 || (kind != ProcessKind::Other && kind != ProcessKind::Engines);
}

std::string shares_text(const std::map<ProcessKind, double>& shares) {
  std::string text;
  for (const auto& [kind, share] : shares)
    if (shown(kind, share))
      text += fmt::format("{} {:5.1f} %  ", process_kind_name(kind), share * 100);
  return text + fmt::format("total {:5.1f} %", total(shares) * 100);
}

// The median window of a run, by total.
std::map<ProcessKind, double> median_window(std::vector<std::map<ProcessKind, double>> windows) {
  std::sort(windows.begin(), windows.end(),
            [](const auto& a, const auto& b) { return total(a) < total(b); });
  return windows[windows.size() / 2];
}

std::uint64_t total_kb(const std::map<ProcessKind, std::uint64_t>& pss) {
  std::uint64_t sum = 0;
  for (const auto& [kind, kb] : pss) sum += kb;
  return sum;
}

std::string pss_text(const std::map<ProcessKind, std::uint64_t>& pss) {
  std::string text;
  for (const auto& [kind, kb] : pss)
    if (shown(kind, double(kb)))
      text += fmt::format("{} {:6.1f} MB  ", process_kind_name(kind), double(kb) / 1024);
  return text + fmt::format("total {:6.1f} MB", double(total_kb(pss)) / 1024);
}

void measure(const Options& options, std::array<Measured, 3>& runs) {
  const auto window = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(options.seconds));
  for (Measured& run : runs) run.before = sample_tree_cpu(run.pid);
  Clock::time_point started = Clock::now();
  for (int i = 0; i < options.windows; ++i) {
    std::this_thread::sleep_until(started + window);
    const Clock::time_point ended = Clock::now();
    for (Measured& run : runs) {
      TreeCpu after = sample_tree_cpu(run.pid);
      run.windows.push_back(cpu_shares(run.before, after, ended - started));
      run.before = std::move(after);
    }
    std::printf("window %d (%.1f s)\n", i + 1, options.seconds);
    for (const Measured& run : runs)
      std::printf("  %-8s %s\n", run.name, shares_text(run.windows.back()).c_str());
    std::fflush(stdout);
    started = ended;
  }
}

int run(const Options& options) {
  test_support::ExchangeFakes fakes(watched_symbols(), /*tls=*/false);
  MarketPusher pusher(fakes, options.rate);

  const ViewChanges changes = count_view_changes(fakes);
  const int texts = std::max(1, int(std::lround(changes.texts_per_tick)));
  std::printf(
      "market view, %zu symbols, %.0f quotes/s: per 100 ms %.1f texts, %.1f attributes and %.1f "
      "nodes changed; %.1f pushes/s of %.1f kB, each taking %.2f ms of script and %.2f ms of "
      "style and layout in the page\n",
      kWatched.size(), options.rate * double(kWatched.size() * kExchanges.size()),
      changes.texts_per_tick, changes.attributes_per_tick, changes.nodes_per_tick,
      changes.pushes_per_second, changes.bytes_per_push / 1000, changes.script_ms_per_push,
      changes.layout_ms_per_push);
  std::fflush(stdout);

  test_support::ScratchDir dir;
  test_support::write_test_file(dir / "data" / "Kelvaro" / "watchlist.json", watchlist_json());
  test_support::ChildProcess program(options.program, program_environment(fakes, dir));
  const std::string count = std::to_string(texts);
  test_support::ChildProcess bare(
      KELVARO_BARE_WINDOW,
      {{"BARE_WINDOW_TEXTS", count}, {"BARE_WINDOW_X", std::to_string(kWidth + kGap)}});
  test_support::ChildProcess packed(KELVARO_BARE_WINDOW,
                                    {{"BARE_WINDOW_TEXTS", count},
                                     {"BARE_WINDOW_LAYOUT", "packed"},
                                     {"BARE_WINDOW_X", std::to_string(2 * (kWidth + kGap))}});
  if (!program.wait_for_output("page ready", 60s)) {
    std::fprintf(stderr, "the program's page never was ready:\n%s\n", program.output().c_str());
    return 1;
  }
  for (test_support::ChildProcess* window : {&bare, &packed})
    if (!window->wait_for_output("bare window:", 60s)) {
      std::fprintf(stderr, "a bare window never opened:\n%s\n", window->output().c_str());
      return 1;
    }
  park_pointer();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.warm_up));

  std::array<Measured, 3> runs{{{"program", program.pid(), {}, {}},
                                {"baseline", bare.pid(), {}, {}},
                                {"packed", packed.pid(), {}, {}}}};
  std::printf(
      "CPU share of one core; the baselines change %d texts every 100 ms, spread over the window "
      "or packed at its top\n",
      texts);
  for (Measured& run : runs) run.first_pss_kb = total_kb(tree_pss_kb(run.pid));
  measure(options, runs);

  std::printf("median window\n");
  for (const Measured& run : runs)
    std::printf("  %-8s %s\n", run.name, shares_text(median_window(run.windows)).c_str());
  std::printf("PSS, and its growth over the %.0f s measured\n",
              options.seconds * double(options.windows));
  std::array<double, 3> pss_kb{};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto pss = tree_pss_kb(runs[i].pid);
    pss_kb[i] = double(total_kb(pss));
    std::printf("  %-8s %s  (%+.1f MB)\n", runs[i].name, pss_text(pss).c_str(),
                (pss_kb[i] - double(runs[i].first_pss_kb)) / 1024);
  }
  const double program_cpu = total(median_window(runs[0].windows));
  for (std::size_t i = 1; i < runs.size(); ++i)
    std::printf("program / %s: CPU %.2fx (goal 1.2x), PSS %.2fx (goal 1.1x)\n", runs[i].name,
                program_cpu / total(median_window(runs[i].windows)), pss_kb[0] / pss_kb[i]);
  const auto window_only = median_window(runs[0].windows);
  std::printf("program without its engines' threads (%.1f %%) / baseline: CPU %.2fx\n",
              window_only.at(ProcessKind::Engines) * 100,
              (total(window_only) - window_only.at(ProcessKind::Engines)) /
                  total(median_window(runs[1].windows)));
  return 0;
}

}  // namespace
}  // namespace kelvaro::bench

int main(int argc, char** argv) {
  // The probe's own web view runs the page as the program's does.
  kelvaro::app::set_web_process_options();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "window_cost: no X display; run it under scripts/with-display\n");
    return 77;
  }
  return kelvaro::bench::run(kelvaro::bench::read_options(argc, argv));
}
