// Row caches, the Runge-Kutta step, the derivative evaluation and the predictor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "propagation/xp/core.hpp"
#include "propagation/xp/derivs.hpp"
#include "propagation/xp/predictor.hpp"
#include "propagation/xp/xp_entry.hpp"

namespace xp = tarvelo::propagation::xp;

TEST(XpRowCache, GrowthWindowsAndRetrieval) {
    xp::XpRowCache cache;
    xp::XpRow row{};
    row[0] = 1.0;
    // The first save opens a window of 501 rows starting at row 1. A row_offset of −1 puts row 1
    // at the start of storage, and each row takes 41 doubles.
    ASSERT_TRUE(xp::saveintegdata(row, 1, cache));
    EXPECT_EQ(cache.first_row, 1);
    EXPECT_EQ(cache.last_row, 501);
    EXPECT_EQ(cache.row_offset, -1);
    EXPECT_EQ(cache.storage.size(), 501u * 41u);
    row[0] = 502.0;
    // Saving past last_row grows the window by another 501 rows, to 1003, and keeps the earlier
    // rows.
    ASSERT_TRUE(xp::saveintegdata(row, 502, cache));
    EXPECT_EQ(cache.last_row, 1003);
    EXPECT_EQ((*xp::retrieveintegdata(1, cache))[0], 1.0);
    EXPECT_EQ((*xp::retrieveintegdata(502, cache))[0], 502.0);

    xp::XpRowCache low;
    ASSERT_TRUE(xp::saveintegdata(row, 1, low));
    // Saving below first_row extends the window downward, to rows 0 through 1002.
    ASSERT_TRUE(xp::saveintegdata(row, 0, low));
    EXPECT_EQ(low.first_row, 0);
    EXPECT_EQ(low.last_row, 1002);

    xp::XpRowCache wide;
    wide.stride = 42;
    // A stride wider than the 41-value row is refused.
    EXPECT_EQ(xp::saveintegdata(row, 1, wide).error(), "saveintegdata state width < stride");
    // Row 0 lies below the first cache's first row, which is 1.
    EXPECT_EQ(xp::retrieveintegdata(0, cache).error(), "retrieveintegdata row out of range");

    // Seeds keep the first 41 values; shorter seeds are zero-padded.
    const std::vector<double> thirteen(13, 2.0), fifty(50, 3.0);
    const auto a = xp::xp_cache_seed_row(xp::XpRowCache{}, thirteen);
    ASSERT_TRUE(a);
    // Seeding returns the new cache and the seeded row number, 1.
    EXPECT_EQ(a->second, 1);
    const auto ra = *xp::retrieveintegdata(1, a->first);
    EXPECT_EQ(ra[12], 2.0);
    EXPECT_EQ(ra[13], 0.0);
    const auto rb = *xp::retrieveintegdata(1, xp::xp_cache_seed_row(xp::XpRowCache{}, fifty)->first);
    EXPECT_EQ(rb[40], 3.0);

    // A window of 3 over 10 rows keeps rows 8 to 10 as 1 to 3.
    xp::XpRowCache ten;
    for (int r = 1; r <= 10; ++r) {
        // Entry 12 marks each row with its own number so the window checks can tell rows apart.
        row[12] = r;
        ASSERT_TRUE(xp::saveintegdata(row, r, ten));
    }
    xp::XpRowCache view;
    xp::window_rows(view, ten, 10, 3);
    EXPECT_EQ(view.first_row, 1);
    EXPECT_EQ(view.last_row, 3);
    // Row 1 of the view holds what was row 8 of the source.
    EXPECT_EQ((*xp::retrieveintegdata(1, view))[12], 8.0);
    EXPECT_EQ((*xp::retrieveintegdata(3, view))[12], 10.0);
    // A last row of 0 leaves no rows to window.
    xp::window_rows(view, ten, 0, 3);
    EXPECT_TRUE(view.empty_window());
    // The copy of a non-empty window is independent of the original.
    auto copy = xp::xp_cache_seed_row(ten, thirteen);
    ASSERT_TRUE(copy);
    row[12] = 99.0;
    ASSERT_TRUE(xp::saveintegdata(row, 2, copy->first));
    // The save into the copy's row 2 left the source's row 2 at its marker 2.
    EXPECT_EQ((*xp::retrieveintegdata(2, ten))[12], 2.0);
}

