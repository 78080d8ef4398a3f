/*
 * Turns two objects' Cartesian states, covariances and hard-body radii into collision-probability
 * results: a 2D report, its sensitivity, or a Monte Carlo estimate. Every entry point first runs
 * the pair through validate_pc_inputs. The two analytic paths then go through encounter, which
 * sums the objects' 3x3 position covariance blocks and takes their relative encounter. The Monte
 * Carlo path instead passes the raw states and 6x6 covariance blocks straight on. Both paths sum
 * the two radii and divide by 1000 into the combined km radius the formulas take.
 */
#include "events/collision_probability.hpp"

#include "events/probability_of_collision/pc_inputs.hpp"

namespace tarvelo::events {
namespace {

// The inputs that the 2D report and the sensitivity share, built once per call by encounter.
struct Encounter {
    RelativeEncounter relative;
    Eigen::Matrix3d covariance;  // combined position block [km²]
    double radius;               // combined [km]
};

// Only the covariances' row counts and type codes reach validate_pc_inputs, so this checks a
// covariance's shape and type, not its values.
std::expected<void, std::string> validate(const elements::CartesianState& a, const elements::CartesianState& b,
                                          const elements::CovarianceMatrix& ca,
                                          const elements::CovarianceMatrix& cb, double hbr_a, double hbr_b) {
    return validate_pc_inputs(a, b, ca.matrix.rows(), static_cast<std::uint8_t>(ca.covariance_type), cb.matrix.rows(),
                              static_cast<std::uint8_t>(cb.covariance_type), hbr_a, hbr_b);
}

// Validation runs before any covariance block is taken or relative_encounter is called. The error
// text of either failure is returned unchanged.
std::expected<Encounter, std::string> encounter(const elements::CartesianState& a, const elements::CartesianState& b,
                                                const elements::CovarianceMatrix& ca,
                                                const elements::CovarianceMatrix& cb, double hbr_a, double hbr_b) {
    if (auto ok = validate(a, b, ca, cb, hbr_a, hbr_b); !ok) return std::unexpected(ok.error());
    const Eigen::Matrix3d combined = position_covariance_3x3(ca.matrix) + position_covariance_3x3(cb.matrix);
    auto relative = relative_encounter(a, b);
    if (!relative) return std::unexpected(relative.error());
    // Example: radii of 10 and 5 give (10 + 5) / 1000 = 0.015 km.
    return Encounter{*relative, combined, (hbr_a + hbr_b) / 1000.0};
}

}  // namespace

std::expected<PcReport, std::string> get_probability_of_collision_report(const elements::CartesianState& state_a,
                                                                         const elements::CartesianState& state_b,
                                                                         const elements::CovarianceMatrix& cov_a,
                                                                         const elements::CovarianceMatrix& cov_b,
                                                                         double hbr_a, double hbr_b, HBRShape shape) {
    const auto e = encounter(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b);
    if (!e) return std::unexpected(e.error());
    // The shape reaches only the 2D formula; validation and the combined radius do not depend on
    // it.
    return probability_of_collision_2d(e->relative.position, e->relative.velocity, e->covariance, shape, e->radius);
}

std::expected<PcSensitivity, std::string> get_probability_of_collision_sensitivity(
    const elements::CartesianState& state_a, const elements::CartesianState& state_b,
    const elements::CovarianceMatrix& cov_a, const elements::CovarianceMatrix& cov_b, double hbr_a, double hbr_b,
    const PcSensitivitySettings& settings) {
    const auto e = encounter(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b);
    if (!e) return std::unexpected(e.error());
    return probability_of_collision_sensitivity(e->relative.position, e->relative.velocity, e->covariance, e->radius,
                                                settings);
}

std::expected<MonteCarloPcResult, std::string> get_monte_carlo_probability_of_collision(
    const elements::CartesianState& state_a, const elements::CartesianState& state_b,
    const elements::CovarianceMatrix& cov_a, const elements::CovarianceMatrix& cov_b, double hbr_a, double hbr_b,
    const MonteCarloPcSettings& settings) {
    if (auto ok = validate(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b); !ok) return std::unexpected(ok.error());
    // topLeftCorner<6, 6> passes each object's state block. This radius expression must stay in
    // step with the one in encounter.
    return monte_carlo_probability_of_collision(state_a, state_b, cov_a.matrix.topLeftCorner<6, 6>(),
                                                cov_b.matrix.topLeftCorner<6, 6>(), settings,
                                                (hbr_a + hbr_b) / 1000.0);
}

}  // namespace tarvelo::events
