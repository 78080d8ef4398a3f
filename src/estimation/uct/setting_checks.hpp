#pragma once
// The domain checks of UCT grouping settings, each giving the message that names the setting and
// its offending value, or nothing when the value is in its domain.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::estimation::setting {

using Failure = std::optional<std::string>;

// "{name} must be finite and positive; got {value}{unit}", unit e.g. " s" or " rad".
[[nodiscard]] Failure finite_positive(std::string_view name, double value, std::string_view unit = "");
// "{name} must be finite and non-negative; got {value}{unit}".
[[nodiscard]] Failure finite_non_negative(std::string_view name, double value, std::string_view unit = "");
// "{name} must be at least 1".
[[nodiscard]] Failure at_least_one(std::string_view name, std::uint64_t value);

}  // namespace tarvelo::estimation::setting
