// SGP4-XP through the SGP4 host: construction, the integration cache and its
// windows, copies, the budget, and type 4 element sets end to end.
#include <gtest/gtest.h>

#include <cmath>

#include "propagation/sgp4/sgp4.hpp"
#include "propagation/tle_state.hpp"
#include "xp_elsets.hpp"

using tarvelo::propagation::PropagationErrorKind;
using tarvelo::propagation::SGP4;
using tarvelo::propagation::XpState;
using tarvelo::time::ModifiedJulianDate;
using tarvelo::time::TimeSpan;

namespace {

// Offsets an epoch by a signed count of minutes, converted to seconds for TimeSpan.
ModifiedJulianDate plus_minutes(const ModifiedJulianDate& epoch, double minutes) {
    return epoch.add_span(TimeSpan::from_seconds(minutes * 60.0));
}

// Euclidean distance between the positions only; velocities are ignored.
double distance(const tarvelo::elements::CartesianState& a, const tarvelo::elements::CartesianState& b) {
    const double dx = a.position.x - b.position.x, dy = a.position.y - b.position.y, dz = a.position.z - b.position.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

TEST(XpPropagator, TypeFourSetsReadWriteAndReadBack) {
    for (const auto& set : tarvelo::test::xp_elsets()) {
        const auto tle = tarvelo::test::parse_xp(set);
        ASSERT_EQ(tle.ephemeris_type, 4) << set.name;
        // Writes the set back out as two lines and parses them again, so the force terms,
        // semi-major axis and epoch must survive the text format.
        const auto again = tarvelo::elements::TLE::parse(*tle.line1(), *tle.line2());
        ASSERT_TRUE(again) << set.name;
        EXPECT_EQ(again->force_terms, tle.force_terms) << set.name;
        EXPECT_EQ(again->semi_major_axis, tle.semi_major_axis) << set.name;
        EXPECT_EQ(again->epoch, tle.epoch) << set.name;
    }
}

TEST(XpPropagator, ConstructionAndAgreementWithSgp4) {
    // Expected resonance type per set, in xp_elsets order: none for LEO, 2 for the 12-hour and
    // Molniya orbits, and 1 for geostationary.
    const std::uint32_t resonance[] = {0, 2, 2, 1};
    int k = 0;
    for (const auto& set : tarvelo::test::xp_elsets()) {
        auto tle = tarvelo::test::parse_xp(set);
        auto xp = SGP4::create(tle);
        ASSERT_TRUE(xp) << set.name << ": " << xp.error().message();
        ASSERT_TRUE(xp->is_xp());
        EXPECT_EQ(xp->xp()->derivative_context().resonance_type, resonance[k]) << set.name;
        // A tesseral table is built only when the set has a resonance.
        EXPECT_EQ(xp->xp()->derivative_context().tesseral_table.empty(), resonance[k] == 0) << set.name;
        // The same numbers read as SGP4 (type 0) mean elements give the same orbit: the
        // two mean-element theories differ by their short-period terms and, over a
        // day, by the along-track drift of their different mean motions.
        auto gp_lines = std::string(set.line1);
        // Index 62 is column 63, the ephemeris type, set to 0 so that the line reads as plain
        // SGP4.
        gp_lines[62] = '0';
        // Columns 45-52 carry agom in type 4, so they are blanked to zero for type 0.
        gp_lines.replace(44, 8, " 00000-0");
        // Each B* is the set's B-term divided by 12.741621. For the LEO set, 0.16320e-2 /
        // 12.741621 = 0.12808e-3.
        static const char* const bstar[] = {" 12808-3", " 00000-0", " 11873-3", " 00000-0"};
        gp_lines.replace(53, 8, bstar[k]);
        auto gp = SGP4::create(*tarvelo::elements::TLE::parse(gp_lines, set.line2));
        ASSERT_TRUE(gp) << set.name;
        for (double minutes : {0.0, 720.0, 1440.0, -600.0}) {
            const auto when = plus_minutes(tle.epoch, minutes);
            const auto a = xp->get_state_at_epoch(when);
            ASSERT_TRUE(a) << set.name << " " << minutes << ": " << a.error().message();
            const auto b = gp->get_state_at_epoch(when);
            ASSERT_TRUE(b);
            // The bound is wider away from epoch, where the mean-motion drift adds along-track
            // distance.
            EXPECT_LT(distance(*a, *b), minutes == 0.0 ? 100.0 : 150.0) << set.name << " at " << minutes;
            // The returned state carries the requested epoch exactly.
            EXPECT_EQ(a->epoch, when);
        }
        ++k;
    }
}

TEST(XpPropagator, NonPositiveSemiMajorAxisFailsToInitialize) {
    auto tle = tarvelo::test::parse_xp(tarvelo::test::xp_elsets()[0]);
    // A negative semi-major axis must stop construction with InvalidXPState rather than produce a
    // propagator.
    tle.semi_major_axis = -7000.0;
    const auto xp = SGP4::create(tle);
    ASSERT_FALSE(xp);
    EXPECT_EQ(xp.error().kind(), PropagationErrorKind::InvalidXPState);
    EXPECT_EQ(xp.error().message(), "failed to initialize");
}

TEST(XpPropagator, ModeTwoAtACachedNodeIsTheNode) {
    auto xp = SGP4::create(tarvelo::test::parse_xp(tarvelo::test::xp_elsets()[1]));
    ASSERT_TRUE(xp);
    XpState& state = *xp->xp();
    // Integrates forward 3000 minutes, filling cached rows. Rows are numbered from 1, and row 1 is
    // the epoch row.
    ASSERT_TRUE(state.state_at_offset(3000.0));
    ASSERT_GT(state.row_count(true), 2);
    const auto row = state.state_row(true, 2);
    // Entry 12 of a row is its time offset in minutes. Asking mode 2 for exactly that time must
    // return the row's first six entries bit for bit.
    const auto hit = state.mode2_state(row[12]);
    ASSERT_TRUE(hit);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(hit->eqnx[k], row[k]);
    // Offset 0 reads the epoch row without integrating.
    auto fresh = SGP4::create(tarvelo::test::parse_xp(tarvelo::test::xp_elsets()[1]));
    ASSERT_TRUE(fresh->xp()->state_at_offset(0.0));
    EXPECT_EQ(fresh->xp()->row_count(true), 1);
}

TEST(XpPropagator, OneAdvanceOrWindowByWindowAndCopies) {
    const auto tle = tarvelo::test::parse_xp(tarvelo::test::xp_elsets()[0]);
    auto direct = SGP4::create(tle);
    auto stepped = SGP4::create(tle);
    ASSERT_TRUE(direct && stepped);
    // Copied before any query, while the cache holds only the epoch row.
    const SGP4 untouched = *direct;
    const auto target = plus_minutes(tle.epoch, 3.0 * 1440.0);
    // Advances in 360-minute steps up to just short of three days, so stepped reaches the target
    // over several calls while direct gets there in one.
    for (double minutes = 360.0; minutes < 3.0 * 1440.0; minutes += 360.0)
        ASSERT_TRUE(stepped->get_state_at_epoch(plus_minutes(tle.epoch, minutes)));
    const auto a = direct->get_state_at_epoch(target);
    const auto b = stepped->get_state_at_epoch(target);
    ASSERT_TRUE(a && b);
    // Exact equality: the integrated path must not depend on how the queries were split.
    EXPECT_EQ(a->position, b->position);
    EXPECT_EQ(a->velocity, b->velocity);
    // A copy made before does not see the rows written since.
    EXPECT_EQ(untouched.xp()->row_count(true), 1);
    // The forward cache keeps at most DEFAULT_WINDOW rows, however far it has integrated.
    EXPECT_LE(direct->xp()->row_count(true), static_cast<std::int64_t>(XpState::DEFAULT_WINDOW));
    // A query before the kept window restarts the direction; the backward one is untouched.
    const auto early = direct->get_state_at_epoch(plus_minutes(tle.epoch, 100.0));
    ASSERT_TRUE(early);
    EXPECT_EQ(direct->xp()->row_count(false), 1);
}

TEST(XpPropagator, BudgetErrorNamesTheCapAndOffset) {
    auto xp = SGP4::create(tarvelo::test::parse_xp(tarvelo::test::xp_elsets()[0]));
    ASSERT_TRUE(xp);
    XpState& state = *xp->xp();
    // Three rows with no window cannot reach 14400 minutes, so the integration must fail with the
    // budget error.
    state.row_cap_override = 3;
    state.window_rows = XpState::NO_WINDOW;
    const auto out = state.state_at_offset(14400.0);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), PropagationErrorKind::InvalidXPState);
    const std::string text = out.error().message();
    // The message opens with fixed text and the byte count follows it, so only the rest is matched
    // with find.
    EXPECT_EQ(text.rfind("integration cache hit the ", 0), 0u) << text;
    EXPECT_NE(text.find("-byte memory budget (~3 rows) reaching 14400 min from epoch; the epoch gap is too large for "
                        "the budget. Use a fresher elset, or raise TARVELO_XP_CACHE_BUDGET_BYTES / configs.toml "
                        "`xp_cache_budget_bytes`"),
              std::string::npos)
        << text;
}

