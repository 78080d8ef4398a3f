// The close approach of two satellites on its three paths against a brute-force fine scan of
// the same trajectories, and the knot kernel's contract.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "bodies/satellite/close_approach.hpp"
#include "bodies/satellite/pair_events.hpp"
#include "bodies/satellite/pair_sampling.hpp"
#include "satellite_fixture.hpp"

namespace tarvelo::bodies {
namespace {

using test::at;
using test::T0;

struct Minimum {
    double offset;  // s from T0
    double distance;
};

// The smallest range on [from, to] s: a 1 s scan, then a 1 ms scan around its best sample.
Minimum brute_force(const std::function<double(double)>& range, double from, double to) {
    Minimum best{from, range(from)};
    for (double t = from; t <= to; t += 1.0)
        if (const double d = range(t); d < best.distance) best = {t, d};
    const double centre = best.offset;
    for (double t = std::max(from, centre - 1.0); t <= std::min(to, centre + 1.0); t += 1e-3)
        if (const double d = range(t); d < best.distance) best = {t, d};
    return best;
}

void expect_matches(const std::optional<CloseApproach>& found, const Minimum& truth) {
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->epoch.sub(T0)->in_seconds(), truth.offset, 1e-3);
    EXPECT_NEAR(found->distance, truth.distance, 1e-6);
}

double cached_range(const Satellite& a, const Satellite& b, double t) {
    return cached_pair_separation(PerformancePriority::Balanced, a.ephemeris.get(), PerformancePriority::Balanced,
                                  b.ephemeris.get(), at(t))
        ->first;
}

// Two orbits that share their node and pass it about 10 km apart at 1.2 km/s.
Satellite orbit_a(double step) { return test::cached_kepler("a", 7000.0, 0.001, 50.0, 0.0, -20.0, -600.0, 1800.0, step); }
Satellite orbit_b(double step) { return test::cached_kepler("b", 7010.0, 0.001, 60.0, 0.0, -20.0, -600.0, 1800.0, step); }

TEST(CloseApproach, KnotPathMatchesAFineScanOfTheInterpolatedCaches) {
    const auto a = orbit_a(60.0), b = orbit_b(60.0);
    const auto truth = brute_force([&](double t) { return cached_range(a, b, t); }, 0.0, 1200.0);
    const auto found = *get_close_approach(a, b, T0, at(1200.0), 100.0);
    expect_matches(found, truth);
    EXPECT_EQ(found->primary_id, "a");
    EXPECT_EQ(found->secondary_id, "b");
    // Below the threshold: none.
    EXPECT_FALSE(*get_close_approach(a, b, T0, at(1200.0), truth.distance * 0.99));
}

TEST(CloseApproach, CachedScanMatchesAFineScanOfTheInterpolatedCaches) {
    const auto a = orbit_a(60.0), b = orbit_b(45.0);  // grids that do not match
    const auto truth = brute_force([&](double t) { return cached_range(a, b, t); }, 0.0, 1200.0);
    expect_matches(*get_close_approach(a, b, T0, at(1200.0), 100.0), truth);
}

TEST(CloseApproach, PropagatedScanMatchesAFineScanOfThePropagators) {
    // Two element sets whose planes differ by 0.1 degree cross at the node about 11 minutes in.
    const auto a = Satellite::from_tle(test::iss_tle());
    const auto b = Satellite::from_tle(test::iss_tle(" 51.7430", "25545"));
    auto pa = *propagation::SGP4::create(*a.tle), pb = *propagation::SGP4::create(*b.tle);
    const auto range = [&](double t) {
        return (pa.get_state_at_epoch(at(t))->position - pb.get_state_at_epoch(at(t))->position).magnitude();
    };
    const auto truth = brute_force(range, 500.0, 800.0);
    expect_matches(*get_close_approach(a, b, at(500.0), at(800.0), 50.0), truth);
}

TEST(CloseApproach, RealCatalogueObjects) {
    std::ifstream file(test::fixture("satellite/starlink_pair.tle"));
    std::string n1, a1, a2, n2, b1, b2;
    std::getline(file, n1), std::getline(file, a1), std::getline(file, a2);
    std::getline(file, n2), std::getline(file, b1), std::getline(file, b2);
    const auto set_a = *elements::TLE::parse(a1, a2), set_b = *elements::TLE::parse(b1, b2);
    const auto a = Satellite::from_tle(set_a), b = Satellite::from_tle(set_b);
    auto pa = *propagation::SGP4::create(set_a), pb = *propagation::SGP4::create(set_b);
    const auto start = set_a.epoch;
    const auto range = [&](double t) {
        const auto e = at(t, start);
        return (pa.get_state_at_epoch(e)->position - pb.get_state_at_epoch(e)->position).magnitude();
    };
    const auto truth = brute_force(range, 15380.0, 15680.0);
    EXPECT_LT(truth.distance, 1.0);
    const auto found = *get_close_approach(a, b, at(15380.0, start), at(15680.0, start), 5.0);
    ASSERT_TRUE(found);
    // The pair drifts apart at metres per second, so near the minimum the range changes less
    // than the rounding of the positions over milliseconds: the epoch is only defined to ~10 ms.
    EXPECT_NEAR(found->epoch.sub(start)->in_seconds(), truth.offset, 1e-2);
    EXPECT_NEAR(found->distance, truth.distance, 1e-6);
}

TEST(CloseApproach, CachedScanFindsTheMinimumOfACurvedSlowPass) {
    // The same real pair on caches of different steps: at metres per second the straight-line
    // offset overshoots the curving relative path, so the refinement must stay in its bracket.
    std::ifstream file(test::fixture("satellite/starlink_pair.tle"));
    std::string n1, a1, a2, n2, b1, b2;
    std::getline(file, n1), std::getline(file, a1), std::getline(file, a2);
    std::getline(file, n2), std::getline(file, b1), std::getline(file, b2);
    auto a = Satellite::from_tle(*elements::TLE::parse(a1, a2)), b = Satellite::from_tle(*elements::TLE::parse(b1, b2));
    const auto start = a.tle->epoch, from = at(15080.0, start), to = at(15980.0, start);
    ASSERT_TRUE(a.cache_ephemeris(from, to, time::TimeSpan::from_seconds(30.0), frames::ReferenceFrame::TEME));
    ASSERT_TRUE(b.cache_ephemeris(from, to, time::TimeSpan::from_seconds(45.0), frames::ReferenceFrame::TEME));
    const auto range = [&](double t) {
        return cached_pair_separation(PerformancePriority::Balanced, a.ephemeris.get(), PerformancePriority::Balanced,
                                      b.ephemeris.get(), at(t, start))
            ->first;
    };
    const auto truth = brute_force(range, 15080.0, 15980.0);
    const auto found = *get_close_approach(a, b, from, to, 5.0);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->epoch.sub(start)->in_seconds(), truth.offset, 0.05);
    EXPECT_NEAR(found->distance, truth.distance, 1e-6);
}

