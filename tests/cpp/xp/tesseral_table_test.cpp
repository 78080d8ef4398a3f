// The tesseral table: Hansen-coefficient series, Kaula inclination functions and
// the resonant rates built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "propagation/xp/forces_runtime.hpp"
#include "propagation/xp/tesseral_table.hpp"

namespace xp = tarvelo::propagation::xp;

namespace {

// Reads the eccentricity function with indices l, p, q at the position eccentricity_slot gives for
// them.
double g_at(const std::vector<double>& t, int l, int p, int q) {
    return t[xp::eccentricity_slot(l, p, q)];
}

}  // namespace

TEST(XpEccentricityTable, PublishedSeriesTerms) {
    const double e = 0.01, e2 = e * e, e4 = e2 * e2, e6 = e4 * e2, e8 = e6 * e2;
    // Tables for types 1 and 2 at e = 0.01. With e2 = 1e-4, each power of e in the series below is
    // two orders smaller than the one before.
    const auto t1 = xp::xp_eccentricity_function_table(1, e);
    const auto t2 = xp::xp_eccentricity_function_table(2, e);
    // Leading terms; the remainders are below 1e-20 at e = 0.01.
    EXPECT_NEAR(g_at(t1, 2, 0, 0), 1 - 2.5 * e2 + 13.0 / 16 * e4 - 35.0 / 288 * e6 - 5.0 / 576 * e8, 1e-18);
    EXPECT_NEAR(g_at(t1, 3, 0, 0), 1 - 6 * e2 + 423.0 / 64 * e4 - 125.0 / 64 * e6 + 7533.0 / 16384 * e8, 1e-18);
    // The lines with a 1e-15 tolerance stop their series at a lower power than the 1e-18 ones, so
    // their tolerance is widened.
    EXPECT_NEAR(g_at(t1, 3, 1, 0), 1 + 2 * e2 + 239.0 / 64 * e4 + 3323.0 / 576 * e6, 1e-15);
    EXPECT_NEAR(g_at(t1, 2, 1, 2), 9.0 / 4 * e2 + 7.0 / 4 * e4 + 141.0 / 64 * e6, 1e-15);
    EXPECT_NEAR(g_at(t1, 3, 0, -1), -e + 1.25 * e2 * e - 7.0 / 48 * e4 * e + 23.0 / 288 * e6 * e, 1e-18);
    EXPECT_NEAR(g_at(t1, 4, 0, -3), -1.0 / 48 * e2 * e - 7.0 / 768 * e4 * e, 1e-15);
    EXPECT_NEAR(g_at(t1, 2, 2, 4), 1.0 / 24 * e4 + 7.0 / 240 * e6, 1e-15);
    // G_{5,5,7} of the type 2 table starts at e^7, about 2e-18 here (1/5040 * 1e-14), so a 1e-20
    // tolerance still checks the leading coefficient.
    EXPECT_NEAR(g_at(t2, 5, 5, 7), 1.0 / 5040 * e6 * e + 1.0 / 2880 * e8 * e, 1e-20);
}

