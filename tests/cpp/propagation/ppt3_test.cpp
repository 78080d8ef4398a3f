// PPT3: internal invariants, its zonal theory against Orekit's Brouwer-Lyddane rates and the
// equations of motion, and agreement with SGP4 where both theories apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
    // model to first order, but SGP4 lacks the J4 and J5 long-period terms (the J5
    // eccentricity term alone is near 1e-4, 0.6 km, in low orbit): the low orbit stays
    // within 2 km over a day, the medium one within a kilometre, the resonant
    // geosynchronous orbit within 15 km and the Molniya orbit within 20 km.
    const struct {
        double n_tu, e, incl, km;
    } cases[] = {{0.9, 0.01, 51.6, 2.0}, {0.3, 0.01, 55.0, 1.0}, {0.0588, 0.0005, 0.05, 15.0}, {0.1178, 0.7, 63.4, 20.0}};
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
// and J4 and drag off: the rates its mean elements drift at over a day. The rates are per
// canonical time unit sqrt(R^3/mu) of WGS-72, 13.446839697 min; the model's own TU, 13.446893238
// min, is longer by 4.0e-6, which only the conversion of the element set's mean motion to a
// semi-major axis sees.
class BrouwerLyddane : public ::testing::Test {
protected:
    static constexpr double canonical_minutes = 13.446839696959309;
    static constexpr double radius_km = 6378.135, mu = 398600.8;
    struct Case {
        std::string name;
        ppt3_detail::Elements mean;  // Earth radii, rad
        double rates[3];             // node, perigee, mean anomaly, rad/min
    };
    using Vector6 = std::array<double, 6>;

