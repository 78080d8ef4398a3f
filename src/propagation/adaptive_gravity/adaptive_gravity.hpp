#pragma once
// The gravity degree a numerical integration needs at a geocentric radius: the harmonics of
// high degree fade as (R/r)^n, so a distant satellite is served by a short field.
#include <array>
#include <utility>

namespace tarvelo::propagation {

// (upper radius in km, exclusive; degree), in increasing radius.
inline constexpr std::array<std::pair<double, unsigned>, 5> ADAPTIVE_GRAVITY_THRESHOLDS{{
    {10000.0, 36u},
    {15000.0, 30u},
    {20000.0, 25u},
    {30000.0, 15u},
    {40000.0, 10u},
}};
inline constexpr unsigned ADAPTIVE_GRAVITY_DEFAULT_DEGREE = 8;  // beyond the bands, and for NaN

[[nodiscard]] constexpr unsigned adaptive_gravity_order(double radius_km) {
    for (const auto& [upper, degree] : ADAPTIVE_GRAVITY_THRESHOLDS)
        if (radius_km < upper) return degree;
    return ADAPTIVE_GRAVITY_DEFAULT_DEGREE;
}

}  // namespace tarvelo::propagation