TEST(XpRowCache, Blend) {
    xp::XpRow a{}, b{};
    for (std::size_t k = 0; k < 41; ++k) {
        a[k] = k;
        b[k] = 2.0 * k;
    }
    std::array<double, 7> first{}, second{};
    xp::xp_blend_rows(a, b, 0.0, first, second);
    // With a[k] = k and b[k] = 2k, weight 0 puts a[27] in first[0] and a[19] in second[6].
    EXPECT_EQ(first[0], 27.0);
    EXPECT_EQ(second[6], 19.0);
    xp::xp_blend_rows(a, b, 1.0, first, second);
    // Weight 1 gives b's value, 2 × 27 = 54.
    EXPECT_EQ(first[0], 54.0);
    const std::vector<double> short_row(40, 5.0);
    xp::xp_blend_rows(short_row, b, 0.5, first, second);
    // After a row shorter than 41 values, first[0] holds 54, the value left by the previous call.
    EXPECT_EQ(first[0], 54.0);
}

namespace {

// A derivative callback of constant rates.
void constant_rates(std::array<double, 6>& rates, xp::XpDerivCallbackBundle&, std::span<const double>, double) {
    rates = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
}

// Only the epoch is set; every other option keeps its default.
xp::XpDerivContext leo_context() {
    xp::XpDerivContext ctx;
    ctx.epoch_ds50 = 20000.0;
    return ctx;
}

std::array<double, 13> leo_state() {
    // The mean motion for a = 1.08 comes from n = XKE / a^1.5; slots 6 to 12 start at zero.
    const double n = xp::EGM96_XKE / std::pow(1.08, 1.5);
    return {n, 0.3, 0.4, 0.001, 0.002, 1.0, 0, 0, 0, 0, 0, 0, 0};
}

}  // namespace

TEST(XpStep, ZeroAndConstantRates) {
    xp::XpDerivCallbackBundle bundle;
    std::array<double, 13> state{};
    for (int k = 0; k < 6; ++k) {
        state[k] = 0.5 * k;
        state[6 + k] = 1.0 + k;
    }
    // A zero step returns the six elements unchanged.
    const auto same = xp::newrk4(state, &constant_rates, bundle, 0.0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(same[k], state[k]);
    // With rates 1 to 6 the step adds h times each rate: element 2 goes from 1.0 to 1.0 + 10 × 3 =
    // 31.
    const auto stepped = xp::newrk4(state, &constant_rates, bundle, 10.0);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(stepped[k], state[k] + 10.0 * (1.0 + k), 1e-12);
}

TEST(XpDerivs, FailuresAndFirstUse) {
    auto ctx = leo_context();
    auto state = leo_state();
    const auto ok = xp::xp_derivs(state, ctx, xp::xp_routines(), 0.0);
    ASSERT_TRUE(ok);
    // The first call records the state's mean motion as first_mean_motion.
    EXPECT_EQ(ctx.first_mean_motion, state[0]);
    // The default context adds no drag or radiation-pressure rates.
    for (double v : ok->drag) EXPECT_EQ(v, 0.0);
    for (double v : ok->rp) EXPECT_EQ(v, 0.0);
    EXPECT_NEAR(ok->rates[5], state[0], 1e-3 * state[0]);  // L' carries n

    auto hyper = state;
    // Eccentricity 1.5 in slot 3 is hyperbolic; the error text carries the time argument 12.5.
    hyper[3] = 1.5;
    const auto h = xp::xp_derivs(hyper, ctx, xp::xp_routines(), 12.5);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().rfind("Derivs: corrected eccentricity hyperbolic (t=12.500000000, e=1.500", 0), 0u) << h.error();
    auto stopped = state;
    // A zero mean motion is reported as a negative corrected mean motion.
    stopped[0] = 0.0;
    EXPECT_EQ(xp::xp_derivs(stopped, ctx, xp::xp_routines(), 0.0).error().rfind("Derivs: corrected mean-motion negative", 0),
              0u);

    // A resonant context without its table builds it once, from the first elements.
    auto res = leo_context();
    res.resonance_type = 2;
    res.include_tesral = true;
    auto gps = leo_state();
    // With n = 0.00875 and e = 0.01 under resonance type 2, the first call builds a 1681-entry
    // table.
    gps[0] = 0.00875;
    gps[3] = 0.01;
    ASSERT_TRUE(xp::xp_derivs(gps, res, xp::xp_routines(), 0.0));
    const auto table = res.tesseral_table;
    ASSERT_EQ(table.size(), 1681u);
    // Changing e does not rebuild the table.
    gps[3] = 0.02;
    ASSERT_TRUE(xp::xp_derivs(gps, res, xp::xp_routines(), 0.0));
    EXPECT_EQ(res.tesseral_table, table);

    // A drag failure is reported with its status.
    auto drag = leo_context();
    drag.include_drag = true;
    drag.drag_coeff = 0.01;
    auto flat = leo_state();
    // An e just below 1, with the second component zero, makes sdrag stop with status 10.
    flat[3] = 1.0 - 1e-14;
    flat[4] = 0.0;
    EXPECT_EQ(xp::xp_derivs(flat, drag, xp::xp_routines(), 0.0).error(), "sdrag failed with code 10");
}