    void SetUp() override {
        std::ifstream in(std::string(TARVELO_TEST_DATA) + "/propagation/brouwer_lyddane_orekit.txt");
        ASSERT_TRUE(in);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream f(line);
            Case c;
            f >> c.name >> c.mean.a >> c.mean.e >> c.mean.i >> c.mean.node >> c.mean.argp >> c.mean.m;
            f >> c.rates[0] >> c.rates[1] >> c.rates[2];
            c.mean.a /= radius_km;
            c.mean.i *= deg, c.mean.node *= deg, c.mean.argp *= deg, c.mean.m *= deg;
            cases.push_back(c);
        }
        ASSERT_EQ(cases.size(), 5u);
    }

    // The theory's osculating state (km, km/s) `minutes` after the mean elements' epoch.
    static Vector6 analytic_state(const Case& c, double minutes) {
        const auto rates = ppt3_detail::zonal_secular_rates(c.mean.a, c.mean.e, std::cos(c.mean.i));
        const double t = minutes / canonical_minutes;
        auto mean = c.mean;
        mean.node += rates.node * t, mean.argp += rates.argp * t, mean.m += rates.mean_anomaly * t;
        const double ecc = ppt3_detail::solve_kepler(mean.m, mean.e);
        const auto o = ppt3_detail::brouwer_lyddane(
            ppt3_detail::zonal_coefficients(mean.a, mean.e, mean.i), mean, std::atan2(std::sqrt(1.0 - mean.e * mean.e) * std::sin(ecc), std::cos(ecc) - mean.e));
        const double e_anomaly = ppt3_detail::solve_kepler(o.m, o.e);
        const double nu = std::atan2(std::sqrt(1.0 - o.e * o.e) * std::sin(e_anomaly), std::cos(e_anomaly) - o.e);
        const double p = o.p * radius_km, r = p / (1.0 + o.e * std::cos(nu)), k = std::sqrt(mu / p);
        const double cos_i = 1.0 - 2.0 * (o.s1 * o.s1 + o.s2 * o.s2), sin_i = std::sqrt(1.0 - cos_i * cos_i);
        const double cw = std::cos(o.argp), sw = std::sin(o.argp), cn = std::cos(o.node), sn = std::sin(o.node);
        const double px[3] = {cn * cw - sn * sw * cos_i, sn * cw + cn * sw * cos_i, sw * sin_i};
        const double qx[3] = {-cn * sw - sn * cw * cos_i, -sn * sw + cn * cw * cos_i, cw * sin_i};
        const double xp = r * std::cos(nu), yp = r * std::sin(nu), vx = -k * std::sin(nu), vy = k * (o.e + std::cos(nu));
        return {px[0] * xp + qx[0] * yp, px[1] * xp + qx[1] * yp, px[2] * xp + qx[2] * yp,
                px[0] * vx + qx[0] * vy, px[1] * vx + qx[1] * vy, px[2] * vx + qx[2] * vy};
    }

    // Point mass with the J2 to J5 zonal terms of WGS-72: the gradient of
    // -mu J_n R^n P_n(z / r) / r^(n+1), with P_n and its derivative by Bonnet's recursion.
    static Vector6 derivative(const Vector6& s) {
        constexpr double j[6] = {0, 0, 0.00108261579002028, -2.5388100430714e-06, -1.65597e-6, -2.1848265806466e-07};
        const double x = s[0], y = s[1], z = s[2], r2 = x * x + y * y + z * z, r = std::sqrt(r2), u = z / r;
        double p[6] = {1.0, u}, dp[6] = {0.0, 1.0};
        for (int n = 1; n < 5; ++n) {
            p[n + 1] = ((2 * n + 1) * u * p[n] - n * p[n - 1]) / (n + 1);
            dp[n + 1] = (n + 1) * p[n] + u * dp[n];
        }
        // radial factor c multiplies the position, and the z axis gets an extra term
        double c = -mu / (r2 * r), extra_z = 0.0;
        for (int n = 2; n <= 5; ++n) {
            const double k = mu * j[n] * std::pow(radius_km / r, n) / (r2 * r);
            c += k * ((n + 1) * p[n] + u * dp[n]);
            extra_z -= k * r * dp[n];
        }
        return {s[3], s[4], s[5], c * x, c * y, c * z + extra_z};
    }

    // Classical fourth-order Runge-Kutta, 5 s steps: metres over a day.
    static Vector6 integrate(Vector6 s, double minutes) {
        const double h = 5.0;
        const int steps = static_cast<int>(std::lround(minutes * 60.0 / h));
        auto add = [](const Vector6& a, const Vector6& b, double f) {
            Vector6 out;
            for (int k = 0; k < 6; ++k) out[k] = a[k] + f * b[k];
            return out;
        };
        for (int n = 0; n < steps; ++n) {
            const auto k1 = derivative(s), k2 = derivative(add(s, k1, h / 2)), k3 = derivative(add(s, k2, h / 2)),
                       k4 = derivative(add(s, k3, h));
            for (int k = 0; k < 6; ++k) s[k] += h / 6.0 * (k1[k] + 2.0 * k2[k] + 2.0 * k3[k] + k4[k]);
        }
        return s;
    }

    std::vector<Case> cases;
};

// The theories share Brouwer's secular terms (second order in J2, first in J4): found to drift
// apart by at most 4e-11 rad in a day (LEO perigee and mean anomaly, at the sharpness of
// Orekit's mean elements).
TEST_F(BrouwerLyddane, SecularRatesMatchOrekit) {
    for (const auto& c : cases) {
        const auto rates = ppt3_detail::zonal_secular_rates(c.mean.a, c.mean.e, std::cos(c.mean.i));
        const double day = 1440.0 / canonical_minutes;  // the drift over a day, rad
        EXPECT_NEAR(rates.node * day, c.rates[0] * 1440.0, 1e-10) << c.name;
        EXPECT_NEAR(rates.argp * day, c.rates[1] * 1440.0, 1e-10) << c.name;
        EXPECT_NEAR(rates.mean_anomaly * day, c.rates[2] * 1440.0, 1e-10) << c.name;
    }
}

