/*
 * Closed-form Clohessy-Wiltshire relative motion. The factories reduce every source of mean motion
 * to create's single check. The matrix builders, the determinant and the cross-track term all come
 * from the same sin(nt) and cos(nt) entries. transition applies those entries row by row to a Hill
 * state without building the matrix. propagate then converts the rotating-frame velocity to the
 * static convention by adding w x rho with w = (0, 0, n), which is where vx - n y and vy + n x
 * come from.
 */
#include "propagation/targeting/clohessy_wiltshire.hpp"

#include <cmath>

namespace tarvelo::propagation {

TargetingResult<ClohessyWiltshireModel> ClohessyWiltshireModel::create(double n) {
    // Written as a negated conjunction so that NaN, which fails every comparison, is refused along
    // with infinities, zero and negatives.
    if (!(std::isfinite(n) && n > 0.0)) return std::unexpected(TargetingError::invalid_mean_motion(n));
    return ClohessyWiltshireModel{n};
}

TargetingResult<ClohessyWiltshireModel> ClohessyWiltshireModel::from_semi_major_axis(double a, double mu) {
    // A non-positive a becomes NaN so that create refuses it. mu is not checked here: mu = 0 gives
    // n = 0, and a negative mu gives the square root of a negative, and create refuses both.
    return create(a > 0.0 ? std::sqrt(mu / (a * a * a)) : std::nan(""));
}

TargetingResult<ClohessyWiltshireModel> ClohessyWiltshireModel::from_chief_state(const elements::CartesianState& chief,
                                                                                 double mu) {
    if (!chief.velocity) return std::unexpected(TargetingError::of(TargetingErrorKind::MissingVelocity));
    const auto& v = *chief.velocity;
    // Specific orbital energy, v^2 / 2 - mu / r.
    const double energy = 0.5 * (v.x * v.x + v.y * v.y + v.z * v.z) - mu / chief.position.magnitude();
    // Zero, positive or NaN energy is refused. The carried value is -2E/mu = 1/a, so a parabolic
    // chief reports 0.
    if (!(energy < 0.0)) return std::unexpected(TargetingError::invalid_mean_motion(-2.0 * energy / mu));
    // Vis-viva gives the semi-major axis. For example, mu = 398600.4418 and E = -30 give a ≈
    // 6643.3 and n ≈ 1.166e-3.
    const double a = -mu / (2.0 * energy);
    return create(a > 0.0 ? std::sqrt(mu / (a * a * a)) : std::nan(""));
}

Matrix6 ClohessyWiltshireModel::state_transition_matrix(double t) const {
    const double n = mean_motion, nt = n * t, s = std::sin(nt), c = std::cos(nt);
    // Rows and columns run R, I, C, then their rates. At t = 0 the matrix reduces to the identity,
    // and z couples only with vz.
    Matrix6 phi;
    // clang-format off
    phi << 4.0 - 3.0 * c,           0.0, 0.0,    s / n,              2.0 * (1.0 - c) / n,       0.0,
           6.0 * (s - nt),          1.0, 0.0,    -2.0 * (1.0 - c) / n, (4.0 * s - 3.0 * nt) / n, 0.0,
           0.0,                     0.0, c,      0.0,                0.0,                       s / n,
           3.0 * n * s,             0.0, 0.0,    c,                  2.0 * s,                   0.0,
           -6.0 * n * (1.0 - c),    0.0, 0.0,    -2.0 * s,           4.0 * c - 3.0,             0.0,
           0.0,                     0.0, -n * s, 0.0,                0.0,                       c;
    // clang-format on
    return phi;
}

Eigen::Matrix3d ClohessyWiltshireModel::position_from_velocity(double t) const {
    const double n = mean_motion, nt = n * t, s = std::sin(nt), c = std::cos(nt);
    Eigen::Matrix3d m;
    // Row-major comma initialiser, holding the upper-right 3x3 block of state_transition_matrix.
    m << s / n, 2.0 * (1.0 - c) / n, 0.0, -2.0 * (1.0 - c) / n, (4.0 * s - 3.0 * nt) / n, 0.0, 0.0, 0.0, s / n;
    return m;
}

Eigen::Matrix3d ClohessyWiltshireModel::velocity_from_velocity(double t) const {
    const double nt = mean_motion * t, s = std::sin(nt), c = std::cos(nt);
    Eigen::Matrix3d m;
    // The lower-right 3x3 block of state_transition_matrix; n cancels here, so only nt is needed.
    m << c, 2.0 * s, 0.0, -2.0 * s, 4.0 * c - 3.0, 0.0, 0.0, 0.0, c;
    return m;
}

double ClohessyWiltshireModel::in_plane_determinant(double t) const {
    const double n = mean_motion, nt = n * t;
    // This is the determinant of the in-plane 2x2 block of position_from_velocity. For example, nt
    // = pi gives 16 / n^2, while nt = 2 pi gives 0, where in-plane velocity cannot be solved from
    // position.
    return (8.0 - 8.0 * std::cos(nt) - 3.0 * nt * std::sin(nt)) / (n * n);
}

// This is the cross-track diagonal entry of position_from_velocity.
double ClohessyWiltshireModel::cross_track_term(double t) const { return std::sin(mean_motion * t) / mean_motion; }

HillState ClohessyWiltshireModel::transition(const HillState& h, double t) const {
    const double n = mean_motion, nt = n * t, s = std::sin(nt), c = std::cos(nt);
    const auto [x, y, z, vx, vy, vz] = h;
    // Each component is one row of state_transition_matrix times the state, with the same
    // coefficients, so the two must be changed together.
    return {(4.0 - 3.0 * c) * x + (s / n) * vx + (2.0 * (1.0 - c) / n) * vy,
            6.0 * (s - nt) * x + y - (2.0 * (1.0 - c) / n) * vx + ((4.0 * s - 3.0 * nt) / n) * vy,
            c * z + (s / n) * vz,
            3.0 * n * s * x + c * vx + 2.0 * s * vy,
            -6.0 * n * (1.0 - c) * x - 2.0 * s * vx + (4.0 * c - 3.0) * vy,
            -n * s * z + c * vz};
}

elements::CartesianState ClohessyWiltshireModel::propagate(const HillState& start, double t,
                                                           const time::ModifiedJulianDate& target_epoch) const {
    // start must carry rotating-frame velocity; only the output is converted to the static
    // convention.
    const auto [x, y, z, vx, vy, vz] = transition(start, t);
    const double n = mean_motion;
    return {target_epoch, {x, y, z}, elements::CartesianVector{vx - n * y, vy + n * x, vz}, std::nullopt,
            frames::ReferenceFrame::RIC};
}

}  // namespace tarvelo::propagation
