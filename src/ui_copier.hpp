#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "view_json.hpp"

// The copy of the engines' latest values into the page, one pass every 100 ms.
// A pass takes what each channel holds at that moment and never waits for a
// change; the page learns only what differs from what it shows.
namespace kelvaro::app {

// A value the page shows, refreshed when the channel's copy differs from it by
// the records' field-by-field equality (NaN never equal, 0.0 equal to -0.0).
template <class Reader>
class ComparedValue final {
 public:
  using Value = decltype(std::declval<const Reader&>().current());

  ComparedValue(Reader reader, Value initial)
      : reader_(std::move(reader)), initial_(initial), shown_(initial) {}

  // True when the value shown changed. The channel's lock is held only for
  // the copy, not for the comparison.
  bool refresh() {
    Value copy = reader_.current();
    if (copy == shown_) return false;
    shown_ = std::move(copy);
    return true;
  }

  // The page starts again from the initial value.
  void reset() { shown_ = initial_; }

  const Value& shown() const { return shown_; }

 private:
  Reader reader_;
  Value initial_;
  Value shown_;
};

// A value the page shows, refreshed on every new version of an open channel
// without any comparison: each publication is shown, even an equal one.
template <class Reader>
class VersionedValue final {
 public:
  using Value = decltype(std::declval<const Reader&>().current());

  // The reader's version mark is where copying starts: a reader made with the
  // channel copies the first publication, however early it came.
  VersionedValue(Reader reader, Value initial)
      : origin_(reader),
        reader_(std::move(reader)),
        initial_(initial),
        shown_(std::move(initial)) {}

  bool refresh() {
    if (reader_.is_closed() || !reader_.has_changed()) return false;
    shown_ = reader_.current_and_mark_seen();
    return true;
  }

  void reset() {
    reader_ = origin_;
    shown_ = initial_;
  }

  const Value& shown() const { return shown_; }

 private:
  Reader origin_;
  Reader reader_;
  Value initial_;
  Value shown_;
};

// One value of the page under the key it is pushed with.
template <class Shown>
struct PagePart {
  std::string_view key;
  Shown value;
};

// The values in one pass, in the order given (market, trade, scan), as one
// call `kelvaro.receive({...})` holding only the values that changed.
template <class... Shown>
class UiCopier final {
 public:
  explicit UiCopier(PagePart<Shown>... parts) : parts_(std::move(parts)...) {}

  // The script for the page, or an empty text when nothing changed.
  std::string pass() {
    std::string script;
    std::apply([&](auto&... part) { (add_if_changed(script, part), ...); }, parts_);
    if (!script.empty()) script += "})";
    return script;
  }

  // A page that starts afresh shows the initial values again.
  void reset() {
    std::apply([](auto&... part) { (part.value.reset(), ...); }, parts_);
  }

 private:
  template <class Part>
  static void add_if_changed(std::string& script, Part& part) {
    if (!part.value.refresh()) return;
    script += script.empty() ? "kelvaro.receive({\"" : ",\"";
    script += part.key;
    script += "\":";
    write_view_json(script, part.value.shown());
  }

  std::tuple<PagePart<Shown>...> parts_;
};

}  // namespace kelvaro::app
