/*
 * Checks the pair of states and covariance descriptions shared by every collision-probability
 * method, takes the position block of a covariance, and forms the relative encounter of b from a.
 */
#include "events/probability_of_collision/pc_inputs.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.hpp"

namespace tarvelo::events {

std::expected<void, std::string> validate_pc_inputs(const elements::CartesianState& state_a,
                                                    const elements::CartesianState& state_b, Eigen::Index rows_a,
                                                    std::uint8_t type_a, Eigen::Index rows_b, std::uint8_t type_b,
                                                    double hbr_a, double hbr_b) {
    if (state_a.reference_frame != state_b.reference_frame) {
        return std::unexpected(fmt::format("states must share a reference frame; got {} and {}",
                                           frames::to_string(state_a.reference_frame),
                                           frames::to_string(state_b.reference_frame)));
    }
    // The epoch subtraction can itself fail, and that failure is returned before any tolerance
    // test.
    const auto gap = state_a.epoch.sub(state_b.epoch);
    if (!gap) return std::unexpected("states' epochs cannot be compared: " + std::string(gap.error().message()));
    // Whole nanoseconds over a second count keep 2 ms printed as 2e-3.
    const bool near = std::abs(gap->days) < 1000;
    // Under 1000 days the gap is summed as whole nanoseconds in integers (at most about 8.64e16,
    // within 64 bits) and divided once; longer gaps fall back to in_seconds.
    const double seconds = near ? static_cast<double>(std::abs(gap->days * 86'400'000'000'000 + gap->nanoseconds)) / 1e9
                                : std::abs(gap->in_seconds());
    // States more than one millisecond apart are rejected; exactly 0.001 s passes.
    if (seconds > 0.001)
        return std::unexpected(fmt::format("states must be at the same epoch; differ by {} seconds", text::exponent(seconds)));
    // Six rows are the minimum because the Monte Carlo path takes each leading 6x6 block.
    if (rows_a < 6 || rows_b < 6) {
        return std::unexpected(fmt::format("covariance matrices must be at least 6x6; got {}x{} and {}x{}", rows_a,
                                           rows_a, rows_b, rows_b));
    }
    // A CDM carries its covariances in RTN: say how to bring them into an inertial basis.
    if (type_a > 5 || type_b > 5)
        return std::unexpected(
            "covariance matrices must be CovarianceType::Inertial; turn a Relative (RTN) or Equinoctial one into an "
            "inertial frame first with to_type(CovarianceType::Inertial(frame), state), state being that object's "
            "own state at TCA");
    // NaN and infinities fail isfinite, while zero and negatives fail the sign test; radii here
    // are still in metres.
    const auto radius_ok = [](double r) { return std::isfinite(r) && r > 0.0; };
    if (!radius_ok(hbr_a) || !radius_ok(hbr_b))
        return std::unexpected("hard-body radii must be positive finite numbers (meters)");
    return {};
}

// Position is taken to fill the first three rows and columns of the covariance.
Eigen::Matrix3d position_covariance_3x3(const Eigen::MatrixXd& covariance) { return covariance.topLeftCorner<3, 3>(); }

std::expected<RelativeEncounter, std::string> relative_encounter(const elements::CartesianState& state_a,
                                                                 const elements::CartesianState& state_b) {
    if (!state_a.velocity) return std::unexpected("state_a must have a velocity");
    if (!state_b.velocity) return std::unexpected("state_b must have a velocity");
    // The relative state is b minus a, in the frame the two states share.
    return RelativeEncounter{state_b.position.to_eigen() - state_a.position.to_eigen(),
                             state_b.velocity->to_eigen() - state_a.velocity->to_eigen()};
}

}  // namespace tarvelo::events
