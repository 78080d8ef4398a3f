#pragma once
// Classical elements of an elliptic orbit and their conversions to and from
// position and velocity. Both conversions take mu from the caller and leave
// the axes alone: the elements are in the axes of the vectors.
#include <array>
#include <expected>

#include "elements/cartesian_state.hpp"
#include "elements/error.hpp"

namespace tarvelo::elements {

struct KeplerianElements {
    double semi_major_axis = 0.0;        // km
    double eccentricity = 0.0;
    double inclination = 0.0;            // rad
    double ascending_node = 0.0;         // rad
    double argument_of_periapsis = 0.0;  // rad
    double mean_anomaly = 0.0;           // rad

    // Elements of a state's position and velocity (in the axes of its frame); fails without a velocity.
    [[nodiscard]] static std::expected<KeplerianElements, ElementsError> from_cartesian(const CartesianState& state,
                                                                                      double mu);
    // The state at `epoch` tagged with `frame` (no transformation), with velocity and no acceleration.
    [[nodiscard]] std::expected<CartesianState, ElementsError> to_cartesian(const time::ModifiedJulianDate& epoch,
                                                                            frames::ReferenceFrame frame,
                                                                            double mu) const;
};

using Vector3 = std::array<double, 3>;

struct PositionVelocity {
    Vector3 position;  // km
    Vector3 velocity;  // km/s
};

// The eccentric anomaly solving M = E - e sin E (Halley's method from E = M, at most 20 passes).
[[nodiscard]] double solve_kepler(double mean_anomaly, double eccentricity);

// The mean anomaly of a true anomaly, in [0, 2 pi).
[[nodiscard]] double mean_anomaly_from_true(double true_anomaly, double eccentricity);

// Elements of a position and velocity; fails for a zero position, a zero angular
// momentum or a non-elliptic energy.
[[nodiscard]] std::expected<KeplerianElements, ElementsError> elements_from_position_velocity(
    const Vector3& position, const Vector3& velocity, double mu);

// Position and velocity of elements; fails for a <= 0 or e outside [0, 1).
[[nodiscard]] std::expected<PositionVelocity, ElementsError> position_velocity_from_elements(
    const KeplerianElements& elements, double mu);

}  // namespace tarvelo::elements
