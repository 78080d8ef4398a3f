// Close-approach screening on the GPU against an analytic oracle: circular orbits
// whose distance is known at every instant in double precision, scanned and
// golden-section refined on the host. Covers tile decoding past one tile, the
// overflow protocol (doubling, splitting, declining) and the vs-one kernel.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "gpu/conjunction_screen.hpp"

namespace tarvelo::gpu {
namespace {

// Returns the process-wide GPU context, or throws with the reason the GPU is unavailable. A test
// without a device then fails with that message instead of dereferencing null.
const GpuContext& device() {
    const GpuContext* context = GpuContext::get();
    if (context == nullptr) throw std::runtime_error("no GPU context: " + wgpu_unavailable_reason());
    return *context;
}

using Vec = std::array<double, 3>;

// Circular orbit given by radius (km), node angle, inclination and phase at t = 0, all in radians.
// rate() is the mean motion sqrt(mu / r^3) with mu = 398600.4418 km^3/s^2. At r = 7000 km that is
// about 1.078e-3 rad/s, a period near 5830 s.
struct Circular {
    double radius, raan, inclination, phase;
    [[nodiscard]] double rate() const { return std::sqrt(398600.4418 / (radius * radius * radius)); }
    // u is the angle along the orbit at time t. p points to the node and q lies in the plane at
    // right angles to it, so r = R(cos u p + sin u q). v is the time derivative of r, with speed R
    // * rate, about 7.55 km/s at 7000 km.
    [[nodiscard]] std::pair<Vec, Vec> state(double t) const {
        const double u = phase + rate() * t;
        const Vec p{std::cos(raan), std::sin(raan), 0.0};
        const Vec q{-std::cos(inclination) * std::sin(raan), std::cos(inclination) * std::cos(raan),
                    std::sin(inclination)};
        Vec r{}, v{};
        for (int c = 0; c < 3; ++c) {
            r[c] = radius * (std::cos(u) * p[c] + std::sin(u) * q[c]);
            v[c] = radius * rate() * (-std::sin(u) * p[c] + std::cos(u) * q[c]);
        }
        return {r, v};
    }
};

// Exact double-precision distance. Each GPU record is checked against it, and the oracle's
// golden-section search minimises it.
double distance(const Circular& a, const Circular& b, double t) {
    const auto [ra, va] = a.state(t);
    const auto [rb, vb] = b.state(t);
    return std::hypot(ra[0] - rb[0], ra[1] - rb[1], ra[2] - rb[2]);
}

// Relative speed at t. The matching loop uses it to decide whether a minimum's time is sharp
// enough to compare.
double relative_speed(const Circular& a, const Circular& b, double t) {
    const auto [ra, va] = a.state(t);
    const auto [rb, vb] = b.state(t);
    return std::hypot(va[0] - vb[0], va[1] - vb[1], va[2] - vb[2]);
}

// Knots are 60 s apart, and 121 knots span 7200 s. Records are kept only at or below 20 km.
constexpr double step = 60.0;
constexpr std::uint32_t n_knots = 121;  // two hours
constexpr double span = step * (n_knots - 1);
constexpr double threshold = 20.0;

// 513 satellites (two tiles): random planes and phases in a 20 km shell, plus three
// co-orbital neighbours 5 km apart (0-1 and 2-512), close at every knot interval.
struct Scene {
    std::vector<Circular> orbits;
    std::vector<float> knots;
    std::vector<float> bounds;
    ScreeningRecord record;
};

// The fixed seed makes the scene the same on every run. Radii lie in a 20 km wide shell, so no two
// orbits differ in radius by more than the threshold.
Scene make_scene(std::uint32_t n) {
    Scene s;
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi), radius(7000.0, 7020.0),
        inclination(0.0, 1.75);
    for (std::uint32_t i = 0; i < n; ++i) s.orbits.push_back({radius(random), angle(random), inclination(random), angle(random)});
    // Satellite 1 copies satellite 0 with 5 / R rad more phase, which is 5 km of arc ahead. With
    // equal radius and rate the gap never changes. Satellite 512 does the same behind satellite 2,
    // so that pair straddles the first tile boundary.
    s.orbits[1] = s.orbits[0];
    s.orbits[1].phase += 5.0 / s.orbits[0].radius;
    if (n > 512) {
        s.orbits[512] = s.orbits[2];
        s.orbits[512].phase -= 5.0 / s.orbits[2].radius;
    }
    // Knot-major layout: knot k of satellite i starts at float (k * n + i) * 6, position first and
    // then velocity, each narrowed to f32.
    s.knots.resize(6ULL * n_knots * n);
    for (std::uint32_t k = 0; k < n_knots; ++k) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto [r, v] = s.orbits[i].state(k * step);
            for (int c = 0; c < 3; ++c) {
                s.knots[(k * n + i) * 6 + c] = static_cast<float>(r[c]);
                s.knots[(k * n + i) * 6 + 3 + c] = static_cast<float>(v[c]);
            }
        }
    }
    // Two values per satellite, both the orbit radius, which is constant on a circular orbit.
    for (const auto& o : s.orbits) {
        s.bounds.push_back(static_cast<float>(o.radius));
        s.bounds.push_back(static_cast<float>(o.radius));
    }
    // Field order: threshold km, knot step s, satellite count, knot count.
    s.record = {threshold, step, n, n_knots};
    return s;
}

