// The satellites and residual samples of an audit run, and the ingest delay of a record.
#include <gtest/gtest.h>

#include "audit_fixture.hpp"
#include "schemas/audit_sample/audit_sample.hpp"
#include "schemas/audit_sample/audit_stat_blocks.hpp"
#include "schemas/audit_sample/ingest_delay.hpp"
#include "schemas/audit_sample/satellite_cache.hpp"

namespace {

using namespace tarvelo;
using namespace tarvelo::test::audit;
using AuditSampleTest = AuditFixture;

// Four inputs hold three distinct ids because "A" repeats; "bad" fails on its epoch, which gives
// the "2/3 built, 1 skipped" summary and exactly one debug line for the skip.
TEST_F(AuditSampleTest, SatelliteCacheDeduplicatesAndSkips) {
    const schemas::ObservationEpochSpan span{at(0), at(600)};
    auto cache = schemas::build_audit_satellite_cache({elset("A"), elset("bad", "not an epoch"), elset("A"), elset("B")},
                                                      span);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.at("A").cache_covers(at(0), at(600)));
    EXPECT_TRUE(logged("warn tarvelo::schemas::audit_sample audit satellite cache: 2/3 satellites built, 1 skipped"));
    EXPECT_EQ(std::ranges::count_if(records(), [](const std::string& r) {
                  return r.starts_with("debug tarvelo::schemas::audit_sample audit: skipping satellite bad; "
                                       "from_norva_elset failed: ");
              }),
              1);

    // Cleared so the empty-input case is checked against its own lines only; with no inputs the
    // summary is info-level and has no "skipped" part.
    records().clear();
    EXPECT_TRUE(schemas::build_audit_satellite_cache({}, span).empty());
    EXPECT_EQ(records(), std::vector<std::string>{
                             "info tarvelo::schemas::audit_sample audit satellite cache: 0/0 satellites built"});
}

TEST_F(AuditSampleTest, EphemerisCachedOnlyOverABoundedPositiveSpan) {
    // The first TimeSpan field counts days: 40 x 365 = 14600 days, which the warning below reports
    // as "14600.0 days".
    const auto far = at(0).add_span(TimeSpan{40 * 365, 0});
    struct Case {
        std::optional<schemas::ObservationEpochSpan> span;
        bool cached;
    };
    // No span, a zero-length span, a span of exactly max_cached_span_days (so the bound is
    // inclusive), and a 14600-day span.
    const std::vector<Case> cases = {
        {std::nullopt, false},
        {schemas::ObservationEpochSpan{at(60), at(60)}, false},
        {schemas::ObservationEpochSpan{at(0), at(86400.0 * schemas::max_cached_span_days)}, true},
        // One record decades away would allocate millions of states per satellite.
        {schemas::ObservationEpochSpan{at(0), far}, false},
    };
    // The satellite is built in every case; only whether an ephemeris is cached changes.
    for (const auto& c : cases) {
        records().clear();
        auto cache = schemas::build_audit_satellite_cache({elset("A")}, c.span);
        ASSERT_EQ(cache.size(), 1u);
        EXPECT_EQ(cache.at("A").ephemeris != nullptr, c.cached);
        EXPECT_TRUE(logged("info tarvelo::schemas::audit_sample audit satellite cache: 1/1 satellites built"));
    }
    // Records are cleared on each pass, so only the last case's lines remain: the 14600-day span
    // must warn.
    EXPECT_TRUE(std::ranges::any_of(records(), [](const std::string& r) {
        return r.starts_with("warn tarvelo::schemas::audit_sample audit: observation span of 14600.0 days exceeds");
    })) << ::testing::PrintToString(records());
    // Without a cached ephemeris the residual is still taken, by propagating at the epoch.
    auto cache = schemas::build_audit_satellite_cache({elset("A")}, schemas::ObservationEpochSpan{at(0), far});
    // One delay per observation, matched by index.
    const auto samples = schemas::build_audit_residual_samples(cache, {observation("o", "S", "A", 300, 0.25)}, {1.0});
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_NEAR(*samples[0].residual->range, 0.25, 1e-6);
}

