// Zonal, drag, radiation-pressure and luni-solar rates of the XP theory.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "propagation/xp/forces_runtime.hpp"
#include "propagation/xp/ls_rp.hpp"
#include "propagation/xp/rp.hpp"
#include "propagation/xp/time_drag_ls.hpp"

namespace xp = tarvelo::propagation::xp;

TEST(XpGdotz, ClassicalJ2RatesToFirstOrder) {
    // omega = 0 removes the odd-zonal (J3, J5) perigee terms.
    const double a = 1.1, e = 0.1, i = 0.9, w = 0.0, n = xp::EGM96_XKE / std::pow(a, 1.5);
    const std::vector<double> kep = {a, e, i, 1.0, 2.0, w};
    const auto r = xp::gdotz(kep, n);
    const double p = a * (1 - e * e), k2 = n * xp::EGM96_J2 / (p * p), s = std::sin(i), c = std::cos(i);
    const double node = -1.5 * k2 * c, perigee = 0.75 * k2 * (4 - 5 * s * s);
    EXPECT_EQ(r[0], 0.0);
    // Second-order J2 and J4 terms are of relative size 1e-3.
    const double tol = 3e-3 * k2;
    EXPECT_NEAR(r[1], 0.0, tol);
    EXPECT_NEAR(r[2], 0.0, tol);
    EXPECT_NEAR(r[4] / s, node, tol);
    EXPECT_NEAR(r[3] / e, perigee + node, tol);
    EXPECT_NEAR(r[5], perigee + node + 1.5 * k2 * std::sqrt(1 - e * e) * (1 - 1.5 * s * s), tol);
    // M and Omega do not enter.
    const std::vector<double> other = {a, e, i, 5.0, 0.1, w};  // other M and Omega
    EXPECT_EQ(xp::gdotz(other, n), r);
    // Circular and equatorial elements are regular.
    for (double v : xp::gdotz(std::vector<double>{a, 0.0, 0.0, 0.0, 0.0, w}, n)) EXPECT_TRUE(std::isfinite(v));
}

TEST(XpSdrag, StatusesAndZeroCoefficient) {
    const std::vector<double> sun = {1.0, 0.0, 0.0};
    const double n = xp::EGM96_XKE / std::pow(1.06, 1.5);
    struct Case {
        std::vector<double> kep;
        double n;
        std::uint32_t status;
    };
    const Case cases[] = {{{1.06, 1 - 1e-13, 0.9, 0, 0, 0}, n, 10},
                          {{1.06, 0.001, 0.9, 0, 0, 0}, 0.0, 9},
                          {{1.06, 0.001, 0.9, 0, 0}, n, 98}};
    for (const auto& c : cases) {
        const auto d = xp::sdrag(c.kep, sun, c.n, 1e-4, 25000.0, 0.0);
        EXPECT_EQ(d.status, c.status);
        for (double v : d.rates) EXPECT_EQ(v, 0.0);
    }
    const std::vector<double> leo = {1.06, 0.001, 0.9, 0.0, 1.0, 2.0};
    const auto none = xp::sdrag(leo, sun, n, 0.0, 25000.0, 0.0);
    EXPECT_EQ(none.status, 0u);
    for (double v : none.rates) EXPECT_EQ(v, 0.0);
    // Drag lowers the semi-major axis: the mean motion grows.
    const auto d = xp::sdrag(leo, sun, n, 1e-4, 25000.0, 0.0);
    EXPECT_EQ(d.status, 0u);
    EXPECT_GT(d.rates[0], 0.0);
}

TEST(XpDensity, TableLimits) {
    // Above the 2000 K column alone; below 10 km the log density is 0.
    EXPECT_NEAR(xp::drag_jach70xp(100, 365, 5.0, 0.0, 0.0, 0.0, 0.0, 70.0, 8.0), 1000.0, 1e-9);
    const double hot = xp::drag_jach70xp(100, 365, 400.0, 0.0, 0.0, 0.0, 0.0, 5000.0, 8.0);
    const double hotter = xp::drag_jach70xp(100, 365, 400.0, 0.0, 0.0, 0.0, 0.0, 9000.0, 8.0);
    EXPECT_EQ(hot, hotter);
}

