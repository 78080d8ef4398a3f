#include <gtest/gtest.h>

#include <cmath>

#include "../support/data_dir.hpp"
#include "schemas/ccsds/oem.hpp"

namespace tarvelo::schemas::ccsds {
namespace {

using elements::CartesianState;
using frames::ReferenceFrame;
using time::TimeSystem;

class OemConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::use_fixture_data_dir(test::ALL_TABLES); }

    // A circular-ish TEME arc, one state a minute from `start_mjd`.
    static elements::Ephemeris arc(std::size_t count, std::int64_t start_mjd = 57750) {
        elements::Ephemeris ephemeris;
        ephemeris.satellite_id = "SAT-7";
        for (std::size_t i = 0; i < count; ++i) {
            const double t = 60.0 * static_cast<double>(i);
            const double angle = t * 7.5 / 7000.0;
            CartesianState state;
            state.epoch = time::ModifiedJulianDate::from_parts(start_mjd, static_cast<std::int64_t>(t) * 1'000'000'000,
                                                               TimeSystem::UTC);
            state.position = {7000 * std::cos(angle), 7000 * std::sin(angle), 10.0};
            state.velocity = elements::CartesianVector{-7.5 * std::sin(angle), 7.5 * std::cos(angle), 0.01};
            ephemeris.states.push_back(state);
        }
        ephemeris.finalize_uniform_grid();
        return ephemeris;
    }

    static NDMHeader header() { return NDMHeader{{}, "2.0", {}, "TEST", std::nullopt, std::nullopt}; }
};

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
    const OEM oem = OEM::from_ephemeris(ephemeris, ReferenceFrame::TEME, TimeSystem::UTC, header(), "2024-001A").value();
    const OEMSegment& segment = oem.segments.at(0);
    expect_same_states(segment.states, ephemeris.states);
    EXPECT_EQ(segment.metadata.object_name, "SAT-7");
    EXPECT_EQ(segment.metadata.object_id, "2024-001A");
    EXPECT_EQ(segment.metadata.center_name, "EARTH");
    EXPECT_EQ(segment.metadata.interpolation, (std::pair{InterpolationMethod::Hermite, 3u}));
    const auto back = oem.to_ephemerides().value();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].norad_id, 99999);
    expect_same_states(back[0].states, ephemeris.states);
    EXPECT_NEAR(back[0].uniform_grid.step_seconds.value(), 60.0, 1e-9);
    const auto one = OEM::from_ephemeris(arc(1), ReferenceFrame::TEME, TimeSystem::UTC, header(), "x").value();
    EXPECT_EQ(one.segments[0].metadata.start_time, one.segments[0].metadata.stop_time);
    // A satellite's table carries its UUID as identifier; the name given goes to OBJECT_NAME.
    const auto named = OEM::from_ephemeris(arc(1), ReferenceFrame::TEME, TimeSystem::UTC, header(), "x", "ISS (ZARYA)");
    EXPECT_EQ(named.value().segments[0].metadata.object_name, "ISS (ZARYA)");
}

TEST_F(OemConversion, FramesAndTimeSystemsRoundTrip) {
    const auto ephemeris = arc(4);
    for (const auto frame : {ReferenceFrame::J2000, ReferenceFrame::GCRS, ReferenceFrame::ITRF}) {
        const OEM oem = OEM::from_ephemeris(ephemeris, frame, TimeSystem::TAI, header(), "x").value();
        const auto& states = oem.segments[0].states;
        EXPECT_EQ(states[0].reference_frame, frame);
        EXPECT_EQ(states[0].epoch.time_system, TimeSystem::TAI);
        EXPECT_EQ(oem.segments[0].metadata.start_time, states[0].epoch);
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
    EXPECT_EQ(OEM::from_ephemeris(empty, ReferenceFrame::RIC, TimeSystem::UTC, header(), "x").error().message(),
              "invalid value SAT-7 for states: ephemeris has no states");
    EXPECT_EQ(OEM::from_ephemeris(arc(2), ReferenceFrame::PEF, TimeSystem::UTC, header(), "x").error().message(),
              "unsupported reference frame PEF");
    const auto late = OEM::from_ephemeris(arc(2, 60000), ReferenceFrame::ITRF, TimeSystem::UTC, header(), "x");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, NdmError::Kind::FrameTransform);
    EXPECT_TRUE(late.error().message().starts_with("frame transform failed: ")) << late.error().message();
    OEM oem = OEM::from_ephemeris(arc(2), ReferenceFrame::TEME, TimeSystem::UTC, header(), "x").value();
    oem.segments[0].metadata.center_name = "earth";
    EXPECT_TRUE(oem.to_ephemerides());
    oem.segments[0].metadata.center_name = "MOON";
    EXPECT_EQ(oem.to_ephemerides().error().message(), "unsupported center of motion MOON (only EARTH is supported)");
    oem.segments[0].metadata.center_name = "EARTH";
    oem.segments[0].states.clear();
    EXPECT_EQ(oem.to_ephemerides().error().message(), "invalid value SAT-7 for META_START: OEM segment has no states");
}

TEST_F(OemConversion, PoolPathGivesTheSameStatesAndText) {
    for (const std::size_t count : {511u, 512u}) {
        const auto ephemeris = arc(count);
        const OEM oem = OEM::from_ephemeris(ephemeris, ReferenceFrame::J2000, TimeSystem::UTC, header(), "x").value();
        const std::string kvn = oem.to_kvn().value();
        std::string rows;
        for (const auto& state : oem.segments[0].states) rows += format_state_row(state) + "\n";
        EXPECT_TRUE(kvn.ends_with(rows)) << count;
        const auto back = oem.to_ephemerides().value();
        for (std::size_t i = 0; i < count; i += 97) {
            const auto single = oem_state_to_teme(oem.segments[0].states[i], ReferenceFrame::J2000).value();
            EXPECT_EQ(back[0].states[i].position, single.position);
            EXPECT_EQ(oem.segments[0].states[i].position,
                      ephemeris_state_to_oem(ephemeris.states[i], ReferenceFrame::J2000, TimeSystem::UTC)->position);
        }
    }
}

}  // namespace
}  // namespace tarvelo::schemas::ccsds
