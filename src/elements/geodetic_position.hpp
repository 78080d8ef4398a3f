#pragma once
// WGS-84 geodetic positions and their Earth-fixed Cartesian form.
#include <array>
#include <expected>
#include <optional>
#include <string>

#include "common/constants.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/error.hpp"

namespace tarvelo::elements {

inline constexpr double WGS84_EQUATORIAL_RADIUS = constants::WGS84_RADIUS;  // km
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

    // A site with a new random UUID as id and no name; nothing is validated.
    [[nodiscard]] static GeodeticPosition make(double latitude, double longitude, double altitude);

    // The site fixed on the Earth at `epoch`: ITRF position, zero velocity.
    [[nodiscard]] CartesianState earth_fixed_state(const time::ModifiedJulianDate& epoch) const;
    // The site state at `epoch` in `frame`; fails with the frame transformation's text.
    [[nodiscard]] std::expected<CartesianState, ElementsError> state_at(const time::ModifiedJulianDate& epoch,
                                                                        frames::ReferenceFrame frame) const;
    // Local mean sidereal angle (IAU 1982 GMST plus longitude) in [0, 2 pi); fails when the
    // epoch cannot be taken to UT1.
    [[nodiscard]] std::expected<double, ElementsError> local_sidereal_angle(
        const time::ModifiedJulianDate& epoch) const;

    // The geodetic position under a state (converted to ITRF unless it is there), with a new
    // random UUID as id and no name; fails with the frame transformation's text.
    [[nodiscard]] static std::expected<GeodeticPosition, ElementsError> from_state(const CartesianState& state);
};

}  // namespace tarvelo::elements
