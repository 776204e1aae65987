#pragma once

#include <boost/describe/class.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The notice feed: once, a while after the window first shows, one short message from the
// maker is fetched for the notice banner, first from this product's feed and, only when that
// gives none, from the feed of all the maker's products. A dismissed notice is recorded in
// "dismissed-notices.json" and never shown again. Like the update check it logs nothing and
// shows no error: any failure means no notice.
namespace kelvaro::app {

inline constexpr std::chrono::milliseconds notice_feed_delay{4000};
inline constexpr std::string_view product_feed_path = "/downloads/kelvaro/notice.json";
inline constexpr std::string_view global_feed_path = "/downloads/notice.json";

struct Notice {
  std::string id;
  std::optional<std::string> url;                // the link button opens it
  std::optional<std::vector<std::string>> apps;  // none: meant for every product
  std::string text;                              // "{app}" stands for the product's name
  std::optional<std::string> link_text;          // the button's label, "Open" when none
  bool operator==(const Notice&) const = default;
};
BOOST_DESCRIBE_STRUCT(Notice, (), (id, url, apps, text, link_text))

// The notice a feed's body holds; nothing when the body is not one.
std::optional<Notice> read_notice(std::string_view body);

// Whether the notice is meant for this product: no apps list, or one holding "kelvaro" exactly.
bool is_for_this_product(const Notice& notice);

// The notice as the banner shows it: every "{app}" of the text is the product's name, and a
// link that is not an https address is left out, since the system's opener would open it.
Notice shown_notice(Notice notice);

// "<notices folder>/dismissed-notices.json"; nothing without a local application-data folder.
std::optional<std::filesystem::path> dismissed_notices_path();

// The dismissed ids in the order of dismissal; empty when the file is missing or is not a
// JSON array of texts.
std::vector<std::string> load_dismissed_notices();

// Records the id in the file, unless it is there already. Failures are dropped: the notice
// then comes back in a later run.
void dismiss_notice(std::string_view id);

// Starts the feed on the calling thread's main context: after the delay, unless the looks at
// the site are switched off by then, the product feed and, when it gives no notice, the global
// feed. on_finished runs once, with the notice to show, or nothing for every other outcome.
void fetch_notice_feed(std::string site, std::chrono::milliseconds delay,
                       std::move_only_function<void(std::optional<Notice>)> on_finished);

}  // namespace kelvaro::app
