// PPT3: internal invariants, and agreement with SGP4 where both theories apply.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "propagation/ppt3/brouwer_lyddane.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace tarvelo::propagation {
namespace {

constexpr double tu = 13.446893238333153;
constexpr double deg = 3.141592653589793 / 180.0;

// An element set with mean motion n_tu (rad/TU).
elements::TLE elements(double n_tu, double e, double incl_deg) {
    elements::TLE f;
    f.epoch = time::ModifiedJulianDate::from_parts(53900, 3'600'000'000'000, time::TimeSystem::UTC);
    f.ephemeris_type = 3;
    const double n = n_tu / tu / 60.0;  // rad/s
    f.semi_major_axis = std::cbrt(398600.8 / (n * n));
    f.eccentricity = e;
    f.inclination = incl_deg * deg;
    f.raan = 1.0;
    f.argument_of_perigee = 2.0;
    f.mean_anomaly = 0.5;
    f.mu = 398600.8;
    f.keplerian_type = elements::KeplerianType::MeanKozaiPPT3;
    return f;
}

double distance(const elements::CartesianVector& a, const elements::CartesianVector& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

TEST(PPT3, DampedCriticalInclinationFactor) {
    EXPECT_EQ(ppt3_damped_factor(0.0), 0.0);
    EXPECT_NEAR(ppt3_damped_factor(0.1), 6.321205588285577, 1e-12);
    EXPECT_NEAR(ppt3_damped_factor(0.5), 1.999999999972225, 1e-12);
    EXPECT_NEAR(ppt3_damped_factor(-0.1), -6.321205588285577, 1e-12);
}

TEST(PPT3, ResonanceClasses) {
    const struct {
        double n_tu, e;
        int resonance;
    } cases[] = {{0.06, 0.01, 1}, {0.0469, 0.01, 0}, {0.12, 0.5, 0}, {0.12, 0.6, 2}, {0.0588, 0.0002, 1}};
    for (const auto& c : cases) {
        const auto p = PPT3::create(elements(c.n_tu, c.e, 30.0));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->resonance(), c.resonance) << c.n_tu << " " << c.e;
    }
}

TEST(PPT3, LowInclinationDropsTheLuniSolarNodeTerms) {
    const auto p = PPT3::create(elements(0.0588, 0.001, 2.0));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->sun().dnodt, 0.0);
    EXPECT_EQ(p->moon().dnodt, 0.0);
    const auto q = PPT3::create(elements(0.0588, 0.001, 10.0));
    EXPECT_NE(q->sun().dnodt, 0.0);
}

TEST(PPT3, ResonanceCacheContinuesAndRestarts) {
    const auto p = PPT3::create(elements(0.0588, 0.001, 5.0));
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->resonance(), 1);
    PPT3ResonanceCache at_epoch;
    ASSERT_TRUE(p->propagate(0.0, at_epoch).has_value());
    EXPECT_EQ(at_epoch.direction, PPT3ResonanceCache::Direction::Empty);

    PPT3ResonanceCache cache;
    ASSERT_TRUE(p->propagate(1500.0, cache).has_value());
    EXPECT_NEAR(cache.atime * tu, 1440.0, 1e-9);
    const auto continued = p->propagate(3000.0, cache);
    PPT3ResonanceCache fresh;
    const auto direct = p->propagate(3000.0, fresh);
    ASSERT_TRUE(continued && direct);
    EXPECT_EQ(continued->position, direct->position);
    const auto back = p->propagate(-100.0, cache);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(cache.direction, PPT3ResonanceCache::Direction::Backward);
    EXPECT_EQ(cache.atime, 0.0);
}

TEST(PPT3, AgreesWithSgp4ForADragFreeOrbit) {
    // Kozai mean elements of a drag-free orbit: the two theories share the zonal
    // model to first order; low and medium orbits stay within a kilometre over a
    // day, the resonant geosynchronous and Molniya orbits within 15 km.
    const struct {
        double n_tu, e, incl, km;
    } cases[] = {{0.9, 0.01, 51.6, 1.0}, {0.3, 0.01, 55.0, 1.0}, {0.0588, 0.0005, 0.05, 15.0}, {0.1178, 0.7, 63.4, 15.0}};
    for (const auto& [n_tu, e, incl, km] : cases) {
        auto f = elements(n_tu, e, incl);
        auto ppt3 = PPT3::create(f);
        f.ephemeris_type = 0;
        auto sgp4 = SGP4::create(f);
        ASSERT_TRUE(ppt3 && sgp4);
        for (const double minutes : {0.0, 90.0, 720.0, 1440.0}) {
            const auto at = f.epoch.add_span(time::TimeSpan{0, static_cast<std::int64_t>(minutes * 60e9)});
            const auto a = ppt3->get_state_at_epoch(at);
            const auto b = sgp4->get_state_at_epoch(at);
            ASSERT_TRUE(a && b);
            EXPECT_LT(distance(a->position, b->position), km) << n_tu << " at " << minutes;
        }
    }
}

// Orekit's Brouwer-Lyddane propagator, run by make_brouwer_rates.py with the same WGS-72 J2, J3
// and J4 and drag off: the rates its mean elements drift at over a day. The theories share
// Brouwer's secular terms (second order in J2, first in J4): found to drift apart by at most
// 4e-11 rad in a day (LEO perigee and mean anomaly, at the sharpness of Orekit's mean elements).
// The rates are per canonical time unit sqrt(R^3/mu) of WGS-72, 13.446839697 min; the model's
// own TU, 13.446893238 min, is longer by 4.0e-6, which only the conversion of the element
// set's mean motion to a semi-major axis sees.
TEST(PPT3, SecularRatesMatchOrekitBrouwerLyddane) {
    constexpr double canonical_minutes = 13.446839696959309;
    std::ifstream in(std::string(TARVELO_TEST_DATA) + "/propagation/brouwer_lyddane_orekit.txt");
    ASSERT_TRUE(in);
    int cases = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string name;
        double a_km, e, incl, node, argp, m;
        f >> name >> a_km >> e >> incl >> node >> argp >> m;
        const auto rates = ppt3_detail::zonal_secular_rates(a_km / 6378.135, e, std::cos(incl * deg));
        const double day = 1440.0 / canonical_minutes;  // the drift over a day, rad
        EXPECT_NEAR(rates.node * day, node * 1440.0, 1e-10) << name;
        EXPECT_NEAR(rates.argp * day, argp * 1440.0, 1e-10) << name;
        EXPECT_NEAR(rates.mean_anomaly * day, m * 1440.0, 1e-10) << name;
        ++cases;
    }
    EXPECT_EQ(cases, 5);
}

TEST(PPT3, Failures) {
    auto hyperbolic = elements(0.9, 1.2, 30.0);
    const auto p = PPT3::create(hyperbolic);
    ASSERT_TRUE(p.has_value());
    PPT3ResonanceCache cache;
    const auto state = p->propagate(10.0, cache);
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error().kind(), PropagationErrorKind::InvalidPPT3State);
    EXPECT_EQ(state.error().message(), "eccentricity outside [0,1)");
}

}  // namespace
}  // namespace tarvelo::propagation
