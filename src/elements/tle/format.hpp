#pragma once
// The fixed-column field writers of two-line element sets.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelo::elements::tle {

// The text cut to 68 bytes (on a character boundary) or padded with blanks to 68,
// followed by its checksum digit (sum of digits, '-' counting 1, modulo 10).
[[nodiscard]] std::string append_checksum(std::string_view text);

// The 10-column decimal field of the first force term (" .00012345", "-.00012345").
[[nodiscard]] std::string format_decimal_field(double x);

// The 8-column implied-decimal exponent field (" 12345-3"); " 00000-0" for zero,
// non-finite values and exponents outside -9..9.
[[nodiscard]] std::string format_exponent_field(double x);

// The 5-column catalogue number: plain below 100000, Alpha-5 up to 339999.
[[nodiscard]] std::string format_satellite_number(std::uint32_t n);

}  // namespace tarvelo::elements::tle
