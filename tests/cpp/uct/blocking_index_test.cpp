/*
 * Checks enumerate_blocked_pairs, which lists candidate tracklet pairs through an index, against
 * brute_force. brute_force applies admits to every pair with the same envelope and sky keys.
 * pool_of turns entries into parallel evidence arrays (fits, motion steps, pole caps) and
 * tracklets. Seeded random cases must give exactly the brute-force list, in the same order, across
 * hard geometries. Small pools show the empty and single-entry results, and broken inputs show
 * which ones throw logic_error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "estimation/uct/pair_blocking/blocking_index.hpp"
#include "estimation/uct/pair_blocking/pair_blocking.hpp"

namespace tarvelo {
namespace {

using namespace estimation;
using time::TimeSpan;

// DAY is a sidereal day in seconds, used to put entries on successive nights.
constexpr double PI = std::numbers::pi;
constexpr double DAY = 86164.0905;

// The evidence arrays and tracklets stay parallel by pool position, as enumerate_blocked_pairs
// reads them.
struct Pool {
    GroupingEvidence evidence;
    std::vector<Tracklet> tracklets;
};

// seconds counts from MJD 60000 in the entry's time system, and rate becomes the motion step's
// rate bound.
struct Entry {
    double seconds, ra, dec, rate;
    Eigen::Vector3d observer{6378.137, 0.0, 0.0};
    std::string sensor = "s1";
    std::optional<OrbitPoleCap> cap;
    time::TimeSystem system = time::TimeSystem::UTC;
};

// A ground-based entry of one sensor without a pole cap.
Entry at(double seconds, double ra, double dec, double rate) {
    Entry e;
    e.seconds = seconds, e.ra = ra, e.dec = dec, e.rate = rate;
    return e;
}

// Every motion step is {true, 10.0, rate}, and each tracklet's id is its position in the pool.
Pool pool_of(const std::vector<Entry>& entries) {
    Pool pool;
    for (const auto& e : entries) {
        TrackletFit fit;
        fit.epoch = time::ModifiedJulianDate{60000, 0, e.system}.add_span(TimeSpan::from_seconds(e.seconds));
        fit.right_ascension = e.ra;
        fit.declination = e.dec;
        fit.observer_state.position = elements::CartesianVector::from_eigen(e.observer);
        pool.evidence.fits.push_back(fit);
        pool.evidence.motion_steps.push_back({true, 10.0, e.rate});
        pool.evidence.pole_caps.push_back(e.cap);
        Tracklet t;
        t.id = std::to_string(pool.tracklets.size());
        t.sensor_id = e.sensor;
        pool.tracklets.push_back(t);
    }
    return pool;
}

// Every pair by entry position tested by the eligibility rule itself. A key is located only when
// its epoch relates to the earliest one (days, nanoseconds, time system).
std::vector<TrackletPair> brute_force(const Pool& pool, const UCTPairBlocking& scope, bool same_sensor,
                                      const std::vector<std::size_t>& indices) {
    const auto envelope = *BlockingEnvelope::of(scope);
    auto earliest = pool.evidence.fits[indices[0]]->epoch;
    for (const auto i : indices) earliest = std::min(earliest, pool.evidence.fits[i]->epoch);
    std::vector<SkyBlockingKey> keys;
    for (const auto i : indices) {
        keys.push_back(pair_blocking_sky_key(*pool.evidence.fits[i], pool.evidence.motion_steps[i].rate_bound,
                                             pool.evidence.pole_caps[i]));
        keys.back().valid = keys.back().valid && keys.back().epoch.sub(earliest).has_value();
    }
    // Pairs come out in the order of positions within indices, holding pool indices rather than
    // positions; the index must reproduce exactly this order.
    std::vector<TrackletPair> pairs;
    for (std::size_t p = 0; p < indices.size(); ++p)
        for (std::size_t q = p + 1; q < indices.size(); ++q)
            if (admits(envelope, keys[p], keys[q]) &&
                (!same_sensor || pool.tracklets[indices[p]].sensor_id == pool.tracklets[indices[q]].sensor_id))
                pairs.emplace_back(indices[p], indices[q]);
    return pairs;
}

Eigen::Vector3d unit(double ra, double dec) {
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

TEST(BlockingIndex, EmitsExactlyTheAdmittedPairsInOrder) {
    // sky and pole use default scopes, the second adding the orbit-pole stage. custom sets gap,
    // tolerance and slack in seconds and keeps the other arguments fixed.
    const auto sky = UCTPairBlocking{BlockSkyRateTime{}};
    const auto pole = UCTPairBlocking{BlockSkyRateTimeOrOrbitPole{}};
    const auto custom = [](double gap, double tolerance, double slack) {
        return *UCTPairBlocking::sky_rate_time(TimeSpan::from_seconds(gap), TimeSpan::from_seconds(tolerance), 1.0,
                                               slack, 20000.0);
    };
    const double rates[] = {1e-5, 1e-4, 1e-3, 0.01, 0.03, 0.05};
    // Each case draws its entries from the generator; u is uniform on [0, 1).
    using Draw = std::function<Entry(int, const std::function<double()>&)>;
    struct Case {
        const char* name;
        UCTPairBlocking scope;
        bool same_sensor;
        Draw draw;
        int count = 60;
    };
    const Case cases[] = {
        // A narrow window, geocentric observers and crowded cells make the index probe sky cells
        // rather than fall back to whole rows or whole band cells.
        {"right ascension wraps at 0 and 2 pi", custom(60.0, 0.0, 0.001), false,
         [&](int i, const auto& u) {
             // Right ascension within 0.02 of zero is folded into [0, 2π) by fmod, so about half
             // the entries sit just below 2π.
             Entry e = at(90.0 * u(), std::fmod(0.04 * (u() - 0.5) + 2 * PI, 2 * PI), 0.04 * (u() - 0.5),
                          rates[i % 2]);
             e.observer = Eigen::Vector3d::Zero();
             return e;
         },
         400},
        {"entries within the reach of a pole", custom(60.0, 0.0, 0.001), false,
         [&](int i, const auto& u) {
             // Declinations lie within 0.03 of the north pole for odd i and of the south pole for
             // even i.
             Entry e = at(90.0 * u(), 2 * PI * u(), (i % 2 ? 1 : -1) * (PI / 2 - 0.03 * u()), rates[i % 2]);
             e.observer = Eigen::Vector3d::Zero();
             return e;
         },
         400},
        {"unlocated entries", sky, false,
         [&](int i, const auto& u) {
             Entry e = at(3600.0 * u(), 0.1 * u(), 0.1 * u(), rates[i % 6]);
             // Every fifth entry has no right ascension and every seventh no rate, so their keys
             // cannot be located.
             if (i % 5 == 0) e.ra = NAN;
             if (i % 7 == 0) e.rate = NAN;
             // Whether or not the time tables can relate UT1 to UTC here, index and test agree.
             if (i % 9 == 4) e.system = time::TimeSystem::UT1;
             return e;
         }},
        {"folded cross-night pairs", sky, false,
         [&](int i, const auto& u) {
             // Four nights a sidereal day apart, each spread over 3000 around its centre.
             return at((i % 4) * DAY + 3000.0 * (u() - 0.5), 0.05 * u(), 0.05 * u(), rates[i % 2]);
         }},
        {"smallest row height", custom(1e-3, 0.0, 0.0), false,
         [&](int i, const auto& u) {
             Entry e = at(1e-3 * u(), 1e-5 * u(), 1e-5 * u(), rates[i % 2]);
             e.observer = Eigen::Vector3d::Zero();  // no parallax: the window is the slack alone
             // Every fourth entry lies exactly at (0, 0), giving duplicate sky positions.
             if (i % 4 == 0) e.ra = e.dec = 0.0;
             return e;
         }},
        {"largest row height", custom(10 * 86400.0, 0.0, 0.01), false,
         [&](int i, const auto& u) { return at(86400.0 * 12 * u(), 2 * PI * u(), 1.4 * (u() - 0.5), rates[i % 3]); }},
        {"an observer beyond min_range", sky, false,
         [&](int i, const auto& u) {
             Entry e = at(3600.0 * u(), 2 * PI * u(), 1.4 * (u() - 0.5), rates[i % 3]);
             if (i == 3) e.observer = {0.0, 0.0, 42164.0};
             return e;
         }},
        {"orbit-pole stage over days", pole, false,
         [&](int i, const auto& u) {
             Entry e = at(4 * 86400.0 * u(), 2 * PI * u(), 1.4 * (u() - 0.5), rates[i % 4]);
             // Two entries in three get a cap with an axis near ra 0 to 0.5, dec 1.0 to 1.3, and a
             // radius up to 0.05.
             if (i % 3) e.cap = OrbitPoleCap{unit(0.5 * u(), 1.0 + 0.3 * u()), 0.05 * u()};
             return e;
         }},
        {"same-sensor restriction", sky, true,
         [&](int i, const auto& u) {
             Entry e = at(3600.0 * u(), 0.05 * u(), 0.05 * u(), rates[i % 2]);
             // Two entries in three belong to sensor-a.
             e.sensor = i % 3 ? "sensor-a" : "sensor-b";
             return e;
         }},
    };
    // The fixed seed makes the draws, and so the expected pair lists, the same on every run.
    std::mt19937_64 rng(38);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const std::function<double()> u = [&] { return uniform(rng); };
    for (const auto& c : cases) {
        std::vector<Entry> entries;
        for (int i = 0; i < c.count; ++i) entries.push_back(c.draw(i, u));
        const Pool pool = pool_of(entries);
        std::vector<std::size_t> indices(entries.size());
        // 7 is coprime with both counts used, 60 and 400, so this is a permutation; for 60 it
        // begins 3, 10, 17.
        for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = (7 * i + 3) % indices.size();  // not ascending
        const auto expected = brute_force(pool, c.scope, c.same_sensor, indices);
        EXPECT_EQ(enumerate_blocked_pairs(pool.evidence, pool.tracklets, c.scope, c.same_sensor, indices), expected)
            << c.name;
        // Each table entry must exercise both verdicts to show the index separates anything.
        EXPECT_GT(expected.size(), 0U) << c.name;
        // The expected list must be neither empty nor every one of the n(n-1)/2 pairs.
        EXPECT_LT(expected.size(), indices.size() * (indices.size() - 1) / 2) << c.name;
    }
}

TEST(BlockingIndex, SmallPoolsAndBrokenInvariants) {
    const auto sky = UCTPairBlocking{BlockSkyRateTime{}};
    const Pool pool = pool_of({at(0.0, 1.0, 0.0, 1e-5), at(60.0, 1.0, 0.0, 1e-5)});
    EXPECT_TRUE(enumerate_blocked_pairs(pool.evidence, pool.tracklets, sky, false, {}).empty());
    EXPECT_TRUE(enumerate_blocked_pairs(pool.evidence, pool.tracklets, sky, false, {1}).empty());
    // Two indices yield their one pair in the order given, (1, 0), not sorted.
    EXPECT_EQ(enumerate_blocked_pairs(pool.evidence, pool.tracklets, sky, false, {1, 0}),
              (std::vector<TrackletPair>{{1, 0}}));
    // An index past the pool, a missing fit and a default-constructed scope each throw logic_error
    // instead of yielding pairs.
    EXPECT_THROW((void)enumerate_blocked_pairs(pool.evidence, pool.tracklets, sky, false, {0, 2}), std::logic_error);
    Pool unfitted = pool;
    unfitted.evidence.fits[1].reset();
    EXPECT_THROW((void)enumerate_blocked_pairs(unfitted.evidence, unfitted.tracklets, sky, false, {0, 1}),
                 std::logic_error);
    EXPECT_THROW((void)enumerate_blocked_pairs(pool.evidence, pool.tracklets, UCTPairBlocking{}, false, {0, 1}),
                 std::logic_error);
}

}  // namespace
}  // namespace tarvelo
