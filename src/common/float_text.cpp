/*
 * Turns doubles into text with std::to_chars in fixed or scientific form. NaN and infinities are
 * mapped to fixed words first, and the exponent of scientific output is rewritten into a short
 * form.
 */
#include "common/float_text.hpp"

#include <charconv>
#include <cmath>

namespace tarvelo::text {
namespace {
std::string non_finite(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}
}  // namespace

std::string plain(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    // 400 bytes hold the longest fixed form of a finite double, whose integer part can reach 309
    // digits.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

namespace {
// "1.5e-05" -> "1.5e-5": no '+' and no zero padding in the exponent.
std::string strip_exponent(const char* first, const char* last) {
    const std::string text(first, last);
    // Worked: "1.5e-05" has exponent digits "-05"; the sign is kept and the zero skipped, giving
    // "1.5e-5". For "0e+00" the loop keeps the last zero, giving "0e0".
    const auto e = text.find('e');
    const std::string digits = text.substr(e + 1);
    std::size_t i = 0;
    const bool negative = digits[i] == '-';
    if (digits[i] == '+' || digits[i] == '-') ++i;
    while (i + 1 < digits.size() && digits[i] == '0') ++i;
    return text.substr(0, e) + "e" + (negative ? "-" : "") + digits.substr(i);
}
}  // namespace

std::string exponent(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return strip_exponent(buffer, result.ptr);
}

std::string exponent(double value, int precision) {
    if (!std::isfinite(value)) return non_finite(value);
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision);
    return strip_exponent(buffer, result.ptr);
}

std::string debug(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    const double magnitude = std::fabs(value);
    char buffer[400];
    // Zero stays in fixed form and becomes "0.0" below.
    if (magnitude != 0.0 && (magnitude >= 1e16 || magnitude < 1e-4)) return exponent(value);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // Shortest fixed output of an integral value has no point (300 prints as "300"), so ".0" is
    // added.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace tarvelo::text