TEST(CloseApproach, ValidationAndDegenerateWindows) {
    const auto a = orbit_a(60.0), b = orbit_b(60.0);
    EXPECT_EQ(get_close_approach(a, b, T0, at(60.0), -1.0).error().message(),
              "distance_threshold must be a finite number of km, not negative; got -1");
    EXPECT_EQ(get_close_approach(a, b, at(60.0), T0, 1.0).error().message(),
              "end 2017-01-15T00:00:00.000000000Z is before start 2017-01-15T00:01:00.000000000Z");
    EXPECT_FALSE(get_close_approach(a, b, T0, at(60.0), std::nan("")));
    EXPECT_TRUE(get_close_approach(a, b, T0, at(60.0), -0.0));
    // An empty window on the propagated path: the range at its one epoch.
    const auto p = Satellite::from_tle(test::iss_tle()), q = Satellite::from_tle(test::iss_tle(" 51.7430", "25545"));
    const auto one = *get_close_approach(p, q, at(600.0), at(600.0), 1e6);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->epoch, at(600.0));
    auto sp = *p.sgp4, sq = *q.sgp4;
    EXPECT_EQ(one->distance,
              (sp.get_state_at_epoch(at(600.0))->position - sq.get_state_at_epoch(at(600.0))->position).magnitude());
    // A window whose ends cannot be related (UT1 beyond the table) is an error value.
    const auto far_ut1 = time::ModifiedJulianDate::from_parts(62502, 0, time::TimeSystem::UT1);
    const auto next_day = time::ModifiedJulianDate::from_parts(62503, 0, time::TimeSystem::UTC);
    EXPECT_EQ(get_close_approach(p, q, far_ut1, next_day, 1.0).error().kind(),
              propagation::PropagationErrorKind::EOPUnavailable);
    // A satellite without any source on the propagated path.
    Satellite ghost;
    ghost.id = "ghost";
    EXPECT_EQ(get_close_approach(a, ghost, T0, at(60.0), 10.0).error().message(),
              "Satellite ghost has neither a TLE nor a Cartesian state");
}

