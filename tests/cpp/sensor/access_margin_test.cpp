// The access margin against gates recomputed independently (angles by atan2 of cross and dot,
// the shadow by the cylinder test of CartesianVector), the published edge cases, the track
// interpolation and the transmitter rotation.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "bodies/sensor/access_margin.hpp"
#include "elements/cartesian_vector.hpp"

namespace {

using tarvelo::bodies::BistaticGate;
using tarvelo::bodies::BistaticInput;
using tarvelo::bodies::earth_shadow_margin;
using tarvelo::bodies::interpolate_vector_track;
using tarvelo::bodies::rotate_vectors;
using tarvelo::bodies::sensor_access_margin;
using tarvelo::bodies::SensorConstraints;
using tarvelo::bodies::Transmitter;
using tarvelo::time::ModifiedJulianDate;
using tarvelo::time::TimeSystem;
using V = Eigen::Vector3d;

// The margin answers -INF for geometries it cannot judge, and these constants build such inputs.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// atan2 of |a×b| and a·b gives the angle in [0, π] without the precision loss of acos near 0 and
// π. A zero vector gives atan2(0, 0) = 0.
double angle(const V& a, const V& b) { return std::atan2(a.cross(b).norm(), a.dot(b)); }

// Shadow comes from the library's CartesianVector cylinder test, so here only the gate logic is
// recomputed, not the shadow model.
bool shadowed(const V& p, const V& sun) {
    return tarvelo::elements::CartesianVector::from_eigen(p).in_earth_shadow(
        tarvelo::elements::CartesianVector::from_eigen(sun));
}

// Every gate passes, recomputed from the positions without the library's margin arithmetic.
bool visible(const V& o, const V& t, const V& sun, const V& moon, const V& bore, const SensorConstraints& c) {
    const V los = t - o;
    // Every bound is inclusive, in line with a margin of exactly 0 counting as visible. angle(los,
    // -o) is measured from the direction to the Earth's centre, so an Earth minimum of π/2 keeps
    // the look above the observer's local horizontal plane.
    return angle(los, bore) <= c.maximum_target_angle && los.norm() <= c.maximum_range &&
           angle(los, sun - o) >= c.minimum_sun_angle && angle(los, moon - o) >= c.minimum_moon_angle &&
           angle(los, -o) >= c.minimum_earth_angle && (c.allow_target_eclipse || !shadowed(t, sun)) &&
           (c.allow_sensor_eclipse || !shadowed(o, sun));
}

V random_direction(std::mt19937_64& rng) {
    std::normal_distribution<double> n;
    // Normalising three independent standard normals gives a direction spread uniformly over the
    // sphere.
    return V(n(rng), n(rng), n(rng)).normalized();
}

TEST(SensorAccessMargin, SignMatchesIndependentGatesOverRandomGeometries) {
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int visible_count = 0, checked = 0;
    for (int i = 0; i < 20000; ++i) {
        // The product of two uniforms crowds observer radii toward the surface, between 6378 km
        // and 46378 km.
        const V o = random_direction(rng) * (6378.0 + 40000.0 * u(rng) * u(rng));
        const V t = random_direction(rng) * (6578.0 + 40000.0 * u(rng));
        const V sun = random_direction(rng) * 1.496e8;
        const V moon = random_direction(rng) * 3.84e5;
        // Even geometries aim the boresight near the target: the line of sight plus an offset of
        // up to 3000 km, so the cone gate passes often. Odd geometries point anywhere.
        const V bore = (i % 2 == 0) ? V(t - o + random_direction(rng) * 3000.0) : random_direction(rng);
        SensorConstraints c;
        // A limit above π lets the cone gate pass from any direction in some geometries.
        c.maximum_target_angle = 3.2 * u(rng);
        c.minimum_sun_angle = 1.0 * u(rng);
        c.minimum_moon_angle = 0.5 * u(rng);
        c.minimum_earth_angle = 2.0 * u(rng);
        // About 30% of geometries have no range limit at all.
        c.maximum_range = u(rng) < 0.3 ? INF : 50000.0 * u(rng);
        c.allow_target_eclipse = u(rng) < 0.5;
        c.allow_sensor_eclipse = u(rng) < 0.5;
        // The empty observer-shadow argument and std::nullopt leave the library to compute the
        // observer's shadow itself, with no bistatic gate.
        const double m = sensor_access_margin(o, t, sun, moon, bore, c, {}, std::nullopt);
        // Within 1e-9 of a limit the two formulas may round differently.
        if (std::abs(m) < 1e-9) continue;
        ++checked;
        const bool expected = visible(o, t, sun, moon, bore, c);
        visible_count += expected;
        // Only the sign is compared: a non-negative margin means visible.
        ASSERT_EQ(m >= 0.0, expected) << "geometry " << i << " margin " << m;
    }
    // Requiring more than 5% of checked geometries on each side keeps the sign check from passing
    // with a single outcome.
    EXPECT_GT(visible_count, checked / 20);  // both outcomes well represented
    EXPECT_LT(visible_count, checked - checked / 20);
}

TEST(SensorAccessMargin, BistaticGateMatchesIndependentRangeProductAndElevation) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 5000; ++i) {
        const V o = random_direction(rng) * 6378.137;
        const V t = random_direction(rng) * (6800.0 + 3000.0 * u(rng));
        BistaticGate gate;
        std::vector<V> inertial;
        bool expected = false;
        // Each geometry has two transmitters. The target counts as detected when either one passes
        // both its elevation test and its range-product test.
        for (int k = 0; k < 2; ++k) {
            const V x = random_direction(rng) * 6378.137;
            Transmitter tx;
            tx.minimum_elevation = 0.3 * u(rng);
            const double limit = 1e8 * u(rng);
            gate.transmitters.push_back(tx);
            gate.earth_fixed_positions.push_back(x);
            gate.maximum_range_products.push_back(limit);
            // The inertial positions equal the Earth-fixed ones here, so no frame rotation
            // separates the two lists.
            inertial.push_back(x);
            const V v = t - x;
            // Elevation is the spherical one: asin of the cosine between the transmitter's radial
            // direction and its line to the target.
            const double elevation = std::asin(x.normalized().dot(v.normalized()));
            // The range product is |target − observer| × |target − transmitter|, in km², checked
            // against that transmitter's limit.
            expected = expected || (elevation >= tx.minimum_elevation && (t - o).norm() * v.norm() <= limit);
        }
        SensorConstraints c;
        c.maximum_range = 1.0;  // ignored when a bistatic gate is given
        const double m = sensor_access_margin(o, t, V(1.496e8, 0, 0), V(0, 3.84e5, 0), t - o, c, {},
                                              BistaticInput{gate, inertial});
        // A wider band than in the monostatic test skips geometries near a limit.
        if (std::abs(m) < 1e-6) continue;
        ASSERT_EQ(m >= 0.0, expected) << i;
    }
}

