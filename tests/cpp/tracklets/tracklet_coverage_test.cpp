/*
 * Checks how estimation::get_coverage_frames turns a tracklet's pointing into frames with a
 * boresight, a lane half-angle and a coverage half-angle, and how estimation::get_coverage_report
 * sweeps a satellite's motion against them. Synthetic looks built by look() pin the reach fallback
 * rules and the error texts. A fixed stare near the ISS is compared with a one-second brute-force
 * scan of estimation::boresight_angle, allowing for the scan's resolution. A satellite that cannot
 * be propagated gives an uncovered report rather than an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "estimation/tracklets/tracklet_coverage.hpp"
#include "tracklet_catalogue_fixture.hpp"

namespace {

using namespace tarvelo;
using elements::CartesianVector;
using estimation::MINIMUM_COVERAGE_HALF_ANGLE;
using test::at;

// inf is also the minimum angle reported when nothing can be predicted.
constexpr double DEG = M_PI / 180.0;
constexpr double inf = std::numeric_limits<double>::infinity();

// An observation along (ra, dec) from `observer` at t seconds, from a sensor declaring `reach`.
bodies::Observation look(double t, std::optional<double> ra, std::optional<double> dec, double reach = M_PI,
                         CartesianVector observer = {6378.137, 0.0, 0.0}) {
    bodies::Observation o;
    // Missing angles enter the id as -9, so two looks share an id only when t, ra and dec all
    // match.
    o.id = "o" + std::to_string(t) + std::to_string(ra.value_or(-9)) + std::to_string(dec.value_or(-9));
    o.sensor.id = "s";
    // The default reach of pi is handled as undeclared, as the first case below shows.
    o.sensor.constraints.maximum_target_angle = reach;
    o.topocentric_state.epoch = at(t);
    o.topocentric_state.origin_state.epoch = at(t);
    o.topocentric_state.origin_state.position = observer;
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    return o;
}

estimation::Tracklet arc_of(std::vector<bodies::Observation> observations) {
    return estimation::Tracklet::make("s", std::move(observations), estimation::TrackletModality::OpticalAngles);
}

TEST(TrackletCoverageFrames, ReachLaneAndBoresight) {
    // Looks at one epoch form one frame. Two looks at declination plus and minus one degree give
    // boresight (1,0,0) midway between them and a lane of DEG. A declared reach narrower than the
    // lane gives way to the lane. Zero, negative, NaN, pi and larger reaches fall back to
    // MINIMUM_COVERAGE_HALF_ANGLE.
    const struct {
        const char* name;
        std::vector<bodies::Observation> observations;
        std::size_t frames;
        CartesianVector boresight;  // of the first frame
        double lane;
        double reach;
    } cases[] = {
        {"undeclared", {look(0, 0.0, 0.0)}, 1, {1, 0, 0}, 0.0, MINIMUM_COVERAGE_HALF_ANGLE},
        {"declared half degree", {look(0, 0.0, 0.0, 0.5 * DEG)}, 1, {1, 0, 0}, 0.0, 0.5 * DEG},
        {"zero reach", {look(0, 0.0, 0.0, 0.0)}, 1, {1, 0, 0}, 0.0, MINIMUM_COVERAGE_HALF_ANGLE},
        {"negative reach", {look(0, 0.0, 0.0, -0.1)}, 1, {1, 0, 0}, 0.0, MINIMUM_COVERAGE_HALF_ANGLE},
        {"NaN reach", {look(0, 0.0, 0.0, std::nan(""))}, 1, {1, 0, 0}, 0.0, MINIMUM_COVERAGE_HALF_ANGLE},
        {"reach beyond pi", {look(0, 0.0, 0.0, 4.0)}, 1, {1, 0, 0}, 0.0, MINIMUM_COVERAGE_HALF_ANGLE},
        {"two degrees apart", {look(0, 0.0, DEG), look(0, 0.0, -DEG)}, 1, {1, 0, 0}, DEG, DEG},
        {"lane wider than declared", {look(0, 0.0, DEG, 0.5 * DEG), look(0, 0.0, -DEG, 0.5 * DEG)}, 1, {1, 0, 0}, DEG,
         DEG},
        {"angle-free rows skipped", {look(0, std::nullopt, std::nullopt), look(10, M_PI / 2, 0.0), look(20, 0.0, 0.0)},
         2, {0, 1, 0}, 0.0, MINIMUM_COVERAGE_HALF_ANGLE},
    };
    for (const auto& c : cases) {
        const auto frames = estimation::get_coverage_frames(arc_of(c.observations));
        ASSERT_TRUE(frames) << c.name;
        ASSERT_EQ(frames->size(), c.frames) << c.name;
        // Only the first frame is compared; in the angle-free case that is the look at 10 s with
        // ra pi/2, boresight (0,1,0).
        const auto& f = frames->front();
        EXPECT_NEAR(f.boresight.x, c.boresight.x, 1e-12) << c.name;
        EXPECT_NEAR(f.boresight.y, c.boresight.y, 1e-12) << c.name;
        EXPECT_NEAR(f.boresight.z, c.boresight.z, 1e-12) << c.name;
        EXPECT_NEAR(f.lane_half_angle, c.lane, 1e-12) << c.name;
        EXPECT_NEAR(f.coverage_half_angle, c.reach, 1e-12) << c.name;
        EXPECT_NEAR(f.observer_position.x, 6378.137, 1e-9) << c.name;
    }
    // Identical looks at one epoch are not merged: the frame counts both.
    EXPECT_EQ(estimation::get_coverage_frames(arc_of({look(0, 0.0, 0.0), look(0, 0.0, 0.0)}))->front().observation_count,
              2u);

    EXPECT_EQ(estimation::get_coverage_frames(arc_of({})).error(), "an empty tracklet defines no covered volume");
    // A row needs both angles, so one with ra but no dec is as blind as one with neither.
    const auto blind = arc_of({look(0, std::nullopt, std::nullopt), look(5, 1.0, std::nullopt)});
    EXPECT_EQ(estimation::get_coverage_frames(blind).error(),
              "tracklet " + blind.id + " reports no pointing on any measurement, so it defines no covered volume");
}

CartesianVector unit(const CartesianVector& v) { return (1.0 / v.magnitude()) * v; }

CartesianVector cross(const CartesianVector& a, const CartesianVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A fixed stare at the ISS's direction at tau seconds, turned off it by `offset` rad, recorded at
// 0, 60 and 120 s; the swept report against a brute-force scan of the angle off boresight
// every second.
TEST(TrackletCoverageReport, SweptSearchAgainstOneSecondScan) {
    const auto iss = bodies::Satellite::from_tle(test::iss_tle());
    const CartesianVector site{6378.137, 0.0, 0.0};
    const auto position = [&](double t) {
        return iss.get_state_at_epoch_shared(at(t), frames::ReferenceFrame::TEME)->position;
    };
    const struct {
        double tau;
        double offset;
        double reach;
    } cases[] = {
        {30.0, 0.0, M_PI}, {30.0, 0.3 * DEG, M_PI}, {30.0, 0.95 * DEG, M_PI}, {30.0, 1.2 * DEG, M_PI},
        {60.0, 0.0, 0.2 * DEG}, {75.0, 0.1 * DEG, 0.5 * DEG}, {95.0, 0.45 * DEG, 0.5 * DEG}, {10.0, 3.0 * DEG, 2.0 * DEG},
        {0.0, 0.9 * DEG, M_PI}, {118.0, 0.0, 0.25 * DEG},
    };
    for (const auto& c : cases) {
        const CartesianVector u = unit(position(c.tau) - site);
        // w is perpendicular to u, so b stays exactly `offset` from the ISS direction u.
        const CartesianVector w = unit(cross(u, {0.0, 0.0, 1.0}));
        const CartesianVector b = std::cos(c.offset) * u + std::sin(c.offset) * w;
        const double ra = std::atan2(b.y, b.x);
        const double dec = std::asin(b.z);
        const auto arc = arc_of({look(0, ra, dec, c.reach, site), look(60, ra, dec, c.reach, site),
                                 look(120, ra, dec, c.reach, site)});
        // reach is the frame's effective half-angle after the fallback rules, not the declared
        // value.
        const double reach = estimation::get_coverage_frames(arc)->front().coverage_half_angle;
        const auto report = estimation::get_coverage_report(arc, iss);
        ASSERT_TRUE(report);

        // scan_minimum is the closest approach seen at one-second steps; step_change is the
        // largest change between neighbouring seconds.
        double scan_minimum = inf, step_change = 0.0, previous = NAN;
        bool frame_covered = false;
        for (int t = 0; t <= 120; ++t) {
            const double angle = estimation::boresight_angle(site, b, position(t));
            // 0, 60 and 120 s are the recorded epochs, so an angle within reach at any of them
            // must make the report covered.
            if (t % 60 == 0) frame_covered = frame_covered || angle <= reach;
            if (t > 0) step_change = std::max(step_change, std::abs(angle - previous));
            scan_minimum = std::min(scan_minimum, angle);
            previous = angle;
        }
        // The true minimum can fall between samples by at most half the largest step, so
        // comparisons allow that much either way.
        const double slack = step_change / 2.0;  // the scan's own resolution
        SCOPED_TRACE(testing::Message() << "tau " << c.tau << " offset " << c.offset / DEG << " deg");
        if (frame_covered) EXPECT_TRUE(report->covered);
        if (report->covered) EXPECT_LE(scan_minimum, reach + slack);
        // A miss only inside the flip window: a dip of less than an eighth of the reach.
        if (!report->covered) EXPECT_GT(scan_minimum, reach - reach / 8.0 - slack);
        EXPECT_EQ(report->covered, report->first_covered_epoch.has_value());
        // The swept search may not find a closer approach than the scan by more than the slack.
        EXPECT_GE(report->minimum_boresight_angle, scan_minimum - slack);
        if (report->covered) {
            EXPECT_LE(report->minimum_boresight_angle, reach);
            const double first = report->first_covered_epoch->sub(at(0))->in_seconds();
            const double last = report->last_covered_epoch->sub(at(0))->in_seconds();
            // Counts recorded epochs inside the reported covered interval, which must equal
            // observations_while_covered.
            const std::uint64_t inside = (first <= 0 && last >= 0) + (first <= 60 && last >= 60) +
                                         (first <= 120 && last >= 120);
            EXPECT_EQ(report->observations_while_covered, inside);
        }
        EXPECT_EQ(report->tracklet_id, arc.id);
        // All three frames share one pointing and reach, so the half-angle at the closest approach
        // is that reach.
        EXPECT_DOUBLE_EQ(report->coverage_half_angle_at_closest, reach);
    }
}

TEST(TrackletCoverageReport, UnpredictableCandidateIsUncovered) {
    const auto arc = arc_of({look(0, 0.0, 0.0), look(60, 0.0, 0.0)});
    // A default Satellite cannot be propagated: the report still succeeds, with an infinite
    // minimum, no closest epoch and a zero half-angle, whereas an empty arc fails because it has
    // no frames.
    const auto report = estimation::get_coverage_report(arc, bodies::Satellite{});
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->covered);
    EXPECT_EQ(report->minimum_boresight_angle, inf);
    EXPECT_FALSE(report->closest_epoch);
    EXPECT_EQ(report->coverage_half_angle_at_closest, 0.0);
    EXPECT_EQ(report->observations_while_covered, 0u);
    EXPECT_FALSE(estimation::get_coverage_report(arc_of({}), bodies::Satellite{}));
}

}  // namespace
