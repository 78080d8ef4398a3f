#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::schemas {

// The CDM COVARIANCE_METHOD keyword; to_string gives its CCSDS token.
enum class CDMCovarianceMethod : std::uint8_t { Calculated = 0, Default = 1 };

[[nodiscard]] constexpr std::string_view to_string(CDMCovarianceMethod value) {
    constexpr std::string_view names[] = {"CALCULATED", "DEFAULT"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::schemas
