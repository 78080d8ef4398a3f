#pragma once
// A satellite's covariance carried from the epoch of its Cartesian state to another epoch, by
// performance priority: Speed maps it with the exact two-body transition (closed form in
// equinoctial elements, finite differences where those are singular); Balanced runs 13 scaled
// unscented sigma points through the satellite's integrator; Precision propagates 1000 seeded
// Gaussian samples. The Gaussian sampling serves the ensemble and particle filters too.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "bodies/satellite/satellite.hpp"
#include "common/performance_priority.hpp"
#include "elements/covariance_matrix.hpp"
#include "propagation/propagation_error.hpp"

namespace tarvelo::estimation {

// The largest sample count one sampling request may ask for: 1000 bytes a sample over a
// million samples is already a gigabyte of states.
inline constexpr std::size_t MAX_GAUSSIAN_SAMPLES = 1'000'000;

struct GaussianSamplingRequest {
    Eigen::VectorXd mean;
    Eigen::MatrixXd factor;  // L with covariance L·Lᵀ
    std::size_t count = 0;
    std::uint64_t seed = 0;
};

// count draws of mean + L·ζ, ζ standard normals from one SplitMix64 stream (Box-Muller, cosine
// branch) in index order. Refuses a count above MAX_GAUSSIAN_SAMPLES.
[[nodiscard]] std::expected<std::vector<Eigen::VectorXd>, std::string> draw_gaussian_samples(
    const GaussianSamplingRequest& request);

// The samples drawn first, then each flown as a Cartesian state in `frame` from `start` to
// `target` on a copy of the satellite (worker pool, results in draw order), back as TEME [r, v].
[[nodiscard]] std::expected<std::vector<Eigen::VectorXd>, propagation::PropagationError> propagate_gaussian_samples(
    const bodies::Satellite& satellite, const GaussianSamplingRequest& request, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& target, frames::ReferenceFrame frame);

// Φ·P·Φᵀ (symmetrised) with Φ the two-body transition of x0 over target - epoch, identity on
// axes beyond the sixth.
[[nodiscard]] std::expected<Eigen::MatrixXd, std::string> propagate_covariance_two_body_stm(
    const Eigen::MatrixXd& p, const elements::CartesianState& x0, const time::ModifiedJulianDate& target);

// The covariance at `target` in the type it was given in.
[[nodiscard]] std::expected<elements::CovarianceMatrix, propagation::PropagationError> covariance_at_epoch(
    const bodies::Satellite& satellite, const elements::CartesianState& x0, const elements::CovarianceMatrix& p,
    const time::ModifiedJulianDate& target, PerformancePriority priority);

}  // namespace tarvelo::estimation
