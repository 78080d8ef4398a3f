#pragma once
// Small readers of text tables and fixed-column records: blank trimming, line iteration,
// column ranges and number fields.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace tarvelo::text {

constexpr std::string_view BLANKS = " \t\r\n\v\f";

[[nodiscard]] inline std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

// Calls fn(line_number, line) for every line (numbered from 1, CR stripped);
// stops at and returns the first failure fn returns.
template <typename Fn>
auto for_each_line(std::string_view text, Fn&& fn) -> decltype(fn(std::size_t{}, std::string_view{})) {
    std::size_t number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto result = fn(++number, line); !result) return result;
    }
    return {};
}

// The columns [first, last] (1-based, inclusive) of a fixed-width line, blank-trimmed;
// empty when the line is shorter.
[[nodiscard]] inline std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
    if (line.size() < first) return {};
    return trim(line.substr(first - 1, last - first + 1));
}

// A whole field as a number; nothing when anything is left over or the text is not a number.
template <typename T>
[[nodiscard]] std::optional<T> number(std::string_view text) {
    T value{};
    if (text.starts_with('+')) text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// An optional table value: NaN for an empty field, else the finite number times `scale`;
// nothing when the text is not a finite number.
[[nodiscard]] inline std::optional<double> scaled_or_nan(std::string_view field, double scale) {
    if (field.empty()) return std::numeric_limits<double>::quiet_NaN();
    const auto value = number<double>(field);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return *value * scale;
}

}  // namespace tarvelo::text
