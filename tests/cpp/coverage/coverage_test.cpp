// Coverage of candidate sites and the choice of sensor sites: the pair evaluation's contract on
// real element sets (catalogue of 2021-05-29, epochs relabelled into the Earth-orientation
// fixture span), the shared precompute against per-site sampling, the objectives of the site
// choice on hand-built tallies, and the refusals. The geometry itself is checked against an
// independent scan from Python (tests/python/test_events_coverage.py).
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/sensor/coverage_access.hpp"
#include "bodies/sensor/observer_ephemeris.hpp"
#include "elements/tle.hpp"
#include "events/coverage_grid/coverage_loops.hpp"
#include "events/sensor_placement/sensor_placement.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace {

using namespace tarvelo;
using elements::Ephemeris;
using elements::GeodeticPosition;
using events::CoverageMetric;
using events::SiteCoverage;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr double DEG = 3.141592653589793 / 180.0;
const ModifiedJulianDate START{57750, 0, TimeSystem::UTC};

ModifiedJulianDate at(double seconds) { return START.add_span(TimeSpan::from_seconds(seconds)); }

Ephemeris sgp4_ephemeris(std::string line1, const std::string& line2, double hours) {
    line1.replace(18, 5, "16350");
    auto sgp4 = propagation::SGP4::create(*elements::TLE::parse(line1, line2));
    Ephemeris e = Ephemeris::with_first_state(line2.substr(2, 5), std::nullopt, *sgp4->get_state_at_epoch(START), 0);
    for (int k = 1; k <= hours * 60; ++k) e.push_teme_state(*sgp4->get_state_at_epoch(at(60.0 * k)));
    e.finalize_uniform_grid();
    return e;
}

const Ephemeris& iss() {
    static const Ephemeris e = sgp4_ephemeris("1 25544U 98067A   21149.07106325  .00000442  00000-0  16218-4 0  9993",
                                              "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635", 12);
    return e;
}

GeodeticPosition site(double lat_deg, double lon_deg, std::string id) {
    GeodeticPosition g = GeodeticPosition::make(lat_deg * DEG, lon_deg * DEG, 0.0);
    g.id = std::move(id);
    return g;
}

bodies::SensorConstraints mask(double elevation_deg) {
    bodies::SensorConstraints c;
    c.minimum_earth_angle = 90.0 * DEG + elevation_deg * DEG;
    return c;
}

TEST(CoverageAccess, SamplesFollowThePositionListAndAGateWithoutTransmittersSeesNothing) {
    const auto g = site(30.0, -100.0, "s");
    const auto x = g.to_earth_fixed();
    const std::vector<const Ephemeris*> targets{&iss()};
    const auto context = bodies::SharedAccessContext::build(targets, {}, START, at(43200));
    ASSERT_TRUE(context.has_value()) << context.error();
    const auto observer = bodies::earth_fixed_observer_on_grid({x[0], x[1], x[2]}, *context);
    const auto grid = bodies::SensorAccessGrid::build(observer, *context, false, false);
    const std::vector<std::optional<Eigen::Vector3d>> bore(grid.observer_positions.begin(), grid.observer_positions.end());

    const auto plain = bodies::evaluate_coverage_access(observer, grid, bore, iss(), mask(10), {}, nullptr);
    const auto listed =
        bodies::evaluate_coverage_access(observer, grid, bore, iss(), mask(10), context->target_positions[0], nullptr);
    ASSERT_GE(plain.accesses.size(), 2u);
    EXPECT_EQ(listed.accesses, plain.accesses);
    // A list that says "nowhere" wins at every sample: only the exact evaluation at the clipped
    // end can still open a window, and it closes there.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Eigen::Vector3d> nowhere(grid.sample_count(), Eigen::Vector3d(nan, nan, nan));
    for (const auto& w : bodies::evaluate_coverage_access(observer, grid, bore, iss(), mask(10), nowhere, nullptr).accesses)
        EXPECT_EQ(w.end_epoch, at(43200));
    // A zenith cone narrower than the mask's complement leaves only the high passes.
    auto cone = mask(10);
    cone.maximum_target_angle = 30.0 * DEG;
    EXPECT_LT(bodies::evaluate_coverage_access(observer, grid, bore, iss(), cone, {}, nullptr).accesses.size(),
              plain.accesses.size());
    // The gate's grid carries the (here empty) transmitter list of every sample.
    const auto gated = bodies::SensorAccessGrid::build(observer, *context, true, false);
    const bodies::BistaticGate empty_gate;
    EXPECT_TRUE(bodies::evaluate_coverage_access(observer, gated, bore, iss(), mask(10), {}, &empty_gate).accesses.empty());
}

