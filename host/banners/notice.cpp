#include "banners/notice.hpp"

#include <algorithm>
#include <utility>

#include "banners/maker_site.hpp"
#include "bridge/desktop_commands.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/http/status.hpp"
#include "platform/json/read.hpp"
#include "platform/json/write.hpp"

namespace kelvaro::app {
namespace {

constexpr std::string_view user_agent = "kelvaro/" KELVARO_VERSION " (notice)";
constexpr std::string_view product_id = "kelvaro";
constexpr std::string_view placeholder = "{app}";
constexpr std::string_view product_name = "Kelvaro";

using NoticeDone = std::move_only_function<void(std::optional<Notice>)>;

// A feed gives no notice when it does not answer, answers with a status from 400 to 599, or
// answers with a body that is not a notice.
void fetch_notice(std::string address, NoticeDone on_done) {
  get_from_site(std::move(address), std::string(user_agent),
                [on_done = std::move(on_done)](
                    platform::Result<platform::http::HttpResponse> response) mutable {
                  if (response) response = platform::http::check_status(std::move(*response));
                  if (!response) return on_done(std::nullopt);
                  on_done(read_notice(response->body));
                });
}

bool is_dismissed(const Notice& notice) {
  const std::vector<std::string> dismissed = load_dismissed_notices();
  return std::ranges::find(dismissed, notice.id) != dismissed.end();
}

// A filtered notice ends the feed: the global feed does not stand in for it.
void show_if_wanted(std::optional<Notice> notice, NoticeDone on_finished) {
  if (!notice || !is_for_this_product(*notice) || is_dismissed(*notice))
    return on_finished(std::nullopt);
  on_finished(shown_notice(std::move(*notice)));
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
    out.append(text.substr(0, at)).append(to);
    text.remove_prefix(at + from.size());
  }
  return out.append(text);
}

}  // namespace

std::optional<Notice> read_notice(std::string_view body) {
  platform::json::JsonParser parser;
  auto notice = platform::json::read_json<Notice>(parser, body);
  if (!notice) return std::nullopt;
  return std::move(*notice);
}

bool is_for_this_product(const Notice& notice) {
  return !notice.apps || std::ranges::find(*notice.apps, product_id) != notice.apps->end();
}

Notice shown_notice(Notice notice) {
  notice.text = replace_all(notice.text, placeholder, product_name);
  if (notice.url && !is_https_address(*notice.url)) notice.url.reset();
  return notice;
}

std::optional<std::filesystem::path> dismissed_notices_path() {
  if (auto folder = platform::files::notices_dir()) return *folder / "dismissed-notices.json";
  return std::nullopt;
}

std::vector<std::string> load_dismissed_notices() {
  const auto path = dismissed_notices_path();
  if (!path) return {};
  const auto text = platform::files::read_text_file(*path);
  if (!text) return {};
  platform::json::JsonParser parser;
  auto ids = platform::json::read_json<std::vector<std::string>>(parser, *text);
  if (!ids) return {};
  return std::move(*ids);
}

void dismiss_notice(std::string_view id) {
  std::vector<std::string> ids = load_dismissed_notices();
  if (std::ranges::find(ids, id) != ids.end()) return;
  ids.emplace_back(id);
  const auto path = dismissed_notices_path();
  if (!path) return;
  // A folder that cannot be made fails the write below, which is dropped in the same way.
  (void)platform::files::create_dirs(path->parent_path());
  (void)platform::files::write_file_atomic(
      *path, platform::json::write_compact(platform::json::to_json_value(ids)));
}

void fetch_notice_feed(std::string site, std::chrono::milliseconds delay,
                       std::move_only_function<void(std::optional<Notice>)> on_finished) {
  run_after(delay, [site = std::move(site), on_finished = std::move(on_finished)]() mutable {
    if (site_looks_disabled()) return on_finished(std::nullopt);
    fetch_notice(
        site + std::string(product_feed_path),
        [site, on_finished = std::move(on_finished)](std::optional<Notice> notice) mutable {
          if (notice) return show_if_wanted(std::move(notice), std::move(on_finished));
          fetch_notice(
              site + std::string(global_feed_path),
              [on_finished = std::move(on_finished)](std::optional<Notice> global) mutable {
                show_if_wanted(std::move(global), std::move(on_finished));
              });
        });
  });
}

}  // namespace kelvaro::app
