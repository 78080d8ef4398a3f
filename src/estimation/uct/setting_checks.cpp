/*
 * Range checks for settings: each returns nothing for an accepted value, or a message with the
 * name, the value as text::plain renders it, and the unit appended as given, so the unit should
 * carry its own leading space.
 */
#include "estimation/uct/setting_checks.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.hpp"

namespace tarvelo::estimation::setting {

Failure finite_positive(std::string_view name, double value, std::string_view unit) {
    // A value of 0.0 fails here but passes finite_non_negative, and NaN fails both.
    if (std::isfinite(value) && value > 0.0) return std::nullopt;
    return fmt::format("{} must be finite and positive; got {}{}", name, text::plain(value), unit);
}

Failure finite_non_negative(std::string_view name, double value, std::string_view unit) {
    if (std::isfinite(value) && value >= 0.0) return std::nullopt;
    return fmt::format("{} must be finite and non-negative; got {}{}", name, text::plain(value), unit);
}

Failure at_least_one(std::string_view name, std::uint64_t value) {
    if (value >= 1) return std::nullopt;
    return fmt::format("{} must be at least 1", name);
}

}  // namespace tarvelo::estimation::setting