TEST(XpPropagator, ElementSetStateAtItsEpoch) {
    const auto tle = tarvelo::test::parse_xp(tarvelo::test::xp_elsets()[3]);
    // tle_cartesian_state must agree exactly with the propagator queried at the set's own epoch.
    const auto state = tarvelo::propagation::tle_cartesian_state(tle);
    ASSERT_TRUE(state) << state.error().message();
    auto xp = SGP4::create(tle);
    const auto direct = xp->get_state_at_epoch(tle.epoch);
    ASSERT_TRUE(direct);
    EXPECT_EQ(state->position, direct->position);
    EXPECT_EQ(state->velocity, direct->velocity);
}

TEST(XpPropagator, LongPeriodStepsAndBackwardTables) {
    auto geo = SGP4::create(tarvelo::test::parse_xp(tarvelo::test::xp_elsets()[3]));
    ASSERT_TRUE(geo);
    XpState& state = *geo->xp();
    // The geostationary set selects ls_mode 3.
    EXPECT_EQ(state.ls_mode(), 3u);
    ASSERT_TRUE(state.state_at_offset(1000.0));
    // Periods of 1100 minutes and more step by 95 minutes.
    for (std::int64_t r = 1; r < state.row_count(true); ++r)
        EXPECT_EQ(state.state_row(true, r + 1)[12] - state.state_row(true, r)[12], 95.0);
    const auto forward_rows = state.row_count(true);
    // A backward query works in the backward table and leaves the forward row count as it was.
    ASSERT_TRUE(state.state_at_offset(-500.0));
    EXPECT_EQ(state.row_count(true), forward_rows);
    // The last backward row reaches -500 minutes or beyond, within 1e-9.
    EXPECT_LT(state.state_row(false, state.row_count(false))[12], -500.0 + 1e-9);
}