TEST(SensorAccessMargin, EdgeCases) {
    const V o(7000, 0, 0), sun(0, 1.5e8, 0), moon(0, 0, 3.8e5);
    SensorConstraints zero_cone;
    zero_cone.maximum_target_angle = 0.0;
    // The target lies exactly on the boresight, so a zero-width cone gives a margin of exactly 0,
    // which still counts as visible.
    EXPECT_EQ(sensor_access_margin(o, o + V(1000, 0, 0), sun, moon, V(1, 0, 0), zero_cone, {}, std::nullopt), 0.0);
    const SensorConstraints open;
    struct Case {
        const char* what;
        V observer, target, boresight;
    };
    // Each degenerate geometry returns -INF rather than NaN, so comparing it with 0 reports it as
    // not visible.
    for (const Case& c : {Case{"zero range", o, o, V(1, 0, 0)}, Case{"zero boresight", o, o + V(1, 0, 0), V(0, 0, 0)},
                          Case{"infinite boresight", o, o + V(1, 0, 0), V(INF, 0, 0)},
                          Case{"NaN target", o, V(NaN, 0, 0), V(1, 0, 0)},
                          Case{"observer at the Earth's centre", V(0, 0, 0), V(7000, 0, 0), V(1, 0, 0)}})
        EXPECT_EQ(sensor_access_margin(c.observer, c.target, sun, moon, c.boresight, open, {}, std::nullopt), -INF)
            << c.what;
    // No constraints: min(pi - off-boresight, Sun, Moon, Earth angles), never negative.
    const V t(7000, 1000, 0);
    const V los = t - o;
    // The boresight equals the line of sight, so the off-boresight term is π − 0 = π and cannot be
    // the minimum; expected leaves it out.
    const double expected = std::min({angle(los, sun - o), angle(los, moon - o), angle(los, -o)});
    EXPECT_NEAR(sensor_access_margin(o, t, sun, moon, los, open, {}, std::nullopt), expected, 1e-9);  // acos near 0
    // A supplied observer shadow replaces the computed one.
    SensorConstraints lit = open;
    lit.allow_sensor_eclipse = false;
    // The supplied margin of -5 comes back unchanged as the whole margin, because it is smaller
    // than every angle term.
    EXPECT_EQ(sensor_access_margin(o, t, sun, moon, los, lit, {-5.0, true}, std::nullopt), -5.0);
    // An empty transmitter list never detects; a NaN elevation term leaves the range term.
    const BistaticGate empty;
    EXPECT_EQ(sensor_access_margin(o, t, sun, moon, los, open, {}, BistaticInput{empty, {}}), -INF);
    // The gate holds parallel lists, one entry each: transmitters, their Earth-fixed positions and
    // their range-product limits. A transmitter at the Earth's centre has no radial direction, so
    // its elevation term is NaN.
    BistaticGate centre{{Transmitter{}}, {V(0, 0, 0)}, {1e9}};
    const std::vector<V> at_centre{V(0, 0, 0)};
    // Here |t| = √(7000² + 1000²) ≈ 7071 km and the line of sight is 1000 km. The term is about
    // 1e9 − 7.07e6 ≈ 9.93e8, so the minimum is still the angle term.
    const double range_term = 1e9 - los.norm() * t.norm();
    EXPECT_NEAR(sensor_access_margin(o, t, sun, moon, los, open, {}, BistaticInput{centre, at_centre}),
                std::min(expected, range_term), 1e-9);
}

