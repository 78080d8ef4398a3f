#include "elements/compressed_ephemeris.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace tarvelo;
using elements::CartesianState;
using elements::CartesianVector;
using elements::CompressedEphemeris;
using elements::Ephemeris;

time::ModifiedJulianDate at(double seconds, time::TimeSystem system = time::TimeSystem::UTC) {
    return time::ModifiedJulianDate::from_parts(60000, static_cast<std::int64_t>(std::llround(seconds * 1e9)), system);
}

time::TimeSpan seconds(double s) { return time::TimeSpan::from_seconds(s); }

// Knots stored as given, with no ordering checks, so the compressor's own are what is tested.
Ephemeris table(std::vector<CartesianState> knots) {
    Ephemeris e;
    e.satellite_id = "sat";
    e.states = std::move(knots);
    return e;
}

// x = t, v = 1 along x: a straight line a degree-1 series holds exactly.
CartesianState linear(double t) { return {at(t), {t, 7000, 0}, CartesianVector{1, 0, 0}, std::nullopt}; }

Ephemeris linear_table(double end, double step) {
    std::vector<CartesianState> knots;
    for (double t = 0; t <= end; t += step) knots.push_back(linear(t));
    return table(knots);
}

// A Keplerian orbit (a = 7000 km, e = 0.1, i = 50 deg) solved independently of the library.
CartesianState kepler(double t) {
    constexpr double mu = 398600.4418, a = 7000.0, e = 0.1, i = 50.0 * std::numbers::pi / 180.0;
    const double n = std::sqrt(mu / (a * a * a));
    const double m = n * t;
    double big_e = m;
    for (int k = 0; k < 50; ++k) big_e -= (big_e - e * std::sin(big_e) - m) / (1 - e * std::cos(big_e));
    const double c = std::cos(big_e), s = std::sin(big_e), b = a * std::sqrt(1 - e * e);
    const double edot = n / (1 - e * c);
    const double px = a * (c - e), py = b * s, vx = -a * s * edot, vy = b * c * edot;
    return {at(t),
            {px, py * std::cos(i), py * std::sin(i)},
            CartesianVector{vx, vy * std::cos(i), vy * std::sin(i)},
            std::nullopt};
}

std::string error_of(const Ephemeris& e, double span, std::uint64_t degree) {
    const auto c = CompressedEphemeris::compress(e, seconds(span), degree);
    return c ? std::string("no error") : c.error().message();
}

CartesianState state_at(const CompressedEphemeris& c, double t) { return **c.get_state_at_epoch(at(t)); }

// The compressed arc stays within 1 mm and 1e-9 km/s of the orbit it compresses, at every knot
// and halfway between knots. A degree-10 series over a 600 s segment truncates at about
// (n h)^11 / (2^10 11!) of the radius, below a micrometre; what is left is rounding.
TEST(CompressedEphemeris, FollowsTheOrbitItCompressesAtAndBetweenKnots) {
    std::vector<CartesianState> knots;
    for (double t = 0; t <= 6 * 3600; t += 60) knots.push_back(kepler(t));
    const auto c = CompressedEphemeris::compress(table(knots), seconds(600), 10);
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(c->segments().size(), 36u);
    double worst_r = 0, worst_v = 0;
    for (double t = 0; t <= 6 * 3600; t += 30) {
        const CartesianState want = kepler(t), got = state_at(*c, t);
        worst_r = std::max(worst_r, (got.position - want.position).magnitude());
        worst_v = std::max(worst_v, (*got.velocity - *want.velocity).magnitude());
    }
    EXPECT_LT(worst_r, 1e-6);
    EXPECT_LT(worst_v, 1e-9);
}

TEST(CompressedEphemeris, SegmentsCoverTheArcOnAFixedGrid) {
    // Two knots 60 s apart, span 600 s, degree 1: one segment holding the straight line.
    const auto two = CompressedEphemeris::compress(table({linear(0), linear(60)}), seconds(600), 1);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->segments().size(), 1u);
    EXPECT_EQ(two->segments()[0].end_offset, 60.0);
    for (double t : {0.0, 21.5, 60.0}) {
        const auto s = state_at(*two, t);
        EXPECT_NEAR(s.position.x, t, 1e-9);
        EXPECT_NEAR(s.velocity->x, 1.0, 1e-12);
        EXPECT_EQ(s.epoch, at(t));
        EXPECT_FALSE(s.acceleration);
    }
    EXPECT_EQ(two->epoch_range(), std::pair(at(0), at(60)));

    // 3000 s with a 900 s span: the last segment is the short [2700, 3000].
    const auto four = CompressedEphemeris::compress(linear_table(3000, 60), seconds(900), 3);
    ASSERT_TRUE(four);
    ASSERT_EQ(four->segments().size(), 4u);
    EXPECT_EQ(four->segments()[3].start_offset, 2700.0);
    EXPECT_EQ(four->segments()[3].end_offset, 3000.0);
    EXPECT_EQ(four->epoch_range(), std::pair(at(0), at(3000)));
}

