/*
 * Converts between WGS84 geodetic coordinates and Earth-fixed Cartesian positions, and on to
 * states in other frames. from_state first brings a state into ITRF and then inverts it. state_at
 * builds a zero-velocity ITRF state and converts it. Frame-conversion failures come back as
 * ElementsError carrying the original message.
 */
#include "elements/geodetic_position.hpp"

#include <cmath>

#include "common/constants.hpp"
#include "common/uuid.hpp"
#include "math/angles.hpp"

namespace tarvelo::elements {
namespace {
constexpr double R = WGS84_EQUATORIAL_RADIUS;
constexpr double F = WGS84_FLATTENING;
// The first eccentricity squared, e² = f(2 - f).
constexpr double E2 = F * (2.0 - F);
}  // namespace

std::array<double, 3> GeodeticPosition::from_earth_fixed(double x, double y, double z) {
    const double p = std::sqrt(x * x + y * y);
    // On the polar axis longitude is undefined and is set to 0; height is measured from the polar
    // radius R(1 - f).
    if (p <= 1e-12) {
        const double latitude = z >= 0.0 ? constants::PI / 2.0 : -constants::PI / 2.0;
        return {latitude, 0.0, std::fabs(z) - R * (1.0 - F)};
    }
    const double longitude = std::atan2(y, x);
    // Starts from the latitude for zero height; each pass recomputes N and h and refines phi,
    // stopping once the change is below 1e-13 rad, on a NaN change, or after 8 passes.
    double phi = std::atan2(z, (1.0 - E2) * p);
    double h = 0.0;
    for (int pass = 1; pass <= 8; ++pass) {
        const double s = std::sin(phi);
        const double N = R / std::sqrt(1.0 - E2 * s * s);
        h = p / std::cos(phi) - N;
        const double next = std::atan2(z, p * (1.0 - E2 * N / (N + h)));
        const double change = std::fabs(next - phi);
        phi = next;
        if (pass < 8 && !(change >= 1e-13)) break;
    }
    return {phi, longitude, h};
}

std::array<double, 3> GeodeticPosition::to_earth_fixed() const {
    const double s = std::sin(latitude);
    const double c = std::cos(latitude);
    const double N = R / std::sqrt(1.0 - E2 * s * s);
    return {(N + altitude) * c * std::cos(longitude), (N + altitude) * c * std::sin(longitude),
            (N * (1.0 - E2) + altitude) * s};
}

std::expected<GeodeticPosition, ElementsError> GeodeticPosition::from_state(const CartesianState& state) {
    CartesianVector position = state.position;
    if (state.reference_frame != frames::ReferenceFrame::ITRF) {
        const auto itrf = state.to_reference_frame(frames::ReferenceFrame::ITRF, PerformancePriority::Balanced);
        if (!itrf) return std::unexpected(ElementsError(itrf.error().message()));
        position = itrf->position;
    }
    const auto [latitude, longitude, altitude] = from_earth_fixed(position.x, position.y, position.z);
    return GeodeticPosition{uuid::new_v4(), std::nullopt, latitude, longitude, altitude};
}

GeodeticPosition GeodeticPosition::make(double latitude, double longitude, double altitude) {
    return GeodeticPosition{uuid::new_v4(), std::nullopt, latitude, longitude, altitude};
}

CartesianState GeodeticPosition::earth_fixed_state(const time::ModifiedJulianDate& epoch) const {
    const auto [x, y, z] = to_earth_fixed();
    // A site fixed on the Earth has zero velocity in ITRF.
    return CartesianState{epoch, {x, y, z}, CartesianVector{0.0, 0.0, 0.0}, std::nullopt, frames::ReferenceFrame::ITRF};
}

std::expected<CartesianState, ElementsError> GeodeticPosition::state_at(const time::ModifiedJulianDate& epoch,
                                                                        frames::ReferenceFrame frame) const {
    CartesianState site = earth_fixed_state(epoch);
    if (frame == frames::ReferenceFrame::ITRF) return site;
    auto converted = site.to_reference_frame(frame, PerformancePriority::Balanced);
    if (!converted) return std::unexpected(ElementsError(converted.error().message()));
    return std::move(*converted);
}

std::expected<double, ElementsError> GeodeticPosition::local_sidereal_angle(
    const time::ModifiedJulianDate& epoch) const {
    const auto gmst = epoch.greenwich_mean_sidereal_angle();
    if (!gmst) return std::unexpected(ElementsError(gmst.error().message()));
    // Local sidereal angle is the Greenwich mean sidereal angle plus east longitude, wrapped by
    // math::wrap_angle.
    return math::wrap_angle(*gmst + longitude);
}

}  // namespace tarvelo::elements
