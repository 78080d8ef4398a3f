#pragma once
// WGS-84 geodetic positions and their Earth-fixed Cartesian form.
#include <array>
#include <optional>
#include <string>

namespace tarvelo::elements {

inline constexpr double WGS84_EQUATORIAL_RADIUS = 6378.137;         // km
inline constexpr double WGS84_FLATTENING = 0.0033528106647474805;  // 1/298.257223563

struct GeodeticPosition {
    std::string id;
    std::optional<std::string> name;
    double latitude = 0.0;   // rad
    double longitude = 0.0;  // rad
    double altitude = 0.0;   // km above the ellipsoid

    // (latitude, longitude, altitude) of an Earth-fixed point in km; longitude in (-pi, pi].
    [[nodiscard]] static std::array<double, 3> from_earth_fixed(double x, double y, double z);
    // The Earth-fixed point in km.
    [[nodiscard]] std::array<double, 3> to_earth_fixed() const;
};

}  // namespace tarvelo::elements
