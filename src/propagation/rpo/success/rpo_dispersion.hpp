#pragma once
// The two dispersion sources a proximity-operations plan is judged under: the navigation
// uncertainty of the relative position at plan start and the execution error of every burn.
//
// Notes: position sigmas only (no velocity sigmas); target ephemeris error folds into them. The
// execution error is isotropic and zero-mean, independent between burns: per-axis one-sigma
// fraction |dv| / sqrt(3), so the error magnitude has one-sigma fraction |dv|.
#include <array>
#include <expected>
#include <optional>
#include <string>

namespace tarvelo::propagation {

using Matrix3Rows = std::array<double, 9>;
using Matrix6Rows = std::array<double, 36>;

struct RPONavigationSigmas {
    double radial = 0.0;       // [km], one sigma, finite and >= 0
    double in_track = 0.0;     // [km]
    double cross_track = 0.0;  // [km]

    // Refuses a value that is not finite or is negative; -0.0 passes.
    [[nodiscard]] static std::expected<RPONavigationSigmas, std::string> create(double radial, double in_track,
                                                                               double cross_track);
    [[nodiscard]] static std::expected<RPONavigationSigmas, std::string> isotropic(double sigma);
    // [km^2], radial, in-track, cross-track.
    [[nodiscard]] std::array<double, 3> variances() const {
        return {radial * radial, in_track * in_track, cross_track * cross_track};
    }
    [[nodiscard]] bool is_exact() const { return radial == 0.0 && in_track == 0.0 && cross_track == 0.0; }

    friend bool operator==(const RPONavigationSigmas&, const RPONavigationSigmas&) = default;
};

class RPODispersion {
public:
    RPODispersion() = default;
    // The fraction is kept as its absolute value; a non-finite one reads as 0.
    RPODispersion(std::optional<RPONavigationSigmas> navigation_sigmas, double execution_fraction);

    [[nodiscard]] const std::optional<RPONavigationSigmas>& navigation_sigmas() const { return navigation_sigmas_; }
    [[nodiscard]] double execution_fraction() const { return execution_fraction_; }
    [[nodiscard]] bool is_deterministic() const;
    // diag(radial^2, in_track^2, cross_track^2, 0, 0, 0) row-major, static RIC [km^2]; zero when
    // the sigmas are absent.
    [[nodiscard]] Matrix6Rows get_initial_covariance() const;
    // One burn's execution covariance, row-major [km^2/s^2]: (|dv| fraction)^2 / 3 times the
    // identity, entry by entry (so an infinite variance leaves NaN off the diagonal).
    [[nodiscard]] Matrix3Rows get_burn_covariance(double delta_v_magnitude) const;
    [[nodiscard]] double burn_variance(double delta_v_magnitude) const;

    friend bool operator==(const RPODispersion&, const RPODispersion&) = default;

private:
    std::optional<RPONavigationSigmas> navigation_sigmas_;
    double execution_fraction_ = 0.0;
};

}  // namespace tarvelo::propagation