// Built once and shared by every test that uses the 513-satellite scene.
const Scene& scene() {
    static const Scene s = make_scene(513);
    return s;
}

// Screened once with the default capacity and reused by the three tests that compare against it. A
// failure throws with the error message.
const std::vector<GpuCloseApproach>& full_report() {
    static const std::vector<GpuCloseApproach> report = [] {
        auto found = screen_all_pairs_gpu(device(), scene().record, scene().knots, scene().bounds);
        if (!found) throw std::runtime_error(found.error().message());
        return std::move(*found);
    }();
    return report;
}

// A true minimum: the pair (i < j), its time in seconds from the first knot, and its distance in
// km.
struct Minimum {
    std::uint32_t i, j;
    double t, d;
};

// Every local minimum of the true distance below the threshold: a 10 s scan, then
// golden-section search over the bracket of each sampled minimum.
std::vector<Minimum> oracle_minima(const std::vector<Circular>& orbits) {
    // A 10 s scan over 7200 s gives 721 samples per satellite.
    constexpr double h = 10.0;
    const auto samples = static_cast<std::size_t>(span / h) + 1;
    std::vector<Vec> positions(orbits.size() * samples);
    for (std::size_t i = 0; i < orbits.size(); ++i)
        for (std::size_t m = 0; m < samples; ++m) positions[i * samples + m] = orbits[i].state(m * h).first;
    std::vector<Minimum> out;
    std::vector<double> d(samples);
    for (std::uint32_t i = 0; i < orbits.size(); ++i) {
        for (std::uint32_t j = i + 1; j < orbits.size(); ++j) {
            // Pairs whose radii differ by more than the threshold can never come within it.
            if (std::fabs(orbits[i].radius - orbits[j].radius) > threshold) continue;
            for (std::size_t m = 0; m < samples; ++m) {
                const Vec& a = positions[i * samples + m];
                const Vec& b = positions[j * samples + m];
                d[m] = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
            }
            for (std::size_t m = 0; m < samples; ++m) {
                // Ties count on the left but not on the right, so a flat run of equal samples
                // yields one minimum, at its last sample.
                const bool left = m == 0 || d[m] <= d[m - 1];
                const bool right = m + 1 == samples || d[m] < d[m + 1];
                // The 5 km margin keeps sampled minima slightly above the threshold, because the
                // true minimum between samples can fall below it.
                if (!left || !right || d[m] > threshold + 5.0) continue;
                // The bracket covers one sample either side, clipped to [0, span]. Eighty
                // golden-section steps shrink it by 0.618^80, far below double resolution.
                double a = std::max(0.0, (m - 1.0) * h), b = std::min(span, (m + 1.0) * h);
                const double g = (std::sqrt(5.0) - 1.0) / 2.0;
                for (int it = 0; it < 80; ++it) {
                    const double x1 = b - g * (b - a), x2 = a + g * (b - a);
                    if (distance(orbits[i], orbits[j], x1) < distance(orbits[i], orbits[j], x2)) b = x2;
                    else a = x1;
                }
                const double t = 0.5 * (a + b);
                const double dt = distance(orbits[i], orbits[j], t);
                if (dt <= threshold) out.push_back({i, j, t, dt});
            }
        }
    }
    return out;
}

// These two pairs keep a constant 5 km gap, so they have no distinct minimum and are counted on
// their own.
bool co_orbital(std::uint32_t i, std::uint32_t j) { return (i == 0 && j == 1) || (i == 2 && j == 512); }

