#pragma once
// The inputs of the photometric period search: the light curve of reduced magnitudes, the
// span of the observations and the trial periods.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bodies/sensor/observation.hpp"

namespace tarvelo::bodies {

// One sample per observation with a visual magnitude, in epoch order; times in seconds since
// the first such observation.
struct LightCurve {
    std::vector<double> times;       // s
    std::vector<double> magnitudes;  // reduced to 1000 km and, with a phase angle, to 90 deg phase
};

// Magnitudes at 1000 km range (m - 5 log10(range / 1000)) and, by the lit fraction of the disc
// (1 + cos phi) / 2, at 90 deg phase (+ 2.5 log10(1 + cos phi)); unreduced without a range.
// Fails when two epochs cannot be subtracted (time tables missing across time systems).
[[nodiscard]] std::expected<LightCurve, std::string> reduced_light_curve(const std::vector<Observation>& observations);

// Latest minus earliest epoch in seconds; 0 for fewer than two observations.
[[nodiscard]] std::expected<double, std::string> observation_time_span(const std::vector<Observation>& observations);

// The trial periods between min_period and max_period (s), ascending: steps of about
// max_fractional_error in frequency over the span (T' = max(span, 1 s)) while at most 5000 of
// them are needed, else 5000 log-uniform periods; empty for reversed bounds. A period or
// max_fractional_error that is not positive and finite, or bounds whose stepped grid could not
// be held, are refused naming the argument.
[[nodiscard]] std::expected<std::vector<double>, std::string> trial_period_grid(
    const std::vector<Observation>& observations, double min_period, double max_period, double max_fractional_error);

// The refusal of a period bound or max_fractional_error that is not positive and finite, or
// nothing.
[[nodiscard]] std::optional<std::string> check_period_search(double min_period, double max_period,
                                                             double max_fractional_error);

// Whether the grid of these arguments (valid ones) is the log-uniform one: stepping would need
// more periods than the budget, so its steps may be wider than a periodogram peak.
[[nodiscard]] bool trial_period_grid_is_log_uniform(double span, double min_period, double max_period,
                                                    double max_fractional_error);

// The same from the span directly.
[[nodiscard]] std::expected<std::vector<double>, std::string> trial_period_grid_for_span(
    double span, double min_period, double max_period, double max_fractional_error);

struct RefinementSettings {
    std::vector<double> peaks;  // s, in the caller's order
    double max_fractional_error;
    double span;  // s
    std::uint16_t per_peak;
    double min_period;
    double max_period;
};

// Per peak, `per_peak` periods in a +-5 % window (clamped to the bounds): the natural grid
// when it reaches that many, else that many evenly spaced; peak after peak.
[[nodiscard]] std::vector<double> qp_gp_refinement_periods(const RefinementSettings& settings);

}  // namespace tarvelo::bodies
