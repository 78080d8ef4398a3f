// Robust statistics of audit samples, the per-sensor window and the status verdict.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "schemas/audit_sample/audit_stat_blocks.hpp"
#include "schemas/audit_sample/audit_statistics.hpp"

namespace {

using namespace tarvelo;
using schemas::AuditSample;
using time::ModifiedJulianDate;
using time::TimeSpan;

// Non-finite inputs that the statistics must leave out.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Epochs are seconds after MJD 60000 in UTC.
ModifiedJulianDate at(double seconds) {
    return ModifiedJulianDate::from_parts(60000, 0, time::TimeSystem::UTC).add_span(TimeSpan::from_seconds(seconds));
}

// A correlated sample when `satellite` is given (angle in rad, time in s), else uncorrelated.
AuditSample sample(std::string sensor, double t, std::optional<std::string> satellite, std::optional<double> delay,
                   std::optional<double> angle = std::nullopt, double time_offset = 0.0) {
    // A correlated sample always has a time residual; its angle stays unset when none is given. An
    // uncorrelated sample has no residual at all.
    std::optional<bodies::ObservationResidual> residual;
    if (satellite) {
        residual.emplace();
        residual->time = time_offset;
        residual->angle = angle;
    }
    return AuditSample{delay, residual, std::move(sensor), std::move(satellite), at(t)};
}

// The pointers refer into samples, which must outlive the returned vector.
std::vector<const AuditSample*> refs(const std::vector<AuditSample>& samples) {
    std::vector<const AuditSample*> out;
    for (const auto& s : samples) out.push_back(&s);
    return out;
}

TEST(AuditStatistics, MedianAndMadOverFiniteValues) {
    struct Case {
        std::vector<double> values;
        std::optional<double> bias;
        std::optional<double> mad;
    };
    // {1,2,3,10}: median 2.5, deviations {1.5,0.5,0.5,7.5}, MAD 1.0. {1,2,100}: median 2,
    // deviations {1,0,98}, MAD 1. The last case: median (-1+2)/2 = 0.5, deviations
    // {1.5,1.5,3.5,5.5}, MAD 2.5. The MAD here is unscaled.
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt},
        {{-4.25}, -4.25, 0.0},
        {{1, 2, 3, 10}, 2.5, 1.0},
        {{1, 2, 100}, 2.0, 1.0},
        {{nan, inf, -inf}, std::nullopt, std::nullopt},
        {{10, nan, 3, inf, 2, -inf, 1}, 2.5, 1.0},
        // Ties: median of {1,5,5,5} is 5, deviations {0,0,0,4} have median 0.
        {{5, 1, 5, 5}, 5.0, 0.0},
        // Even count whose two middle values differ in sign.
        {{-3, -1, 2, 6}, 0.5, 2.5},
    };
    for (const auto& c : cases) {
        const auto [bias, mad] = schemas::median_and_mad(c.values);
        // Exact comparison holds because every expected value is exactly representable.
        EXPECT_EQ(bias, c.bias);
        EXPECT_EQ(mad, c.mad);
    }
}

