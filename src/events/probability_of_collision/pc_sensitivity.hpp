#pragma once
// Pc as a function of a variance scale k on the combined position covariance: a log grid
// of k holding 1 exactly, its maximum refined by golden section, and the dilution flag
// (the maximum lies below k = 1, so a smaller covariance would report a larger Pc).
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <Eigen/Core>

namespace tarvelo::events {

struct PcSensitivitySettings {
    double scale_min = 0.1;
    double scale_max = 10.0;
    std::uint64_t samples_per_decade = 40;
};

struct PcSensitivity {
    std::vector<double> scales;         // ascending, holding 1.0 exactly
    std::vector<double> probabilities;  // Pc at each scale
    double nominal_probability = 0.0;
    double max_probability = 0.0;
    double max_probability_scale = 1.0;
    bool dilution = false;
};

// Largest grid a sweep builds; wider ranges or denser grids are refused.
inline constexpr std::uint64_t max_sensitivity_points = 1'000'000;

// The sweep over r, v, the combined covariance C and the combined radius [km] (the disk
// region); or the first failing settings check or Pc evaluation.
[[nodiscard]] std::expected<PcSensitivity, std::string> probability_of_collision_sensitivity(
    const Eigen::Vector3d& r, const Eigen::Vector3d& v, const Eigen::Matrix3d& covariance, double radius,
    const PcSensitivitySettings& settings);

}  // namespace tarvelo::events
