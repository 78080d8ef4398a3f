#pragma once
// The collision-probability methods over whole covariance records: the input checks, the
// states and cov_b carried into the frame of cov_a (through the frame transforms, so states
// in any frame meet an inertial covariance), then the encounter-plane, sweep or Monte Carlo
// computation on the blocks they use (the 3x3 position block, or the 6x6 position-velocity
// block for Monte Carlo). Radii in metres.
#include <expected>
#include <string>

#include "elements/covariance_matrix.hpp"
#include "events/probability_of_collision/monte_carlo_pc.hpp"
#include "events/probability_of_collision/pc_sensitivity.hpp"
#include "events/probability_of_collision/probability_of_collision_2d.hpp"

namespace tarvelo::events {

[[nodiscard]] std::expected<PcReport, std::string> get_probability_of_collision_report(
    const elements::CartesianState& state_a, const elements::CartesianState& state_b,
    const elements::CovarianceMatrix& cov_a, const elements::CovarianceMatrix& cov_b, double hbr_a, double hbr_b,
    HBRShape shape = HBRShape::Circle);

[[nodiscard]] std::expected<PcSensitivity, std::string> get_probability_of_collision_sensitivity(
    const elements::CartesianState& state_a, const elements::CartesianState& state_b,
    const elements::CovarianceMatrix& cov_a, const elements::CovarianceMatrix& cov_b, double hbr_a, double hbr_b,
    const PcSensitivitySettings& settings);

[[nodiscard]] std::expected<MonteCarloPcResult, std::string> get_monte_carlo_probability_of_collision(
    const elements::CartesianState& state_a, const elements::CartesianState& state_b,
    const elements::CovarianceMatrix& cov_a, const elements::CovarianceMatrix& cov_b, double hbr_a, double hbr_b,
    const MonteCarloPcSettings& settings);

}  // namespace tarvelo::events
