/*
 * Tests the sky-rate-time pair blocking envelope against a direct restatement of its rule. A pair
 * passes the sky stage when its gap, or that gap folded to a whole number of sidereal days, is
 * within the window, and its separation is within a reach. The reach is built from slack, gap
 * times a rate-band envelope, and observer parallax. Otherwise the pole stage can admit pairs
 * within long_gap whose orbit-pole caps are close enough. Random keys compare admits with
 * brute_force, and fixed cases probe each boundary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <Eigen/Geometry>

#include "estimation/uct/pair_blocking/pair_blocking.hpp"

namespace pair_blocking_test {

using namespace tarvelo;
using estimation::BlockingEnvelope;
using estimation::SkyBlockingKey;
using estimation::UCTPairBlocking;

constexpr double PI = std::numbers::pi;

UCTPairBlocking sky_preset() {
    // These values fix the numbers the cases use: two 1800 s windows, reach factor 2, slack 0.003
    // rad and a minimum range of 20000 km.
    return UCTPairBlocking::sky_rate_time(time::TimeSpan::from_seconds(1800), time::TimeSpan::from_seconds(1800), 2.0,
                                          0.003, 20000.0)
        .value();
}
UCTPairBlocking pole_preset() {
    // Adds the pole stage: a long gap of three days, slack 0.02 rad and a drift of 2e-6 rad per
    // second.
    return UCTPairBlocking::sky_rate_time_or_orbit_pole(sky_preset(), time::TimeSpan{3, 0}, 0.02, 2e-6).value();
}

SkyBlockingKey key(double seconds, double ra, double dec, std::uint8_t band = 0) {
    SkyBlockingKey k;
    k.epoch = time::ModifiedJulianDate{60000, 0, time::TimeSystem::UTC}.add_span(time::TimeSpan::from_seconds(seconds));
    k.right_ascension = ra;
    k.declination = dec;
    k.observer_position = {6378.137, 0.0, 0.0};
    k.rate_band = band;
    k.valid = true;
    return k;
}

Eigen::Vector3d unit(double ra, double dec) {
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

// Each scope's rule restated: the nearest whole number of sidereal days by search, separations
// and cap distances from vector angles.
bool brute_force(const BlockingEnvelope& g, const SkyBlockingKey& a, const SkyBlockingKey& b) {
    const double dt = static_cast<double>(b.epoch.days - a.epoch.days) * 86400.0 +
                      static_cast<double>(b.epoch.nanoseconds - a.epoch.nanoseconds) * 1e-9;
    std::optional<double> h;
    if (std::abs(dt) <= g.max_gap) h = std::abs(dt);
    // The gap is folded only when it misses the plain window. The first n within ±10 whose
    // remainder lies within the tolerance supplies the gap used for the reach.
    for (int n = -10; !h && g.cross_night_tolerance > 0 && n <= 10; ++n)
        if (n != 0 && std::abs(dt - n * 86164.0905) <= g.cross_night_tolerance) h = std::abs(dt - n * 86164.0905);
    if (h) {
        // Unlocated keys and band 4 are admitted before any separation test.
        if (!a.valid || !b.valid || std::max(a.rate_band, b.rate_band) == 4) return true;
        const double rates[] = {40.0, 400.0, 4000.0, 8000.0};
        const double baseline = (a.observer_position - b.observer_position).norm();
        // For example, a 2000 km baseline against 20000 km gives 2 asin(0.05), about 0.1 rad.
        // Baselines of twice min_range or more cap the parallax at pi.
        const double parallax = baseline >= 2 * g.min_range ? PI : 2 * std::asin(baseline / (2 * g.min_range));
        const double reach = g.angular_slack + *h * g.reach_factor * rates[std::max(a.rate_band, b.rate_band)] *
                                                   PI / (180.0 * 3600.0) + parallax;
        const Eigen::Vector3d ua = unit(a.right_ascension, a.declination), ub = unit(b.right_ascension, b.declination);
        // atan2 of the cross and dot products keeps the angle accurate near 0 and pi. A reach of
        // pi or more admits any direction.
        if (reach >= PI || reach >= std::atan2(ua.cross(ub).norm(), ua.dot(ub))) return true;
    }
    // A pair refused by the sky stage still falls through to the pole stage, which refuses it when
    // absent or past long_gap.
    if (!g.has_pole_stage || std::abs(dt) > g.long_gap) return false;
    if (!a.pole_cap || !b.pole_cap) return true;
    const auto& ca = a.pole_cap->centre;
    const auto& cb = b.pole_cap->centre;
    return std::atan2(ca.cross(cb).norm(), ca.dot(cb)) <=
           a.pole_cap->radius + b.pole_cap->radius + g.pole_slack + std::abs(dt) * g.pole_drift_rate;
}

TEST(PairBlocking, AdmitsAsTheBruteForceRuleOverRandomKeys) {
    std::mt19937_64 rng(37);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<SkyBlockingKey> keys;
    for (int i = 0; i < 80; ++i) {
        // Gaps within the short window, near whole sidereal days, and up to four days.
        const double days[] = {0.0, 86164.0905, 2 * 86164.0905, 3.5 * 86400.0 * u(rng)};
        const double t = days[i % 4] + 4000.0 * (u(rng) - 0.5);
        // Right ascension clustered on both sides of 0 / 2 pi; declination near a pole for some.
        double ra = std::fmod(0.6 * (u(rng) - 0.5) + 2 * PI, 2 * PI);
        const double dec = i % 5 == 0 ? (PI / 2 - 0.05 * u(rng)) * (i % 10 == 0 ? 1 : -1) : 0.8 * (u(rng) - 0.5);
        if (i % 7 == 3) ra = 2 * PI * u(rng);
        // Every fifth key from index 4 is band 4. The rest take bands 0 to 3 in runs of three
        // indices.
        auto k = key(t, ra, dec, static_cast<std::uint8_t>(i % 5 == 4 ? 4 : (i / 3) % 4));
        k.valid = i % 11 != 5;  // unlocated keys
        if (i % 3 == 1) k.observer_position = {6378.137 * std::cos(0.5), 6378.137 * std::sin(0.5), 0.0};  // 3180 km away
        // Every fourth key from index 2 has no cap, which exercises the no-cap rule.
        if (i % 4 != 2) k.pole_cap = estimation::OrbitPoleCap{unit(2 * PI * u(rng), 1.2 + 0.3 * u(rng)), 0.05 * u(rng)};
        keys.push_back(k);
    }
    for (const auto& scope : {sky_preset(), pole_preset()}) {
        const auto gates = BlockingEnvelope::of(scope).value();
        int admitted = 0, refused = 0;
        for (const auto& a : keys)
            for (const auto& b : keys) {
                // Every ordered pair, each key with itself included, must match the brute force
                // and the reversed order.
                const bool verdict = estimation::admits(gates, a, b);
                ASSERT_EQ(verdict, brute_force(gates, a, b)) << to_string(scope);
                ASSERT_EQ(verdict, estimation::admits(gates, b, a));
                (verdict ? admitted : refused)++;
            }
        // Each verdict must occur more than 600 times in the 6400 pairs, so both branches are
        // exercised.
        EXPECT_GT(admitted, 600) << to_string(scope);
        EXPECT_GT(refused, 600) << to_string(scope);
    }
    // BlockSameSensor has no sky envelope, so of yields nothing.
    EXPECT_FALSE(BlockingEnvelope::of(UCTPairBlocking{estimation::BlockSameSensor{}}));
}

TEST(PairBlocking, TimeWindowsParallaxAndPoleCaps) {
    const auto sky = BlockingEnvelope::of(sky_preset()).value();
    const auto pole = BlockingEnvelope::of(pole_preset()).value();
    const double band0 = 2.0 * estimation::RATE_BAND_ENVELOPES[0];
    struct Case {
        const char* name;
        const BlockingEnvelope& gates;
        SkyBlockingKey a, b;
        bool admitted;
    };
    auto far_observer = key(0, 1.0, 0.0);
    far_observer.observer_position += Eigen::Vector3d(0.0, 2000.0, 0.0);
    auto capped = [](SkyBlockingKey k, double ra) {
        k.pole_cap = estimation::OrbitPoleCap{unit(ra, 1.0), 0.01};
        return k;
    };
    const double three_days = 259200.0, allowance = 0.01 + 0.01 + 0.02 + three_days * 2e-6;
    // The sidereal-day cases fold to a 600 s gap, and the ±1e-6 rad offsets sit on either side of
    // 0.003 + 600 band0. In the pole cases, the 3 rad separation fails the sky stage. The cap
    // allowance is then 0.04 + 259200 × 2e-6 ≈ 0.558 rad. Dividing by cos(1) turns it into a right
    // ascension difference at declination 1, and the factors 0.99 and 1.15 put the pair under and
    // over it.
    const Case cases[] = {
        {"90 minutes apart, same direction", sky, key(0, 1.0, 0.0), key(5400, 1.0, 0.0), false},
        {"a sidereal day and 10 minutes, inside the folded reach", sky, key(0, 1.0, 0.0),
         key(86164.0905 + 600, 1.0 + 0.003 + 600 * band0 - 1e-6, 0.0), true},
        {"a sidereal day and 10 minutes, just beyond it", sky, key(0, 1.0, 0.0),
         key(86164.0905 + 600, 1.0 + 0.003 + 600 * band0 + 1e-6, 0.0), false},
        {"0.4 sidereal days: no folding", sky, key(0, 1.0, 0.0), key(0.4 * 86164.0905, 1.0, 0.0), false},
        {"2000 km baseline adds 2 asin(0.05)", sky, key(0, 1.0, 0.0),
         key(0, 1.0 + 0.003 + 2 * std::asin(0.05) - 1e-6, 0.0), false},
        {"2000 km baseline, observed", sky, far_observer, key(0, 1.0 + 0.003 + 2 * std::asin(0.05) - 1e-6, 0.0), true},
        {"band 4 always admitted", sky, key(0, 0.0, 0.0, 4), key(100, 3.0, 0.0), true},
        {"right ascension wraps at 0", sky, key(0, 2 * PI - 0.001, 0.0), key(0, 0.001, 0.0), true},
        {"three days, caps within the allowance", pole, capped(key(0, 0, 0), 0.0),
         capped(key(three_days, 3.0, 0.0), allowance / std::cos(1.0) * 0.99), true},
        {"three days, caps beyond the allowance", pole, capped(key(0, 0, 0), 0.0),
         capped(key(three_days, 3.0, 0.0), allowance / std::cos(1.0) * 1.15), false},
        {"a key without a cap in the pole stage", pole, capped(key(0, 0, 0), 0.0), key(three_days, 3.0, 0.0), true},
        {"beyond long_gap", pole, key(0, 0, 0), key(three_days + 1, 3.0, 0.0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(estimation::admits(c.gates, c.a, c.b), c.admitted) << c.name;
        EXPECT_EQ(estimation::admits(c.gates, c.b, c.a), c.admitted) << c.name;
    }
}

TEST(PairBlocking, RateBandsAndScopeEquality) {
    EXPECT_EQ(estimation::rate_band(0.0), 0);
    // 0.00019392547244381436 stays in band 0 while 0.0002 moves to band 1, so a band edge lies
    // between them. 0.04 lies past band 3 and lands in band 4.
    EXPECT_EQ(estimation::rate_band(0.00019392547244381436), 0);
    EXPECT_EQ(estimation::rate_band(0.0002), 1);
    EXPECT_EQ(estimation::rate_band(0.03878509448876287), 3);
    EXPECT_EQ(estimation::rate_band(0.04), 4);
    EXPECT_EQ(sky_preset(), sky_preset());
    EXPECT_NE(sky_preset(), pole_preset());
    auto nan_slack = sky_preset();
    // A NaN slack makes a scope unequal even to itself, so equality compares the fields as
    // doubles.
    std::get<estimation::BlockSkyRateTime>(nan_slack.variant).angular_slack = std::nan("");
    EXPECT_NE(nan_slack, nan_slack);
    EXPECT_EQ(UCTPairBlocking{estimation::BlockSameSensor{}}, UCTPairBlocking{estimation::BlockSameSensor{}});
    EXPECT_NE(UCTPairBlocking{estimation::BlockSameSensor{}}, UCTPairBlocking{estimation::BlockNone{}});
}

}  // namespace pair_blocking_test