TEST(XpPredictor, InterpolationEndsAndStatuses) {
    auto ctx = leo_context();
    xp::XpDerivCallbackBundle bundle;
    // The callback bundle reaches the derivative context through this pointer.
    bundle.context = &ctx;
    xp::XpPredictorContext pctx;
    pctx.epoch_ds50 = ctx.epoch_ds50;
    xp::XpRow left{}, right{}, la{}, ra{};
    const auto s0 = leo_state();
    std::copy(s0.begin(), s0.end(), left.begin());
    const auto rates = *xp::xp_derivs(s0, ctx, xp::xp_routines(), 0.0);
    // The left row holds the elements in slots 0 to 5 and their rates in slots 6 to 11.
    std::copy(rates.rates.begin(), rates.rates.end(), left.begin() + 6);
    std::array<double, 7> b1{}, b2{};
    xp::SandpredArgs args{la, ra, b1, b2, xp::EGM96_XKE, left, right, 0.0, 120.0, 1, &xp::xp_predictor_routines(),
                          &bundle, &pctx, 0, true};
    // Mode 1 with right equal to left integrates one step of 120. The step is recorded in
    // last_step and in slot 12 of right.
    right = left;
    const auto stepped = xp::sandpred(args);
    ASSERT_EQ(stepped.status, 0u);
    EXPECT_EQ(pctx.last_step, 120.0);
    EXPECT_EQ(right[12], 120.0);
    // The stepped elements become the right end for interpolation.
    std::copy(stepped.eqnx.begin(), stepped.eqnx.end(), right.begin());

    args.mode = 2;
    args.t_minutes = 120.0;
    // Mode 2 interpolates between the ends: at t = 120 it returns the right elements exactly, and
    // at 0 the left ones.
    const auto at_right = xp::sandpred(args);
    ASSERT_EQ(at_right.status, 0u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(at_right.eqnx[k], right[k]);
    args.t_minutes = 0.0;
    const auto at_left = xp::sandpred(args);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(at_left.eqnx[k], left[k]);
    // An osculating radius near the mean one.
    const double r = std::hypot(at_left.position[0], at_left.position[1], at_left.position[2]);
    // With eccentricity components 0.001 and 0.002, the osculating radius stays within 0.01 of a =
    // 1.08.
    EXPECT_NEAR(r, 1.08, 0.01);

    args.mode = 7;
    const auto bad = xp::sandpred(args);
    // An unknown mode returns status 98 and zero elements.
    EXPECT_EQ(bad.status, 98u);
    for (double v : bad.eqnx) EXPECT_EQ(v, 0.0);

    // Eccentricity 1 and a vanishing mean motion.
    args.mode = 2;
    args.t_minutes = 120.0;
    auto hyper = right;
    hyper[3] = 1.0;
    hyper[4] = 0.0;
    args.right_state = hyper;
    // e = 1 at the right end gives status 4.
    EXPECT_EQ(xp::sandpred(args).status, 4u);
    auto slow = right;
    slow[0] = 1e-12;
    args.right_state = slow;
    // A near-zero mean motion gives status 9.
    EXPECT_EQ(xp::sandpred(args).status, 9u);
}

TEST(XpSandper, CircularOrbit) {
    const std::vector<double> kep = {1.1, 0.0, 0.9, 0.4, 0.0, 0.3};
    const auto s = xp::sandper(kep, std::sin(0.4), std::cos(0.4), 1.0);
    // For e = 0 the first result is the semi-major axis unchanged, and every result is finite.
    EXPECT_DOUBLE_EQ(s[0], 1.1);
    for (double v : s) EXPECT_TRUE(std::isfinite(v));
}
