/*
 * Checks navigation sigmas and turns them, with an execution-error fraction, into covariances. The
 * initial covariance is 6x6 with position variances on its diagonal and zero velocity variances.
 * Each burn gets a 3x3 isotropic covariance scaled by its delta-v magnitude. is_deterministic
 * reports when both sources are zero.
 */
#include "propagation/rpo/success/rpo_dispersion.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.hpp"

namespace tarvelo::propagation {

std::expected<RPONavigationSigmas, std::string> RPONavigationSigmas::create(double radial, double in_track,
                                                                           double cross_track) {
    // -0.0 passes because -0.0 >= 0.0 is true, while NaN fails isfinite.
    auto valid = [](double s) { return std::isfinite(s) && s >= 0.0; };
    if (!valid(radial) || !valid(in_track) || !valid(cross_track))
        return std::unexpected(fmt::format("navigation sigmas must be finite and non-negative, got {}, {}, {} km",
                                           text::plain(radial), text::plain(in_track), text::plain(cross_track)));
    return RPONavigationSigmas{radial, in_track, cross_track};
}

std::expected<RPONavigationSigmas, std::string> RPONavigationSigmas::isotropic(double sigma) {
    if (!(std::isfinite(sigma) && sigma >= 0.0))
        return std::unexpected(
            fmt::format("a navigation sigma must be finite and non-negative, got {} km", text::plain(sigma)));
    return RPONavigationSigmas{sigma, sigma, sigma};
}

// The absolute value makes -0.1 read as 0.1. NaN or an infinite fraction becomes 0, so the
// execution error then drops out.
RPODispersion::RPODispersion(std::optional<RPONavigationSigmas> navigation_sigmas, double execution_fraction)
    : navigation_sigmas_(navigation_sigmas),
      execution_fraction_(std::isfinite(execution_fraction) ? std::abs(execution_fraction) : 0.0) {}

bool RPODispersion::is_deterministic() const {
    // Absent sigmas count the same as all-zero sigmas. Either way, the dispersion is deterministic
    // only with a zero execution fraction as well.
    return (!navigation_sigmas_ || navigation_sigmas_->is_exact()) && execution_fraction_ == 0.0;
}

Matrix6Rows RPODispersion::get_initial_covariance() const {
    Matrix6Rows p{};
    if (navigation_sigmas_) {
        const auto v = navigation_sigmas_->variances();
        // Index 7*i is entry (i, i) of the row-major 6x6, so indices 0, 7 and 14 get the position
        // variances. The velocity diagonal at 21, 28 and 35 stays zero.
        for (int i = 0; i < 3; ++i) p[7 * i] = v[i];
    }
    return p;
}

double RPODispersion::burn_variance(double delta_v_magnitude) const {
    const double sigma = std::abs(delta_v_magnitude) * execution_fraction_;
    // Each axis takes a third of the total variance. For example, |dv| = 0.01 km/s with fraction
    // 0.03 gives sigma 3e-4 and a per-axis variance of 3e-8.
    return sigma * sigma / 3.0;
}

Matrix3Rows RPODispersion::get_burn_covariance(double delta_v_magnitude) const {
    const double q = burn_variance(delta_v_magnitude);
    return {q, 0.0 * q, 0.0 * q, 0.0 * q, q, 0.0 * q, 0.0 * q, 0.0 * q, q};
}

}  // namespace tarvelo::propagation
