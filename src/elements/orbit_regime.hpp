#pragma once
// The regime an object belongs to, standing for its apparent angular rate from the ground and
// classified by semi-major axis so that it is defined for an object without observations.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::elements {

enum class OrbitRegime : std::uint8_t { LEO = 0, MEO = 1, GEO = 2, HEO = 3 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(OrbitRegime) {
    using enum OrbitRegime;
    return std::to_array<EnumMember<OrbitRegime>>({{LEO, "LEO"}, {MEO, "MEO"}, {GEO, "GEO"}, {HEO, "HEO"}});
}

[[nodiscard]] constexpr std::string_view to_string(OrbitRegime value) { return enum_text(value); }

// Bounds (km) belong to the upper regime. A non-positive or non-finite axis is no physical
// orbit; it shares the one bucket LEO rather than splitting across the ends of the partition.
[[nodiscard]] inline OrbitRegime orbit_regime_from_semi_major_axis(double a_km) {
    if (!std::isfinite(a_km) || a_km < 8000.0) return OrbitRegime::LEO;
    if (a_km < 35000.0) return OrbitRegime::MEO;
    if (a_km < 50000.0) return OrbitRegime::GEO;
    return OrbitRegime::HEO;
}

}  // namespace tarvelo::elements