TEST(AuditStatistics, PoolsCountsAndChannelOrder) {
    std::vector<AuditSample> samples = {
        sample("T", 0, "A", 4.0, 0.5, 1.0),
        sample("T", 1, "A", std::nullopt, std::nullopt, 3.0),  // correlated without an angle
        sample("T", 2, "B", 6.0, nan, 5.0),
        sample("T", 3, std::nullopt, 20.0),  // uncorrelated: only its delay counts
    };
    const auto r = refs(samples);
    const auto summary = schemas::telescope_audit_statistics(r);
    ASSERT_EQ(summary.channels.size(), 4u);
    const char* names[] = {"time", "angular", "angular_rate", "ingest_delay"};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(summary.channels[k].name, names[k]);
    // Time residuals 1, 3 and 5 have median 3, deviations {2,0,2} and MAD 2; the uncorrelated
    // sample has no residual and is not counted.
    EXPECT_EQ(summary.channels[0].bias, 3.0);
    EXPECT_EQ(summary.channels[0].mad, 2.0);
    // The angle is reported in degrees: 0.5 rad times 180/pi. Only one finite angle remains, so
    // its MAD is 0.
    EXPECT_EQ(summary.channels[1].bias, 0.5 * 57.29577951308232);  // the NaN angle is dropped
    EXPECT_EQ(summary.channels[1].mad, 0.0);
    // No sample sets an angular rate, so that channel stays empty.
    EXPECT_FALSE(summary.channels[2].bias);
    // The uncorrelated sample's delay of 20 counts; the sample with no delay is skipped.
    EXPECT_EQ(summary.channels[3].bias, 6.0);  // delays 4, 6, 20
    EXPECT_EQ(summary.correlated_observation_count, 3u);
    EXPECT_EQ(summary.uncorrelated_observation_count, 1u);
    // The distinct satellites are A and B.
    EXPECT_EQ(summary.observed_satellite_count, 2u);
    // The statistics function leaves the epochs unset.
    EXPECT_FALSE(summary.first_epoch);

    // Channel counts per sensor kind; in each, ingest_delay comes last.
    const std::vector<std::pair<schemas::AuditStatisticsFunction, std::size_t>> kinds = {
        {schemas::doa_audit_statistics, 2}, {schemas::radar_audit_statistics, 5}, {schemas::antenna_audit_statistics, 6}};
    for (const auto& [fn, count] : kinds) {
        const auto s = fn(r);
        ASSERT_EQ(s.channels.size(), count);
        EXPECT_EQ(s.channels.back().name, "ingest_delay");
    }
    // With no samples, both counts are zero and no channel has a bias or a MAD.
    const auto empty = schemas::antenna_audit_statistics({});
    EXPECT_EQ(empty.correlated_observation_count + empty.uncorrelated_observation_count, 0u);
    for (const auto& c : empty.channels) EXPECT_FALSE(c.bias || c.mad);
}

// A field is degraded when noise > 2 e_n or |bias| > |e_b| + 2 e_n. Both tests need a noise limit,
// and the bias test also needs a bias limit. NaN compares false, so it never degrades.
TEST(AuditStatBlocks, StatusRuleAroundBothThresholds) {
    struct Case {
        std::optional<double> bias, noise;
        schemas::AuditLimits limits;
        bool degraded;
    };
    const std::vector<Case> cases = {
        {0.0, 2.0, {{"time_noise", 1.0}}, false},                         // noise exactly 2 e_n
        {0.0, std::nextafter(2.0, 3.0), {{"time_noise", 1.0}}, true},      // just above
        {-3.5, 0.0, {{"time_noise", 1.0}, {"time_bias", -1.5}}, false},   // |bias| = |e_b| + 2 e_n
        {-3.5000001, 0.0, {{"time_noise", 1.0}, {"time_bias", 1.5}}, true},
        {100.0, 100.0, {{"time_bias", 0.0}}, false},                      // no noise limit: never degrades
        {100.0, std::nullopt, {{"time_noise", 1.0}}, false},              // bias without a bias limit
        {nan, nan, {{"time_noise", 1.0}, {"time_bias", 0.0}}, false},
        {std::nullopt, std::nullopt, {{"time_noise", 0.0}}, false},
    };
    for (const auto& c : cases) {
        // The field name "time" selects the "time_noise" and "time_bias" limit keys.
        const schemas::AuditField field{"time", c.bias, c.noise, std::nullopt};
        EXPECT_EQ(schemas::audit_field_degraded(field, &c.limits), c.degraded)
            << (c.bias ? *c.bias : -1) << " " << (c.noise ? *c.noise : -1);
        // Without limits, no field is degraded.
        EXPECT_FALSE(schemas::audit_field_degraded(field, nullptr));
    }
}