TEST(XpPropagator, SecularNodeAndPerigeeRatesFollowJ2) {
    // The LEO set without drag or radiation pressure: the zonal field dominates. An
    // eccentricity of 0.05 keeps the J3 forcing of the perigee (which grows as 1/e)
    // at the percent level.
    auto tle = tarvelo::test::parse_xp(tarvelo::test::xp_elsets()[0]);
    // Drag and radiation pressure are removed by zeroing the B-term and clearing agom.
    tle.eccentricity = 0.05;
    tle.force_terms.b_term = 0.0;
    tle.force_terms.agom.reset();
    auto xp = SGP4::create(tle);
    ASSERT_TRUE(xp);
    XpState& state = *xp->xp();
    ASSERT_TRUE(state.state_at_offset(10.0 * 1440.0));
    const auto first = state.initial_state();
    const auto last = state.state_row(true, state.row_count(true));
    const auto angles = [](const auto& y) {
        // The node is read as atan2(y[1], y[2]), and the argument of perigee as the angle of
        // (y[3], y[4]) less that node.
        const double node = std::atan2(y[1], y[2]);
        return std::pair{node, std::atan2(y[4], y[3]) - node};
    };
    const auto [node0, argp0] = angles(first);
    const auto [node1, argp1] = angles(last);
    const double t = last[12];
    const double n = first[0], e = std::hypot(first[3], first[4]);
    // Inclination is twice the arctangent of the length of (y[1], y[2]), eccentricity is the
    // length of (y[3], y[4]), and y[0] is the mean motion.
    const double i = 2.0 * std::atan(std::hypot(first[1], first[2]));
    // Semi-major axis from Kepler's third law, a = (XKE / n)^(2/3).
    const double a = std::pow(tarvelo::propagation::xp::EGM96_XKE / n, 2.0 / 3.0);
    // k2 = n J2 / p^2 with p = a(1 - e^2) is the common factor of the first-order J2 rates: -1.5
    // k2 cos i for the node and 0.75 k2 (4 - 5 sin^2 i) for the perigee.
    const double p = a * (1.0 - e * e), k2 = n * tarvelo::propagation::xp::EGM96_J2 / (p * p);
    const double node_rate = -1.5 * k2 * std::cos(i);
    const double argp_rate = 0.75 * k2 * (4.0 - 5.0 * std::sin(i) * std::sin(i));
    // std::remainder maps each angle change into [-pi, pi], so crossing the atan2 branch cut does
    // not add 2 pi.
    const auto wrap = [](double x) { return std::remainder(x, 2.0 * 3.141592653589793); };
    // First order in J2: second-order and luni-solar terms are below a percent.
    EXPECT_NEAR(wrap(node1 - node0) / t, node_rate, 1e-2 * std::abs(node_rate));
    // The perigee gets three times the node's tolerance, leaving room for the J3 forcing named
    // above.
    EXPECT_NEAR(wrap(argp1 - argp0) / t, argp_rate, 3e-2 * std::abs(argp_rate));
}