TEST_F(AuditSampleTest, ResidualSamplesGroupedByIdentifier) {
    schemas::AuditSatelliteCache cache = schemas::build_audit_satellite_cache(
        {elset("B"), elset("A"), elset("AB")}, schemas::ObservationEpochSpan{at(0), at(900)});
    // The origin epoch is 1 s after the observation epoch.
    auto broken = observation("broken", "S2", "A", 500);
    broken.topocentric_state.origin_state.epoch = at(501);  // the residual refuses it
    // Six observations are correlated: b1, a1, ab, x, broken and a2. "X" is not in the cache and
    // "broken" fails its residual, so four are kept; u1 and u2 are uncorrelated.
    std::vector<Observation> observations = {
        observation("b1", "S1", "B", 0, 0.1),   observation("u1", "S1", std::nullopt, 100),
        observation("a1", "S2", "A", 200, 0.2), observation("ab", "S1", "AB", 300, 0.3),
        observation("x", "S1", "X", 400),       broken,
        observation("u2", "S2", std::nullopt, 600), observation("a2", "S1", "A", 700, 0.4)};
    // Delays are paired with observations by position, so a1 gets no delay.
    const std::vector<std::optional<double>> delays = {1, 2, std::nullopt, 4, 5, 6, 7, 8};
    records().clear();
    const auto samples = schemas::build_audit_residual_samples(cache, observations, delays);

    struct Expected {
        const char* sensor;
        std::optional<std::string> satellite;
        std::optional<double> delay;
        std::optional<double> range;
    };
    // The expected order: correlated samples by satellite id (A, AB, B), then by epoch within a
    // satellite (a1 at 200 s before a2 at 700 s, whatever their sensors), then uncorrelated
    // samples by epoch with no residual.
    const std::vector<Expected> expected = {{"S2", "A", std::nullopt, 0.2}, {"S1", "A", 8, 0.4},
                                            {"S1", "AB", 4, 0.3},           {"S1", "B", 1, 0.1},
                                            {"S1", std::nullopt, 2, std::nullopt},
                                            {"S2", std::nullopt, 7, std::nullopt}};
    ASSERT_EQ(samples.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(samples[k].sensor_id, expected[k].sensor) << k;
        EXPECT_EQ(samples[k].satellite_id, expected[k].satellite) << k;
        EXPECT_EQ(samples[k].ingest_delay, expected[k].delay) << k;
        EXPECT_EQ(samples[k].residual.has_value(), expected[k].range.has_value()) << k;
        // The cached ephemeris is interpolated from 60 s knots: sub-metre against the propagator.
        if (expected[k].range) EXPECT_NEAR(*samples[k].residual->range, *expected[k].range, 1e-3) << k;
    }
    // The first sample is a1, so its epoch comes from the observation.
    EXPECT_EQ(samples[0].epoch, at(200));
    EXPECT_TRUE(logged("warn tarvelo::schemas::audit_sample audit samples: 4/6 correlated observations retained, 2 "
                       "dropped (uncached satellite or residual failure)"));
    EXPECT_TRUE(std::ranges::any_of(records(), [](const std::string& r) {
        return r.starts_with("debug tarvelo::schemas::audit_sample audit: dropping observation broken on satellite A: ");
    }));

    records().clear();
    // All-empty inputs give no samples and a summary without a dropped count.
    EXPECT_TRUE(schemas::compute_audit_samples({}, {}, {}).empty());
    EXPECT_TRUE(logged("info tarvelo::schemas::audit_sample audit samples: 0/0 correlated observations retained"));
}

TEST_F(AuditSampleTest, IngestDelays) {
    struct Case {
        std::optional<std::string> creation;
        const char* epoch;
        std::optional<double> delay;
    };
    // The delay is creation minus epoch in seconds, negative when the record was created before
    // its epoch. Any unparseable or missing input gives no delay.
    const std::vector<Case> cases = {
        {"2017-01-15T00:00:10Z", "2017-01-15T00:00:00Z", 10.0},
        {"2017-01-15T00:00:00Z", "2017-01-15T00:00:02.5Z", -2.5},
        {"2017-01-16T00:00:00Z", "2017-01-14T23:59:59.999999999Z", 86400.000000001},
        {std::nullopt, "2017-01-15T00:00:00Z", std::nullopt},
        {"not a date", "2017-01-15T00:00:00Z", std::nullopt},
        {"2017-01-15T00:00:00Z", "bad", std::nullopt},
        // 37 s of TAI - UTC since 2017-01-01.
        {"2017-01-15T00:01:00 TAI", "2017-01-15T00:00:00Z", 23.0},
        // Before the leap-second table: the conversion fails and the record has no delay.
        {"1900-01-01T00:00:00 TAI", "1900-01-01T00:00:00Z", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto delay = schemas::ingest_delay_seconds(c.creation, c.epoch);
        ASSERT_EQ(delay.has_value(), c.delay.has_value()) << c.epoch;
        if (delay) EXPECT_NEAR(*delay, *c.delay, 1e-9) << c.epoch;
    }
    // The eight cases produce exactly two warnings; one is the failed creation parse, with the
    // parser's own message appended.
    EXPECT_EQ(std::ranges::count_if(records(), [](const std::string& r) { return r.starts_with("warn "); }), 2);
    EXPECT_TRUE(logged("warn tarvelo::bindings::schemas::audit ingest_delay: failed to parse creation_epoch 'not a "
                       "date': " + ModifiedJulianDate::from_iso("not a date").error().message()));
}

TEST_F(AuditSampleTest, BaselineThatCannotBeFormedLeavesOnlyItsSensorOut) {
    // 1900 lies before every time table: its UTC and UT1 epochs cannot be brought together.
    const auto utc = ModifiedJulianDate::from_iso("1900-01-01T00:00:00Z").value();
    // One nanosecond after the UTC epoch but in UT1, so the two samples of "mixed" are in
    // different time systems.
    const ModifiedJulianDate ut1{utc.days, utc.nanoseconds + 1, time::TimeSystem::UT1};
    // Fields in order: ingest delay, residual, sensor, satellite, epoch.
    const std::vector<schemas::AuditSample> samples = {{1.0, std::nullopt, "mixed", std::nullopt, utc},
                                                       {2.0, std::nullopt, "mixed", std::nullopt, ut1},
                                                       {3.0, std::nullopt, "plain", std::nullopt, at(0)}};
    // Zero latest and full spans and no limits, so each sensor can only get a baseline; "plain"
    // still gets one from its single sample.
    const auto blocks = schemas::build_audit_stat_blocks(samples, TimeSpan{}, TimeSpan{}, {},
                                                         schemas::telescope_audit_statistics);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 1u);
    // The build succeeds without "mixed", which is reported by exactly one warning.
    EXPECT_EQ((*blocks)[0].sensor_id, "plain");
    EXPECT_EQ(std::ranges::count_if(records(), [](const std::string& r) {
                  return r.starts_with("warn tarvelo::bindings::schemas::audit audit: no baseline for sensor mixed: ");
              }),
              1);
}

}  // namespace
