#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "banners/notice.hpp"
#include "banners/update_check.hpp"
#include "bridge/command_bridge.hpp"
#include "copier/view_json.hpp"

namespace kelvaro::app {

// One banner's content as the host holds it, pushed to the page once when it arrives and again
// to a page that starts afresh.
template <class T>
class BannerValue final {
 public:
  void set(T value) {
    value_ = std::move(value);
    unsent_ = true;
  }
  // The page has dropped it itself; a restarted page does not get it back.
  void clear() {
    value_.reset();
    unsent_ = false;
  }
  const std::optional<T>& value() const { return value_; }

  // The copier's view of the value: a page part that changes only when the value is new to the
  // page.
  class Part final {
   public:
    explicit Part(BannerValue& banner) : banner_(&banner) {}
    // Writes the value, and returns true, when it is new to the page.
    bool write_change(std::string& out) {
      if (!std::exchange(banner_->unsent_, false)) return false;
      write_view_json(out, *banner_->value_);
      return true;
    }
    void reset() { banner_->unsent_ = banner_->value_.has_value(); }

   private:
    BannerValue* banner_;
  };
  Part part() { return Part(*this); }

 private:
  std::optional<T> value_;
  bool unsent_ = false;
};

struct BannerSettings {
  std::string site;  // the maker's site
  std::chrono::milliseconds update_delay = update_check_delay;
  std::chrono::milliseconds notice_delay = notice_feed_delay;
};

// The update and notice banners of the window: the update check and the notice feed fill them,
// the page's "hide_update" drops the update for the rest of the run, and its "dismiss_notice"
// {id} records the notice as dismissed and drops it. Lives on the
// UI thread for as long as the main loop runs, since the two looks at the site report to it.
class Banners final {
 public:
  explicit Banners(BannerSettings settings) : settings_(std::move(settings)) {}
  Banners(const Banners&) = delete;
  Banners& operator=(const Banners&) = delete;

  // Starts the update check and the notice feed when the page first shows; later calls, for a
  // page that starts again, start nothing.
  void page_ready();

  void add_commands(CommandBridge& bridge);

  BannerValue<UpdateInfo>& update() { return update_; }
  BannerValue<Notice>& notice() { return notice_; }

 private:
  BannerSettings settings_;
  bool started_ = false;
  BannerValue<UpdateInfo> update_;
  BannerValue<Notice> notice_;
};

}  // namespace kelvaro::app
