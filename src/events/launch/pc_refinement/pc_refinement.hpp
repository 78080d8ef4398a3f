#pragma once
// Stage 2 of the launch screen: a probability of collision for every screened intercept that
// carries the interceptor's arrival velocity. Both models take the crossing as an exact hit on
// the target, so the probability reflects only the interceptor's launch dispersion and the
// target's own covariance, over a hard-body radius equal to the report's reach tolerance.
#include <array>
#include <expected>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "bodies/constellation/constellation.hpp"
#include "events/launch/screen/launch_intercept.hpp"
#include "events/probability_of_collision/monte_carlo_pc.hpp"

namespace tarvelo::events {

// One-sigma TEME dispersion of the interceptor about its aim point at the intercept epoch.
struct LaunchDispersion {
    std::array<double, 3> position_sigmas{1.0, 1.0, 1.0};     // km
    std::array<double, 3> velocity_sigmas{0.01, 0.01, 0.01};  // km/s

    [[nodiscard]] static LaunchDispersion isotropic(double position_sigma, double velocity_sigma) {
        return {{position_sigma, position_sigma, position_sigma}, {velocity_sigma, velocity_sigma, velocity_sigma}};
    }
};

struct PcRefinementConfig {
    LaunchDispersion dispersion;
    std::optional<MonteCarloPcSettings> monte_carlo;  // absent: the encounter-plane (Foster) model
};

struct PcRefinementError {
    enum class Kind { InvalidDispersion, TargetNotFound, TargetPropagation, TargetCovariance, PcComputation };
    Kind kind;
    std::string detail;  // the inner text; TargetNotFound: the target id

    [[nodiscard]] std::string message() const;
};

// Rows and columns 0 ... 5; the caller checks the size.
[[nodiscard]] Eigen::Matrix<double, 6, 6> leading_6x6_block(const Eigen::MatrixXd& matrix);

// The report with a pc on every record that has an intercept velocity (records without one are
// copied unchanged), or the first failure. Sequential; Monte Carlo may use the pool.
[[nodiscard]] std::expected<LaunchInterceptReport, PcRefinementError> refine_launch_intercept_pc(
    const LaunchInterceptReport& report, const bodies::Constellation& constellation, const PcRefinementConfig& config);

}  // namespace tarvelo::events