TEST(CloseApproach, AnEndInAnotherTimeSystemEndsTheScansAtThatInstant) {
    // The window ends 30 s before the closest approach, the end written in TDB: its day and
    // nanosecond fields read about 69 s later than the instant, past the minimum. Equal grids
    // take the knot path, unequal ones the cached scan; the proximity walk serves both.
    for (const double step_b : {60.0, 45.0}) {
        SCOPED_TRACE(step_b);
        const auto a = orbit_a(60.0), b = orbit_b(step_b);
        const auto range = [&](double t) { return cached_range(a, b, t); };
        const Minimum truth = brute_force(range, 0.0, 1200.0);
        const double real_end = truth.offset - 30.0;
        const auto end_tdb = *at(real_end).to_system(time::TimeSystem::TDB);
        const double field_gap = static_cast<double>(end_tdb.days - at(real_end).days) * 86400.0 +
                                 static_cast<double>(end_tdb.nanoseconds - at(real_end).nanoseconds) * 1e-9;
        ASSERT_NEAR(field_gap, 69.184, 1e-3);
        const auto found = *get_close_approach(a, b, T0, end_tdb, 1e6);
        ASSERT_TRUE(found);
        EXPECT_NEAR(found->epoch.sub(T0)->in_seconds(), real_end, 1e-3);
        EXPECT_NEAR(found->distance, range(real_end), 1e-6);
        // Separating from 10 s after the closest approach: within the threshold up to the end of
        // the window, not 69 s after it.
        const double from = truth.offset + 10.0, to = truth.offset + 60.0, threshold = range(to) + 0.1;
        const auto to_tdb = *at(to).to_system(time::TimeSystem::TDB);
        const auto report = *get_proximity_report(a, b, at(from), to_tdb, threshold);
        ASSERT_EQ(report.events.size(), 1u);
        EXPECT_NEAR(report.events[0].end_epoch.sub(at(to))->in_seconds(), 0.0, 1e-6);
    }
}

