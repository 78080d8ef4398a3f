#pragma once
// How well a batch least-squares fit was constrained: orbit coverage, span in periods, sensors
// and measurement kinds, post-fit sigmas, line-of-sight diversity, residual level and drift,
// and the fixed rule that grades them High, Medium or Low.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/batch_least_squares/orbit_determination_quality.hpp"

namespace tarvelo::estimation {

struct OrbitDeterminationReport {
    double coverage = 0.0;  // fraction of the 24 mean-anomaly bins (15° wide) observed
    double periods = 0.0;   // observation span in orbital periods
    std::uint64_t number_of_sensors = 0;
    std::uint64_t number_of_phenomenologies = 0;  // among range, angles-only and TDOA
    double position_sigma = 0.0;  // km, root trace of the RIC position block
    double velocity_sigma = 0.0;  // km/s
    double geometry = 0.0;        // deg, 2 atan(sqrt(λ_mid / λ_max)) of Σ u uᵀ of the lines of sight
    std::optional<double> rms;    // km, of the dominant residual component
    std::optional<double> weighted_rms;
    bool converged = false;
    double residual_trend_r_squared = 0.0;  // of a straight line through the dominant residuals

    // From a solved estimator; the first failing step's text otherwise.
    [[nodiscard]] static std::expected<OrbitDeterminationReport, std::string> build(const BatchLeastSquares& bls);

    // Low on an unconverged fit or a large or drifting residual; High on a small residual with a
    // strong constraint and a weighted RMS of at most 3; Medium with a moderate constraint. A NaN
    // metric fails its comparison.
    [[nodiscard]] OrbitDeterminationQuality quality() const;
};

// Builds, grades and logs the report with the reasons for its grade; a report that cannot be
// built is not logged.
void log_od_report_quality(const BatchLeastSquares& bls);

}  // namespace tarvelo::estimation
