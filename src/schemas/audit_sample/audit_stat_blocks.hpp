#pragma once
// Per-sensor audit blocks: each sensor's window of samples, its statistics with the noise
// scaled to one sigma, and the verdict of each field against the sensor's expected limits.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "schemas/audit_sample/audit_statistics.hpp"
#include "time/time_span.hpp"

namespace tarvelo::schemas {

// One sensor's limits: "<field>_bias" and "<field>_noise" keys. A sensor with an entry, even an
// empty one, is listed: it is audited over its latest span against these limits.
using AuditLimits = std::map<std::string, double>;
using ExpectedLimits = std::map<std::string, AuditLimits>;

struct AuditField {
    std::string name;
    std::optional<double> bias;
    std::optional<double> noise;    // MAD_TO_SIGMA x MAD
    std::optional<bool> degraded;   // absent for ingest_delay, which is informational
};

struct AuditStatBlock {
    std::string sensor_id;
    bool trend = false;  // listed sensor: latest-span window; else the whole history ("baseline")
    std::uint64_t uncorrelated_observation_count = 0;
    std::uint64_t correlated_observation_count = 0;
    std::uint64_t observed_satellite_count = 0;
    time::ModifiedJulianDate first_epoch;
    time::ModifiedJulianDate last_epoch;
    std::vector<AuditField> fields;
    bool degraded = false;
};

// "nominal" unless listed with a <field>_noise limit e_n, and the noise exceeds
// AUDIT_STATUS_NOISE_RATIO x e_n or |bias| exceeds |e_b| + AUDIT_STATUS_BIAS_MARGIN_K x e_n (with
// a <field>_bias limit e_b). Comparisons are strict; a NaN never degrades.
[[nodiscard]] bool audit_field_degraded(const AuditField& field, const AuditLimits* limits);

// One block per sensor in byte order of the identifier. A listed sensor's window holds the
// samples within `latest_span` of its latest one (inclusive); an unlisted sensor needs a history
// of at least `full_span` and is then audited over all of it. A sensor whose window has no
// statistic gets no block. Fails with "latest_span must be <= full_span".
[[nodiscard]] std::expected<std::vector<AuditStatBlock>, std::string> build_audit_stat_blocks(
    std::span<const AuditSample> samples, const time::TimeSpan& latest_span, const time::TimeSpan& full_span,
    const ExpectedLimits& limits, AuditStatisticsFunction statistics);

}  // namespace tarvelo::schemas