TEST(CloseApproach, KnotKernelPlacesTheMinimum) {
    using V = std::array<double, 3>;
    // Straight-line passes: B at rest at the origin, A moving along x at 1 km/s past y = 0.5.
    std::vector<V> pa, va, pb(4, V{0, 0, 0}), vb(4, V{0, 0, 0});
    for (int k = 0; k < 4; ++k) pa.push_back({-15.0 + 10.0 * k, 0.5, 0.0}), va.push_back({1.0, 0.0, 0.0});
    const KnotView a{pa, va, "a"}, b{pb, vb, "b"};
    const auto found = *pair_close_approach_on_knots(a, b, T0, 10.0, 1.0);
    EXPECT_NEAR(found.epoch.sub(T0)->in_seconds(), 15.0, 1e-6);
    EXPECT_NEAR(found.distance, 0.5, 1e-12);
    EXPECT_FALSE(pair_close_approach_on_knots(a, b, T0, 10.0, 0.4));
    EXPECT_FALSE(pair_close_approach_on_knots(a, b, T0, 0.0, 1.0));
    // Knots that enclose a window: only the part of the path inside it counts, and its ends are
    // samples (the line is its own cubic, so the answers are exact).
    const auto clipped = *pair_close_approach_on_knots(a, b, T0, 10.0, 10.0, std::nullopt, SearchWindow{T0, at(10.0)});
    EXPECT_EQ(clipped.epoch, at(10.0));
    EXPECT_NEAR(clipped.distance, std::hypot(5.0, 0.5), 1e-12);
    const auto inside = *pair_close_approach_on_knots(a, b, T0, 10.0, 10.0, std::nullopt, SearchWindow{at(12.0), at(13.0)});
    EXPECT_EQ(inside.epoch, at(13.0));
    EXPECT_NEAR(inside.distance, std::hypot(2.0, 0.5), 1e-12);
    const auto point = *pair_close_approach_on_knots(a, b, T0, 10.0, 20.0, std::nullopt, SearchWindow{at(4.0), at(4.0)});
    EXPECT_EQ(point.epoch, at(4.0));
    EXPECT_NEAR(point.distance, std::hypot(11.0, 0.5), 1e-12);
    // Identical first knots: distance 0 at the origin.
    std::vector<V> same = pb;
    const auto zero = *pair_close_approach_on_knots({same, vb, "x"}, b, T0, 10.0, 0.0);
    EXPECT_EQ(zero.epoch, T0);
    EXPECT_EQ(zero.distance, 0.0);
}

TEST(CloseApproach, KnotKernelFindsTheMinimumOfACurvedSlowPass) {
    // Two Starlinks of one launch (2021-05-28, 300 s knots): 0.2 m/s apart, the range curving
    // through its minimum 207 s into the interval. Plain Gauss-Newton swings between the ends.
    const Eigen::Vector3d dr0(0.06652810926925667, -0.527326723628903, 0.3732047733847139);
    const Eigen::Vector3d dv0(-5.3450326070958454e-05, 0.0002004697162636404, -0.00022368051733900884);
    const Eigen::Vector3d dr1(0.032345420959018156, -0.5104668658650553, 0.3582519629799208);
    const Eigen::Vector3d dv1(-0.00013509438790837436, -0.00012677496025759183, 0.00011254547011052551);
    constexpr double step = 300.0;
    double scan_tau = 0.0, scan_d = INFINITY;  // the same cubic, sampled densely
    for (int i = 0; i <= 200000; ++i) {
        const double t = i / 200000.0, t2 = t * t, t3 = t2 * t;
        const double d = ((2 * t3 - 3 * t2 + 1) * dr0 + (t3 - 2 * t2 + t) * step * dv0 + (3 * t2 - 2 * t3) * dr1 +
                          (t3 - t2) * step * dv1)
                             .norm();
        if (d < scan_d) scan_d = d, scan_tau = t;
    }
    const auto [tau, d] = newton_refine(dr0, dv0, dr1, dv1, step);
    EXPECT_NEAR(tau, scan_tau, 1e-4);
    EXPECT_NEAR(d, scan_d, 1e-9);
    EXPECT_LT(d, 0.6172);
    // The same pair through the knot kernel: the minimum inside, not the knot at 0.6245 km.
    using V = std::array<double, 3>;
    const auto v3 = [](const Eigen::Vector3d& v) { return V{v.x(), v.y(), v.z()}; };
    const std::vector<V> pa{v3(dr0), v3(dr1)}, va{v3(dv0), v3(dv1)}, pb(2, V{0, 0, 0}), vb(2, V{0, 0, 0});
    const auto found = *pair_close_approach_on_knots({pa, va, "a"}, {pb, vb, "b"}, T0, step, 1.0);
    EXPECT_NEAR(found.epoch.sub(T0)->in_seconds(), scan_tau * step, 0.03);
    EXPECT_NEAR(found.distance, scan_d, 1e-9);
}

}  // namespace
}  // namespace tarvelo::bodies