TEST(ConjunctionScreenGpu, FindsEveryApproachOfTheAnalyticOracleAcrossTwoTiles) {
    const Scene& s = scene();
    // With 512 satellites per tile, t tiles give t(t + 1) / 2 tile pairs. That is 1 for 512
    // satellites, 3 for 513 (two tiles) and 6 for 1025 (three tiles).
    EXPECT_EQ(conjunction_tile_pairs(512), 1U);
    EXPECT_EQ(conjunction_tile_pairs(513), 3U);
    EXPECT_EQ(conjunction_tile_pairs(1025), 6U);
    const auto* found = &full_report();
    // The report is ordered by pair, then by time of closest approach.
    ASSERT_TRUE(std::ranges::is_sorted(found->begin(), found->end(), [](const auto& a, const auto& b) {
        return std::tie(a.sat_i, a.sat_j, a.tca_offset_seconds) < std::tie(b.sat_i, b.sat_j, b.tca_offset_seconds);
    }));

    // f32 knots near 7000 km carry 0.5 m steps; the 60 s Hermite adds well under that.
    constexpr double distance_tolerance = 3e-3;
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::size_t co_orbital_records = 0;
    // Every record has i < j and lies within the threshold. Each must also match the true distance
    // at its own time to within 3 m.
    for (const auto& a : *found) {
        ASSERT_LT(a.sat_i, a.sat_j);
        ASSERT_LE(a.min_dist, threshold);
        // Every record is a real distance at its own time.
        EXPECT_NEAR(a.min_dist, distance(s.orbits[a.sat_i], s.orbits[a.sat_j], a.tca_offset_seconds),
                    distance_tolerance)
            << a.sat_i << "-" << a.sat_j << " at " << a.tca_offset_seconds;
        pairs.insert({a.sat_i, a.sat_j});
        co_orbital_records += co_orbital(a.sat_i, a.sat_j) ? 1 : 0;
    }
    // The co-orbital pairs are close over every interval: one record per interval, so
    // tile pairs (0,0) and (0,1) were each screened once.
    EXPECT_EQ(co_orbital_records, 2 * (n_knots - 1));

    const auto minima = oracle_minima(s.orbits);
    std::size_t checked = 0;
    for (const auto& m : minima) {
        // Minima within 50 m of the threshold are skipped, since f32 round-off could put the GPU
        // value on either side of it.
        if (co_orbital(m.i, m.j) || m.d > threshold - 0.05) continue;
        ++checked;
        // At low relative speed the distance curve is flat near its minimum, so its time is
        // loosely defined. Time is compared, within 0.05 s, only when the relative speed exceeds
        // 0.5 km/s.
        const bool fast = relative_speed(s.orbits[m.i], s.orbits[m.j], m.t) > 0.5;
        const auto match = std::ranges::find_if(*found, [&](const GpuCloseApproach& a) {
            return a.sat_i == m.i && a.sat_j == m.j && std::fabs(a.min_dist - m.d) <= distance_tolerance &&
                   (!fast || std::fabs(a.tca_offset_seconds - m.t) <= 0.05);
        });
        EXPECT_NE(match, found->end()) << "missed " << m.i << "-" << m.j << " at " << m.t << " s, " << m.d << " km";
    }
    // At least 21 minima must be checked so the comparison is not empty. Finding pair (2, 512)
    // shows that cross-tile pairs are screened.
    EXPECT_GT(checked, 20U);
    EXPECT_TRUE(pairs.contains({2, 512}));
}

TEST(ConjunctionScreenGpu, OverflowIsRescreenedNeverTruncated) {
    const Scene& s = scene();
    const auto* full = &full_report();
    // Since i < j, sat_j < 512 means both satellites are in tile 0. sat_i < 512 <= sat_j means
    // tile pair (0,1). Tile 1 holds only satellite 512, so (1,1) stays at 0.
    std::array<std::uint32_t, 3> per_tile_pair{};  // (0,0), (0,1), (1,1)
    for (const auto& a : *full) ++per_tile_pair[a.sat_j < 512 ? 0 : (a.sat_i < 512 ? 1 : 2)];
    ASSERT_GT(per_tile_pair[1], 0U);
    // Doubling up to the limit, then halves: the same report.
    const std::uint32_t largest = std::ranges::max(per_tile_pair);
    // A first capacity of a third of the largest count forces an overflow. The limit equals the
    // largest count, so every tile pair fits in the end, and the result must equal the full report
    // exactly.
    auto split = screen_all_pairs_gpu(device(), s.record, s.knots, s.bounds, ScreenCapacity{largest / 3, largest});
    ASSERT_TRUE(split) << split.error().message();
    EXPECT_EQ(*split, *full);
    // A tile pair that alone overflows the limit is declined, not cut short.
    auto declined = screen_all_pairs_gpu(device(), s.record, s.knots, s.bounds, ScreenCapacity{largest - 1, largest - 1});
    ASSERT_FALSE(declined);
    EXPECT_NE(declined.error().message().find("alone yields"), std::string::npos) << declined.error().message();
    EXPECT_FALSE(declined.error().device_fault);
}