// The zonal theory's states against the J2-J5 equations of motion integrated from its own
// osculating state at the start. A first-order theory drifts by its neglected J2^2 short-period
// terms; found: LEO 0.28 km in the first five hours and 1.38 km at a day, SSO 0.80 and 3.82, MEO
// 9 m and 5 m, Molniya (near the critical inclination, where the model damps Brouwer's divisor)
// 2.64 and 2.26 km (5.9 km at a day without the J4 and J5 long-period terms), the retrograde orbit
// 0.65 and 0.30 km. The long-period terms barely change over a day, so they cancel between the
// two starts from one state and leave the other orbits as they were; their own check is against
// Orekit below. A sign error in a short-period term shows within the first orbit (kilometres even
// for MEO). Orekit's own states were no oracle here: from its osculating state the same
// integration leaves its theory by about 35 km in a day for the LEO case.
TEST_F(BrouwerLyddane, StatesFollowTheZonalEquationsOfMotion) {
    const std::map<std::string, std::pair<double, double>> tolerance_km = {
        {"LEO", {0.35, 1.7}}, {"SSO", {1.0, 4.6}}, {"MEO", {0.011, 0.006}}, {"Molniya", {3.2, 2.8}},
        {"Retrograde", {0.8, 0.36}}};
    for (const auto& c : cases) {
        const auto [early, day] = tolerance_km.at(c.name);
        auto state = analytic_state(c, 0.0);
        for (int step = 1; step <= 144; ++step) {
            state = integrate(state, 10.0);
            const auto got = analytic_state(c, step * 10.0);
            const double miss = std::hypot(got[0] - state[0], got[1] - state[1], got[2] - state[2]);
            if (step <= 30) EXPECT_LT(miss, early) << c.name << " at " << step * 10 << " min";
            if (step == 144) EXPECT_LT(miss, day) << c.name << " at a day";
        }
    }
}

// Orekit's Brouwer-Lyddane long-period corrections of J3, J4 and J5 (osculating elements at the
// epoch with J2 to J5 less those with J2 alone, make_brouwer_long_period.py), with the same damping
// of the critical-inclination divisor. They are first-order corrections recombined in Lyddane's
// variables; the recombination mixes them with the J2 terms by at most 0.2 percent in these cases,
// and adds to the eccentricity the second-order |(de, e dl)|^2 / 2e (bounded here by twice that).
TEST(BrouwerLyddaneLongPeriod, MatchesOrekit) {
    std::ifstream in(std::string(TARVELO_TEST_DATA) + "/propagation/brouwer_long_period_orekit.txt");
    ASSERT_TRUE(in);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string name;
        double a, e, i, node, argp, m, de, dnode, dlongitude;
        f >> name >> a >> e >> i >> node >> argp >> m >> de >> dnode >> dlongitude;
        ++count;
        i *= deg;
        const double theta = std::cos(i);
        const auto lp = ppt3_detail::odd_and_j4_terms(ppt3_detail::zonal_coefficients(a / 6378.135, e, i), argp * deg);
        auto near = [](double got, double want) { return std::fabs(got - want) <= 3e-3 * std::fabs(want) + 2e-9; };
        EXPECT_NEAR(lp.de, de, 3e-3 * std::fabs(de) + (lp.de * lp.de + lp.edl * lp.edl) / e) << name;
        EXPECT_PRED2(near, lp.half_dh / std::sin(i / 2.0), dnode) << name;
        EXPECT_PRED2(near, lp.dlgh, dlongitude) << name;
        // Axial symmetry keeps the polar angular momentum sqrt(a (1 - e^2)) cos i.
        const double eta = std::sqrt(1.0 - e * e);
        EXPECT_NEAR(-e * theta / eta * lp.de - eta * std::sin(i) * lp.di, 0.0, 1e-12) << name;
    }
    EXPECT_EQ(count, 10);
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
