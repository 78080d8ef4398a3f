#pragma once
// The estimated parameters and the satellite that carries them. Kinds 0-5 are the equinoctial
// elements at the solve epoch; kind 6 is the drag term and kind 7 the SRP term. An Osculating
// estimate is a Cartesian TEME state (drag and SRP in drag_coefficient and srp_coefficient);
// a mean-element estimate is an element set of the output theory (drag as its ballistic term:
// B = 12.741621 B* for the WGS-72 theories, B itself for XP, the mean-motion derivative for
// PPT3; SRP as its A/m term).
#include <expected>
#include <string>

#include <Eigen/Core>

#include "elements/equinoctial_elements.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

inline constexpr double BSTAR_TO_BALLISTIC = 12.741621;

// MeanKozaiGP, MeanBrouwerGP and MeanKozaiPPT3: element sets that store B* in 1/earth radii.
[[nodiscard]] bool wgs72_family(elements::KeplerianType type);

// Finite-difference step of a parameter kind at `estimate`.
[[nodiscard]] double parameter_step(int kind, const bodies::Satellite& estimate, elements::KeplerianType output);

// a >= 1 km, e below 0.999999 (scaled along its direction), L in [0, 2π).
void guard_elements(elements::EquinoctialElements& q);
// Adds h to element `kind` (0-5) and guards the result.
void perturb_equinoctial(elements::EquinoctialElements& q, int kind, double h);

[[nodiscard]] std::expected<elements::EquinoctialElements, std::string> elements_of_state(
    const elements::CartesianState& state, double mu);
[[nodiscard]] elements::EquinoctialElements elements_of_tle(const elements::TLE& tle);

// ∂x(t)/∂q: the TEME state at t (`state`, the estimate's) with respect to the six elements at
// the solve epoch, through the two-body transition: only the mean longitude drifts, with
// ∂L/∂a = -1.5 n / a · `seconds` (t minus the solve epoch).
[[nodiscard]] std::expected<Eigen::Matrix<double, 6, 6>, std::string> state_partials(
    const elements::CartesianState& state, double mu, double seconds);

// The current estimate's TEME state at the solve epoch, from a copy without caches.
[[nodiscard]] std::expected<elements::CartesianState, std::string> state_at_solve_epoch(const BatchLeastSquares& bls);
// The current estimate rebuilt from six elements at the solve epoch.
[[nodiscard]] std::expected<bodies::Satellite, std::string> estimate_from_elements(
    const BatchLeastSquares& bls, const elements::EquinoctialElements& q);
// The current estimate with parameter `kind` increased by its step.
[[nodiscard]] std::expected<bodies::Satellite, std::string> perturbed_estimate(const BatchLeastSquares& bls, int kind);
// The current estimate with a whole Levenberg-Marquardt step applied, in parameter order.
[[nodiscard]] std::expected<bodies::Satellite, std::string> updated_estimate(const BatchLeastSquares& bls,
                                                                             const Eigen::VectorXd& delta);
// Shortens the drag and SRP entries so that no force parameter becomes negative.
[[nodiscard]] std::expected<void, std::string> clamp_force_parameter_step(const BatchLeastSquares& bls,
                                                                          Eigen::VectorXd& delta);

}  // namespace tarvelo::estimation
