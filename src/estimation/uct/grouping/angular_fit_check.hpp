#pragma once
// Whether a set of tracklets can be one object by measured angles alone: one quadratic in right
// ascension and declination over sidereal-folded time, fitted to every observation of the set,
// with each residual normalised by the variance its own tracklet's evidence justifies.
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "estimation/tracklets/tracklet.hpp"

namespace tarvelo::estimation {

struct UnionRow {
    std::size_t tracklet = 0;  // pool index
    double t = 0.0;            // s from the earliest first observation, folded to the sidereal day
    double right_ascension = 0.0;  // rad, unwrapped around the first sorted row
    double declination = 0.0;      // rad
    double sigma = 0.0;            // rad, the sensor's 1-sigma angular noise
};

// Model a0 + a1 u + a2 u^2 (and d0 ...) in u = (t - mid_time) / half_span.
struct UnionMotionFit {
    double mid_time = 0.0;   // s
    double half_span = 0.0;  // s
    Eigen::Vector3d ra_coefficients = Eigen::Vector3d::Zero();
    Eigen::Vector3d dec_coefficients = Eigen::Vector3d::Zero();
    Eigen::Matrix3d normal_factor = Eigen::Matrix3d::Zero();  // lower Cholesky factor of the normal matrix
    std::size_t row_count = 0;

    // z1^2 + z2^2 of z = L^-1 (1, u, u^2); the leverage is 1/n plus this.
    [[nodiscard]] double leverage_excess(double u) const;
};

struct FitCheckResult {
    std::vector<std::pair<std::size_t, double>> members;  // (pool index, statistic), pool index ascending
    double union_statistic = 0.0;
};

// Nothing when no member has observations, an observation lacks an angle, or an epoch difference
// has no result (observations in different time systems without the time tables).
[[nodiscard]] std::optional<std::vector<UnionRow>> collect_union_rows(std::span<const Tracklet> tracklets,
                                                                      std::span<const std::size_t> members);

// Unweighted least squares; nothing for fewer than three rows, a vanishing time spread or a
// singular normal matrix.
[[nodiscard]] std::optional<UnionMotionFit> fit_union_motion(std::span<const UnionRow> rows);

// noise_floors: per pool index (angular noise floor [rad], apparent rate [rad/s]). A caller
// accepts the union when k_sigma >= union_statistic (a NaN statistic refuses).
[[nodiscard]] std::optional<FitCheckResult> fit_check_union(std::span<const Tracklet> tracklets,
                                                            std::span<const std::pair<double, double>> noise_floors,
                                                            std::span<const std::size_t> members, double k_sigma);

// (angular noise floor [rad], apparent rate [rad/s]) of one tracklet: the floor is the larger of
// the median sensor noise and the robust (1.4826 x median) residual of the tracklet's own
// quadratic; the rate is `rate` when finite and positive, else 0.
[[nodiscard]] std::pair<double, double> tracklet_angular_noise_floor(const Tracklet& tracklet, double rate);

}  // namespace tarvelo::estimation
