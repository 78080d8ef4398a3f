// Satellites from element-set histories and from catalogue element-set records.
#include <gtest/gtest.h>

#include "bodies/satellite/element_set_history.hpp"
#include "satellite_fixture.hpp"

namespace tarvelo::bodies {
namespace {

using frames::ReferenceFrame;
using test::at;
using test::T0;

const time::TimeSpan MINUTES_10{0, 600'000'000'000};

// ISS-like sets at T0 + offset hours, each a little off the others in mean anomaly.
elements::TLE set_at(double hours, double mean_anomaly_shift = 0.0) {
    auto set = test::iss_tle();
    set.epoch = at(hours * 3600.0);
    set.mean_anomaly += mean_anomaly_shift;
    return set;
}

CartesianState sgp4_at(const elements::TLE& set, const ModifiedJulianDate& t) {
    return *propagation::SGP4::create(set)->get_state_at_epoch(t);
}

TEST(ElementSetHistory, StitchedCacheFollowsTheCurrentSet) {
    const std::vector<elements::TLE> sets = {set_at(6.0, 1e-4), set_at(0.0), set_at(12.0, 2e-4), set_at(18.0, 3e-4)};
    const auto start = at(3 * 3600.0), end = at(13 * 3600.0);
    const auto satellite = *satellite_from_tles("hist", sets, start, end, MINUTES_10, ReferenceFrame::TEME);
    EXPECT_EQ(satellite.id, "hist");
    EXPECT_EQ(satellite.tle->epoch, at(18 * 3600.0));  // the newest set, though after the window
    const auto& cache = *satellite.ephemeris;
    EXPECT_EQ(cache.satellite_id, "hist");
    EXPECT_EQ(cache.states.front().epoch, start);
    EXPECT_EQ(cache.states.back().epoch, end);
    EXPECT_EQ(cache.states.size(), 61u);
    // Every grid state is the state of one of the sets whose arcs hold it, so the seams join
    // states of the neighbouring sets and nothing else.
    for (const auto& state : cache.states) {
        double nearest = 1e9;
        for (const auto& set : sets) nearest = std::min(nearest, (sgp4_at(set, state.epoch).position - state.position).magnitude());
        EXPECT_LT(nearest, 1e-9) << state.epoch.to_iso();
    }
    // Past the window the newest set answers.
    auto copy = satellite.clone();
    EXPECT_EQ(copy.get_state_at_epoch(at(20 * 3600.0), ReferenceFrame::TEME)->position,
              sgp4_at(sets[3], at(20 * 3600.0)).position);
}

TEST(ElementSetHistory, NearDuplicatesCollapseToTheLastAndSingleSetsPropagate) {
    const auto epoch_of = [](const std::vector<elements::TLE>& sets) {
        return satellite_from_tles("x", sets, at(-7200.0), at(-3600.0), MINUTES_10, ReferenceFrame::TEME)->tle->epoch;
    };
    // 0.5 ms apart: the later survives; a chain 0.6 ms apart collapses to its last member.
    EXPECT_EQ(epoch_of({set_at(0.0), set_at(0.5e-3 / 3600.0)}), at(0.5e-3));
    EXPECT_EQ(epoch_of({set_at(0.0), set_at(0.6e-3 / 3600.0), set_at(1.2e-3 / 3600.0)}), at(1.2e-3));
    // Equal epochs: the last in input order.
    auto last = set_at(0.0);
    last.element_set_number = 7;
    EXPECT_EQ(satellite_from_tles("x", {set_at(0.0), last}, T0, at(60.0), MINUTES_10, ReferenceFrame::TEME)
                  ->tle->element_set_number, 7u);

    // A window wholly before the first set: that set alone, propagated backwards.
    const auto before = *satellite_from_tles("x", {set_at(0.0), set_at(6.0)}, at(-7200.0), at(-3600.0), MINUTES_10,
                                            ReferenceFrame::TEME);
    EXPECT_EQ(before.ephemeris->states[0].position, sgp4_at(set_at(0.0), at(-7200.0)).position);
    EXPECT_EQ(before.ephemeris->norad_id, 25544);

    EXPECT_EQ(satellite_from_tles("x", {}, T0, at(60.0), MINUTES_10, ReferenceFrame::TEME).error().message(),
              "There is insufficient data for propagation");
    EXPECT_EQ(satellite_from_tles("x", {set_at(0.0)}, at(60.0), T0, MINUTES_10, ReferenceFrame::TEME).error().kind(),
              propagation::PropagationErrorKind::InvalidStepSize);
}

// Sets of two objects would stitch into an orbit jumping between them at every seam.
TEST(ElementSetHistory, SetsOfTwoObjectsAreRefusedNamingBoth) {
    auto other = set_at(6.0);
    other.satellite_number = 47;
    for (const auto& sets : {std::vector{set_at(0.0), other}, std::vector{other, set_at(0.0)}}) {
        const auto made = satellite_from_tles("x", sets, T0, at(12 * 3600.0), MINUTES_10, ReferenceFrame::TEME);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind(), propagation::PropagationErrorKind::Generic);
        EXPECT_NE(made.error().message().find("catalogue numbers"), std::string::npos) << made.error().message();
        EXPECT_NE(made.error().message().find("25544"), std::string::npos);
        EXPECT_NE(made.error().message().find("47"), std::string::npos);
    }
    // Even when the window needs only one of them.
    EXPECT_FALSE(satellite_from_tles("x", {set_at(0.0), other}, at(-7200.0), at(-3600.0), MINUTES_10,
                                     ReferenceFrame::TEME));
}

TEST(ElementSetHistory, GroupsConvertInOrderAndFailAlone) {
    const std::vector<ElementSetGroup> groups = {
        {"first", {set_at(0.0)}, "One"}, {"empty", {}, std::nullopt}, {"third", {set_at(1.0), set_at(2.0)}, std::nullopt}};
    const auto out = satellites_from_tles_parallel(groups, T0, at(3600.0), MINUTES_10, ReferenceFrame::TEME);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].id, "first");
    EXPECT_EQ(out[0].satellite->name, "One");
    EXPECT_EQ(out[1].satellite.error().kind(), propagation::PropagationErrorKind::InsufficientData);
    EXPECT_EQ(out[2].satellite->id, "third");
    EXPECT_FALSE(out[2].satellite->name);
}

