// Inspection waypoints, visits and hop tours on cases whose answers are known exactly: a visit
// cut by a burn, spans that only touch, the refusals of the tour and the singular leg durations.
#include <gtest/gtest.h>

#include <numbers>

#include "propagation/rpo/inspection/hop_tour.hpp"
#include "propagation/rpo/inspection/waypoint_visits.hpp"

namespace tarvelo::propagation {
namespace inspection_test {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSpan;

constexpr double kN = 0.0011;
const ModifiedJulianDate kStart{60000, 0, time::TimeSystem::TT};
const TimeSpan kStep = TimeSpan::from_seconds(10.0);
// Built from the same kN as the perch; its relative_period sets the full-period and half-period
// leg lengths tried in the hop tours.
const ClohessyWiltshireModel kModel{kN};

ModifiedJulianDate at(double seconds) { return add_seconds(kStart, seconds); }

// Dereferences create unchecked, so only viewpoints that create accepts are passed here.
InspectionWaypoint waypoint(CartesianVector viewpoint) { return *InspectionWaypoint::create(viewpoint); }

// At rest 2 km ahead on the v-bar: an equilibrium, inside a sphere about it throughout.
ClosedFormTrajectory perch(std::vector<RelativeBurn> burns = {}) {
    // A radial velocity of -2 kN at 2 km in-track keeps the perch at rest; polygonal applies any
    // given burns and ends at 600 s, so every span below stops at 600 s.
    const CartesianState s{kStart, {0.0, 2.0, 0.0}, CartesianVector{-kN * 2.0, 0.0, 0.0}, std::nullopt,
                           frames::ReferenceFrame::RIC};
    return *ClosedFormTrajectory::polygonal(kN, s, std::move(burns), at(600.0));
}

TEST(InspectionWaypoint, ConstructionDefaultsAndIgnoredSettings) {
    // create refuses a zero, a NaN and an overflowing viewpoint; for a 15 km viewpoint the
    // defaults are a 1.5 km tolerance and a 300 s dwell.
    EXPECT_FALSE(InspectionWaypoint::create({0.0, 0.0, 0.0}));
    EXPECT_FALSE(InspectionWaypoint::create({std::nan(""), 1.0, 0.0}));
    EXPECT_FALSE(InspectionWaypoint::create({1e200, 1e200, 0.0}));  // the range overflows
    const InspectionWaypoint w = waypoint({15.0, 0.0, 0.0});
    EXPECT_DOUBLE_EQ(w.tolerance, 1.5);
    EXPECT_EQ(w.dwell, TimeSpan::from_seconds(300.0));
    // Non-positive, NaN or infinite tolerances and a zero dwell leave the waypoint unchanged
    // instead of failing.
    for (const double bad : std::initializer_list<double>{0.0, std::nan(""), -1.0, INFINITY}) EXPECT_EQ(w.with_tolerance(bad), w);
    EXPECT_EQ(w.with_dwell(TimeSpan{}), w);
    // At the viewpoint the margin equals the tolerance, and the sphere includes its surface: 15 +
    // 1.5 = 16.5 is inside, anything beyond is not.
    EXPECT_DOUBLE_EQ(w.margin({15.0, 0.0, 0.0}), 1.5);
    EXPECT_TRUE(w.contains({16.5, 0.0, 0.0}));  // on the surface
    EXPECT_FALSE(w.contains({16.5000001, 0.0, 0.0}));
}

TEST(WaypointVisits, ABurnInsideTheSpanSplitsItAndEachPieceMeetsTheDwellAlone) {
    // A zero impulse still cuts the coast: imaging wants no burn inside a visit.
    const auto trajectory = perch({{at(250.0), {0.0, 0.0, 0.0}}});
    const InspectionWaypoint w = waypoint({0.0, 2.0, 0.0});
    RPOConstraints long_windows;
    long_windows.minimum_duration = TimeSpan::from_seconds(3600.0);  // ignored for visits
    const auto visits = find_visits(w, trajectory, {}, long_windows, kStep);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].start_epoch, at(250.0));
    EXPECT_EQ(visits[0].end_epoch, at(600.0));
    // A piece exactly as long as the dwell counts.
    EXPECT_EQ(find_visits(w.with_dwell(TimeSpan::from_seconds(350.0)), trajectory, {}, {}, kStep).size(), 1u);
    // The piece is 600 - 250 = 350 s, so one extra millisecond of dwell is enough to lose it.
    EXPECT_TRUE(find_visits(w.with_dwell(TimeSpan::from_seconds(350.001)), trajectory, {}, {}, kStep).empty());
    // A forbidden axis leaves no window, so no visit even inside the sphere.
    RPOConstraints no_v_bar;
    no_v_bar.allow_v_bar_crossing = false;
    EXPECT_TRUE(find_visits(w, trajectory, {}, no_v_bar, kStep).empty());
}

