/*
 * Reads typed values out of fixed TLE columns. Columns are 1-based and inclusive. field slices
 * them only when both ends fall on UTF-8 character boundaries, and each typed reader trims Unicode
 * blanks before parsing. Errors carry the field name and the whole line.
 */
#include "elements/tle/parser.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "elements/text_util.hpp"

namespace tarvelo::elements::tle {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

ElementsError generic(std::string_view name, std::string_view shown, std::string_view line) {
    return ElementsError(fmt::format("Unable to parse TLE {} (got '{}') in line: {}", name, shown, line));
}

// The raw bytes of the columns, or the missing-field error.
std::expected<std::string_view, ElementsError> field(std::string_view line, Columns cols, std::string_view name) {
    // Columns {19, 20} become bytes 18 up to 20, two bytes.
    const std::size_t begin = cols.first - 1;
    const std::size_t end = cols.last;
    if (end > line.size() || !detail::is_char_boundary(line, begin) || !detail::is_char_boundary(line, end))
        return std::unexpected(ElementsError(fmt::format("TLE missing {} in line: {}", name, line)));
    return line.substr(begin, end - begin);
}

// An optional '+' and one or more digits, as an unsigned value of at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // (max - d) / 10 is the largest value that can take another digit without exceeding max.
        // With max 0xFFFFFFFF, "4294967296" fails on its last digit.
        if (value > (max - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    // Syntax: [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t mantissa_start = i;
    std::size_t digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent_start = i;
        while (i < n && is_digit(text[i])) ++i;
        if (i == exponent_start) return std::nullopt;
    }
    // Anything left over, such as inner blanks or a second point, rejects the text.
    if (i != n) return std::nullopt;
    // from_chars takes no '+' on the exponent's mantissa side; the sign is applied here.
    double value = 0.0;
    const char* first = text.data() + mantissa_start;
    const auto [ptr, ec] = std::from_chars(first, text.data() + n, value, std::chars_format::general);
    // An overflowing exponent such as "1e999" is refused here, either through from_chars' error or
    // through the finite test.
    if (ec != std::errc{} || ptr != text.data() + n || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::expected<double, ElementsError> parse_float_field(std::string_view line, Columns cols, std::string_view name) {
    const auto raw = field(line, cols, name);
    if (!raw) return std::unexpected(raw.error());
    const std::string_view t = detail::trim(*raw);
    if (auto value = parse_decimal(t)) return *value;
    return std::unexpected(generic(name, t, line));
}

std::expected<std::uint32_t, ElementsError> parse_u32_field(std::string_view line, Columns cols,
                                                            std::string_view name) {
    const auto raw = field(line, cols, name);
    if (!raw) return std::unexpected(raw.error());
    const std::string_view t = detail::trim(*raw);
    if (auto value = parse_unsigned(t, 0xFFFFFFFFu)) return static_cast<std::uint32_t>(*value);
    return std::unexpected(generic(name, t, line));
}

std::expected<double, ElementsError> parse_exponent_field(std::string_view line, Columns cols,
                                                          std::string_view name) {
    const auto raw = field(line, cols, name);
    if (!raw) return std::unexpected(raw.error());
    const std::string_view untrimmed = *raw;
    const std::string_view t = detail::trim(untrimmed);
    // A blank field reads as zero.
    if (t.empty()) return 0.0;
    for (char c : untrimmed) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::unexpected(ElementsError(
                fmt::format("TLE {} contains non-ASCII characters (got '{}') in line: {}", name, untrimmed, line)));
    }
    // A field written with a decimal point is read as a plain number instead of the
    // implied-decimal form.
    if (untrimmed.find('.') != std::string_view::npos) {
        if (auto value = parse_decimal(t)) return *value;
        return std::unexpected(ElementsError(fmt::format("Unable to parse TLE {}", name)));
    }
    // Only 8- or 10-byte fields are decoded; from 10 bytes the last 8 are used. " 12345-3" skips
    // one blank, reads 12345, and gives 10^-3 * 0.12345 = 0.00012345. "-11606-4" gives -1.1606e-5.
    if (untrimmed.size() != 8 && untrimmed.size() != 10) return std::unexpected(generic(name, untrimmed, line));
    const std::string_view s = untrimmed.substr(untrimmed.size() - 8);
    std::size_t skip = 0;
    while (skip < 6 && (s[skip] == ' ' || s[skip] == '+' || s[skip] == '-')) ++skip;
    const auto mantissa = parse_decimal(detail::trim(s.substr(skip, 6 - skip)));
    if (!mantissa || !is_digit(s[7])) return std::unexpected(generic(name, s, line));
    const int digit = s[7] - '0';
    const int exponent = s[6] == '-' ? -digit : digit;
    const double signed_mantissa = s[0] == '-' ? -*mantissa : *mantissa;
    return std::pow(10.0, exponent) * (signed_mantissa * 1e-5);
}

std::expected<double, ElementsError> parse_agom_field(std::string_view line, Columns cols) {
    // Decimal form is tried first, then the implied-decimal exponent form.
    if (auto value = parse_float_field(line, cols, "agom")) return *value;
    return parse_exponent_field(line, cols, "agom");
}

std::expected<std::uint32_t, ElementsError> parse_satellite_number(std::string_view line) {
    if (line.size() < 7 || !detail::is_char_boundary(line, 2) || !detail::is_char_boundary(line, 7))
        return std::unexpected(ElementsError(fmt::format("TLE missing satellite number in line: {}", line)));
    const std::string_view t = detail::trim(line.substr(2, 5));
    if (t.empty()) return std::unexpected(ElementsError(fmt::format("TLE satellite number is empty in line: {}", line)));
    const char first = t[0];
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (!letter) {
        if (auto value = parse_unsigned(t, 0xFFFFFFFFu)) return static_cast<std::uint32_t>(*value);
        return std::unexpected(
            ElementsError(fmt::format("Unable to parse TLE satellite number (got '{}') in line: {}", t, line)));
    }
    // Lower-case leading letters are accepted.
    const char upper = first >= 'a' ? static_cast<char>(first - 'a' + 'A') : first;
    if (upper == 'I' || upper == 'O')
        return std::unexpected(ElementsError(
            fmt::format("Invalid Alpha-5 satellite number leading character (got '{}') in line: {}", t, line)));
    const auto rest = parse_unsigned(detail::trim(t.substr(1)), 0xFFFFFFFFu);
    if (!rest)
        return std::unexpected(
            ElementsError(fmt::format("Unable to parse Alpha-5 satellite number (got '{}') in line: {}", t, line)));
    int value = 10 + (upper - 'A');
    if (upper > 'I') --value;
    if (upper > 'O') --value;
    const std::uint64_t number = static_cast<std::uint64_t>(value) * 10000 + *rest;
    if (number > 0xFFFFFFFFu)
        return std::unexpected(
            ElementsError(fmt::format("Unable to parse Alpha-5 satellite number (got '{}') in line: {}", t, line)));
    return static_cast<std::uint32_t>(number);
}

}  // namespace tarvelo::elements::tle
