#pragma once
// The conversions every filter makes between a Satellite, its Cartesian TEME state vector
// [x, y, z, vx, vy, vz] (km, km/s) and the equinoctial vector [a, af, ag, chi, psi, L]
// (km, -, -, -, -, rad); both optionally followed by the drag and then the SRP coefficient,
// which every conversion carries unchanged. The epoch travels beside the vector.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "elements/cartesian_state.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

// TEME copies sorted by epoch (stable; epochs compared as stored), or the first conversion error.
[[nodiscard]] std::expected<std::vector<bodies::Observation>, std::string> normalize_observations(
    const std::vector<bodies::Observation>& observations);

// [r, v] in TEME, then drag_coefficient when estimate_drag, then srp_coefficient when estimate_srp.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> state_vector_from_cartesian(
    const elements::CartesianState& state, bool estimate_drag, bool estimate_srp, double drag_coefficient,
    double srp_coefficient);

// A TEME state with velocity from elements 0-5 (at least six are given).
[[nodiscard]] elements::CartesianState cartesian_state_from_vector(const Eigen::VectorXd& vector,
                                                                   const time::ModifiedJulianDate& epoch);

// A copy of `template_satellite` flying the vector's state, with the parameter elements as its
// drag and SRP coefficients.
[[nodiscard]] std::expected<bodies::Satellite, std::string> satellite_with_state_vector(
    const Eigen::VectorXd& vector, const time::ModifiedJulianDate& epoch, const bodies::Satellite& template_satellite,
    bool estimate_drag, bool estimate_srp);

// The satellite's TEME state at `epoch` by its own propagator, as a state vector.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> propagate_state_vector(bodies::Satellite& satellite,
                                                                                const time::ModifiedJulianDate& epoch,
                                                                                bool estimate_drag, bool estimate_srp);

[[nodiscard]] std::expected<Eigen::VectorXd, std::string> cartesian_vector_to_equinoctial(
    const Eigen::VectorXd& vector, const time::ModifiedJulianDate& epoch, double mu);
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> equinoctial_vector_to_cartesian(
    const Eigen::VectorXd& vector, const time::ModifiedJulianDate& epoch, double mu);

// Keeps an equinoctial vector a valid elliptic set: a >= 1 km (NaN becomes 1), |(af, ag)| below
// 0.999999 (scaled back along its direction), L in [0, 2π). Parameter elements untouched.
void regularize_equinoctial_state(Eigen::VectorXd& state);
// state + delta, regularised; the caller wraps the delta's L into [-π, π).
[[nodiscard]] Eigen::VectorXd equinoctial_add_delta(const Eigen::VectorXd& state, const Eigen::VectorXd& delta);

// A zero prior variance of an estimated parameter becomes max(0.5·|p|, 0.01)².
void seed_parameter_variances(Eigen::MatrixXd& p, const Eigen::VectorXd& state, bool estimate_drag, bool estimate_srp);

// Perturbations of the extended filter's finite-difference Jacobian: 1e-3 km, 1e-6 km/s, then
// 0.5·max(|c|, 1e-6) per estimated coefficient (1e-4 without one).
[[nodiscard]] Eigen::VectorXd finite_difference_steps(bool estimate_drag, bool estimate_srp,
                                                      std::optional<double> drag_coefficient,
                                                      std::optional<double> srp_coefficient);

// The reference orbit of covariance conversions: the state itself, or the state rebuilt with
// e raised to 1e-4 and |tan(i/2)| raised to 1e-4 when either was below, so that the equinoctial
// Jacobian stays invertible at circular and equatorial orbits.
[[nodiscard]] std::expected<elements::CartesianState, std::string> regularized_reference_state(
    const elements::CartesianState& state, double mu);

// The 6x6 Jacobian ∂(r, v)/∂(elements) at the e/i-regularised reference orbit of a state.
[[nodiscard]] std::expected<Eigen::Matrix<double, 6, 6>, std::string> element_jacobian(
    const elements::CartesianState& state);

// Whether a measurement update, which moves the state along a straight line, is to be made in
// Cartesian coordinates rather than in equinoctial elements, for the element covariance `p`
// about `x` and a measurement that resolves positions to `resolution` km. A straight line in
// elements curves in space by about σa·σe + a·σe² (the eccentricity terms of the position), one
// in Cartesian coordinates leaves the orbit by the sag a·σL²/2 of the along-track arc: a prior
// wide in velocity (tens of km of semi-major axis) is straighter in Cartesian coordinates, one
// spread along the orbit in elements. The elements are kept while their bend stays below a
// quarter of the resolution, where it cannot matter.
[[nodiscard]] bool straighter_in_cartesian(const Eigen::VectorXd& x, const Eigen::MatrixXd& p, double resolution);

// The least displacement of the object (Cartesian TEME vector `c` at `epoch`) that moves one of
// the observation's channels by its own noise: the least sqrt(r_ii) / |∂h_i/∂r| over channels,
// km; infinite when no channel sees the position or the model cannot be evaluated.
[[nodiscard]] double position_resolution(const bodies::Observation& observation, const Eigen::VectorXd& c,
                                         const time::ModifiedJulianDate& epoch, const Eigen::MatrixXd& r);

[[nodiscard]] inline bool has_right_ascension(const bodies::Observation& o) {
    return o.topocentric_state.elements.right_ascension.has_value();
}

// Wrapping of right-ascension differences and mean longitudes.
[[nodiscard]] double wrap_signed_angle(double x);  // into [-π, π)
[[nodiscard]] double wrap_positive_angle(double x);  // into [0, 2π)

}  // namespace tarvelo::estimation