TEST(CoverageGrid, SharedPrecomputeChangesNothingAndBadSitesScoreZero) {
    const std::vector<GeodeticPosition> sites{site(30, -100, "a"), site(50, 10, "b"), site(-20, 140, "c")};
    const std::vector<const Ephemeris*> targets{&iss()};
    bodies::Sensor sensor = bodies::Sensor::make();
    sensor.constraints = mask(10);
    sensor.constraints.maximum_target_angle = 1e-6;  // lifted to pi: a coverage sensor is steerable
    const auto context = bodies::SharedAccessContext::build(targets, {}, START, at(43200));
    const auto constraints = events::coverage_constraints(std::span(&sensor, 1));
    const events::CoverageInputs with{targets, START, at(43200), 1, &*context, {}, nullptr};
    const events::CoverageInputs without{targets, START, at(43200), 1, nullptr, {}, nullptr};
    const auto shared = events::score_site_pairs(sites, constraints, with, "test");
    const auto own = events::score_site_pairs(sites, constraints, without, "test");
    for (std::size_t j = 0; j < sites.size(); ++j) {
        EXPECT_GT(own[j].pass_count, 0u) << j;
        EXPECT_EQ(shared[j].pass_count, own[j].pass_count) << j;
        EXPECT_NEAR(shared[j].total_access_time, own[j].total_access_time, 1e-3) << j;
    }
    // An end before the start builds no context and no site grid: every site scores 0.
    const auto backwards = events::compute_coverage_grid(sensor, sites, targets, at(60), START, 60.0, 1,
                                                         CoverageMetric::PassCount);
    ASSERT_TRUE(backwards.has_value());
    EXPECT_EQ(backwards->scores, std::vector<double>(3, 0.0));
    EXPECT_DOUBLE_EQ(backwards->latitudes[0], 30.0 * DEG * 57.29577951308232);
}

TEST(CoverageGrid, AWindowIsReadAsInstantsAcrossTimeSystems) {
    // 10 s from a TAI start to a UTC end: the end's fields read 27 s before the start's.
    const ModifiedJulianDate start = *START.to_system(TimeSystem::TAI), end = at(10.0);
    const std::vector<const Ephemeris*> targets{&iss()};
    const bodies::Sensor sensor = bodies::Sensor::make();
    const auto constraints = events::coverage_constraints(std::span(&sensor, 1));
    const auto observer = events::site_observer_ephemeris(site(30, -100, "a"), nullptr, start, end, 1.0);
    ASSERT_TRUE(observer) << observer.error();
    const events::CoverageInputs inputs{targets, start, end, 1, nullptr, {}, nullptr, 1.0};
    const auto scored = events::score_coverage_site(*observer, constraints[0], inputs);
    EXPECT_TRUE(scored) << scored.error();
    const events::CoverageInputs backwards{targets, end, start.sub_span(TimeSpan::from_seconds(1.0)), 1, nullptr, {},
                                           nullptr, 1.0};
    EXPECT_EQ(events::score_coverage_site(*observer, constraints[0], backwards).error(),
              "start epoch must be <= end epoch");
}

SiteCoverage tally(std::vector<std::string> ids, std::uint32_t passes, double access, double dwell) {
    return {{ids.begin(), ids.end()}, access, dwell, passes};
}

