// The fleet driver over data-service records: one satellite cache, aligned delays, and the
// first conversion failure.
#include <gtest/gtest.h>

#include "audit_fixture.hpp"
#include "schemas/audit_sample/sensor_audit.hpp"

namespace {

using namespace tarvelo;
using namespace tarvelo::test::audit;
using SensorAuditTest = AuditFixture;

// Optical record with a chosen telescope and epoch; its site triple is the same as the radar site
// and the DOA primary site used below.
bodies::NorvaOpticalRecord optical_record(std::string telescope, std::string epoch) {
    return {"opt", std::nullopt, std::move(telescope), std::move(epoch), 10.0, 20.0, std::nullopt, std::nullopt,
            {30.0, -100.0, 1.0}, 0.001, std::nullopt};
}

// Converts optical, radar and DOA records in one call, then checks that a bad record stops the
// call with that record's conversion error.
TEST_F(SensorAuditTest, FleetDriverSharesOneCacheAndStopsAtAFailedList) {
    using schemas::AuditRecord;
    std::vector<AuditRecord<bodies::NorvaOpticalRecord>> optical = {
        {optical_record("T", "2017-01-15T00:00:00Z"), "2017-01-15T00:00:05Z"}};
    bodies::NorvaRadarRecord radar{"rad", std::nullopt, "ANT", "2017-01-15T00:10:00Z"};
    radar.range = 1000.0;
    radar.site = {30.0, -100.0, 1.0};
    bodies::NorvaDoaRecord doa{"doa", std::nullopt, "ANT", "2017-01-15T00:05:00Z", 1e-4, 1e-8};
    doa.primary_site = {30.0, -100.0, 1.0};
    doa.secondary_site = {31.0, -101.0, 1.0};

    // Two element sets share the id "A", so only one satellite is built (1/1 in the log).
    const auto samples = schemas::audit_norva_sensors_core(
        optical, {{radar, std::nullopt}}, {{doa, "2017-01-15T00:05:03Z"}}, {elset("A"), elset("A")});
    ASSERT_TRUE(samples) << samples.error();
    ASSERT_EQ(samples->telescope_samples.size(), 1u);
    // The ingest delay is ingest time minus epoch: 00:00:05 minus 00:00:00 gives 5 seconds.
    EXPECT_EQ(samples->telescope_samples[0].ingest_delay, 5.0);
    ASSERT_EQ(samples->antenna_samples.size(), 2u);  // radar before DOA, delays aligned
    // The radar record has no ingest time, so its delay is empty, while the DOA delay is 00:05:03
    // minus 00:05:00, which gives 3 seconds.
    EXPECT_EQ(samples->antenna_samples[0].ingest_delay, std::nullopt);
    EXPECT_EQ(samples->antenna_samples[1].ingest_delay, 3.0);
    EXPECT_EQ(samples->antenna_samples[1].epoch, *ModifiedJulianDate::from_iso("2017-01-15T00:05:00Z"));
    const std::string prefix = "info tarvelo::schemas::audit_sample ";
    EXPECT_EQ(std::ranges::count(records(), prefix + "audit satellite cache: 1/1 satellites built"), 1);
    // The sample summary line appears twice in this call's log.
    EXPECT_EQ(std::ranges::count(records(), prefix + "audit samples: 0/0 correlated observations retained"), 2);

    // An epoch that cannot be parsed makes the radar conversion fail.
    radar.epoch = "garbage";
    const auto failed = schemas::audit_norva_sensors_core(optical, {{radar, std::nullopt}}, {{doa, std::nullopt}}, {});
    ASSERT_FALSE(failed);
    bodies::NorvaRadarRecord copy = radar;
    // The call reports the same text that observation_from_norva gives for an identical radar
    // record.
    EXPECT_EQ(failed.error(), bodies::observation_from_norva(copy).error().message());
}

}  // namespace
