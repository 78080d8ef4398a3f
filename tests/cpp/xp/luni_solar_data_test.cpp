// Known answers of the XP element conversions, the sidereal angle, the resonance
// choice and the luni-solar data; the shared table of luni-solar data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "propagation/xp/luni_solar_table.hpp"
#include "propagation/xp/time_drag_ls.hpp"
#include "propagation/xp/xp_elements.hpp"

namespace xp = tarvelo::propagation::xp;

// Reference Moon and Sun data at two DS50 instants. ls[1..3] and ls[5..7] hold unit direction
// components, ls[4] and ls[8] their magnitudes, and entries 0, 12 and 13 are zero.
TEST(XpLuniSolarData, PublishedInstantsToPrintedDigits) {
    struct Case {
        double ds50;
        double moon[3], moon_r, sun[3], sun_r;
    };
    const Case cases[] = {
        {18263.5, {-0.724666501, -0.662713908, -0.188861693}, 63.0933021,
         {0.180205356, -0.902462161, -0.391264717}, 23063.2806},
        {25567.0, {0.897149261, -0.368826822, -0.243084304}, 63.021223,
         {0.156442386, -0.906203232, -0.392837731}, 23064.1589},
    };
    for (const auto& c : cases) {
        const auto ls = xp::getlsdata(c.ds50, xp::EGM96_RE);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(ls[1 + k], c.moon[k], 1e-9) << c.ds50;
            EXPECT_NEAR(ls[5 + k], c.sun[k], 1e-9) << c.ds50;
        }
        // Tolerances follow the printed digits: 1e-6 for the Moon magnitude and 1e-4 for the
        // Sun's.
        EXPECT_NEAR(ls[4], c.moon_r, 1e-6);
        EXPECT_NEAR(ls[8], c.sun_r, 1e-4);
        EXPECT_EQ(ls[0], 0.0);
        EXPECT_EQ(ls[12], 0.0);
        EXPECT_EQ(ls[13], 0.0);
    }
    // Entries 9 to 11 at the first instant, checked to their printed digits.
    const auto j2000 = xp::getlsdata(18263.5, xp::EGM96_RE);
    EXPECT_NEAR(j2000[9], 0.96689416, 1e-8);
    EXPECT_NEAR(j2000[10], 11.1767695, 1e-7);
    EXPECT_NEAR(j2000[11], 0.409092324, 1e-9);
}

TEST(XpLuniSolarTable, ExactMatchesOnlyAndBitForBit) {
    const std::vector<double> instants = {25567.0, 18263.5, 26084.000694444445};
    const auto table = xp::LuniSolarTable::at_instants(instants, xp::EGM96_RE);
    const double inf = INFINITY;
    for (const double instant : instants) {
        // Every double within NEIGHBOURS of the instant answers the series' own value.
        double below = instant, above = instant;
        // k runs from 0 to NEIGHBOURS inclusive, so the instant and NEIGHBOURS doubles on each
        // side are all hits. With NEIGHBOURS = 2 that is the instant and ±1, ±2 ulps, and the loop
        // leaves below and above at ±3, which must miss.
        for (int k = 0; k <= xp::LuniSolarTable::NEIGHBOURS; ++k) {
            for (const double ds50 : {below, above}) {
                const auto* hit = table.find(ds50, xp::EGM96_RE);
                ASSERT_NE(hit, nullptr) << instant << " " << k;
                // The hit must equal the series evaluated at the queried double itself, not at the
                // stored instant.
                EXPECT_EQ(*hit, xp::getlsdata(ds50, xp::EGM96_RE)) << instant << " " << k;
            }
            below = std::nextafter(below, -inf);
            above = std::nextafter(above, inf);
        }
        EXPECT_EQ(table.find(below, xp::EGM96_RE), nullptr) << instant;
        EXPECT_EQ(table.find(above, xp::EGM96_RE), nullptr) << instant;
        // The radius is part of the key: the same instant with another radius misses.
        EXPECT_EQ(table.find(instant, 6378.137), nullptr) << "another radius";
    }
    // A time between stored instants is not interpolated; it misses.
    EXPECT_EQ(table.find(25567.25, xp::EGM96_RE), nullptr);
    EXPECT_EQ(table.find(NAN, xp::EGM96_RE), nullptr);
    // Built from a NaN instant alone, the table answers nothing.
    const auto empty = xp::LuniSolarTable::at_instants(std::vector<double>{NAN}, xp::EGM96_RE);
    EXPECT_EQ(empty.find(25567.0, xp::EGM96_RE), nullptr);
}

