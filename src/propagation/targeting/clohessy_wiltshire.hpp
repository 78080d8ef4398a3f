#pragma once
// Clohessy-Wiltshire (Hill) relative motion: linearised two-body motion of a chaser about a
// circular chief, closed form in n t alone. No J2, drag, radiation pressure or third body; the
// error grows with chief eccentricity (past e ~ 0.01), with revolutions (J2 drift) and with
// (rho / r)^2.
//
// Notes: the transition acts on Hill states (rotating-frame velocity); every public state
// carries the static convention, converted with w = (0, 0, n).
// References: Clohessy & Wiltshire (1960), J. Aerospace Sci. 27(9); Vallado (2013), sec. 6.8.
#include <string_view>

#include <Eigen/Dense>

#include "common/constants.hpp"
#include "elements/cartesian_state.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {

using Matrix6 = Eigen::Matrix<double, 6, 6>;

struct ClohessyWiltshireModel {
    double mean_motion = 0.0;  // n [rad/s], finite and > 0

    static constexpr std::string_view name = "Clohessy-Wiltshire";

    // Refuses an n that is not finite and strictly positive (a positive subnormal passes).
    [[nodiscard]] static TargetingResult<ClohessyWiltshireModel> create(double mean_motion);
    // n = sqrt(mu / a^3), NaN for a <= 0.
    [[nodiscard]] static TargetingResult<ClohessyWiltshireModel> from_semi_major_axis(double semi_major_axis,
                                                                                      double mu);
    // a from vis-viva; an unbound chief is refused carrying -2E/mu (the reciprocal of a).
    [[nodiscard]] static TargetingResult<ClohessyWiltshireModel> from_chief_state(const elements::CartesianState& chief,
                                                                                  double mu);

    // 2 pi / n [s]: the chief's period; relative nodes and tangents recur every half of it.
    [[nodiscard]] double relative_period() const { return constants::TWO_PI / mean_motion; }

    // Phi(t) on (rho, v_rot), rows and columns R, I, C, then the rates.
    [[nodiscard]] Matrix6 state_transition_matrix(double elapsed) const;
    // Position from velocity and velocity from velocity blocks of Phi(t) (rows R, I, C).
    [[nodiscard]] Eigen::Matrix3d position_from_velocity(double elapsed) const;
    [[nodiscard]] Eigen::Matrix3d velocity_from_velocity(double elapsed) const;
    // (8 - 8 cos nt - 3 nt sin nt) / n^2 [s^2]: zero at every nt = 2 pi k.
    [[nodiscard]] double in_plane_determinant(double elapsed) const;
    // sin(nt) / n [s]: zero at every nt = k pi, where a burn has no cross-track authority.
    [[nodiscard]] double cross_track_term(double elapsed) const;

    // The Hill state after `elapsed` seconds (any sign; Phi(-t) is the inverse of Phi(t)).
    [[nodiscard]] HillState transition(const HillState& start, double elapsed) const;
    // The state after `elapsed`, tagged RIC at `target_epoch`, velocity in the static convention.
    [[nodiscard]] elements::CartesianState propagate(const HillState& start, double elapsed,
                                                     const time::ModifiedJulianDate& target_epoch) const;

    friend bool operator==(const ClohessyWiltshireModel&, const ClohessyWiltshireModel&) = default;
};

}  // namespace tarvelo::propagation