TEST(ConjunctionScreenGpu, VsOneEqualsTheAllPairsRowOfItsSatellite) {
    const Scene& s = scene();
    const auto* full = &full_report();
    // External = satellite 0, members = satellites 1..512: member minus external is
    // the exact negation of the all-pairs relative motion, so records agree bit for bit.
    const std::uint32_t n = s.record.n_sats - 1;
    std::vector<float> members(6ULL * n_knots * n), external(6ULL * n_knots);
    for (std::uint32_t k = 0; k < n_knots; ++k) {
        // Per knot, satellite 0's six floats become the external knot. The next n satellites,
        // contiguous in the knot-major layout, become the members.
        std::copy_n(&s.knots[(k * s.record.n_sats) * 6], 6, &external[k * 6]);
        std::copy_n(&s.knots[(k * s.record.n_sats + 1) * 6], 6ULL * n, &members[(k * n) * 6]);
    }
    // subspan(2) drops satellite 0's bounds pair, which is passed separately as the external
    // bounds.
    VsOneInput input{members, external, std::span(s.bounds).subspan(2), s.bounds[0], s.bounds[1],
                     {threshold, step, n, n_knots}};
    std::vector<GpuCloseApproach> expected;
    for (const auto& a : *full) {
        // Satellite 0's all-pairs records, renumbered: sat_i becomes the member index sat_j − 1
        // and sat_j becomes 0. The full report is sorted, so their order is kept.
        if (a.sat_i == 0) expected.push_back({a.sat_j - 1, 0, a.tca_offset_seconds, a.min_dist});
    }
    ASSERT_FALSE(expected.empty());
    auto vs_one = conjunction_screen_vs_one_gpu(device(), input);
    ASSERT_TRUE(vs_one) << vs_one.error().message();
    EXPECT_EQ(*vs_one, expected);
    // From one record, doubling reaches the complete report; below it, a decline.
    const auto count = static_cast<std::uint32_t>(expected.size());
    // Starting at one record with the limit equal to the expected count, growth must reach the
    // exact report. A limit one smaller must decline.
    auto doubled = conjunction_screen_vs_one_gpu(device(), input, ScreenCapacity{1, count});
    ASSERT_TRUE(doubled) << doubled.error().message();
    EXPECT_EQ(*doubled, expected);
    EXPECT_FALSE(conjunction_screen_vs_one_gpu(device(), input, ScreenCapacity{1, count - 1}));
}

TEST(ConjunctionScreenGpu, RefusesInputsTheKernelsCannotScreen) {
    // Four satellites, with 0 and 1 co-orbital. There is no satellite 512.
    const Scene small = make_scene(4);
    struct Case {
        ScreeningRecord record;
        std::size_t knot_values;
        const char* message;
    };
    // Each case breaks exactly one input. The first case's 24 floats are 6 × 4 × 1, which matches
    // its single knot. The last case is one float short of 6 × 121 × 4.
    const Case cases[] = {
        {{threshold, step, 4, 1}, 24, "n_knots must be at least 2, got 1"},
        {{threshold, 0.0, 4, n_knots}, small.knots.size(), "knot_step_seconds must be finite and positive, got 0"},
        {{std::nan(""), step, 4, n_knots}, small.knots.size(), "threshold_km must be finite and non-negative, got nan"},
        {{threshold, step, 4, n_knots}, small.knots.size() - 1, "knots holds"},
    };
    for (const auto& c : cases) {
        auto r = screen_all_pairs_gpu(device(), c.record, std::span(small.knots).first(c.knot_values), small.bounds);
        ASSERT_FALSE(r) << c.message;
        // Every one of these is rejected as an input error rather than a device fault, and its
        // message must contain the expected text.
        EXPECT_FALSE(r.error().device_fault);
        EXPECT_NE(r.error().message().find(c.message), std::string::npos) << r.error().message();
    }
    // An empty capacity still grows to one record; the co-orbital pair's 120 then decline.
    auto empty = screen_all_pairs_gpu(device(), small.record, small.knots, small.bounds, ScreenCapacity{0, 0});
    ASSERT_FALSE(empty);
    EXPECT_FALSE(empty.error().device_fault);
    // One satellite has no pair: nothing to dispatch.
    auto single = screen_all_pairs_gpu(device(), {threshold, step, 1, n_knots}, std::span(small.knots).first(6 * n_knots),
                                       std::span(small.bounds).first(2));
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->empty());
}

}  // namespace
}  // namespace tarvelo::gpu
