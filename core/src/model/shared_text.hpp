#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kelvaro::model {

// An immutable, reference-counted text: one symbol handed to many feeds and events copies no
// characters. Equality compares the characters, so texts made apart still match.
class SharedText final {
 public:
  SharedText() = default;
  explicit SharedText(std::string text)
      : text_(std::make_shared<const std::string>(std::move(text))) {}

  const std::string& str() const { return text_ ? *text_ : empty(); }
  std::string_view view() const { return str(); }

  bool operator==(const SharedText& other) const {
    return text_ == other.text_ || str() == other.str();
  }
  bool operator==(std::string_view other) const { return str() == other; }

 private:
  static const std::string& empty() {
    static const std::string none;
    return none;
  }

  std::shared_ptr<const std::string> text_;
};

}  // namespace kelvaro::model