TEST(XpEccentricityTable, CircularValuesAndSlotCounts) {
    // Expected number of nonzero slots from 841 to 1260 at e = 0.1, indexed by type. Entry 0 is
    // unused.
    const std::size_t counts[] = {0, 27, 29, 19, 20};
    for (std::uint32_t type = 1; type <= 4; ++type) {
        const auto t = xp::xp_eccentricity_function_table(type, 0.0);
        ASSERT_EQ(t.size(), xp::TESSERAL_TABLE_LEN);
        // Slot 0 of every table holds its type as a double. The single-term case further down sets
        // it by hand the same way.
        EXPECT_EQ(t[0], static_cast<double>(type));
        std::size_t filled = 0;
        for (int l = 2; l <= 6; ++l)
            for (int p = 0; p <= 6; ++p)
                for (int q = -4; q <= 7; ++q) {
                    // The derivative of each function sits DERIVATIVE_OFFSET slots after its
                    // value.
                    const double g = g_at(t, l, p, q), dg = t[xp::eccentricity_slot(l, p, q) + xp::DERIVATIVE_OFFSET];
                    // At e = 0 a q = 0 function is either an unused zero slot or exactly 1, and
                    // every q != 0 function vanishes.
                    if (q == 0 && g != 0.0) EXPECT_EQ(g, 1.0);
                    if (q != 0) EXPECT_EQ(g, 0.0);
                    // At e = 0 a derivative may be nonzero only for |q| = 1, as with G_{3,0,-1},
                    // whose series starts at -e.
                    if (std::abs(q) != 1) EXPECT_EQ(dg, 0.0);
                }
        const auto some = xp::xp_eccentricity_function_table(type, 0.1);
        for (std::size_t s = 841; s < 1261; ++s) filled += some[s] != 0.0;
        EXPECT_EQ(filled, counts[type]) << type;
    }
    const auto t1 = xp::xp_eccentricity_function_table(1, 0.0);
    // The derivative at e = 0 is the coefficient of e: G_{3,0,-1} = -e + 1.25e^3 - ... gives -1.
    EXPECT_EQ(t1[xp::eccentricity_slot(3, 0, -1) + xp::DERIVATIVE_OFFSET], -1.0);
    const auto t2 = xp::xp_eccentricity_function_table(2, 0.0);
    // The type 2 table holds G_{2,0,-1}, whose derivative at e = 0 is -0.5.
    EXPECT_EQ(t2[xp::eccentricity_slot(2, 0, -1) + xp::DERIVATIVE_OFFSET], -0.5);
    // Types 0 and 5 lie outside 1..4, so every slot after slot 0 stays zero even at e = 0.2.
    for (std::uint32_t type : {0u, 5u}) {
        const auto t = xp::xp_eccentricity_function_table(type, 0.2);
        for (std::size_t s = 1; s < t.size(); ++s) ASSERT_EQ(t[s], 0.0);
    }
    // One function, one value, whatever the type.
    const auto a = xp::xp_eccentricity_function_table(1, 0.2), b = xp::xp_eccentricity_function_table(3, 0.2);
    EXPECT_EQ(g_at(a, 3, 1, 0), g_at(b, 3, 1, 0));
}

TEST(XpInclinationFunctions, ClosedFormsAndDerivatives) {
    // The angles cover the equator, pi/2 and a retrograde 2.5 rad, where cos i changes sign.
    for (double i : {0.0, 0.3, 1.0, 1.5707963267948966, 2.5}) {
        const double s = std::sin(i), c = std::cos(i);
        struct Case {
            int l, m, p;
            double f;
        };
        const Case cases[] = {{2, 2, 0, 0.75 * (1 + c) * (1 + c)},
                              {2, 2, 1, 1.5 * s * s},
                              {2, 2, 2, 0.75 * (1 - c) * (1 - c)},
                              {3, 1, 0, -15.0 / 16 * s * s * (1 + c)},
                              {3, 2, 0, 15.0 / 8 * s * (1 + c) * (1 + c)},
                              {3, 2, 1, 15.0 / 8 * s * (1 - 2 * c - 3 * c * c)},
                              {3, 3, 0, 15.0 / 8 * std::pow(1 + c, 3)},
                              {4, 2, 0, -105.0 / 32 * s * s * (1 + c) * (1 + c)},
                              {4, 4, 0, 105.0 / 16 * std::pow(1 + c, 4)}};
        for (const auto& k : cases) {
            // Returns the inclination function and its derivative with respect to i as a pair.
            const auto [f, df] = xp::kaula_inclination_function(k.l, k.m, k.p, i);
            EXPECT_NEAR(f, k.f, 1e-13) << k.l << k.m << k.p << " i=" << i;
            // Central difference with h = 1e-6: the truncation error is of order h^2 and the
            // rounding error of order 1e-16/h = 1e-10, both well inside 1e-7.
            const double h = 1e-6;
            const double numeric = (xp::kaula_inclination_function(k.l, k.m, k.p, i + h).first -
                                    xp::kaula_inclination_function(k.l, k.m, k.p, i - h).first) /
                                   (2 * h);
            EXPECT_NEAR(df, numeric, 1e-7) << k.l << k.m << k.p << " i=" << i;
        }
    }
    auto t3 = xp::xp_eccentricity_function_table(3, 0.1), t4 = xp::xp_eccentricity_function_table(4, 0.1);
    // Writes the inclination functions for i = 0.7 into the tables. Slots 1 to 840 must then match
    // between types 3 and 4, so that part does not depend on the type.
    xp::xp_inclination_functions(t3, 0.7);
    xp::xp_inclination_functions(t4, 0.7);
    for (std::size_t s = 1; s < 841; ++s) ASSERT_EQ(t3[s], t4[s]);
}

