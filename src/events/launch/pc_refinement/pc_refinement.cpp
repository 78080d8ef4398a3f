/*
 * Adds a collision probability to each screened intercept that has an arrival velocity.
 * refine_launch_intercept_pc checks the launch dispersion once and then calls intercept_pc for
 * each record. intercept_pc finds the target by id, propagates it to the intercept epoch in TEME,
 * brings its covariance into inertial TEME and runs either the encounter-plane model or the Monte
 * Carlo model. The first failure stops the whole refinement and is returned as a
 * PcRefinementError.
 */
#include "events/launch/pc_refinement/pc_refinement.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "common/quoted_text.hpp"
#include "events/probability_of_collision/probability_of_collision_2d.hpp"

namespace tarvelo::events {
namespace {

using Matrix6 = Eigen::Matrix<double, 6, 6>;
using Kind = PcRefinementError::Kind;

std::unexpected<PcRefinementError> fail(Kind kind, std::string detail) {
    return std::unexpected(PcRefinementError{kind, std::move(detail)});
}

std::expected<Matrix6, PcRefinementError> dispersion_covariance(const LaunchDispersion& d) {
    Eigen::Matrix<double, 6, 1> sigmas;
    sigmas << d.position_sigmas[0], d.position_sigmas[1], d.position_sigmas[2], d.velocity_sigmas[0],
        d.velocity_sigmas[1], d.velocity_sigmas[2];
    // Sigmas are checked in position-then-velocity order, so the first bad one is reported. Zero
    // is allowed and gives a zero variance on that axis.
    for (const double s : sigmas)
        if (!std::isfinite(s) || s < 0.0)
            return fail(Kind::InvalidDispersion,
                        fmt::format("dispersion sigma {} must be finite and >= 0", text::plain(s)));
    // Axes are taken as uncorrelated: the diagonal holds the squared sigmas, so a 2 km sigma
    // becomes 4 km².
    return Matrix6(sigmas.cwiseProduct(sigmas).asDiagonal());
}

std::expected<Matrix6, PcRefinementError> target_covariance(const bodies::Satellite& target,
                                                            const elements::CartesianState& state) {
    // A target with no covariance adds nothing, so the probability then rests on the dispersion
    // alone.
    if (!target.covariance) return Matrix6::Zero();
    // Converted at the target's intercept-epoch state so that both covariances are in inertial
    // TEME before they are added.
    const auto teme = target.covariance->to_type(elements::CovarianceType::InertialTeme, state);
    if (!teme) return fail(Kind::TargetCovariance, teme.error());
    const Eigen::MatrixXd& m = teme->matrix;
    // Larger matrices are accepted, and only their leading block is kept.
    if (m.rows() < 6 || m.cols() < 6)
        return fail(Kind::TargetCovariance, fmt::format("target covariance is {}x{}, need >= 6x6", m.rows(), m.cols()));
    return leading_6x6_block(m);
}

std::expected<double, PcRefinementError> intercept_pc(const LaunchIntercept& record,
                                                      const bodies::Constellation& constellation,
                                                      const PcRefinementConfig& config, const Matrix6& dispersion,
                                                      double radius) {
    const auto found = constellation.satellites.find(record.target_id);
    if (found == constellation.satellites.end()) return fail(Kind::TargetNotFound, record.target_id);
    const bodies::Satellite& target = found->second;
    const auto state = target.get_state_at_epoch_shared(record.intercept_epoch, frames::ReferenceFrame::TEME);
    if (!state) return fail(Kind::TargetPropagation, state.error().message());
    // Both models need the target velocity to form the relative motion.
    if (!state->velocity) return fail(Kind::TargetPropagation, "target state has no velocity");
    const auto covariance = target_covariance(target, *state);
    if (!covariance) return std::unexpected(covariance.error());

    if (!config.monte_carlo) {
        // Only the position blocks enter the encounter-plane model, so the velocity sigmas matter
        // only in the Monte Carlo branch.
        const Eigen::Matrix3d combined = dispersion.topLeftCorner<3, 3>() + covariance->topLeftCorner<3, 3>();
        // The caller skips records without an intercept velocity, so the dereference has a value.
        // The result is target velocity minus interceptor velocity.
        const Eigen::Vector3d relative_velocity =
            state->velocity->to_eigen() - record.intercept_velocity->to_eigen();
        // The zero miss vector puts the target at the centre of the hard-body circle.
        const auto pc = probability_of_collision_2d(Eigen::Vector3d::Zero(), relative_velocity, combined,
                                                    HBRShape::Circle, radius);
        if (!pc) return fail(Kind::PcComputation, pc.error());
        return pc->probability;
    }
    // The interceptor copies the target's position and epoch and differs only by the recorded
    // arrival velocity. The copied acceleration is cleared so it does not carry the target's.
    elements::CartesianState interceptor = *state;
    interceptor.velocity = record.intercept_velocity;
    interceptor.acceleration.reset();
    const auto pc =
        monte_carlo_probability_of_collision(interceptor, *state, dispersion, *covariance, *config.monte_carlo, radius);
    if (!pc) return fail(Kind::PcComputation, pc.error());
    return pc->probability;
}

}  // namespace

std::string PcRefinementError::message() const {
    switch (kind) {
        case Kind::InvalidDispersion: return "invalid launch dispersion: " + detail;
        case Kind::TargetNotFound:
            return fmt::format("report entry target {} is not in the constellation", text::quoted(detail));
        case Kind::TargetPropagation: return "failed to propagate a target to its intercept epoch: " + detail;
        case Kind::TargetCovariance: return "failed to build a target covariance: " + detail;
        case Kind::PcComputation: return "failed to compute an intercept Pc: " + detail;
    }
    // Fallback for a kind value outside the enumerators.
    return detail;
}

// A fixed-size corner; a matrix smaller than 6x6 must be refused before this call, as
// target_covariance does.
Eigen::Matrix<double, 6, 6> leading_6x6_block(const Eigen::MatrixXd& matrix) { return matrix.topLeftCorner<6, 6>(); }

std::expected<LaunchInterceptReport, PcRefinementError> refine_launch_intercept_pc(
    const LaunchInterceptReport& report, const bodies::Constellation& constellation,
    const PcRefinementConfig& config) {
    const auto dispersion = dispersion_covariance(config.dispersion);
    // Checked before the loop, so a bad dispersion fails even when the report has no intercepts.
    if (!dispersion) return std::unexpected(dispersion.error());
    std::vector<LaunchIntercept> refined;
    refined.reserve(report.intercepts.size());
    for (const LaunchIntercept& record : report.intercepts) {
        // Each record is pushed first, so records without a velocity pass through unchanged and
        // the output keeps the report's order.
        refined.push_back(record);
        if (!record.intercept_velocity) continue;
        // The report's reach tolerance serves as the hard-body radius.
        const auto pc = intercept_pc(record, constellation, config, *dispersion, report.reach_tolerance);
        // A single failing record discards every value refined so far.
        if (!pc) return std::unexpected(pc.error());
        refined.back().pc = *pc;
    }
    return report.with_intercepts(std::move(refined));
}

}  // namespace tarvelo::events
