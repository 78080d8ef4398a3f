// Horizon passes against a brute-force 1 s scan of the geodetic elevation (the satellite's own
// SGP4 states taken to ITRF, the site's WGS-84 normal), bisected to 1 ms; the duration gate to
// the nanosecond; the observer-order merge and its failure.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/constellation/constellation_access.hpp"
#include "bodies/satellite/horizon_access.hpp"
#include "satellite_fixture.hpp"

namespace {

using namespace tarvelo;
using bodies::HorizonAccessReport;
using bodies::Satellite;
using elements::GeodeticPosition;
using test::at;
using test::T0;

constexpr double DEG = M_PI / 180.0;

GeodeticPosition site(const char* id, double lat, double lon, double alt) {
    // Latitude and longitude are given in degrees and stored in radians.
    auto s = GeodeticPosition::make(lat * DEG, lon * DEG, alt);
    s.id = id;
    return s;
}

// Elevation of the satellite over the site's ellipsoid normal, from the ITRF position.
double elevation(const GeodeticPosition& g, const Eigen::Vector3d& sat_itrf) {
    const auto x = g.to_earth_fixed();
    const Eigen::Vector3d d = sat_itrf - Eigen::Vector3d(x[0], x[1], x[2]);
    // The up vector is built from geodetic latitude, so it is the ellipsoid normal at the site
    // rather than the geocentric direction.
    const Eigen::Vector3d up(std::cos(g.latitude) * std::cos(g.longitude), std::cos(g.latitude) * std::sin(g.longitude),
                             std::sin(g.latitude));
    // Elevation is asin of the unit site-to-satellite vector dotted with the normal: 0 on the
    // horizon, π/2 overhead.
    return std::asin(d.normalized().dot(up));
}

struct Pass {
    double rise, set;  // s from T0
};

// `sat` is taken by value because `get_state_at_epoch` is called on a mutable satellite.
std::vector<Pass> brute_force(Satellite sat, const GeodeticPosition& g, double mask, double seconds) {
    const auto elev_at = [&](double s) {
        // Despite the variable's name, the state is requested in ITRF, which `elevation` needs.
        auto teme = sat.get_state_at_epoch(at(s), frames::ReferenceFrame::ITRF);
        return elevation(g, teme->position.to_eigen());
    };
    // Shrinks [lo, hi] until it is narrower than 1 ms. For a rise, a sample already above the mask
    // moves hi; for a set, a sample still above moves lo. The midpoint is returned.
    const auto bisect = [&](double lo, double hi, bool rising) {
        while (hi - lo > 1e-3) {
            const double m = 0.5 * (lo + hi);
            ((elev_at(m) >= mask) == rising ? hi : lo) = m;
        }
        return 0.5 * (lo + hi);
    };
    std::vector<Pass> passes;
    bool above = elev_at(0) >= mask;
    // A satellite already above the mask at 0 s opens a pass at 0. Its set defaults to the scan's
    // end until a descent closes it.
    if (above) passes.push_back({0.0, seconds});
    // Steps of 1 s, so a pass that both rises and sets between two samples is not seen.
    for (double s = 1; s <= seconds; s += 1) {
        const bool now = elev_at(s) >= mask;
        if (now && !above) passes.push_back({bisect(s - 1, s, true), seconds});
        // `back()` always exists here, because `above` is true only after a pass has been pushed.
        if (!now && above) passes.back().set = bisect(s - 1, s, false);
        above = now;
    }
    return passes;
}

double seconds_from_t0(const elements::HorizonState& h) { return h.epoch.sub(T0)->in_seconds(); }

TEST(HorizonAccess, PassesMatchBruteForceElevationScanOverSeveralSites) {
    const double hours = 24.0, mask = 10.0 * DEG;
    const Satellite iss = Satellite::from_tle(test::iss_tle());
    const std::vector<GeodeticPosition> sites{site("boulder", 40.0, -105.3, 1.6), site("perth", -31.9, 115.9, 0.0),
                                              site("tromso", 69.6, 18.9, 0.1)};
    // A zero TimeSpan sets no duration gate, so every pass is reported.
    const auto report = bodies::satellite_horizon_access_report(iss, sites, T0, at(hours * 3600), mask,
                                                                time::TimeSpan{});
    ASSERT_TRUE(report.has_value()) << report.error();
    std::size_t compared = 0;
    for (const auto& g : sites) {
        std::vector<bodies::HorizonAccess> found;
        for (const auto& a : report->accesses)
            if (a.observer_id == g.id) found.push_back(a);
        for (const Pass& p : brute_force(iss, g, mask, hours * 3600)) {
            bool matched = false;
            for (const auto& a : found)
                matched |= std::abs(seconds_from_t0(a.start) - p.rise) < 1.0 &&
                           std::abs(seconds_from_t0(a.end) - p.set) < 1.0;
            // Every pass longer than two grid steps is found.
            if (p.set - p.rise > 120.0) EXPECT_TRUE(matched) << g.id << " pass at " << p.rise;
            compared += matched;
        }
        for (const auto& a : found) {
            EXPECT_EQ(a.target_id, iss.id);
            // Refined edges sit on the mask; the window's own ends are not refined.
            if (a.start.epoch != T0) EXPECT_NEAR(a.start.elements.elevation, mask, 1e-4);
            if (a.end.epoch != at(hours * 3600)) EXPECT_NEAR(a.end.elements.elevation, mask, 1e-4);
        }
    }
    // At least four passes across the three sites must match, so the comparison cannot pass on
    // empty reports.
    EXPECT_GE(compared, 4u);
    // Sites in observer order, each site's passes in time order.
    for (std::size_t i = 1; i < report->accesses.size(); ++i) {
        const auto& a = report->accesses[i - 1];
        const auto& b = report->accesses[i];
        if (a.observer_id == b.observer_id) EXPECT_LT(a.start.epoch, b.start.epoch);
    }
}

// Re-runs with the first pass's exact duration as the gate, and then with 1 ns more. The pass
// survives the first and is dropped by the second, so the gate is inclusive at nanosecond
// resolution.
TEST(HorizonAccess, DurationGateKeepsExactlyTheThreshold) {
    const Satellite iss = Satellite::from_tle(test::iss_tle());
    const std::vector<GeodeticPosition> sites{site("boulder", 40.0, -105.3, 1.6)};
    const auto all = bodies::satellite_horizon_access_report(iss, sites, T0, at(43200), 5.0 * DEG, time::TimeSpan{});
    ASSERT_TRUE(all.has_value());
    ASSERT_FALSE(all->accesses.empty());
    const auto& pass = all->accesses.front();
    const time::TimeSpan exact = *pass.end.epoch.sub(pass.start.epoch);
    const auto kept = bodies::satellite_horizon_access_report(iss, sites, T0, at(43200), 5.0 * DEG, exact);
    const auto dropped = bodies::satellite_horizon_access_report(iss, sites, T0, at(43200), 5.0 * DEG,
                                                                 time::TimeSpan{exact.days, exact.nanoseconds + 1});
    const auto has = [&](const HorizonAccessReport& r) {
        for (const auto& a : r.accesses)
            if (a.start.epoch == pass.start.epoch) return true;
        return false;
    };
    EXPECT_TRUE(has(*kept));
    EXPECT_FALSE(has(*dropped));
}

TEST(HorizonAccess, ScanEdgesAndTheObserverOrderMerge) {
    const Satellite iss = Satellite::from_tle(test::iss_tle());
    const auto g = site("boulder", 40.0, -105.3, 1.6);
    // A report template for T0 to T0 + 600 s with elevation threshold 0 and no duration gate.
    // Later cases copy and adjust it.
    const HorizonAccessReport empty{{}, T0, at(600), 0.0, time::TimeSpan{}};
    // No samples: the report comes back unchanged.
    EXPECT_TRUE(bodies::get_horizon_access_report(g, iss, {}, nullptr, empty)->accesses.empty());
    // A gate below the nadir: one unrefined window over the whole grid; one sample, one window of
    // zero length, kept only without a duration gate.
    const std::vector<GeodeticPosition> one{g};
    auto grid = bodies::horizon_observer_grid(T0, at(600));
    ASSERT_TRUE(grid.has_value());
    grid->observer_states = bodies::observer_states_on_grid(one, grid->context);
    HorizonAccessReport low = empty;
    // A threshold of −π is below any elevation, so every sample is above it and one access covers
    // the whole grid.
    low.elevation_threshold = -M_PI;
    const auto whole = bodies::get_horizon_access_report(g, iss, grid->observer_states[0], nullptr, low);
    ASSERT_EQ(whole->accesses.size(), 1u);
    EXPECT_EQ(whole->accesses[0].start.epoch, T0);
    EXPECT_EQ(whole->accesses[0].end.epoch, at(600));
    const auto single = std::span(grid->observer_states[0]).first(1);
    EXPECT_EQ(bodies::get_horizon_access_report(g, iss, single, nullptr, low)->accesses.size(), 1u);
    low.duration_threshold = time::TimeSpan{0, 1};
    EXPECT_TRUE(bodies::get_horizon_access_report(g, iss, single, nullptr, low)->accesses.empty());
    // A satellite known only over the first minutes fails for the site whose samples lie later.
    const Satellite cached = test::cached_kepler("short", 6778.0, 0.0, 51.6, 0.0, 0.0, 0.0, 300.0, 60.0);
    const std::vector<GeodeticPosition> three{g, site("late", 0, 0, 0), site("later", 10, 10, 0)};
    auto shifted = bodies::horizon_observer_grid(T0, at(600));
    ASSERT_TRUE(shifted.has_value());
    shifted->observer_states = bodies::observer_states_on_grid(three, shifted->context);
    // The first site keeps its first five samples, which lie inside the cache. The second site
    // keeps the full 600 s grid and so fails past 300 s.
    shifted->observer_states[0].resize(5);  // inside the cache
    // Removing the third site's first eight samples leaves it only later samples, so it fails as
    // well.
    shifted->observer_states[2].erase(shifted->observer_states[2].begin(), shifted->observer_states[2].begin() + 8);
    auto outcomes = bodies::satellite_horizon_access_parallel_body(three, cached, *shifted, nullptr, empty);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].has_value());
    ASSERT_FALSE(outcomes[1].has_value());
    ASSERT_FALSE(outcomes[2].has_value());
    // The third error is replaced by a known string. The merge must return the second site's
    // error, the first failure in observer order.
    outcomes[2] = std::unexpected(std::string("third"));
    const std::string second = outcomes[1].error();
    EXPECT_EQ(bodies::merge_observer_reports(std::move(outcomes), empty).error(), second);
    // The public report refuses a start after its end.
    EXPECT_EQ(bodies::satellite_horizon_access_report(iss, one, at(60), T0, 0.0, {}).error(),
              "start epoch must be <= end epoch");
}

