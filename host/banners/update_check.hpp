#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The update check: once, a while after the window first shows, the maker's manifest of the
// newest version is fetched; a version newer than the running one is handed on for the
// update banner. It logs nothing and shows no error: any failure means no banner.
namespace kelvaro::app {

inline constexpr std::string_view running_version = KELVARO_VERSION;
inline constexpr std::chrono::milliseconds update_check_delay{3000};
inline constexpr std::string_view manifest_path = "/downloads/kelvaro/latest/latest.json";
inline constexpr std::string_view apps_page_path = "/en/apps";

// One build of a release; sha256 is read but not checked here, nothing is downloaded.
struct Artifact {
  std::string url;
  std::string sha256;
};
BOOST_DESCRIBE_STRUCT(Artifact, (), (url, sha256))

struct Platforms {
  std::map<std::string, Artifact> macos;
  std::map<std::string, Artifact> windows;
  std::map<std::string, Artifact> linux;
};
BOOST_DESCRIBE_STRUCT(Platforms, (), (macos, windows, linux))

// The manifest "latest.json"; every member is required.
struct LatestJson {
  std::string version;
  std::string tag;
  Platforms platforms;
};
BOOST_DESCRIBE_STRUCT(LatestJson, (), (version, tag, platforms))

// What the update banner shows: the manifest's version as written, its tag, the download link.
struct UpdateInfo {
  std::string version;
  std::string tag;
  std::string url;
  bool operator==(const UpdateInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(UpdateInfo, (), (version, tag, url))

// Major, minor and patch; compared in that order.
using VersionTriple = std::array<std::uint32_t, 3>;

// "1.2.3", after any number of leading lower-case v, with anything from the first "-" or "+"
// of the patch on and any piece after the third ignored; nothing for any other text.
std::optional<VersionTriple> parse_version(std::string_view text);

// The link the Download button opens: the first (by key) artifact of this platform, Linux, with
// "?src=updater" after its https address; else the maker's apps page on the site. Another
// platform's artifact would hand the user an installer this system cannot run.
std::string download_link(const Platforms& platforms, std::string_view site);

// The update a manifest announces: its version is newer than the running one. Nothing for a
// body that is not a manifest, a version that is not one, or one not newer.
std::optional<UpdateInfo> update_from_manifest(std::string_view body, std::string_view site);

// Starts the check on the calling thread's main context: after the delay, unless the looks at
// the site are switched off by then, one GET of the manifest. on_finished runs once, with the
// update, or nothing for every other outcome.
void check_for_update(std::string site, std::chrono::milliseconds delay,
                      std::move_only_function<void(std::optional<UpdateInfo>)> on_finished);

}  // namespace kelvaro::app