TEST(AuditStatBlocks, TrendAndBaselineWindows) {
    // Both sensors get samples at 0, 10, 20 and 30 s, with time residuals 0.0 to 0.3 and delays 0
    // to 3.
    std::vector<AuditSample> samples;
    for (int k = 0; k <= 3; ++k) {
        samples.push_back(sample("listed", 10.0 * k, "A", 1.0 * k, 0.001, 0.1 * k));
        samples.push_back(sample("unlisted", 10.0 * k, "A", 1.0 * k, 0.001, 0.1 * k));
    }
    // "silent" has only uncorrelated samples without delay, so it gets no block even though its
    // history spans 60 s.
    samples.push_back(sample("silent", 0, std::nullopt, std::nullopt));  // nothing to report
    samples.push_back(sample("silent", 60, std::nullopt, std::nullopt));
    // Only "listed" has limits, so it gets a trend window over the latest span. "unlisted" can
    // only get a baseline over its full history.
    const schemas::ExpectedLimits limits = {{"listed", {{"time_noise", 1e-3}}}};
    const auto stats = schemas::telescope_audit_statistics;

    // latest_span is 20 s and full_span is 30 s. The trend window is [30-20, 30] s and holds the
    // residuals 0.1, 0.2 and 0.3, so the median is 0.2 and the raw MAD is 0.1. The noise is the
    // MAD scaled by 1.4826.
    const auto blocks = schemas::build_audit_stat_blocks(samples, TimeSpan{0, 20'000'000'000},
                                                         TimeSpan{0, 30'000'000'000}, limits, stats);
    ASSERT_TRUE(blocks) << blocks.error();
    ASSERT_EQ(blocks->size(), 2u);
    const auto& trend = (*blocks)[0];
    EXPECT_EQ(trend.sensor_id, "listed");
    EXPECT_TRUE(trend.trend);
    EXPECT_EQ(trend.correlated_observation_count, 3u);  // 10, 20 and 30 s: the bound is inclusive
    EXPECT_EQ(trend.first_epoch, at(10));
    EXPECT_EQ(trend.last_epoch, at(30));
    EXPECT_NEAR(*trend.fields[0].bias, 0.2, 1e-15);
    EXPECT_NEAR(*trend.fields[0].noise, 0.1 * 1.482602218505602, 1e-15);
    EXPECT_TRUE(*trend.fields[0].degraded);  // 0.148 > 2 x 0.001
    EXPECT_TRUE(trend.degraded);
    EXPECT_FALSE(trend.fields[3].degraded);  // ingest_delay has no verdict
    const auto& baseline = (*blocks)[1];
    EXPECT_EQ(baseline.sensor_id, "unlisted");
    EXPECT_FALSE(baseline.trend);
    // The history of "unlisted" runs from 0 to 30 s, exactly full_span, so all four samples form
    // its baseline.
    EXPECT_EQ(baseline.correlated_observation_count, 4u);
    EXPECT_FALSE(baseline.degraded);

    // A history one nanosecond short of full_span gets no baseline.
    const auto short_history = schemas::build_audit_stat_blocks(samples, TimeSpan{0, 20'000'000'000},
                                                                TimeSpan{0, 30'000'000'001}, limits, stats);
    ASSERT_EQ(short_history->size(), 1u);
    EXPECT_EQ((*short_history)[0].sensor_id, "listed");
    // A negative latest_span empties every listed window.
    const auto negative = schemas::build_audit_stat_blocks(samples, TimeSpan{-1, 0}, TimeSpan{0, 0}, limits, stats);
    ASSERT_EQ(negative->size(), 1u);
    EXPECT_EQ((*negative)[0].sensor_id, "unlisted");

    // A latest_span of 1 s exceeds a full_span of 0 and is refused with an error.
    const auto too_wide = schemas::build_audit_stat_blocks({}, TimeSpan{0, 1'000'000'000}, TimeSpan{0, 0}, {}, stats);
    ASSERT_FALSE(too_wide);
    EXPECT_EQ(too_wide.error(), "latest_span must be <= full_span");
    // Equal one-day spans are accepted, and empty input gives no blocks.
    EXPECT_TRUE(schemas::build_audit_stat_blocks({}, TimeSpan{1, 0}, TimeSpan{1, 0}, {}, stats)->empty());
}

}  // namespace
