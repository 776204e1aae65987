/*
 * Turns the answer to one delayed GET into an optional update. check_for_update chains two
 * callbacks, the delay and the response, and passes the site and on_finished from the first to the
 * second, so the check keeps its state in those closures alone. update_from_manifest does the
 * judging without touching the network: it reads the body, parses both versions into number
 * triples, compares them and picks the link.
 */
#include "banners/update_check.hpp"

#include <charconv>
#include <utility>
#include <vector>

#include "banners/maker_site.hpp"
#include "bridge/desktop_commands.hpp"
#include "platform/json/read.hpp"

namespace kelvaro::app {
namespace {

constexpr std::string_view user_agent = "kelvaro/" KELVARO_VERSION " (updater)";
constexpr std::string_view link_suffix = "?src=updater";

// One or more ASCII digits, after at most one plus sign, within 0 to 4294967295.
std::optional<std::uint32_t> read_part(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::uint32_t value = 0;
  // The scan stops at the first character that is not a digit, so "3x" leaves end short of the
  // text and is refused; 4294967296 comes back as an out-of-range error instead of wrapping to 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The pieces are views into text, so they last only as long as it does. There is always at least
// one, and "1..3" gives an empty middle piece, which read_part refuses.
std::vector<std::string_view> split_at_stops(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t stop = text.find('.'); stop != std::string_view::npos; stop = text.find('.')) {
    pieces.push_back(text.substr(0, stop));
    text.remove_prefix(stop + 1);
  }
  pieces.push_back(text);
  return pieces;
}

}  // namespace

std::optional<VersionTriple> parse_version(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  // For "v1.4.2-beta.1" the pieces are "1", "4", "2-beta" and "1"; cutting the third at its "-"
  // leaves "2", so the triple is 1, 4, 2.
  const std::vector<std::string_view> pieces = split_at_stops(text);
  if (pieces.size() < 3) return std::nullopt;
  // A pre-release or build suffix of the patch ("3-beta.1", "3+build.7") does not count.
  const std::string_view patch = pieces[2].substr(0, pieces[2].find_first_of("-+"));
  const auto major = read_part(pieces[0]);
  const auto minor = read_part(pieces[1]);
  const auto patch_number = read_part(patch);
  if (!major || !minor || !patch_number) return std::nullopt;
  return VersionTriple{*major, *minor, *patch_number};
}

std::string download_link(const Platforms& platforms, std::string_view site) {
  if (!platforms.linux.empty()) {
    // Only this first artifact is considered: when its address is refused, later ones are not
    // tried and the apps page is used.
    const std::string& url = platforms.linux.begin()->second.url;
    // The link is opened by the system's opener, so only an https address is offered.
    if (!url.empty() && is_https_address(url)) return url + std::string(link_suffix);
  }
  return std::string(site) + std::string(apps_page_path);
}

std::optional<UpdateInfo> update_from_manifest(std::string_view body, std::string_view site) {
  platform::json::JsonParser parser;
  auto manifest = platform::json::read_json<LatestJson>(parser, body);
  if (!manifest) return std::nullopt;
  const auto latest = parse_version(manifest->version);
  const auto current = parse_version(running_version);
  // The triples compare number by number, so 1.10.0 is newer than 1.9.9, which a comparison of the
  // texts would get wrong.
  if (!latest || !current || *latest <= *current) return std::nullopt;
  return UpdateInfo{std::move(manifest->version), std::move(manifest->tag),
                    download_link(manifest->platforms, site)};
}

void check_for_update(std::string site, std::chrono::milliseconds delay,
                      std::move_only_function<void(std::optional<UpdateInfo>)> on_finished) {
  run_after(delay, [site = std::move(site), on_finished = std::move(on_finished)]() mutable {
    // Asked once the delay is over, so switching the looks off while it runs still counts.
    if (site_looks_disabled()) return on_finished(std::nullopt);
    // Built before site moves into the response callback.
    std::string address = site + std::string(manifest_path);
    // Whatever the status, the body is read as the manifest: an error page fails as one.
    get_from_site(std::move(address), std::string(user_agent),
                  [site = std::move(site), on_finished = std::move(on_finished)](
                      platform::Result<platform::http::HttpResponse> response) mutable {
                    if (!response) return on_finished(std::nullopt);
                    on_finished(update_from_manifest(response->body, site));
                  });
  });
}

}  // namespace kelvaro::app
