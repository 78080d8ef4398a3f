#pragma once
// Robust per-channel bias and spread of one sensor's audit samples: the median of each pool and
// the median absolute deviation about it, over finite values only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "schemas/audit_sample/audit_sample.hpp"

namespace tarvelo::schemas {

// bias and mad (unscaled) are both absent exactly when the pool holds no finite value.
struct AuditChannelStatistics {
    std::string name;
    std::optional<double> bias;
    std::optional<double> mad;
};

struct AuditSummary {
    std::vector<AuditChannelStatistics> channels;  // in the function's fixed order
    std::optional<time::ModifiedJulianDate> first_epoch;  // left to the caller that picks the window
    std::uint64_t uncorrelated_observation_count = 0;
    std::uint64_t correlated_observation_count = 0;
    std::uint64_t observed_satellite_count = 0;
};

using AuditSamples = std::span<const AuditSample* const>;
using AuditStatisticsFunction = AuditSummary (*)(AuditSamples);

// (median, median of |x - median|) over the finite values; both absent when there is none.
[[nodiscard]] std::pair<std::optional<double>, std::optional<double>> median_and_mad(std::span<const double> values);

// The present ingest delays, in sample order, correlated and uncorrelated alike [s].
[[nodiscard]] std::vector<double> ingest_delay_pool(AuditSamples samples);

// Distinct present satellite identifiers (exact bytes).
[[nodiscard]] std::uint64_t count_observed_satellites(AuditSamples samples);

// Channels: tdoa, ingest_delay.
[[nodiscard]] AuditSummary doa_audit_statistics(AuditSamples samples);
// Channels: range, range_rate, angular, angular_rate, ingest_delay.
[[nodiscard]] AuditSummary radar_audit_statistics(AuditSamples samples);
// Channels: range, range_rate, angular, angular_rate, tdoa, ingest_delay.
[[nodiscard]] AuditSummary antenna_audit_statistics(AuditSamples samples);
// Channels: time, angular, angular_rate, ingest_delay.
[[nodiscard]] AuditSummary telescope_audit_statistics(AuditSamples samples);

}  // namespace tarvelo::schemas