NorvaElset record(const std::string& type) {
    return {"rec", "sat-1", "Name", "2017-01-15T00:00:00Z", type, 6800.0, 51.6, 160.0, 0.001, 85.0, 52.0,
            1e-5, 0.0, 0.0001, 0.02, 0.015};
}

TEST(NorvaElset, TheoriesAndProperties) {
    const auto kozai = *satellite_from_norva_elset(record("SGP4 with Kozai mean motion"));
    EXPECT_EQ(kozai.id, "sat-1");
    EXPECT_EQ(kozai.name, "Name");
    EXPECT_NEAR(kozai.drag_coefficient, 0.0012741621, 1e-18);
    EXPECT_TRUE(kozai.sgp4);
    EXPECT_EQ(kozai.tle->satellite_number, 99999u);
    EXPECT_EQ(kozai.tle->ephemeris_type, 0);
    EXPECT_EQ(kozai.mass, 1.0);
    EXPECT_NE(satellite_from_norva_elset(record("SGP4 with Kozai mean motion"))->tle->id, kozai.tle->id);

    const auto xp = *satellite_from_norva_elset(record("SGP4-XP with Brouwer mean motion"));
    EXPECT_EQ(xp.drag_coefficient, 0.02);
    EXPECT_EQ(xp.srp_coefficient, 0.015);
    EXPECT_EQ(xp.tle->force_terms.agom, 0.015);
    EXPECT_EQ(xp.tle->ephemeris_type, 4);

    // Unrecognised texts (case, trailing blank) are osculating elements.
    for (const char* other : {"sgp4 with kozai mean motion", "SGP4 with Kozai mean motion ", "Osculating"}) {
        const auto s = *satellite_from_norva_elset(record(other));
        EXPECT_FALSE(s.tle);
        ASSERT_TRUE(s.cartesian_state);
        EXPECT_NEAR(s.cartesian_state->position.magnitude(), 6800.0 * (1 - 0.001 * std::cos(0.9)), 10.0);
    }
    auto bad = record("Osculating");
    bad.semi_major_axis = -1.0;
    EXPECT_EQ(satellite_from_norva_elset(bad).error(), "semi-major axis must be positive");
    bad = record("Osculating");
    bad.epoch = "yesterday";
    EXPECT_FALSE(satellite_from_norva_elset(bad));
    auto unnamed = record("SGP4 with Kozai mean motion");
    unnamed.satellite_name.reset();
    EXPECT_FALSE(satellite_from_norva_elset(unnamed)->name);
}

}  // namespace
}  // namespace tarvelo::bodies
