#pragma once
// Monte Carlo probability of collision at TCA: sampled encounters scored against the
// combined hard-body radius, with a Wilson score interval. A cross-check of the analytic
// encounter-plane value that needs no linear-motion assumption under TwoBody.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include <Eigen/Core>

#include "elements/cartesian_state.hpp"
#include "events/probability_of_collision/pc_sample_motion.hpp"
#include "time/time_span.hpp"

namespace tarvelo::events {

inline constexpr std::uint64_t min_monte_carlo_samples = 1000;
// The most samples one estimate draws (about a minute of TwoBody sampling on a few cores); a
// Wilson interval from this many is already far narrower than the inputs' uncertainty.
inline constexpr std::uint64_t max_monte_carlo_samples = 100'000'000;

struct MonteCarloPcSettings {
    std::uint64_t samples = 1'000'000;
    std::uint64_t seed = 0x5eedca5e0ddba115ULL;
    PcSampleMotion motion = PcSampleMotion::LinearRelative;
    time::TimeSpan half_window{0, 900'000'000'000};  // TwoBody only
    double confidence_level = 0.95;
};

struct MonteCarloPcResult {
    double probability = 0.0;  // hits / samples
    std::uint64_t hits = 0;
    std::uint64_t samples = 0;
    std::pair<double, double> confidence_interval{0.0, 1.0};
    double confidence_level = 0.95;
    std::uint64_t seed = 0;
    PcSampleMotion motion = PcSampleMotion::LinearRelative;
};

// Wilson score interval of hits out of samples at a confidence level in (0, 1).
[[nodiscard]] std::pair<double, double> wilson_score_interval(std::uint64_t hits, std::uint64_t samples,
                                                              double confidence_level);

// The standard normal quantile by Acklam's rational approximation (relative error below
// 1.2e-9, no refinement step); -inf at p <= 0, +inf at p >= 1.
[[nodiscard]] double normal_quantile(double p);

// The estimate for two states at TCA, the leading 6x6 blocks of their covariances and
// the combined hard-body radius [km]; or the first failing check. Runs on the pool; the
// result depends on the seed alone, not on the number of workers. Under TwoBody, misses
// still closing at the edge of the window are counted, and a warning advises a wider window
// when they could lift the estimate above its confidence interval (the result stands).
[[nodiscard]] std::expected<MonteCarloPcResult, std::string> monte_carlo_probability_of_collision(
    const elements::CartesianState& state_a, const elements::CartesianState& state_b,
    const Eigen::Matrix<double, 6, 6>& cov_a, const Eigen::Matrix<double, 6, 6>& cov_b,
    const MonteCarloPcSettings& settings, double radius);

}  // namespace tarvelo::events