TEST(XpTesral, TableLengthsAndSingleTerm) {
    // kep[0] is the semi-major axis used for n = XKE / a^1.5, and kep[4] is the node that is
    // paired with theta.
    const std::vector<double> kep = {4.16, 0.01, 0.9, 1.0, 2.0, 0.5};
    const std::size_t shortest[] = {0, 1559, 1675, 1606, 1641};
    for (std::uint32_t type = 1; type <= 4; ++type) {
        auto t = xp::xp_eccentricity_function_table(type, 0.01);
        xp::xp_inclination_functions(t, 0.9);
        // At shortest[type] slots the first rate is nonzero. With one slot fewer, tesral returns
        // only zeros, so a short table gives no rates rather than a partial sum.
        t.resize(shortest[type]);
        EXPECT_NE(xp::tesral(kep, type, t, 0.3)[0], 0.0) << type;
        t.resize(shortest[type] - 1);
        for (double v : xp::tesral(kep, type, t, 0.3)) EXPECT_EQ(v, 0.0) << type;
    }
    // Type 0 with an empty table also yields all zero rates.
    for (double v : xp::tesral(kep, 0, {}, 0.3)) EXPECT_EQ(v, 0.0);

    // Type 2 with only F_221 = 1 and G_211 = 1.
    std::vector<double> t(xp::TESSERAL_TABLE_LEN, 0.0);
    t[0] = 2;
    // inclination_slot and eccentricity_slot address the two parts of one table, so a single term
    // can be set by hand.
    t[xp::inclination_slot(2, 2, 1)] = 1.0;
    t[xp::eccentricity_slot(2, 1, 1)] = 1.0;
    const double a = kep[0], n = xp::EGM96_XKE / (a * std::sqrt(a)), theta = 0.3;
    // The resonant angle for m = 2 is kep[3] plus twice the node minus theta, here 1.0 + 2 * (2.0
    // - 0.3) = 4.4.
    const double psi = kep[3] + 2 * (kep[4] - theta);
    const auto r = xp::tesral(kep, 2, t, theta);
    EXPECT_NEAR(r[0], -3 * n * n / (a * a) * (-9.03803806638557e-7 * std::cos(psi) - 1.57446037456404e-6 * std::sin(psi)),
                1e-22);
    // This single term leaves r[3] and r[4] at exactly zero.
    EXPECT_EQ(r[3], 0.0);
    EXPECT_EQ(r[4], 0.0);

    // Omega and theta enter only through their difference.
    auto full = xp::xp_eccentricity_function_table(1, 0.01);
    xp::xp_inclination_functions(full, 0.9);
    std::vector<double> shifted = kep;
    // Shifting the node by 0.7 while theta goes from 0.3 to 1.0 keeps their difference at 1.7.
    shifted[4] += 0.7;
    const auto x = xp::tesral(kep, 1, full, 0.3), y = xp::tesral(shifted, 1, full, 1.0);
    // The relative tolerance is 1e-12. The added 1e-30 keeps the bound positive where a rate is
    // zero.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(x[k], y[k], 1e-12 * (std::abs(x[k]) + 1e-30));
}
