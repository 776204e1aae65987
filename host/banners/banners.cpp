/*
 * Starts the two lookups at the site and carries out the page's banner commands on the values they
 * fill. A result is marked unsent until the copier's part writes it, and clearing a value also
 * keeps it from a page that starts again.
 */
#include "banners/banners.hpp"

#include <boost/describe/class.hpp>

#include "platform/json/read.hpp"

namespace kelvaro::app {
namespace {

struct DismissNotice {
  std::string id;
};
BOOST_DESCRIBE_STRUCT(DismissNotice, (), (id))

}  // namespace

void Banners::page_ready() {
  if (std::exchange(started_, true)) return;
  check_for_update(settings_.site, settings_.update_delay, [this](std::optional<UpdateInfo> found) {
    if (found) update_.set(std::move(*found));
  });
  fetch_notice_feed(settings_.site, settings_.notice_delay, [this](std::optional<Notice> found) {
    if (found) notice_.set(std::move(*found));
  });
}

void Banners::add_commands(CommandBridge& bridge) {
  // A closed update banner stays closed for the run, also for a page that starts again.
  bridge.on("hide_update",
            [this](platform::json::JsonParser&, std::string_view) -> platform::Result<void> {
              update_.clear();
              return {};
            });
  bridge.on("dismiss_notice",
            [this](platform::json::JsonParser& parser,
                   std::string_view message) -> platform::Result<void> {
              auto command = platform::json::read_json<DismissNotice>(parser, message);
              if (!command) return platform::fail(std::move(command.error()));
              dismiss_notice(command->id);
              // The page may name another notice than the one held, or none may be held. The
              // dismissal is recorded either way, but only a matching id drops the banner.
              if (notice_.value() && notice_.value()->id == command->id) notice_.clear();
              return {};
            });
}

}  // namespace kelvaro::app
