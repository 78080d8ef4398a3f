#pragma once
// The fixed-column field readers of two-line element sets. Columns are given
// as 1-based inclusive column numbers; `name` is the field's name in messages.
// Numeric fields holding "nan", "inf" or "infinity" are refused like any other
// text that is not a finite number.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "elements/error.hpp"

namespace tarvelo::elements::tle {

struct Columns {
    std::size_t first;  // 1-based
    std::size_t last;   // inclusive
};

// A decimal number (optional sign, digits with an optional point, optional exponent).
[[nodiscard]] std::expected<double, ElementsError> parse_float_field(std::string_view line, Columns cols,
                                                                     std::string_view name);
// An optional '+' and decimal digits, below 2^32.
[[nodiscard]] std::expected<std::uint32_t, ElementsError> parse_u32_field(std::string_view line, Columns cols,
                                                                          std::string_view name);
// The implied-decimal exponent form (" 12345-3" is 0.12345e-3); blank reads as 0.
[[nodiscard]] std::expected<double, ElementsError> parse_exponent_field(std::string_view line, Columns cols,
                                                                        std::string_view name);
// A decimal number, else the exponent form.
[[nodiscard]] std::expected<double, ElementsError> parse_agom_field(std::string_view line, Columns cols);

// The catalogue number of line 1 columns 3-7, plain or Alpha-5 (A0001 is 100001).
[[nodiscard]] std::expected<std::uint32_t, ElementsError> parse_satellite_number(std::string_view line);

// The text as a finite decimal number, or nothing.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

}  // namespace tarvelo::elements::tle