TEST(XpElements, ConversionEdgeCases) {
    // Equatorial and circular: Omega = 0, varpi = 0, M = L.
    const std::vector<double> in = {0.0, 0.0, 0.0, 0.0, 1.25, 0.05};
    const auto kep = xp::eqnx2kep_dyn(in, xp::EGM96_XKE);
    EXPECT_DOUBLE_EQ(kep[0], std::pow(xp::EGM96_XKE / 0.05, 2.0 / 3.0));
    EXPECT_EQ(kep[3], 1.25);
    EXPECT_EQ(kep[4], 0.0);
    EXPECT_EQ(kep[5], 0.0);
    // A five-entry input yields all zeros from the dynamic form.
    const auto zeros = xp::eqnx2kep_dyn(std::vector<double>(5, 1.0), xp::EGM96_XKE);
    for (double v : zeros) EXPECT_EQ(v, 0.0);

    // For eqnx2kep the mean motion comes first: n = XKE gives a = 1, and the last entry becomes M.
    const std::vector<double> unit = {xp::EGM96_XKE, 0.0, 0.0, 0.0, 0.0, 1.0};
    const auto k2 = xp::eqnx2kep(unit, xp::EGM96_XKE);
    EXPECT_DOUBLE_EQ(k2[0], 1.0);
    for (int k : {1, 2, 4, 5}) EXPECT_EQ(k2[k], 0.0);
    EXPECT_EQ(k2[3], 1.0);
    // A five-entry input yields NaN here, unlike the zeros of the dynamic form.
    for (double v : xp::eqnx2kep(std::vector<double>(5, 1.0), xp::EGM96_XKE)) EXPECT_TRUE(std::isnan(v));
}

TEST(XpElements, KeplerSolver) {
    const std::vector<double> circular = {1.0, 0.0, 0.0, 2.5};
    // With e = 0 the eccentric anomaly is M itself and the correction is zero.
    const auto [e0, corr0] = xp::finde(circular);
    EXPECT_EQ(e0, 2.5);
    EXPECT_EQ(corr0, 0.0);
    const std::vector<double> far = {1.0, 0.3, 0.0, 100.0};
    // M = 100 rad is not reduced to one turn: the solution satisfies E − e sin E = M and stays
    // within 0.5 of 100.
    const double big_e = xp::finde(far).first;
    EXPECT_NEAR(big_e - 0.3 * std::sin(big_e), 100.0, 1e-12);
    EXPECT_NEAR(big_e, 100.0, 0.5);
}

TEST(XpElements, SiderealAngle) {
    // Known answers: the integer part is 0 at DS50 7305 and −7204 at DS50 100.3.
    const auto [k0, th0] = xp::xp_gst_ds50(7305.0);
    EXPECT_EQ(k0, 0);
    EXPECT_DOUBLE_EQ(th0, 1.7321343856509375);
    const auto [k1, th1] = xp::xp_gst_ds50(100.3);
    EXPECT_EQ(k1, -7204);
    EXPECT_NEAR(th1, 5.339843066587214, 1e-12);
}

TEST(XpElements, ResonanceBoundsAndPeriodClass) {
    struct Case {
        double n;
        std::uint32_t type;
    };
    // Mean motions on either side of the band edges map to resonance types 0 to 4, and 0.02 maps
    // back to 0.
    for (const Case c : {Case{0.0035003818, 0}, Case{0.004, 1}, Case{0.0052505727, 4}, Case{0.0070007636, 2},
                         Case{0.0105011454, 2}, Case{0.012, 3}, Case{0.015751718, 3}, Case{0.02, 0}})
        EXPECT_EQ(xp::resonance_type_for(c.n), c.type) << c.n;
    // ls_mode_for switches between periods of 1099 and 1100: the longer period gives mode 3, the
    // shorter gives 0.
    EXPECT_EQ(xp::ls_mode_for(xp::TWO_PI / 1100.0), 3u);
    EXPECT_EQ(xp::ls_mode_for(xp::TWO_PI / 1099.0), 0u);
}

TEST(XpDragCalendar, DaysFluxAndLeapYears) {
    struct Case {
        double ds50;
        int year;
        double day;
    };
    // drag_fyklok gives the year and day of year; DS50 25567 is day 365 of 2019.
    for (const Case c : {Case{20000.75, 2004, 277.75}, Case{25567.0, 2019, 365.0}, Case{100.25, 1956, 1.0}}) {
        const auto [year, day] = xp::drag_fyklok(c.ds50);
        EXPECT_EQ(year, c.year) << c.ds50;
        EXPECT_NEAR(day, c.day, 1e-9) << c.ds50;
    }
    // Century years are leap years only when divisible by 400; 2024 is an ordinary leap year.
    EXPECT_TRUE(xp::drag_isleapyr(2000));
    EXPECT_FALSE(xp::drag_isleapyr(1900));
    EXPECT_TRUE(xp::drag_isleapyr(2024));
    // Known flux and ap at DS50 25567.
    const auto [flux, ap] = xp::drag_genflx(25567.0);
    EXPECT_DOUBLE_EQ(flux, 70.0 * std::pow(1.01671 / 0.999721, 2));
    EXPECT_DOUBLE_EQ(ap, 8.0);
}