TEST(XpRadiationPressure, SunTermsAndSunlitOrbit) {
    const double lambda = 1.1;
    std::vector<double> ls(14, 0.0);
    ls[9] = 1.0;
    ls[10] = lambda;
    ls[11] = 0.0;
    const std::vector<double> kep = {1.2, 0.05, 0.0, 0.3, 0.4, 0.2};
    const auto r = xp::getrpterms(kep, ls, 1.0, 0.0);
    EXPECT_NEAR(r[0], std::cos(lambda - 0.4 - 0.2), 1e-15);
    EXPECT_NEAR(r[1], std::sin(lambda - 0.4 - 0.2), 1e-15);
    EXPECT_NEAR(r[2], 0.0, 1e-15);
    EXPECT_NEAR(r[3], 0.0, 1e-15);

    // Zero coefficient: zero corrections and contributions.
    for (double v : xp::radper(kep, 0.06, ls, 0.0, 1.0)) EXPECT_EQ(v, 0.0);
    // The Sun along the orbit normal: no shadow, no mean-motion rate.
    std::vector<double> polar = {1.2, 0.05, 1.5707963267948966, 0.3, 0.0, 0.2};
    std::vector<double> lsn(14, 0.0);
    lsn[5] = 0.0;
    lsn[6] = -1.0;
    lsn[7] = 0.0;
    lsn[9] = 1.0;
    lsn[10] = 1.5 * 3.141592653589793;
    const std::vector<double> sun = {lsn[5], lsn[6], lsn[7]};
    const auto q = xp::rpdotz(polar, lsn, sun, 0.02);
    EXPECT_EQ(q[1], 0.0);
    // An equatorial orbit with the Sun in its plane does cross the shadow: the
    // sunlit-arc branch gives a non-zero mean-motion rate.
    std::vector<double> ls_eq(14, 0.0);
    ls_eq[5] = 1.0;
    ls_eq[9] = 1.0;
    const auto q2 = xp::rpdotz(std::vector<double>{1.2, 0.05, 0.0, 0.0, 0.0, 0.3}, ls_eq,
                               std::vector<double>{1.0, 0.0, 0.0}, 0.02);
    EXPECT_NE(q2[1], 0.0);
}

TEST(XpLuniSolar, SumsAndScaling) {
    const auto ls = xp::getlsdata(20000.0, xp::EGM96_RE);
    const std::vector<double> kep = {4.2, 0.1, 0.5, 1.0, 2.0, 0.7};
    const double n = xp::EGM96_XKE / std::pow(4.2, 1.5);
    const auto p = xp::getlsparams(kep, ls, n);
    const auto sun = xp::pert3(kep, p[2], p[3], p[4], p[0], p[1]);
    const auto moon = xp::pert3(kep, p[5], p[6], p[7], p[8], p[9]);
    const auto both = xp::lsdotz(kep, ls, n);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(both[k], sun[k] + moon[k]);
    EXPECT_EQ(both[0], 0.0);

    const auto r1 = xp::lsrate(kep, ls, n), r13 = xp::lsrate(kep, ls, 1.3 * n);
    EXPECT_NEAR(r13[0], r1[0], 1e-12 * std::abs(r1[0]));
    for (int k = 1; k < 6; ++k) EXPECT_NEAR(r13[k], r1[k] / 1.3, 1e-12 * std::abs(r1[k]));

    const std::vector<double> state = {n};
    const auto per = xp::lsper(kep, state, ls, 0.8);
    const auto ps = xp::perod3(kep, p[0], p[1], p[2], p[3], p[4], 0.8, n);
    const auto pm = xp::perod3(kep, p[8], p[9], p[5], p[6], p[7], 0.8, n);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(per[k], ps[k] + pm[k]);

    // Distant bodies: strengths vanish.
    std::vector<double> far(ls.begin(), ls.end());
    far[4] = far[8] = 1e12;
    for (double v : xp::lsdotz(kep, far, n)) EXPECT_NEAR(v, 0.0, 1e-20);
}
