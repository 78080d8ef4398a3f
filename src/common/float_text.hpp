#pragma once
// The two text forms of floats used in messages, reprs and debug texts.
#include <string>

namespace tarvelo::text {

// Shortest decimal that reads back to the same double, never with an exponent
// and without a fractional part when integral: 300.0 -> "300", 0.5 -> "0.5",
// NaN -> "NaN", infinities -> "inf" / "-inf".
[[nodiscard]] std::string plain(double value);

// Debug form: shortest digits, ".0" on integral values, exponent form when
// |x| >= 1e16 or 0 < |x| < 1e-4 ("1e-5", "1.5e-5", "1e16"), "NaN", "inf".
[[nodiscard]] std::string debug(double value);

}  // namespace tarvelo::text
