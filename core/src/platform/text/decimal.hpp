#pragma once

#include <optional>
#include <string_view>

namespace kelvaro::platform::text {

// Reads a decimal text the way every exchange number is read, independent of
// the locale: an optional "+" or "-", digits with at most one decimal point and
// at least one digit ("5", "5." and ".5"), then an optional exponent ("e" or
// "E", an optional sign, one or more digits); or, after the optional sign, one
// of the words inf, infinity or nan in any letter case. Nothing may stand
// before or after it, white space included. Too large a value reads as an
// infinity and too small a one as zero, so callers that need a finite number
// check for it. Absent when the text is not such a number.
std::optional<double> read_decimal(std::string_view text);

}  // namespace kelvaro::platform::text