TEST(WaypointVisits, SpanListsIntersectAndSplitOnStrictInteriors) {
    // Spans and windows meeting at a single epoch, 100 s here, give nothing; 200 to 300
    // overlapping 250 to 400 is kept as 250 to 300.
    const std::vector<RPOWindow> spans{{at(0), at(100)}, {at(200), at(300)}};
    const std::vector<RPOWindow> windows{{at(100), at(150)}, {at(250), at(400)}};
    EXPECT_EQ(intersect_spans(spans, windows), (std::vector<RPOWindow>{{at(250), at(300)}}));  // touching: none
    // Impulses at the span's own ends, 0 and 100 s, do not split it; only the one at 50 s is
    // strictly inside.
    const std::vector<ModifiedJulianDate> burns{at(0), at(50), at(100)};
    EXPECT_EQ(split_at_impulses({at(0), at(100)}, burns), (std::vector<RPOWindow>{{at(0), at(50)}, {at(50), at(100)}}));
}

TEST(WaypointVisits, NaturalCoverageAnswersAbsentForAnyMissAndSortsByStart) {
    const auto trajectory = perch();
    const InspectionWaypoint near = waypoint({0.0, 2.0, 0.0});
    const InspectionWaypoint far = waypoint({0.0, 20.0, 0.0});
    // An empty waypoint list returns an empty vector, not an absent result. One waypoint 20 km
    // out, which the perch misses, makes the whole answer absent.
    EXPECT_EQ(covers_naturally({}, trajectory, {}, {}, kStep), std::vector<WaypointVisit>{});
    const std::vector<InspectionWaypoint> one_missed{near, far};
    EXPECT_FALSE(covers_naturally(one_missed, trajectory, {}, {}, kStep));
    const std::vector<InspectionWaypoint> both{near, near.with_tolerance(0.5)};
    const auto covered = covers_naturally(both, trajectory, {}, {}, kStep);
    ASSERT_TRUE(covered);
    ASSERT_EQ(covered->size(), 2u);
    EXPECT_EQ((*covered)[1].waypoint.tolerance, 0.5);  // equal starts keep the input order
}

