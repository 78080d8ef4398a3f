#pragma once
// Herrick-Gibbs: the velocity at the middle of three closely spaced positions, by a Taylor
// series in time that carries the two-body acceleration; valid for small separations.
// References: Vallado, Fundamentals of Astrodynamics and Applications, 4th ed., Algorithm 55.
#include <array>
#include <expected>
#include <string>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "elements/cartesian_state.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

// The largest separation between consecutive positions the series is trusted over [rad] (5 deg).
inline constexpr double herrick_gibbs_max_separation = 0.08726646259971647;

// The state at t2 (TEME) from positions r1, r2, r3 [km] at t1, t2, t3; checks mu, zero
// positions, coplanarity and distinct epochs in that order.
[[nodiscard]] std::expected<elements::CartesianState, std::string> herrick_gibbs_state(
    const Eigen::Vector3d& r1, const Eigen::Vector3d& r2, const Eigen::Vector3d& r3, const time::ModifiedJulianDate& t1,
    const time::ModifiedJulianDate& t2, double mu, const time::ModifiedJulianDate& t3);

struct HerrickGibbsIOD {
    std::array<elements::CartesianState, 3> states;  // only position and epoch are read
    double mu = 0.0;

    // The small-angle bound first (when no position is zero), then herrick_gibbs_state.
    [[nodiscard]] std::expected<elements::CartesianState, std::string> solve() const;
};

}  // namespace tarvelo::estimation
