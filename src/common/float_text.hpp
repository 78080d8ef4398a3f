#pragma once
// The two text forms of floats used in messages, reprs and debug texts.
#include <string>

namespace tarvelo::text {

// Shortest decimal that reads back to the same double, never with an exponent
// and without a fractional part when integral: 300.0 -> "300", 0.5 -> "0.5",
// NaN -> "NaN", infinities -> "inf" / "-inf".
[[nodiscard]] std::string plain(double value);

// Shortest digits in exponent form, no '+' and no leading zeros in the exponent:
// 0.0 -> "0e0", 0.25 -> "2.5e-1", 0.002 -> "2e-3".
[[nodiscard]] std::string exponent(double value);
// The same with `precision` digits after the point: (0.0, 6) -> "0.000000e0".
[[nodiscard]] std::string exponent(double value, int precision);

// Debug form: shortest digits, ".0" on integral values, exponent form when
// |x| >= 1e16 or 0 < |x| < 1e-4 ("1e-5", "1.5e-5", "1e16"), "NaN", "inf".
[[nodiscard]] std::string debug(double value);

}  // namespace tarvelo::text
