#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "copier/view_json.hpp"

// The copy of the engines' latest values into the page, one pass every 100 ms.
// A pass takes what each channel holds at that moment and never waits for a
// change; the page learns only what differs from what it shows, down to the
// members of a record that changed (see write_view_json_changes).
namespace kelvaro::app {

// A value the page shows, refreshed when the channel's copy differs from it by
// the records' field-by-field equality (NaN never equal, 0.0 equal to -0.0).
template <class Reader>
class ComparedValue final {
 public:
  using Value = decltype(std::declval<const Reader&>().current());

  ComparedValue(Reader reader, Value initial)
      : reader_(std::move(reader)), initial_(initial), shown_(initial) {}

  // Writes what changed since the last push, and returns true, when the value
  // shown changed: the whole value the first time, then only the members that
  // differ. The channel's lock is held only for the copy, not for the
  // comparison.
  bool write_change(std::string& out) {
    Value copy = reader_.current();
    if (copy == shown_) return false;
    if (pushed_) {
      write_view_json_changes(out, shown_, copy);
    } else {
      write_view_json(out, copy);
      pushed_ = true;
    }
    shown_ = std::move(copy);
    return true;
  }

  // The page starts again from the initial value.
  void reset() {
    shown_ = initial_;
    pushed_ = false;
  }

  const Value& shown() const { return shown_; }

 private:
  Reader reader_;
  Value initial_;
  Value shown_;
  bool pushed_ = false;  // the page holds shown_, so changes to it suffice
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

  // Writes the whole new value, and returns true, on a new version.
  bool write_change(std::string& out) {
    if (reader_.is_closed() || !reader_.has_changed()) return false;
    shown_ = reader_.current_and_mark_seen();
    write_view_json(out, shown_);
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
// message for `kelvaro.receive` holding only the values that changed.
template <class... Shown>
class UiCopier final {
 public:
  explicit UiCopier(PagePart<Shown>... parts) : parts_(std::move(parts)...) {}

  // The message for the page, or an empty text when nothing changed.
  std::string pass() {
    std::string message;
    std::apply([&](auto&... part) { (add_if_changed(message, part), ...); }, parts_);
    if (!message.empty()) message += '}';
    return message;
  }

  // A page that starts afresh shows the initial values again.
  void reset() {
    std::apply([](auto&... part) { (part.value.reset(), ...); }, parts_);
  }

 private:
  template <class Part>
  static void add_if_changed(std::string& message, Part& part) {
    const std::size_t start = message.size();
    message += start == 0 ? "{\"" : ",\"";
    message += part.key;
    message += "\":";
    if (!part.value.write_change(message)) message.resize(start);
  }

  std::tuple<PagePart<Shown>...> parts_;
};

}  // namespace kelvaro::app
