#include "platform/text/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace kelvaro::platform::text {

std::string plain_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The longest fixed form, the smallest subnormal, needs about 330 characters.
  std::array<char, 400> buffer;
  auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return error == std::errc{} ? std::string(buffer.data(), end) : std::string();
}

}  // namespace kelvaro::platform::text
