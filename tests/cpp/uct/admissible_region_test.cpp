/*
 * Checks the admissible-region sampler and the hypothesis clouds built from its particles against
 * values worked out a second way. The helpers build synthetic angles-only fits from an observer at
 * rest, so each expectation can be recomputed from plain geometry. Range intervals come from
 * sphere intersections and particle orbits from vis-viva and the eccentricity vector.
 * Line-of-sight curvature comes from central differences along a two-body Taylor path, and cloud
 * covariances from a finite-difference Jacobian of state_of. The gate tests compare a gated region
 * with one whose curvature_k_sigma is reset, drawn with the same sampling.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <Eigen/Geometry>

#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/hypothesis_cloud.hpp"

namespace {

using namespace tarvelo;
using estimation::AdmissibleRegion;
using estimation::AdmissibleRegionSampling;
using estimation::ARBounds;
using estimation::TrackletFit;

// MU is the gravitational parameter handed to every region and used in the energy checks; RE is
// the radius that perigee and apogee altitudes are added to.
constexpr double MU = 398600.4415;
constexpr double RE = 6378.137;

// An angles-only fit of a line of sight from an observer at rest (TEME).
TrackletFit fit_from(Eigen::Vector3d observer, double ra, double dec, double ra_rate = 0.0, double dec_rate = 0.0) {
    // Every fit shares the epoch MJD 60000 UTC, and the observer state takes the same epoch.
    TrackletFit fit;
    fit.epoch = time::ModifiedJulianDate{60000, 0, time::TimeSystem::UTC};
    fit.right_ascension = ra;
    fit.declination = dec;
    fit.right_ascension_rate = ra_rate;
    fit.declination_rate = dec_rate;
    fit.observer_state.epoch = fit.epoch;
    fit.observer_state.position = {observer.x(), observer.y(), observer.z()};
    // The velocity is set to zero rather than left empty; the modality test shows a radar fit
    // whose observer velocity is reset yielding an empty cloud.
    fit.observer_state.velocity = elements::CartesianVector{0.0, 0.0, 0.0};
    return fit;
}

// A failed build is reported through EXPECT_TRUE and then replaced by a default region, so the
// caller keeps running and sees no particles instead of throwing from value().
AdmissibleRegion region_of(const TrackletFit& fit, const ARBounds& bounds, AdmissibleRegionSampling sampling) {
    auto region = AdmissibleRegion::from_fit(fit, bounds, sampling, MU);
    EXPECT_TRUE(region.has_value());
    return region.value_or(AdmissibleRegion{});
}

// Each case fixes the ends of range_interval for a line of sight along +x or -x at dec 0. From a
// ground site at zenith the interval runs from the perigee sphere at altitude 150 to the apogee
// sphere at 50000. From 70000 looking at Earth it runs from the near side of the apogee sphere,
// 70000 - (RE + 50000), to its far side, 70000 + RE + 50000. With apogee 100 below perigee 500,
// the interval shrinks to one kilometre starting at the apogee altitude.
TEST(AdmissibleRegion, RangeIntervalRunsBetweenThePerigeeAndApogeeSpheres) {
    struct Case {
        const char* name;
        Eigen::Vector3d observer;
        double ra;
        ARBounds bounds;
        double rho_min, rho_max;
    };
    const ARBounds standard;
    const Case cases[] = {
        {"ground observer, zenith", {RE, 0, 0}, 0.0, standard, 150.0, 50000.0},
        {"outside the apogee sphere, looking away", {70000, 0, 0}, 0.0, standard, 0.0, 200000.0},
        {"outside the apogee sphere, looking at Earth", {70000, 0, 0}, std::numbers::pi, standard,
         70000.0 - RE - 50000.0, 70000.0 + RE + 50000.0},
        {"apogee below perigee: one kilometre", {RE, 0, 0}, 0.0, {500.0, 100.0, 0.99, std::nullopt}, 100.0, 101.0},
    };
    for (const auto& c : cases) {
        const auto los = estimation::LineOfSight::of(fit_from(c.observer, c.ra, 0.0));
        const auto [lo, hi] = estimation::range_interval(los, c.bounds);
        EXPECT_NEAR(lo, c.rho_min, 1e-8) << c.name;
        EXPECT_NEAR(hi, c.rho_max, 1e-8) << c.name;
    }
}

// With a fixed line of sight and an observer at rest every point strictly inside the bound-orbit
// interval is admissible under loose bounds, so particle k is Halton index k + 1 exactly.
// Reference: scipy.stats.qmc.Halton(d=2, scramble=False).random(13)[1:] (scipy 1.17.1).
TEST(AdmissibleRegion, QuasiMonteCarloAbscissaeFollowTheUnscrambledHaltonSequence) {
    // Rows are the (base-2, base-3) radical inverses of indices 1 to 12; the first column is also
    // checked against radical_inverse directly.
    const double halton[12][2] = {
        {0.5, 0.3333333333333333},    {0.25, 0.6666666666666666},  {0.75, 0.1111111111111111},
        {0.125, 0.4444444444444444},  {0.625, 0.7777777777777777}, {0.375, 0.2222222222222222},
        {0.875, 0.5555555555555556},  {0.0625, 0.8888888888888888}, {0.5625, 0.037037037037037035},
        {0.3125, 0.37037037037037035}, {0.8125, 0.7037037037037037}, {0.1875, 0.14814814814814814},
    };
    // Perigee altitude -RE puts the perigee sphere at the centre, eccentricity may reach 1 and
    // there is no curvature gate, so no bound orbit is rejected. The expected ranges imply an
    // interval of length 200000 starting at zero.
    const ARBounds loose{-RE, 1e6, 1.0, std::nullopt};
    const auto fit = fit_from({RE, 0, 0}, 0.0, 0.0);
    const auto region = region_of(fit, loose, {AdmissibleRegionSampling::QuasiMonteCarlo{12}});
    ASSERT_EQ(region.particles.size(), 12u);
    for (int k = 0; k < 12; ++k) {
        const auto& p = region.particles[k];
        // Range rate maps the second coordinate linearly onto (-escape, escape), with escape =
        // sqrt(2 MU / (RE + rho)) at the particle's radius along +x. For k = 0, rho = 100000 gives
        // escape = sqrt(797200.883 / 106378.137) ≈ 2.7375. The range rate is then ≈ -0.9125, and
        // (range_rate + escape) / (2 escape) = 1/3.
        EXPECT_DOUBLE_EQ(p.range, 200000.0 * halton[k][0]) << k;
        const double escape = std::sqrt(2.0 * MU / (RE + p.range));
        EXPECT_NEAR((p.range_rate + escape) / (2.0 * escape), halton[k][1], 1e-12) << k;
        EXPECT_EQ(p.weight, 1.0);
        EXPECT_DOUBLE_EQ(estimation::radical_inverse(k + 1, 2), halton[k][0]);
    }
    EXPECT_EQ(region.fit_epoch, fit.epoch);
}

// Energy, eccentricity, perigee and apogee restated from the state.
void expect_bound_inside(const TrackletFit& fit, const AdmissibleRegion& region, const ARBounds& b) {
    // Rebuilds each particle's inertial state from the line of sight and restates its orbit. The
    // energy is v²/2 - MU/r, the semi-major axis is -MU/(2 energy) and the eccentricity vector is
    // v × (r × v)/MU - r̂. The apsis radii a(1 ∓ e) are then checked against RE plus the altitude
    // bounds, with tolerances that absorb rounding at the boundary.
    const auto los = estimation::LineOfSight::of(fit);
    for (const auto& p : region.particles) {
        const Eigen::Vector3d r = los.position(p.range), v = los.velocity(p.range, p.range_rate);
        const double energy = v.squaredNorm() / 2.0 - MU / r.norm();
        // A non-negative energy would make a meaningless, so the bound-orbit check comes first and
        // returns from the helper on failure.
        ASSERT_LT(energy, 0.0);
        const double a = -MU / (2.0 * energy);
        const Eigen::Vector3d e_vec = v.cross(r.cross(v)) / MU - r.normalized();
        const double e = e_vec.norm();
        EXPECT_LE(e, b.eccentricity_max + 1e-9);
        EXPECT_GE(a * (1.0 - e), RE + b.perigee_altitude_min - 1e-6);
        EXPECT_LE(a * (1.0 + e), RE + b.apogee_altitude_max + 1e-6);
        EXPECT_LE(std::abs(p.range_rate), 15.0);
    }
}

// Each of the three sampling schemes must give more than 20 particles from this moving line of
// sight, all inside the default bounds. Only QuasiMonteCarlo is then required to return exactly
// the requested count.
TEST(AdmissibleRegion, EveryParticleIsABoundOrbitInsideTheBounds) {
    // A moving line of sight from a rotating ground site (velocity of Earth rotation).
    auto fit = fit_from({RE * std::cos(0.6), 0.0, RE * std::sin(0.6)}, 0.3, 0.9, 4e-4, -2e-4);
    fit.observer_state.velocity = elements::CartesianVector{0.0, 7.292115e-5 * RE * std::cos(0.6), 0.0};
    const ARBounds bounds;
    for (const auto& sampling :
         {AdmissibleRegionSampling{AdmissibleRegionSampling::QuasiMonteCarlo{256}},
          AdmissibleRegionSampling{AdmissibleRegionSampling::Grid{40, 30}},
          AdmissibleRegionSampling{AdmissibleRegionSampling::Adaptive{64, 64}}}) {
        const auto region = region_of(fit, bounds, sampling);
        EXPECT_GT(region.particles.size(), 20u) << to_string(sampling);
        expect_bound_inside(fit, region, bounds);
    }
    EXPECT_EQ(region_of(fit, bounds, {AdmissibleRegionSampling::QuasiMonteCarlo{256}}).particles.size(), 256u);
    // Zero requested points, or a zero grid dimension, yield an empty region from a successful
    // build, since region_of also expects a value.
    EXPECT_TRUE(region_of(fit, bounds, {AdmissibleRegionSampling::QuasiMonteCarlo{0}}).particles.empty());
    EXPECT_TRUE(region_of(fit, bounds, {AdmissibleRegionSampling::Grid{0, 7}}).particles.empty());
    // The lone grid point may fall outside the bounds, so zero particles is accepted too.
    EXPECT_LE(region_of(fit, bounds, {AdmissibleRegionSampling::Grid{1, 1}}).particles.size(), 1u);
}

// The limit applies to the product of the grid dimensions. 1001 x 1000 = 1001000 is refused, while
// 1000 x 1000 = 1000000 sits exactly at it and passes. The 2^31 x 2^31 request must be refused
// with both factors echoed in the message.
TEST(AdmissibleRegion, RefusesAnOversizedGridBeforeSampling) {
    const auto fit = fit_from({RE, 0, 0}, 0.0, 0.0);
    const auto huge = AdmissibleRegion::from_fit(fit, {}, {AdmissibleRegionSampling::Grid{1u << 31, 1u << 31}}, MU);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "n_rho x n_rho_dot must be at most 1000000 points; got 2147483648 x 2147483648");
    EXPECT_FALSE(AdmissibleRegion::from_fit(fit, {}, {AdmissibleRegionSampling::Grid{1001, 1000}}, MU));
    EXPECT_TRUE(AdmissibleRegion::from_fit(fit, {}, {AdmissibleRegionSampling::Grid{1000, 1000}}, MU));
}

// Angles and their first two derivatives at t = 0 by central differences along the second-order
// Taylor path of a two-body satellite seen from an observer at rest: an independent route to
// the curvature the gate predicts (the second derivative depends only on terms up to t^2).
Eigen::Matrix<double, 2, 3> angle_derivatives(const Eigen::Vector3d& sat, const Eigen::Vector3d& vel,
                                              const Eigen::Vector3d& observer) {
    const Eigen::Vector3d acc = -MU * sat / std::pow(sat.norm(), 3);
    const auto angles = [&](double t) {
        const Eigen::Vector3d rho = sat + vel * t + 0.5 * acc * t * t - observer;
        return Eigen::Vector2d(std::atan2(rho.y(), rho.x()), std::asin(rho.z() / rho.norm()));
    };
    const double dt = 1e-2;
    Eigen::Matrix<double, 2, 3> out;
    out.col(0) = angles(0.0);
    out.col(1) = (angles(dt) - angles(-dt)) / (2 * dt);
    // Columns hold value, rate and acceleration, and rows hold right ascension and declination.
    // The second difference (f(dt) - 2f(0) + f(-dt)) / dt² gives the acceleration column.
    out.col(2) = (angles(dt) - 2.0 * angles(0.0) + angles(-dt)) / (dt * dt);
    return out;
}

// Standard deviations put on the diagonals of both fit covariances and reused by inconsistent to
// set its threshold.
constexpr double RATE_SIGMA = 1e-7, ACCELERATION_SIGMA = 1e-7;

// A fit of a satellite 800 km up on a circular orbit, with measured accelerations: equatorial
// and seen from the equator, or inclined by `inclination` and seen from latitude 0.5 rad. Also
// gives the true range.
std::pair<TrackletFit, double> gated_fit(double inclination = 0.0) {
    // With zero inclination, observer, satellite and velocity all lie in the equatorial plane and
    // only right ascension moves; otherwise the observer sits at latitude 0.5.
    const double latitude = inclination == 0.0 ? 0.0 : 0.5;
    const Eigen::Vector3d observer = RE * Eigen::Vector3d(std::cos(latitude), 0.0, std::sin(latitude));
    const double radius = RE + 800.0, speed = std::sqrt(MU / radius);
    // The satellite sits at longitude 0.2 with circular speed sqrt(MU / radius), moving along the
    // prograde tangent tilted toward +z by the inclination.
    const Eigen::Vector3d sat = radius * Eigen::Vector3d(std::cos(0.2), std::sin(0.2), 0.0);
    const Eigen::Vector3d along(-std::sin(0.2), std::cos(0.2), 0.0);
    const auto d = angle_derivatives(
        sat, speed * (std::cos(inclination) * along + std::sin(inclination) * Eigen::Vector3d::UnitZ()), observer);
    auto fit = fit_from(observer, d(0, 0), d(1, 0), d(0, 1), d(1, 1));
    fit.right_ascension_acceleration = d(0, 2);
    fit.declination_acceleration = d(1, 2);
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
    // Each axis gets variances for angle, rate and acceleration in that order; the angle variance
    // 1e-12 is fixed and the others come from the sigmas above.
    cov.diagonal() << 1e-12, RATE_SIGMA * RATE_SIGMA, ACCELERATION_SIGMA * ACCELERATION_SIGMA;
    fit.right_ascension_covariance = cov;
    fit.declination_covariance = cov;
    // Observer acceleration is set to zero to match the observer at rest assumed by
    // angle_derivatives.
    fit.observer_acceleration = elements::CartesianVector{0.0, 0.0, 0.0};
    return {fit, (sat - observer).norm()};
}

// How many particles bend the line of sight unlike the measurement, beyond k = 5 of the residual's
// sigma (acceleration noise plus the Coriolis lever 2 rho_dot / rho on the rate noise).
int inconsistent(const TrackletFit& fit, const AdmissibleRegion& region) {
    // Only the right-ascension acceleration is compared. For range rate 1 and range 1000 the lever
    // is 2e-3, so sigma = hypot(1e-7, 2e-10) ≈ 1.0000002e-7 and the threshold is about 5e-7. The
    // factor 1 + 1e-6 keeps particles lying on the threshold from counting through rounding.
    const auto los = estimation::LineOfSight::of(fit);
    int count = 0;
    for (const auto& p : region.particles) {
        const auto d = angle_derivatives(los.position(p.range), los.velocity(p.range, p.range_rate), los.observer);
        const double lever = 2.0 * p.range_rate / p.range;
        const double sigma = std::hypot(ACCELERATION_SIGMA, lever * RATE_SIGMA);
        if (std::abs(d(0, 2) - *fit.right_ascension_acceleration) > 5.0 * sigma * (1 + 1e-6)) ++count;
    }
    return count;
}

// The default ARBounds carries a curvature_k_sigma, which the open copy resets. Gating must keep
// all 64 QMC particles, each within 5 sigma of the measured bend, while more than half of the
// ungated ones bend the line of sight differently.
TEST(AdmissibleRegion, CurvatureGateKeepsTheOrbitsThatBendTheLineOfSightAsMeasured) {
    const auto fit = gated_fit().first;
    const ARBounds gated;
    ARBounds open = gated;
    open.curvature_k_sigma.reset();
    const auto kept = region_of(fit, gated, {AdmissibleRegionSampling::QuasiMonteCarlo{64}});
    const auto wide = region_of(fit, open, {AdmissibleRegionSampling::QuasiMonteCarlo{64}});
    ASSERT_EQ(kept.particles.size(), 64u);
    expect_bound_inside(fit, kept, gated);
    EXPECT_EQ(inconsistent(fit, kept), 0);
    EXPECT_GT(inconsistent(fit, wide), 32);
}

// Off the equator both axes bend, so no range rate rescues a wrong range: the gated particles
// close in around the true range.
TEST(AdmissibleRegion, CurvatureGateNarrowsTheRangeWhenBothAxesBend) {
    const auto [fit, truth] = gated_fit(0.9);
    ARBounds open;
    open.curvature_k_sigma.reset();
    const auto spread = [](const AdmissibleRegion& r) {
        // Starting at ±1e300, an empty region would leave lo above truth and fail the checks
        // below.
        double lo = 1e300, hi = -1e300;
        for (const auto& p : r.particles) lo = std::min(lo, p.range), hi = std::max(hi, p.range);
        return std::pair{lo, hi};
    };
    const auto [lo, hi] = spread(region_of(fit, {}, {AdmissibleRegionSampling::QuasiMonteCarlo{64}}));
    const auto [wide_lo, wide_hi] = spread(region_of(fit, open, {AdmissibleRegionSampling::QuasiMonteCarlo{64}}));
    EXPECT_LT(lo, truth);
    EXPECT_GT(hi, truth);
    // The gated span must still bracket the true range yet be under 30 percent of the ungated
    // span.
    EXPECT_LT(hi - lo, 0.3 * (wide_hi - wide_lo));
}

// An impossible right-ascension acceleration makes the gate reject every particle. The gate is
// then dropped instead of returning an empty region, so the gated run must reproduce the ungated
// one particle by particle.
TEST(AdmissibleRegion, AGateThatRejectsEverythingIsDropped) {
    auto fit = gated_fit().first;
    *fit.right_ascension_acceleration += 1.0;  // no orbit bends the line of sight like that
    ARBounds open;
    open.curvature_k_sigma.reset();
    const auto gated = region_of(fit, {}, {AdmissibleRegionSampling::QuasiMonteCarlo{32}});
    const auto plain = region_of(fit, open, {AdmissibleRegionSampling::QuasiMonteCarlo{32}});
    ASSERT_EQ(gated.particles.size(), 32u);
    for (std::size_t k = 0; k < 32; ++k) EXPECT_EQ(gated.particles[k].range, plain.particles[k].range);
}

// The state of (ra, ra rate, dec, dec rate, rho, rho_dot) restated from the angles.
Eigen::Matrix<double, 6, 1> state_of(const Eigen::Matrix<double, 6, 1>& x, const Eigen::Vector3d& observer) {
    const double a = x(0), ad = x(1), d = x(2), dd = x(3), rho = x(4), rho_dot = x(5);
    const Eigen::Vector3d e(std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d));
    const Eigen::Vector3d e_dot(-std::sin(d) * std::cos(a) * dd - std::cos(d) * std::sin(a) * ad,
                                -std::sin(d) * std::sin(a) * dd + std::cos(d) * std::cos(a) * ad, std::cos(d) * dd);
    Eigen::Matrix<double, 6, 1> out;
    out << observer + rho * e, rho_dot * e + rho * e_dot;
    return out;
}

// The line of sight and its rate of an object on a circular orbit, seen from a ground observer
// at rest: the region's nearest circular point is that object's range and range rate.
TEST(AdmissibleRegion, CircularPointsFindTheCircularOrbitOfTheLineOfSight) {
    struct Case {
        const char* name;
        double radius, longitude, inclination;
    };
    const Case cases[] = {{"low orbit, 400 km", RE + 400.0, 0.05, 0.9}, {"geostationary", 42164.0, 0.1, 0.001}};
    const Eigen::Vector3d observer(RE, 0.0, 0.0);
    for (const auto& c : cases) {
        const double speed = std::sqrt(MU / c.radius);
        const Eigen::Vector3d r = c.radius * Eigen::Vector3d(std::cos(c.longitude), std::sin(c.longitude), 0.0);
        const Eigen::Vector3d v = speed * Eigen::Vector3d(-std::sin(c.longitude) * std::cos(c.inclination),
                                                          std::cos(c.longitude) * std::cos(c.inclination),
                                                          std::sin(c.inclination));
        const Eigen::Vector3d d = r - observer;
        const double rho = d.norm();
        // With the observer at rest, the line-of-sight rate is the velocity component across e
        // divided by the range.
        const Eigen::Vector3d e = d / rho, e_dot = (v - v.dot(e) * e) / rho;
        const double ra = std::atan2(e.y(), e.x()), dec = std::asin(e.z());
        const Eigen::Vector3d e_a(-std::cos(dec) * std::sin(ra), std::cos(dec) * std::cos(ra), 0.0);
        const Eigen::Vector3d e_d(-std::sin(dec) * std::cos(ra), -std::sin(dec) * std::sin(ra), std::cos(dec));
        // e_a = de/d(ra) has length cos(dec), so projecting e_dot on it and dividing by cos² dec
        // gives the right-ascension rate. e_d = de/d(dec) is a unit vector, so its projection is
        // the declination rate itself.
        const auto fit = fit_from(observer, ra, dec, e_dot.dot(e_a) / (std::cos(dec) * std::cos(dec)), e_dot.dot(e_d));
        const auto points = estimation::circular_points(fit, ARBounds{}, MU);
        ASSERT_FALSE(points.empty()) << c.name;
        EXPECT_NEAR(points.front().range, rho, 1e-6 * rho) << c.name;
        EXPECT_NEAR(points.front().range_rate, v.dot(e), 1e-6) << c.name;
    }
    // Bounds whose apogee lies below the orbit admit no circular point there.
    const ARBounds low{150.0, 300.0, 0.99, 5.0};
    const Eigen::Vector3d r = (RE + 400.0) * Eigen::Vector3d(std::cos(0.05), std::sin(0.05), 0.0);
    const Eigen::Vector3d e = (r - observer).normalized();
    const auto fit = fit_from(observer, std::atan2(e.y(), e.x()), std::asin(e.z()), 1e-3, 0.0);
    for (const auto& p : estimation::circular_points(fit, low, MU))
        EXPECT_LE((observer + p.range * e).norm(), RE + 300.0 + 1e-6);
}

// Sigma is block diagonal: each axis's angle and rate variances come from the top-left 2x2 of its
// fit covariance. The range and range-rate variances come from the particles' spread, (span /
// sqrt(n))². Ranges 1000 and 1200 give 200² / 2 = 20000, and rates -1 and 1 give 2² / 2 = 2. The
// Jacobian of state_of uses central differences with steps relative to each coordinate, floored at
// 1e-9.
TEST(HypothesisCloud, PropagatedCovarianceIsJSigmaJTransposed) {
    const Eigen::Vector3d observer(RE, 0.0, 0.0);
    auto fit = fit_from(observer, 0.4, 0.3, 3e-4, -1e-4);
    // The expected states add no observer velocity, so an empty observer velocity must enter the
    // cloud as an observer at rest.
    fit.observer_state.velocity.reset();
    Eigen::Matrix3d ra_cov, dec_cov;
    ra_cov << 4e-10, 1e-12, 0, 1e-12, 9e-13, 0, 0, 0, 0;
    dec_cov << 1e-10, -2e-13, 0, -2e-13, 4e-13, 0, 0, 0, 0;
    fit.right_ascension_covariance = ra_cov;
    fit.declination_covariance = dec_cov;
    const std::vector<estimation::RegionParticle> particles = {{1000.0, -1.0, 0.5}, {1200.0, 1.0, 2.0}};
    const auto cloud = estimation::HypothesisCloud::from_admissible_region(fit, particles, 10.0, 0.1);
    ASSERT_EQ(cloud.hypotheses.size(), 2u);
    Eigen::Matrix<double, 6, 6> sigma = Eigen::Matrix<double, 6, 6>::Zero();
    sigma.block<2, 2>(0, 0) = ra_cov.topLeftCorner<2, 2>();
    sigma.block<2, 2>(2, 2) = dec_cov.topLeftCorner<2, 2>();
    sigma(4, 4) = 200.0 * 200.0 / 2.0;  // (span / sqrt(n))^2
    sigma(5, 5) = 2.0 * 2.0 / 2.0;
    for (std::size_t k = 0; k < 2; ++k) {
        Eigen::Matrix<double, 6, 1> x;
        x << 0.4, 3e-4, 0.3, -1e-4, particles[k].range, particles[k].range_rate;
        Eigen::Matrix<double, 6, 6> j;
        for (int c = 0; c < 6; ++c) {
            const double step = 1e-6 * std::max(std::abs(x(c)), 1e-3);
            Eigen::Matrix<double, 6, 1> up = x, down = x;
            up(c) += step;
            down(c) -= step;
            j.col(c) = (state_of(up, observer) - state_of(down, observer)) / (2.0 * step);
        }
        const Eigen::Matrix<double, 6, 6> expected = j * sigma * j.transpose();
        const auto& h = cloud.hypotheses[k];
        // A relative tolerance is used because the finite-difference Jacobian only approximates J.
        EXPECT_LT((h.covariance.matrix - expected).norm(), 1e-7 * expected.norm()) << k;
        EXPECT_EQ(h.covariance.covariance_type, elements::CovarianceType::InertialTeme);
        EXPECT_EQ(h.weight, particles[k].weight);
        EXPECT_EQ(h.epoch, fit.epoch);
        const auto truth = state_of(x, observer);
        EXPECT_NEAR(h.state.position.x, truth(0), 1e-9);
        EXPECT_NEAR(h.state.velocity->z, truth(5), 1e-12);
    }
}

// The last two arguments of from_admissible_region act as default sigmas, 10 for range and 0.1 for
// range rate. Their squares, 100 and 0.01, appear whenever the particles show no spread in that
// coordinate. Two particles sharing range 1000 with rates ±1 keep the range default, but the rate
// variance becomes 2² / 2 = 2.
TEST(HypothesisCloud, RangeSigmasFallBackToTheDefaults) {
    auto fit = fit_from({RE, 0, 0}, 0.0, 0.0);
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();  // no angular uncertainty: only the range terms remain
    fit.right_ascension_covariance = cov;
    fit.declination_covariance = cov;
    // Line of sight along x: P(x, x) = sigma_rho^2 and P(vx, vx) = sigma_rho_dot^2.
    struct Case {
        std::vector<estimation::RegionParticle> particles;
        double rho_variance, rate_variance;
    };
    const Case cases[] = {
        {{{1000.0, 0.5, 1.0}}, 100.0, 0.01},                           // one particle: both defaults
        {{{1000.0, -1.0, 1.0}, {1000.0, 1.0, 1.0}}, 100.0, 2.0},       // no range spread
        {{{1000.0, 0.5, 1.0}, {1000.0, 0.5, 1.0}}, 100.0, 0.01},       // no spread at all
    };
    for (const auto& c : cases) {
        const auto cloud = estimation::HypothesisCloud::from_admissible_region(fit, c.particles, 10.0, 0.1);
        ASSERT_EQ(cloud.hypotheses.size(), c.particles.size());
        EXPECT_NEAR(cloud.hypotheses[0].covariance.matrix(0, 0), c.rho_variance, 1e-9);
        EXPECT_NEAR(cloud.hypotheses[0].covariance.matrix(3, 3), c.rate_variance, 1e-12);
    }
}

// An optical fit gets the default diagonal on each of the 16 QMC hypotheses: 100 on position and
// 0.1² on velocity.
TEST(HypothesisCloud, FromTrackletFitByModality) {
    const ARBounds bounds;
    const AdmissibleRegionSampling qmc{AdmissibleRegionSampling::QuasiMonteCarlo{16}};
    auto optical = fit_from({RE, 0, 0}, 0.2, 0.1, 1e-4, 0.0);
    const auto promoted = estimation::HypothesisCloud::from_tracklet_fit(bounds, qmc, MU, optical);
    ASSERT_TRUE(promoted);
    ASSERT_EQ(promoted->hypotheses.size(), 16u);
    Eigen::Matrix<double, 6, 6> defaults = Eigen::Matrix<double, 6, 6>::Zero();
    defaults.diagonal() << 100, 100, 100, 0.1 * 0.1, 0.1 * 0.1, 0.1 * 0.1;
    for (const auto& h : promoted->hypotheses) EXPECT_EQ(h.covariance.matrix, defaults);

    auto radar = optical;
    radar.modality = estimation::TrackletModality::Radar;
    // A measured (range, range rate) pair turns the radar fit into one hypothesis of weight 1
    // instead of a sampled region.
    radar.range = std::pair{1500.0, -2.0};
    const auto single = estimation::HypothesisCloud::from_tracklet_fit(bounds, qmc, MU, radar);
    ASSERT_TRUE(single);
    ASSERT_EQ(single->hypotheses.size(), 1u);
    EXPECT_EQ(single->hypotheses[0].weight, 1.0);
    EXPECT_EQ(single->hypotheses[0].covariance.matrix, defaults);

    // A radar fit without observer velocity still succeeds but yields no hypotheses, while one
    // without range falls back to sampling. An observer state in ITRF also yields an empty cloud.
    auto at_rest = radar;
    at_rest.observer_state.velocity.reset();
    EXPECT_TRUE(estimation::HypothesisCloud::from_tracklet_fit(bounds, qmc, MU, at_rest)->hypotheses.empty());
    auto unranged = radar;
    unranged.range.reset();
    EXPECT_EQ(estimation::HypothesisCloud::from_tracklet_fit(bounds, qmc, MU, unranged)->hypotheses.size(), 16u);
    auto earth_fixed = optical;
    earth_fixed.observer_state.reference_frame = frames::ReferenceFrame::ITRF;
    EXPECT_TRUE(estimation::HypothesisCloud::from_tracklet_fit(bounds, qmc, MU, earth_fixed)->hypotheses.empty());
    // 2^20 x 2^20 exceeds the grid-point limit, so the region error makes the whole call fail.
    EXPECT_FALSE(estimation::HypothesisCloud::from_tracklet_fit(
        bounds, {AdmissibleRegionSampling::Grid{1u << 20, 1u << 20}}, MU, optical));
}

}  // namespace
