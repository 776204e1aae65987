#pragma once

#include <string>

namespace kelvaro::platform::text {

// A float as the system's messages write it: the shortest decimal text that reads back as the
// same number, never with an exponent, without a fraction when whole (10, 12.5, 0.01); "inf",
// "-inf" and "NaN" for the values that are not finite.
std::string plain_number(double value);

}  // namespace kelvaro::platform::text