TEST(WaypointVisits, DwellCoastStaysPutOnTheVBarAndRefusesAZeroSpan) {
    // A 900 s coast from the v-bar point 3 km ahead stays within 1e-12 km of it; a zero span is
    // refused as ArrivalNotAfterInitial.
    const auto coast = dwell_coast(kModel, {0.0, 3.0, 0.0}, kStart, TimeSpan::from_seconds(900.0));
    ASSERT_TRUE(coast);
    const auto later = coast->get_relative_state(0, at(900.0));
    EXPECT_NEAR(later->position.y, 3.0, 1e-12);
    EXPECT_NEAR(later->position.x, 0.0, 1e-12);
    const auto refused = dwell_coast(kModel, {0.0, 3.0, 0.0}, kStart, TimeSpan{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TargetingErrorKind::ArrivalNotAfterInitial);
}

// Rows break two rules at once where they can, so the kind shows which check comes first. A zero
// or negative leg is refused before an out-of-range index (2, with two waypoints), and an index
// before an uncontrollable leg of a full or half relative period.
TEST(HopTour, RefusalsComeInTheirOrder) {
    const std::vector<InspectionWaypoint> two{waypoint({1.0, 0.0, 0.0}), waypoint({0.0, 1.0, 0.0})};
    const std::vector<std::uint64_t> bad{2};
    const CartesianVector origin{0.0, 0.0, 0.0};
    const TimeSpan period = TimeSpan::from_seconds(kModel.relative_period());
    const TimeSpan half = TimeSpan::from_seconds(kModel.relative_period() / 2.0);
    const struct {
        TimeSpan leg;
        std::vector<std::uint64_t> order;
        TargetingErrorKind kind;
    } cases[] = {
        {TimeSpan{}, bad, TargetingErrorKind::ArrivalNotAfterInitial},
        {TimeSpan::from_seconds(-1.0), {}, TargetingErrorKind::ArrivalNotAfterInitial},
        {default_hop_duration(kModel), bad, TargetingErrorKind::OrderIndexOutOfRange},
        {period, bad, TargetingErrorKind::OrderIndexOutOfRange},
        {period, {}, TargetingErrorKind::Uncontrollable},
        {half, {0}, TargetingErrorKind::Uncontrollable},
    };
    for (const auto& c : cases) {
        const auto priced = tour_delta_v(two, c.order, kModel, origin, c.leg);
        ASSERT_FALSE(priced) << c.leg.in_seconds();
        EXPECT_EQ(priced.error().kind, c.kind) << c.leg.in_seconds();
    }
    // With the default leg an empty order prices at zero, while the full-period leg refused it
    // above, so the leg is judged even when there is nothing to visit.
    EXPECT_EQ(*tour_delta_v(two, {}, kModel, origin, default_hop_duration(kModel)), 0.0);
    const std::vector<InspectionWaypoint> nine(9, two[0]);
    const auto refused = plan_hop_order(nine, kModel, origin, period);  // the count is refused first
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TargetingErrorKind::TooManyWaypoints);
    EXPECT_EQ(refused.error().message(),
              "9 waypoints exceed the limit of 8 whose every visiting order can be searched; split the set, or price "
              "a chosen order");
}

TEST(HopTour, OrdersAreLexicographicAndTiesGoToTheEarliest) {
    // hop_orders lists every permutation in lexicographic order: one empty order for zero
    // waypoints, and 8! = 40320 orders for eight.
    EXPECT_EQ(hop_orders(0), (std::vector<std::vector<std::uint64_t>>{{}}));
    EXPECT_EQ(hop_orders(3), (std::vector<std::vector<std::uint64_t>>{
                                 {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}));
    EXPECT_EQ(hop_orders(8).size(), 40320u);
    // Two identical viewpoints: every order costs the same, so the first order wins.
    const std::vector<InspectionWaypoint> twins(3, waypoint({0.5, 1.0, 0.2}));
    // Identical viewpoints make every order cost the same; the tie goes to the first order listed,
    // and the per-hop costs add up to the total.
    const auto plan = plan_hop_order(twins, kModel, {0.0, -1.0, 0.0}, default_hop_duration(kModel));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->order, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_DOUBLE_EQ(plan->hop_costs[0] + plan->hop_costs[1] + plan->hop_costs[2], plan->total_delta_v);
    const auto empty = plan_hop_order({}, kModel, {}, default_hop_duration(kModel));
    EXPECT_EQ(*empty, VisitPlan{});
    // A hop onto the viewpoint it starts at is free on the v-bar only.
    const std::vector<InspectionWaypoint> v_bar{waypoint({0.0, 1.0, 0.0}), waypoint({0.3, 1.0, 0.0})};
    const std::vector<std::uint64_t> stay0{0, 0}, stay1{1, 1};
    const TimeSpan leg = default_hop_duration(kModel);
    // Starting on waypoint 0 at (0, 1, 0), both hops land on the current point and cost nothing;
    // starting on waypoint 1, off the v-bar, the same stay costs more than 1e-6.
    EXPECT_NEAR(*tour_delta_v(v_bar, stay0, kModel, {0.0, 1.0, 0.0}, leg), 0.0, 1e-15);
    EXPECT_GT(*tour_delta_v(v_bar, stay1, kModel, {0.3, 1.0, 0.0}, leg), 1e-6);
}

}  // namespace inspection_test
}  // namespace tarvelo::propagation
