/*
 * Checks conversion between an Ephemeris and an OEM. from_ephemeris moves each state into the
 * requested frame and time system and fills the segment metadata, and to_ephemerides brings the
 * states back. The fixture points data lookups at the test tables once for the whole suite. arc
 * builds a synthetic orbit whose grid is finalised after all its states are added. Round trips go
 * through the KVN and XML writers and readers: results are compared exactly where no transform is
 * made and within tolerance otherwise, and the last test follows epochs through a leap second.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../support/data_dir.hpp"
#include "schemas/ccsds/oem.hpp"
#include "schemas/oem_format.hpp"

namespace tarvelo::schemas::ccsds {
namespace {

using elements::CartesianState;
using frames::ReferenceFrame;
using time::TimeSystem;

class OemConversion : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite.
    static void SetUpTestSuite() { test::use_fixture_data_dir(test::ALL_TABLES); }

    // A circular-ish TEME arc, one state a minute from `start_mjd`.
    static elements::Ephemeris arc(std::size_t count, std::int64_t start_mjd = 57750) {
        elements::Ephemeris ephemeris;
        ephemeris.satellite_id = "SAT-7";
        for (std::size_t i = 0; i < count; ++i) {
            const double t = 60.0 * static_cast<double>(i);
            // The angle grows at 7.5 / 7000 rad/s, which is speed over radius, so the velocity
            // stays tangent to the circle. At i = 2, t = 120 s, and the epoch is 120e9 ns past the
            // start day.
            const double angle = t * 7.5 / 7000.0;
            CartesianState state;
            state.epoch = time::ModifiedJulianDate::from_parts(start_mjd, static_cast<std::int64_t>(t) * 1'000'000'000,
                                                               TimeSystem::UTC);
            state.position = {7000 * std::cos(angle), 7000 * std::sin(angle), 10.0};
            state.velocity = elements::CartesianVector{-7.5 * std::sin(angle), 7.5 * std::cos(angle), 0.01};
            ephemeris.states.push_back(state);
        }
        // Called after all states are added, so the grid sees the full set. The 60 s step is
        // checked later.
        ephemeris.finalize_uniform_grid();
        return ephemeris;
    }

    // Every member not given a value is left empty or std::nullopt.
    static NDMHeader header() { return NDMHeader{{}, "2.0", {}, "TEST", std::nullopt, std::nullopt}; }
};

// Compares exactly, reference frame included. A size mismatch stops the check before any indexing.
void expect_same_states(const std::vector<CartesianState>& a, const std::vector<CartesianState>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].epoch, b[i].epoch);
        EXPECT_EQ(a[i].position, b[i].position);
        EXPECT_EQ(a[i].velocity, b[i].velocity);
        EXPECT_EQ(a[i].reference_frame, b[i].reference_frame);
    }
}

TEST_F(OemConversion, TemeUtcKeepsEveryState) {
    const auto ephemeris = arc(3);
    // TEME and UTC need no transform, so every state must come through unchanged.
    const OEM oem = OEM::from_ephemeris(ephemeris, ReferenceFrame::TEME, TimeSystem::UTC, header(), "2024-001A").value();
    const OEMSegment& segment = oem.segments.at(0);
    expect_same_states(segment.states, ephemeris.states);
    EXPECT_EQ(segment.metadata.object_name, "SAT-7");
    EXPECT_EQ(segment.metadata.object_id, "2024-001A");
    EXPECT_EQ(segment.metadata.center_name, "EARTH");
    // With no interpolation given, the segment gets Hermite of degree 3.
    EXPECT_EQ(segment.metadata.interpolation, (std::pair{InterpolationMethod::Hermite, 3u}));
    const auto back = oem.to_ephemerides().value();
    ASSERT_EQ(back.size(), 1u);
    // The test expects 99999 as the NORAD id read back for this object id.
    EXPECT_EQ(back[0].norad_id, 99999);
    expect_same_states(back[0].states, ephemeris.states);
    EXPECT_NEAR(back[0].uniform_grid.step_seconds.value(), 60.0, 1e-9);
    const auto one = OEM::from_ephemeris(arc(1), ReferenceFrame::TEME, TimeSystem::UTC, header(), "x").value();
    // A single state makes the start and stop times the same instant.
    EXPECT_EQ(one.segments[0].metadata.start_time, one.segments[0].metadata.stop_time);
    // A satellite's table carries its UUID as identifier; the name given goes to OBJECT_NAME.
    const auto named = OEM::from_ephemeris(arc(1), ReferenceFrame::TEME, TimeSystem::UTC, header(), "x", "ISS (ZARYA)");
    EXPECT_EQ(named.value().segments[0].metadata.object_name, "ISS (ZARYA)");
}

TEST_F(OemConversion, FramesAndTimeSystemsRoundTrip) {
    const auto ephemeris = arc(4);
    for (const auto frame : {ReferenceFrame::J2000, ReferenceFrame::GCRS, ReferenceFrame::ITRF}) {
        // Each frame is reached through a transform and the epochs move to TAI, so START_TIME must
        // equal the first converted epoch.
        const OEM oem = OEM::from_ephemeris(ephemeris, frame, TimeSystem::TAI, header(), "x").value();
        const auto& states = oem.segments[0].states;
        EXPECT_EQ(states[0].reference_frame, frame);
        EXPECT_EQ(states[0].epoch.time_system, TimeSystem::TAI);
        EXPECT_EQ(oem.segments[0].metadata.start_time, states[0].epoch);
        // The states are read back from the KVN text, and to_ephemerides undoes the frame change.
        // The TAI tag on each epoch survives the text.
        const auto back = OEM::from_kvn(oem.to_kvn().value()).value().to_ephemerides().value();
        for (std::size_t i = 0; i < states.size(); ++i) {
            EXPECT_EQ(back[0].states[i].epoch.time_system, TimeSystem::TAI);
            // KVN keeps millimetres and micrometres per second.
            EXPECT_NEAR(back[0].states[i].position.x, ephemeris.states[i].position.x, 2e-6);
            EXPECT_NEAR(back[0].states[i].velocity->y, ephemeris.states[i].velocity->y, 2e-9);
        }
    }
}

TEST_F(OemConversion, FailuresNameTheirCause) {
    auto empty = arc(0);
    // An empty ephemeris is refused before its frame is looked at, so even RIC gives the no-states
    // message. The message names satellite_id as the value.
    EXPECT_EQ(OEM::from_ephemeris(empty, ReferenceFrame::RIC, TimeSystem::UTC, header(), "x").error().message(),
              "invalid value SAT-7 for states: ephemeris has no states");
    EXPECT_EQ(OEM::from_ephemeris(arc(2), ReferenceFrame::PEF, TimeSystem::UTC, header(), "x").error().message(),
              "unsupported reference frame PEF");
    // With states starting at MJD 60000, the ITRF transform fails and is reported with kind
    // FrameTransform.
    const auto late = OEM::from_ephemeris(arc(2, 60000), ReferenceFrame::ITRF, TimeSystem::UTC, header(), "x");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, NdmError::Kind::FrameTransform);
    EXPECT_TRUE(late.error().message().starts_with("frame transform failed: ")) << late.error().message();
    OEM oem = OEM::from_ephemeris(arc(2), ReferenceFrame::TEME, TimeSystem::UTC, header(), "x").value();
    // Center names are compared without regard to case, so "earth" is accepted. Any other center
    // is refused when reading back.
    oem.segments[0].metadata.center_name = "earth";
    EXPECT_TRUE(oem.to_ephemerides());
    oem.segments[0].metadata.center_name = "MOON";
    EXPECT_EQ(oem.to_ephemerides().error().message(), "unsupported center of motion MOON (only EARTH is supported)");
    oem.segments[0].metadata.center_name = "EARTH";
    // A segment emptied of its states is refused by to_ephemerides.
    oem.segments[0].states.clear();
    EXPECT_EQ(oem.to_ephemerides().error().message(), "invalid value SAT-7 for META_START: OEM segment has no states");
}

TEST_F(OemConversion, PoolPathGivesTheSameStatesAndText) {
    // Both counts are checked in the same way, and all comparisons are exact.
    for (const std::size_t count : {511u, 512u}) {
        const auto ephemeris = arc(count);
        const OEM oem = OEM::from_ephemeris(ephemeris, ReferenceFrame::J2000, TimeSystem::UTC, header(), "x").value();
        const std::string kvn = oem.to_kvn().value();
        std::string rows;
        for (const auto& state : oem.segments[0].states) rows += format_state_row(state) + "\n";
        // The KVN must end with exactly the rows that format_state_row writes for the segment's
        // states.
        EXPECT_TRUE(kvn.ends_with(rows)) << count;
        const auto back = oem.to_ephemerides().value();
        // Every 97th state is compared with the single-state helpers in both directions, so i = 0,
        // 97, ..., 485 for each count.
        for (std::size_t i = 0; i < count; i += 97) {
            const auto single = oem_state_to_teme(oem.segments[0].states[i], ReferenceFrame::J2000).value();
            EXPECT_EQ(back[0].states[i].position, single.position);
            EXPECT_EQ(oem.segments[0].states[i].position,
                      ephemeris_state_to_oem(ephemeris.states[i], ReferenceFrame::J2000, TimeSystem::UTC)->position);
        }
    }
}

TEST_F(OemConversion, LeapSecondEpochsAreWrittenAsSecond60AndReadAsTheirInstants) {
    // TAI states every 0.4 s through the leap second that ended 2016 (TAI 00:00:36 to 00:00:37).
    elements::Ephemeris ephemeris = arc(9);
    // Nine states spaced 0.4 s apart run from TAI 00:00:35.2 to 00:00:38.4.
    const auto start = time::ModifiedJulianDate::from_iso("2017-01-01T00:00:35.2 TAI").value();
    for (std::size_t i = 0; i < ephemeris.states.size(); ++i)
        ephemeris.states[i].epoch = start.add_nanoseconds(static_cast<std::int64_t>(i) * 400'000'000);
    ephemeris.finalize_uniform_grid();
    // The UTC texts of those instants (astropy's Time(..., scale="tai").utc).
    const std::vector<std::string> utc = {
        "2016-12-31T23:59:59.200", "2016-12-31T23:59:59.600", "2016-12-31T23:59:60.000",
        "2016-12-31T23:59:60.400", "2016-12-31T23:59:60.800", "2017-01-01T00:00:00.200",
        "2017-01-01T00:00:00.600", "2017-01-01T00:00:01.000", "2017-01-01T00:00:01.400"};
    for (const OEMFormat format : {OEMFormat::KVN, OEMFormat::XML}) {
        const OEM oem = OEM::from_ephemeris(ephemeris, ReferenceFrame::TEME, TimeSystem::UTC, header(), "x").value();
        const std::string text = format == OEMFormat::KVN ? oem.to_kvn().value() : oem.to_xml().value();
        std::size_t at = 0;
        for (const std::string& epoch : utc) {
            // Each search starts where the previous match was found, so the epochs must appear in
            // this order. Once one is missing, every later one is reported missing too.
            at = text.find(epoch, at);
            EXPECT_NE(at, std::string::npos) << epoch;
        }
        // Read back: the same instants, strictly increasing, the leap-second ones held in TAI.
        const OEM read = (format == OEMFormat::KVN ? OEM::from_kvn(text) : OEM::from_xml(text)).value();
        const auto& states = read.segments.at(0).states;
        ASSERT_EQ(states.size(), utc.size());
        for (std::size_t i = 0; i < states.size(); ++i) {
            // Each read epoch, converted to TAI, must be exactly the instant that was written.
            EXPECT_EQ(states[i].epoch.to_system(TimeSystem::TAI).value(), ephemeris.states.epoch(i)) << utc[i];
            EXPECT_EQ(states[i].epoch.time_system, utc[i].find(":60.") != std::string::npos ? TimeSystem::TAI
                                                                                            : TimeSystem::UTC);
        }
        const auto back = read.to_ephemerides().value();
        // to_ephemerides restores the original epochs exactly.
        for (std::size_t i = 0; i < states.size(); ++i) EXPECT_EQ(back[0].states.epoch(i), ephemeris.states.epoch(i));
    }
    // Second 60 of a day without a leap second is refused, naming the epoch.
    const std::string kvn = OEM::from_ephemeris(ephemeris, ReferenceFrame::TEME, TimeSystem::UTC, header(), "x")
                                .value()
                                .to_kvn()
                                .value();
    std::string wrong = kvn;
    // Every occurrence is rewritten. Replacing the first 10 characters changes the date, so the
    // next search moves on, and the loop ends once none is left.
    for (auto at = wrong.find("2016-12-31T23:59:60.400"); at != std::string::npos; at = wrong.find("2016-12-31T23:59:60.400"))
        wrong.replace(at, 10, "2016-12-30");
    const auto refused = OEM::from_kvn(wrong);
    ASSERT_FALSE(refused);
    // The message gives the epoch with nine fraction digits.
    EXPECT_NE(refused.error().message().find("2016-12-30T23:59:60.400000000 names second 60, but no leap second ends "
                                             "that UTC day"),
              std::string::npos)
        << refused.error().message();
}

}  // namespace
}  // namespace tarvelo::schemas::ccsds