TEST(SensorPlacement, ObjectivesAndTies) {
    // Two sensors (rows) over three sites (columns).
    const std::vector<SiteCoverage> records{
        tally({"a", "b"}, 2, 100, 100), tally({"a", "b", "c"}, 3, 50, 50), tally({"c"}, 9, 900, 30),
        tally({"a", "b"}, 2, 100, 100), tally({"a", "b"}, 2, 100, 120),     tally({"d"}, 1, 10, 10)};
    struct Case {
        CoverageMetric metric;
        bool multisite;
        double bonus;
        std::vector<std::size_t> expected;
    };
    using enum CoverageMetric;
    const std::vector<Case> cases{
        {UniqueSatellitesCovered, false, 1.0, {1, 1}},  // {a,b,c} beats {a,b}
        {PassCount, false, 1.0, {2, 2}},
        {TotalAccessTime, false, 1.0, {2, 2}},
        {UniqueThenAccessTime, false, 1.0, {1, 1}},
        {MultiSensorCoverage, false, 0.0, {1, 1}},  // 5 co-located sightings
        {MultiSensorCoverage, false, 1.0, {1, 1}},  // 3 + 3 + 1 at site 1 against 3 + 3 at site 0
        // Sensor 1 prefers the site adding "d" over one covering more it has already seen.
        {UniqueSatellitesCovered, true, 1.0, {1, 2}},
        {TotalVisibilitiesThenAccessTime, true, 1.0, {1, 0}},  // 2 ids, dwell 100 at 0 beats 1 id
        {UniqueThenAccessTime, true, 1.0, {1, 2}},
        {PassCount, true, 1.0, {2, 0}},
    };
    for (const auto& c : cases) {
        const events::PlacementOptions options{c.bonus, 1, c.metric, c.multisite};
        EXPECT_EQ(events::choose_sites(records, 3, 2, options), c.expected)
            << events::to_string(c.metric) << " multisite=" << c.multisite << " bonus=" << c.bonus;
    }
    // All equal: co-located takes site 0, multisite 0, 1, 2 in sensor order.
    const std::vector<SiteCoverage> blank(9);
    EXPECT_EQ(events::choose_sites(blank, 3, 3, {1.0, 1, UniqueThenAccessTime, false}), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(events::choose_sites(blank, 3, 3, {1.0, 1, UniqueThenAccessTime, true}), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(SensorPlacement, RefusesBeforeAnyWork) {
    const std::vector<GeodeticPosition> one_site{site(0, 0, "a")};
    const std::vector<bodies::Sensor> two{bodies::Sensor::make(), bodies::Sensor::make()};
    const events::PlacementOptions multisite{1.0, 1, CoverageMetric::UniqueSatellitesCovered, true};
    const auto run = [&](std::span<const bodies::Sensor> sensors, std::span<const GeodeticPosition> sites,
                         const events::PlacementOptions& options) {
        auto r = events::optimize_sensor_locations(sensors, sites, {}, START, at(60), 60.0, options, {}, nullptr);
        return r ? std::string("ok") : r.error();
    };
    EXPECT_EQ(run({}, {}, multisite), "optimize_sensor_locations requires at least one sensor");
    EXPECT_EQ(run(two, {}, multisite), "optimize_sensor_locations requires at least one candidate site");
    EXPECT_EQ(run(two, one_site, multisite), "multisite placement needs at least as many sites (1) as sensors (2)");
    EXPECT_EQ(run(two, one_site, {}), "ok");  // co-located: both at the one site
    // The pair records are bounded before they are allocated, also where the product overflows.
    EXPECT_TRUE(events::check_pair_count(SIZE_MAX, 3).error().starts_with("sites: "));
    EXPECT_TRUE(events::check_pair_count(4097, 4096).error().starts_with("sites: "));
    EXPECT_TRUE(events::check_pair_count(4096, 4096).has_value());
}

}  // namespace
