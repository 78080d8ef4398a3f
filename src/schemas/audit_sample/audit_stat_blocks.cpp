/*
 * Builds one audit block per sensor. build_audit_stat_blocks groups samples by sensor identifier
 * and looks up each sensor's limits. sensor_block picks the window, runs the caller's statistics
 * function over it, scales each MAD to a sigma and judges each field with audit_field_degraded. A
 * listed sensor is windowed on its latest span and judged against its limits. An unlisted sensor
 * needs a long enough history, is audited over all of it and is never degraded. Samples are held
 * by pointer, so the span passed in must outlive the call.
 */
#include "schemas/audit_sample/audit_stat_blocks.hpp"

#include <algorithm>
#include <cmath>

#include "common/constants.hpp"
#include "common/log.hpp"
#include "schemas/audit_sample/log_target.hpp"

namespace tarvelo::schemas {

using time::ModifiedJulianDate;

// A missing <field>_noise limit decides the field as nominal, even when a <field>_bias limit
// exists, because e_n is needed for both tests.
bool audit_field_degraded(const AuditField& field, const AuditLimits* limits) {
    if (limits == nullptr) return false;
    const auto expected_noise = limits->find(field.name + "_noise");
    if (expected_noise == limits->end()) return false;
    const double e_n = expected_noise->second;
    // A NaN noise fails the comparison and falls through to the bias test rather than degrading.
    if (field.noise && *field.noise > constants::AUDIT_STATUS_NOISE_RATIO * e_n) return true;
    const auto expected_bias = limits->find(field.name + "_bias");
    return field.bias && expected_bias != limits->end() &&
           std::abs(*field.bias) > std::abs(expected_bias->second) + constants::AUDIT_STATUS_BIAS_MARGIN_K * e_n;
}

namespace {

std::optional<AuditStatBlock> sensor_block(const std::string& sensor_id, const std::vector<const AuditSample*>& group,
                                           const time::TimeSpan& latest_span, const time::TimeSpan& full_span,
                                           const AuditLimits* limits, AuditStatisticsFunction statistics) {
    const auto by_epoch = [](const AuditSample* a, const AuditSample* b) { return a->epoch < b->epoch; };
    // Every group got at least one sample when it was created, so max_element always has an
    // element to dereference.
    const ModifiedJulianDate last = (*std::ranges::max_element(group, by_epoch))->epoch;
    std::vector<const AuditSample*> window;
    if (limits != nullptr) {
        // The window keeps the samples from last minus latest_span onward; a sample exactly at the
        // threshold is kept because the test is not-earlier.
        const ModifiedJulianDate threshold = last.sub_span(latest_span);
        for (const AuditSample* sample : group)
            if (!(sample->epoch < threshold)) window.push_back(sample);
        if (window.empty()) return std::nullopt;
    } else {
        const ModifiedJulianDate first = (*std::ranges::min_element(group, by_epoch))->epoch;
        const auto history = last.sub(first);
        if (!history) {
            // Only a history in two time systems without the tables gets here; that sensor
            // alone is left out.
            TARVELO_WARN(audit_log_target, "audit: no baseline for sensor {}: {}", sensor_id,
                         history.error().message());
            return std::nullopt;
        }
        // Example: with a full_span of 30 days, a 20-day history gives no block, while exactly 30
        // days is audited.
        if (full_span.in_seconds() > history->in_seconds()) return std::nullopt;
        window = group;
    }

    const AuditSummary summary = statistics(window);
    // A block is kept if any channel, ingest_delay included, has a bias or a MAD.
    if (std::ranges::none_of(summary.channels, [](const auto& c) { return c.bias || c.mad; })) return std::nullopt;

    AuditStatBlock block;
    block.sensor_id = sensor_id;
    block.trend = limits != nullptr;
    block.uncorrelated_observation_count = summary.uncorrelated_observation_count;
    block.correlated_observation_count = summary.correlated_observation_count;
    block.observed_satellite_count = summary.observed_satellite_count;
    block.first_epoch = (*std::ranges::min_element(window, by_epoch))->epoch;
    block.last_epoch = last;
    for (const auto& channel : summary.channels) {
        // The noise is MAD_TO_SIGMA times the MAD, and degraded starts out absent.
        AuditField field{channel.name, channel.bias,
                         channel.mad ? std::optional(constants::MAD_TO_SIGMA * *channel.mad) : std::nullopt,
                         std::nullopt};
        // ingest_delay keeps degraded absent and never sets the block's verdict.
        if (field.name != "ingest_delay") {
            field.degraded = audit_field_degraded(field, limits);
            block.degraded = block.degraded || *field.degraded;
        }
        block.fields.push_back(std::move(field));
    }
    return block;
}

}  // namespace

std::expected<std::vector<AuditStatBlock>, std::string> build_audit_stat_blocks(
    std::span<const AuditSample> samples, const time::TimeSpan& latest_span, const time::TimeSpan& full_span,
    const ExpectedLimits& limits, AuditStatisticsFunction statistics) {
    // The span check comes first, so a bad pair of spans fails even with no samples.
    if (latest_span.in_seconds() > full_span.in_seconds()) return std::unexpected("latest_span must be <= full_span");
    // The std::map iterates sensor identifiers in byte order, which gives the block order.
    std::map<std::string, std::vector<const AuditSample*>> groups;
    for (const AuditSample& sample : samples) groups[sample.sensor_id].push_back(&sample);
    std::vector<AuditStatBlock> blocks;
    for (const auto& [sensor_id, group] : groups) {
        const auto listed = limits.find(sensor_id);
        auto block = sensor_block(sensor_id, group, latest_span, full_span,
                                  listed == limits.end() ? nullptr : &listed->second, statistics);
        if (block) blocks.push_back(std::move(*block));
    }
    return blocks;
}

}  // namespace tarvelo::schemas