// Degree 0 stores each segment's mean, which shows which segment answers a query: the knot at
// 600 s serves segments 0 and 1, and a query on that boundary goes to segment 1.
TEST(CompressedEphemeris, BoundaryKnotsServeBothSegmentsAndQueriesTakeTheLater) {
    const auto c = CompressedEphemeris::compress(linear_table(3600, 60), seconds(600), 0);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->segments().size(), 6u);
    EXPECT_DOUBLE_EQ(c->segments()[0].coefficients[0], 300.0);  // mean of 0, 60, ..., 600
    EXPECT_DOUBLE_EQ(c->segments()[1].coefficients[0], 900.0);  // mean of 600, ..., 1200
    EXPECT_DOUBLE_EQ(state_at(*c, 599).position.x, 300.0);
    EXPECT_DOUBLE_EQ(state_at(*c, 600).position.x, 900.0);
    EXPECT_DOUBLE_EQ(state_at(*c, 3600).position.x, 3300.0);
    EXPECT_DOUBLE_EQ(state_at(*c, 3600).velocity->x, 1.0);
    EXPECT_FALSE(*c->get_state_at_epoch(at(3600.5)));
    EXPECT_FALSE(*c->get_state_at_epoch(at(-0.5)));
}

TEST(CompressedEphemeris, FrameAndAnchorComeFromTheFirstKnot) {
    auto knots = linear_table(120, 60).states;
    knots[0].reference_frame = frames::ReferenceFrame::J2000;
    knots[2].reference_frame = frames::ReferenceFrame::ITRF;
    const auto c = CompressedEphemeris::compress(table(knots), seconds(600), 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->reference_frame(), frames::ReferenceFrame::J2000);
    EXPECT_EQ(state_at(*c, 100).reference_frame, frames::ReferenceFrame::J2000);
    EXPECT_EQ(c->anchor_epoch(), at(0));
    EXPECT_EQ(c->segment_span(), seconds(600));
    EXPECT_EQ(c->degree(), 1u);
}

TEST(CompressedEphemeris, RefusesWhatItCannotCompressInCheckOrder) {
    const std::string order = "; compression requires non-decreasing knot epochs";
    const std::string velocity = " has no velocity; all six Cartesian components are required for compression";

    // A decrease at 7 is found before the missing velocity at 2; equal epochs pass.
    auto knots = linear_table(600, 60).states;
    knots[2].velocity.reset();
    knots[4].epoch = knots[3].epoch;
    knots[7].epoch = at(100);
    // Only the third segment's knot 25 lacks velocity: segments 0 and 1 are fitted first.
    auto late = linear_table(3600, 60).states;
    late[25].velocity.reset();
    // Segment 1 = [600, 1200] lies inside a gap between knots.
    std::vector<CartesianState> sparse;
    for (double t : {0.0, 300.0, 590.0, 1210.0, 1400.0, 1600.0, 1790.0, 2100.0}) sparse.push_back(linear(t));

    const struct {
        Ephemeris source;
        double span;
        std::uint64_t degree;
        std::string message;
    } cases[] = {
        {table({linear(0)}), 600, 1, "compression needs at least 2 source knots to span a time interval but got 1"},
        {table({}), 600, 1, "compression needs at least 2 source knots to span a time interval but got 0"},
        {linear_table(120, 60), 0, 1, "segment span must be strictly positive but got 0 s"},
        {linear_table(120, 60), -60, 1, "segment span must be strictly positive but got -60 s"},
        {table(knots), 600, 1, "source knot 7 is out of chronological order" + order},
        {table(late), 600, 1, "source knot 25" + velocity},
        {table(sparse), 600, 1,
         "segment 1 could not be fitted: Chebyshev fit of degree 1 needs at least 2 samples but only 0 were "
         "supplied"},
        {table({linear(0), linear(60), linear(60)}), 600, 2,
         "segment 0 could not be fitted: Chebyshev fit of degree 2 is rank-deficient (design-matrix rank 2 < 3 "
         "required); the abscissae do not span enough distinct points"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.source, c.span, c.degree), c.message);

    // Segment 2 = [1200, 1800] holds the knots 1200, 1400, 1600 and 1800 only.
    auto thin = linear_table(1200, 60).states;
    for (double t : {1400.0, 1600.0, 1800.0}) thin.push_back(linear(t));
    EXPECT_EQ(error_of(table(thin), 600, 5),
              "segment 2 could not be fitted: Chebyshev fit of degree 5 needs at least 6 samples but only 4 were "
              "supplied");
}

// A span far below the knot spacing asks for ~1e14 segments; the first empty one ends the call
// after a few fits, with no storage sized by the count.
TEST(CompressedEphemeris, ATinySpanFailsAtItsFirstEmptySegment) {
    EXPECT_EQ(error_of(linear_table(86400, 3600), 1e-9, 0),
              "segment 1 could not be fitted: Chebyshev fit of degree 0 needs at least 1 samples but only 0 were "
              "supplied");
}

TEST(CompressedEphemeris, EqualEpochsWithDegreeZeroGiveTheirMean) {
    auto b = linear(0);
    b.position.x = 2;
    const auto c = CompressedEphemeris::compress(table({linear(0), b}), seconds(60), 0);
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(state_at(*c, 0).position.x, 1.0);
    EXPECT_FALSE(*c->get_state_at_epoch(at(1e-9)));
}

}  // namespace