TEST(EarthShadowMargin, PublishedCasesAndExactDistance) {
    const V sun(0, 1.5e8, 0);
    // With the Sun along +y the margin is a signed distance to the shadow cylinder of radius
    // 6378.137. On the axis behind the Earth it is minus the full radius.
    EXPECT_DOUBLE_EQ(earth_shadow_margin(V(0, -7000, 0), sun), -6378.137);
    // (7000, 0, 0) lies in the terminator plane 7000 km from the axis, so the margin is 7000 −
    // 6378.137.
    EXPECT_NEAR(earth_shadow_margin(V(7000, 0, 0), sun), 621.863, 1e-9);
    // A Sun at the origin or at infinity gives no direction, and the margin is +INF, never in
    // shadow.
    EXPECT_EQ(earth_shadow_margin(V(7000, 0, 0), V(0, 0, 0)), INF);
    EXPECT_EQ(earth_shadow_margin(V(7000, 0, 0), V(INF, 0, 0)), INF);
    EXPECT_DOUBLE_EQ(earth_shadow_margin(V(0, 500, 0), sun), 500.0);                  // sunward, over the disc
    // A sunward point outside the cylinder measures to the cylinder's edge circle in the
    // terminator plane: 300 km along the axis and 8378.137 − 6378.137 = 2000 km outward.
    EXPECT_DOUBLE_EQ(earth_shadow_margin(V(0, 300, 8378.137), sun), std::hypot(300.0, 2000.0));
    // The point is 100 km behind the plane and 378.137 km inside the rim. The nearer way out is
    // sunward, so the margin is −100.
    EXPECT_DOUBLE_EQ(earth_shadow_margin(V(0, -100, 6000), sun), -100.0);              // shallow behind
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000; ++i) {
        // Radii step through seven levels, from 6500 km to about 32214 km.
        const V p = random_direction(rng) * (6500.0 + 30000.0 * (i % 7) / 7.0);
        const V s = random_direction(rng) * 1.5e8;
        const double m = earth_shadow_margin(p, s);
        // More than 1e-6 km from the boundary, the sign must agree with the cylinder test.
        if (std::abs(m) > 1e-6) ASSERT_EQ(m < 0.0, shadowed(p, s)) << i;
    }
}

TEST(InterpolateVectorTrack, KnotsEndsAndCubicAccuracy) {
    std::vector<ModifiedJulianDate> epochs;
    std::vector<std::optional<V>> values;
    const auto f = [](double s) { return V(s * s * s * 1e-6, std::sin(s / 600.0), 5.0); };
    for (int k = 0; k < 6; ++k) {
        // Knots are 60 s apart, k × 60e9 ns after the start of the day.
        epochs.push_back(ModifiedJulianDate::from_parts(60000, k * 60'000'000'000LL, TimeSystem::UTC));
        values.emplace_back(f(60.0 * k));
    }
    // Knot 5, at 300 s, is absent.
    values[5].reset();
    const auto at = [&](double s) {
        return interpolate_vector_track(epochs, values,
                                        epochs[0].add_span(tarvelo::time::TimeSpan::from_seconds(s)));
    };
    // At a knot the stored value comes back exactly.
    EXPECT_EQ(*at(120.0), *values[2]);
    EXPECT_FALSE(at(300.0).has_value());  // the stored knot is absent
    // As these cases show, a value needs two present knots on each side. At 150 s knots 1 to 4 are
    // used, while 30 s has only knot 0 before it and 250 s reaches the absent knot 5.
    EXPECT_FALSE(at(30.0).has_value());   // first interval
    EXPECT_FALSE(at(250.0).has_value());  // needs the absent knot 5
    EXPECT_FALSE(at(400.0).has_value());  // past the end
    const auto mid = at(150.0);
    ASSERT_TRUE(mid.has_value());
    EXPECT_NEAR((*mid - f(150.0)).norm(), 0.0, 2e-4);
    // Three knots never interpolate.
    EXPECT_FALSE(interpolate_vector_track(std::span(epochs).first(3), std::span(values).first(3),
                                          epochs[0].add_span(tarvelo::time::TimeSpan::from_seconds(90.0))));
}

TEST(RotateVectors, TransposeOfTheProductInInputOrder) {
    Eigen::Matrix3d w = Eigen::AngleAxisd(1e-6, V::UnitX()).toRotationMatrix();
    Eigen::Matrix3d r = Eigen::AngleAxisd(0.7, V::UnitZ()).toRotationMatrix();
    const std::vector<V> in{V(1, 2, 3), V(-4, 0, 6378)};
    // Each output satisfies w·r·out = in, so it is (w·r)ᵀ applied to the input, which is the
    // inverse because both are rotations.
    const auto out = rotate_vectors(in, {w, r});
    ASSERT_EQ(out.size(), 2u);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR((w * r * out[i] - in[i]).norm(), 0.0, 1e-9);
    EXPECT_TRUE(rotate_vectors({}, {w, r}).empty());
}

}  // namespace