TEST(ConstellationHorizonAccess, MembersInIdOrderWithFailingMembersSkipped) {
    bodies::Constellation constellation;
    constellation.add_satellite("b", Satellite::from_tle(test::iss_tle(" 51.6430", "25544")));
    constellation.add_satellite("a", Satellite::from_tle(test::iss_tle(" 97.6430", "25545")));
    Satellite stateless;
    stateless.id = "c";
    constellation.add_satellite("c", stateless);
    const std::vector<GeodeticPosition> sites{site("boulder", 40.0, -105.3, 1.6), site("perth", -31.9, 115.9, 0.0)};
    const auto report = bodies::constellation_horizon_access_report(constellation, sites, T0, at(43200), 10 * DEG, {});
    ASSERT_TRUE(report.has_value()) << report.error();
    ASSERT_FALSE(report->accesses.empty());
    // Per member, the same windows as the satellite's own report, sorted by target, observer, ingress.
    std::vector<bodies::HorizonAccess> expected;
    for (const char* id : {"a", "b"}) {
        const auto own = bodies::satellite_horizon_access_report(constellation.satellites.at(id), sites, T0, at(43200),
                                                                 10 * DEG, {});
        for (const auto& a : own->accesses) expected.push_back(a);
    }
    // Members are inserted as b then a. The expected list is stable-sorted by target, observer and
    // start epoch to match the report's order.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) {
        return std::tie(x.target_id, x.observer_id, x.start.epoch) < std::tie(y.target_id, y.observer_id, y.start.epoch);
    });
    ASSERT_EQ(report->accesses.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(report->accesses[i].target_id, expected[i].target_id);
        EXPECT_EQ(report->accesses[i].observer_id, expected[i].observer_id);
        EXPECT_EQ(report->accesses[i].start.epoch, expected[i].start.epoch);
        EXPECT_EQ(report->accesses[i].end.epoch, expected[i].end.epoch);
    }
}

