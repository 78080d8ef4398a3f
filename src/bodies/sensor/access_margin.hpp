#pragma once
// The access margin: every viewing gate of a sensor at one instant folded into one signed number,
// >= 0 when every gate passes, otherwise the most violated gate's signed distance from its limit.
// Units mix (rad for angles, km for range and shadow, km^2 for the bistatic range product): only
// the sign and the zero crossings mean anything. Degenerate geometry is negative infinity, so a
// NaN never reads as access.
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "bodies/sensor/sensor.hpp"
#include "bodies/sensor/transmitter.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

// Bistatic illumination: one entry per transmitter in each list, in one order.
struct BistaticGate {
    std::vector<Transmitter> transmitters;
    std::vector<Eigen::Vector3d> earth_fixed_positions;  // km, ITRF
    std::vector<double> maximum_range_products;          // (Rt * Rr)max [km^2]
};

// The gate with the transmitters' inertial positions at the instant being evaluated.
struct BistaticInput {
    const BistaticGate& gate;
    std::span<const Eigen::Vector3d> inertial_positions;  // km, same order as the gate
};

// The observer's shadow margin when the caller has it already.
struct SuppliedShadow {
    double margin = 0.0;
    bool supplied = false;
};

// observer, target, sun and moon in one inertial frame [km]; sun and moon geocentric; the
// boresight's length does not matter. Allocates nothing and never fails.
[[nodiscard]] double sensor_access_margin(const Eigen::Vector3d& observer, const Eigen::Vector3d& target,
                                          const Eigen::Vector3d& sun, const Eigen::Vector3d& moon,
                                          const Eigen::Vector3d& boresight, const SensorConstraints& constraints,
                                          SuppliedShadow observer_shadow,
                                          const std::optional<BistaticInput>& bistatic);

// Signed distance [km] of `position` from the half-infinite cylinder of the WGS-84 equatorial
// radius behind the Earth: positive outside, negative inside, +inf for a zero or non-finite Sun.
[[nodiscard]] double earth_shadow_margin(const Eigen::Vector3d& position, const Eigen::Vector3d& sun);

// A body track sampled on ascending epochs, read at `epoch` by cubic Hermite over the interval
// holding it with central-difference tangents. Nothing in the first or last interval (no two
// knots on each side), where a knot is absent, or with fewer than two knots; a knot's own epoch
// returns its stored value, absent or not.
[[nodiscard]] std::optional<Eigen::Vector3d> interpolate_vector_track(
    std::span<const time::ModifiedJulianDate> epochs, std::span<const std::optional<Eigen::Vector3d>> values,
    const time::ModifiedJulianDate& epoch);

// Earth-fixed vectors into TEME with the (W, R) pair of teme_to_itrf_rotation: (W R)^T v each.
[[nodiscard]] std::vector<Eigen::Vector3d> rotate_vectors(std::span<const Eigen::Vector3d> vectors,
                                                          const std::pair<Eigen::Matrix3d, Eigen::Matrix3d>& rotation);

}  // namespace tarvelo::bodies
