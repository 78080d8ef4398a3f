#include "elements/ephemeris.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ephemeris_test {

using namespace tarvelo;
using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;

time::ModifiedJulianDate at(double seconds) {
    return time::ModifiedJulianDate::from_parts(60000, static_cast<std::int64_t>(std::llround(seconds * 1e9)),
                                                time::TimeSystem::UTC);
}

CartesianState knot(double seconds, double x, std::optional<CartesianVector> v = CartesianVector{1, 0, 0}) {
    return {at(seconds), {x, 7000, 0}, v, std::nullopt, frames::ReferenceFrame::TEME};
}

Ephemeris line(std::initializer_list<double> seconds) {
    std::vector<CartesianState> knots;
    for (double s : seconds) knots.push_back(knot(s, s));
    return *Ephemeris::from_states("sat", knots);
}

TEST(Ephemeris, LookupsAndEnds) {
    EXPECT_FALSE(Ephemeris{}.get_state_at_epoch(at(0)));
    const Ephemeris e = line({0, 60, 120});
    ASSERT_TRUE(e.uniform_grid.is_uniform);
    EXPECT_DOUBLE_EQ(*e.uniform_grid.step_seconds, 60.0);
    // A straight line with matching velocity is reproduced exactly by the cubic.
    const auto mid = e.get_state_at_epoch(at(90));
    EXPECT_NEAR(mid->position.x, 90.0, 1e-9);
    EXPECT_NEAR(mid->velocity->x, 1.0, 1e-12);
    EXPECT_EQ(mid->epoch, at(90));
    EXPECT_FALSE(mid->acceleration);
    EXPECT_EQ(e.get_state_at_epoch(at(-5))->epoch, at(0));
    EXPECT_EQ(e.get_state_at_epoch(at(500))->epoch, at(120));
    EXPECT_NEAR(e.get_position_at_epoch(at(30))->x, 30.0, 1e-9);
    // Far beyond the table: the end knot, never an index overflow.
    Ephemeris stale = e;
    stale.uniform_grid.step_seconds = std::numeric_limits<double>::min();
    EXPECT_EQ(stale.get_state_at_epoch(at(119.5))->epoch, at(120));
}

TEST(Ephemeris, NonUniformTablesAndLinearFallback) {
    std::vector<CartesianState> knots{knot(0, 0, std::nullopt), knot(10, 10, std::nullopt), knot(30, 30, std::nullopt)};
    const auto e = *Ephemeris::from_states("sat", knots);
    EXPECT_FALSE(e.uniform_grid.is_uniform);
    const auto s = e.get_state_at_epoch(at(20));
    EXPECT_NEAR(s->position.x, 20.0, 1e-12);
    EXPECT_FALSE(s->velocity);
    EXPECT_EQ(e.get_state_at_epoch(at(10))->epoch, at(10));
}

TEST(Ephemeris, GridMetadata) {
    EXPECT_TRUE(line({0, 60, 120.000009}).uniform_grid.is_uniform);
    EXPECT_TRUE(line({0, 60, 120.000009, 180.000018}).uniform_grid.is_uniform);
    const auto broken = line({0, 60, 120.00002});
    EXPECT_FALSE(broken.uniform_grid.is_uniform);
    EXPECT_DOUBLE_EQ(*broken.uniform_grid.step_seconds, 60.0);
    const auto first = Ephemeris::with_first_state("s", std::nullopt, knot(0, 0), 10);
    EXPECT_EQ(first.norad_id, 99999);
    EXPECT_EQ(first.cached_radius_bounds->first, 7000.0);
    EXPECT_EQ(Ephemeris::from_states("s", {}).error().message(), "cannot build an ephemeris from an empty state list");
}

TEST(Ephemeris, KnotsOutOfTimeOrderAreRefused) {
    // Each table names its first knot that is not after the one before it.
    const std::pair<std::vector<double>, std::size_t> cases[] = {
        {{120, 0, 180, 60}, 1}, {{0, 60, 60, 120}, 2}, {{0, 60, 180, 120}, 3}};
    for (const auto& [seconds, bad] : cases) {
        std::vector<CartesianState> knots;
        for (double s : seconds) knots.push_back(knot(s, s));
        const auto e = Ephemeris::from_states("sat", knots);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().kind, elements::EphemerisError::Kind::InvalidRecord);
        EXPECT_EQ(e.error().message(),
                  "Ephemeris states must be in strictly increasing time order: state " + std::to_string(bad) + " at " +
                      knots[bad].epoch.to_iso() + " is not after state " + std::to_string(bad - 1) + " at " +
                      knots[bad - 1].epoch.to_iso());
    }
}

TEST(Ephemeris, WindowsAndPacking) {
    const Ephemeris e = line({0, 60, 120, 180});
    const auto w = e.uniform_grid_window(at(70), at(100));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->first.size(), 2u);
    EXPECT_FALSE(e.uniform_grid_window(at(60), at(60)));
    EXPECT_FALSE(e.uniform_grid_window(at(-1), at(100)));
    const auto packed = e.pack_hermite_knots(at(0), at(180));
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->knot_count, 4u);
    EXPECT_EQ(packed->samples.size(), 24u);
}

TEST(Ephemeris, Stitching) {
    const Ephemeris a = line({0, 60, 120});
    Ephemeris b = line({120, 180});
    b.satellite_id = "other";
    const auto joined = a.stitch_states(b);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->states.size(), 4u);
    EXPECT_EQ(joined->satellite_id, "sat");
    EXPECT_EQ(b.stitch_states(a)->satellite_id, "sat");
    EXPECT_EQ(a.stitch_states(line({200, 260})).error().text,
              "Cannot stitch ephemerides: arcs are empty or do not overlap in time");
    const auto same = a.stitch_states(a);
    EXPECT_EQ(same->states.size(), 3u);
}

TEST(Ephemeris, AddStateKeepsOrderGridAndBounds) {
    Ephemeris e = Ephemeris::with_first_state("S", std::nullopt, knot(0, 7000), 1);
    e.add_state(knot(120, 7000));  // the first two knots fix the step at 120 s ...
    e.add_state(knot(60, 7100));   // ... so a knot between them leaves the grid
    ASSERT_EQ(e.states.size(), 3u);
    EXPECT_EQ(e.states[1].position.x, 7100.0);
    EXPECT_FALSE(e.uniform_grid.is_uniform);
    e.finalize_uniform_grid();
    EXPECT_TRUE(e.uniform_grid.is_uniform);
    EXPECT_DOUBLE_EQ(e.uniform_grid.step_seconds.value(), 60.0);
    e.add_state(knot(60, 6900));  // same epoch: replaced, the old radius stays counted
    EXPECT_EQ(e.states.size(), 3u);
    EXPECT_EQ(e.cached_radius_bounds, (std::pair{std::hypot(6900.0, 7000.0), std::hypot(7100.0, 7000.0)}));
    e.add_state(knot(150, 7000));
    EXPECT_FALSE(e.uniform_grid.is_uniform);
    e.add_state(knot(210, 7000));
    EXPECT_FALSE(e.uniform_grid.is_uniform);  // only a full recomputation restores it
}

}  // namespace ephemeris_test