TEST(CollectSortedConstellationEphemerides, SortedCopiesOrTheFirstMissing) {
    bodies::Constellation constellation;
    for (const char* id : {"b", "a", "c"})
        constellation.add_satellite(id, test::cached_kepler(id, 7000.0, 0.0, 10.0, 0.0, 0.0, 0.0, 120.0, 60.0));
    const auto all = bodies::collect_sorted_constellation_ephemerides(constellation);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].satellite_id, "a");
    EXPECT_EQ((*all)[2].satellite_id, "c");
    // The returned ephemerides are copies: their state vectors live at different addresses from
    // the constellation's caches.
    EXPECT_NE(&(*all)[0].states, &constellation.satellites.at("a").ephemeris->states);
    constellation.satellites.at("c").ephemeris.reset();
    constellation.satellites.at("a").ephemeris.reset();
    // With both a and c uncached, the error names a, the first missing in id order.
    EXPECT_EQ(bodies::collect_sorted_constellation_ephemerides(constellation).error(),
              "satellite 'a' has no cached ephemeris; call cache_ephemeris(start, end, ...) first");
    // An empty constellation yields an empty list, not an error.
    EXPECT_TRUE(bodies::collect_sorted_constellation_ephemerides(bodies::Constellation{})->empty());
}

}  // namespace
