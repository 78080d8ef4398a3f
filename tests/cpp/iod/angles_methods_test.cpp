/*
 * Tests the angles-only initial orbit determination methods on noise-free arcs of three sightings.
 * The arcs are built from a known state, so each solver's result can be compared with the truth at
 * the middle sighting, within 1 m in position and 1 mm/s in velocity. Other tests cover the exact
 * refusal messages for bad inputs and the check that a returned state meets all three lines of
 * sight. They also show how that check's tolerance follows the sensor's angular noise, and they
 * test the circular-velocity seed and the projection onto a line of sight.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "estimation/iod/double_r.hpp"
#include "estimation/iod/gooding.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/karimi_mortari.hpp"
#include "estimation/iod/laplace.hpp"
#include "estimation/iod/multi_rev_gauss.hpp"
#include "estimation/iod/range_iteration.hpp"
#include "estimation/iod/sighting_fit.hpp"
#include "iod_fixture.hpp"

namespace {

using namespace tarvelo;
using Eigen::Vector3d;
using estimation::AnglesOnlyObservation;
using test::IOD_MU;
using Observations = std::array<AnglesOnlyObservation, 3>;

// A named true state, with r and v at the middle sighting (range2 below is measured from r to the
// middle site), and the three sightings made of it.
struct Arc {
    const char* name;
    Vector3d r, v;
    Observations observations;
};

// Noise-free sightings at -300, 0 and +300 s from three sites at 30 degrees latitude, `spread` rad
// apart in longitude, turning with the Earth.
Arc arc(const char* name, const Vector3d& r, const Vector3d& v, double spread) {
    std::array<Vector3d, 3> sites;
    for (int k = 0; k < 3; ++k) {
        // Sites start 0.05 rad west of the satellite's longitude. Each later site moves east by
        // spread plus 300 s of Earth rotation (7.292115e-5 * 300, about 0.0219 rad), so spread 0
        // means a single site turning with the Earth.
        const double theta = std::atan2(r.y(), r.x()) - 0.05 + (spread + 7.292115e-5 * 300.0) * (k - 1);
        // A spherical Earth of 6378 km, with every site at latitude 0.5236 rad.
        sites[k] = 6378.0 * Vector3d(std::cos(0.5236) * std::cos(theta), std::cos(0.5236) * std::sin(theta),
                                     std::sin(0.5236));
    }
    return {name, r, v, test::sightings(r, v, {-300.0, 0.0, 300.0}, sites)};
}

std::vector<Arc> arcs() {
    // The LEO state is about 7061 km from the centre. The GEO speed 3.0747 km/s is close to
    // circular at 42164 km, and its small z part tilts the orbit slightly. GEO's sites are 0.5 rad
    // apart, while LEO's share one site.
    return {arc("LEO", {6900.0, 1200.0, 900.0}, {-1.3, 5.9, 4.6}, 0.0),
            arc("GEO", {42164.0 * std::cos(0.3), 42164.0 * std::sin(0.3), 0.0},
                3.0747 * Vector3d(-std::sin(0.3), std::cos(0.3), 0.001), 0.5),
            Arc{"worked", test::WorkedCase{}.r, test::WorkedCase{}.v, test::WorkedCase{}.observations()}};
}

void expect_state(const std::expected<elements::CartesianState, std::string>& s, const Vector3d& r,
                  const Vector3d& v, const Arc& a, const char* method) {
    // An ASSERT inside a void helper leaves only this helper; the calling loop goes on to the next
    // method.
    ASSERT_TRUE(s) << method << " " << a.name << ": " << s.error();
    // Positions are in km, so 1e-3 is one metre; velocities are in km/s, so 1e-6 is one millimetre
    // per second.
    EXPECT_LT((s->position.to_eigen() - r).norm(), 1e-3) << method << " " << a.name;
    EXPECT_LT((s->velocity->to_eigen() - v).norm(), 1e-6) << method << " " << a.name;
}

void expect_truth(const std::expected<elements::CartesianState, std::string>& s, const Arc& a, const char* method) {
    expect_state(s, a.r, a.v, a, method);
}

TEST(AnglesOnlyIOD, RangeIteratingMethodsReachTheTruth) {
    for (const auto& a : arcs()) {
        expect_truth(estimation::DoubleRIOD{a.observations, IOD_MU, 50}.solve(), a, "Double-R");
        expect_truth(estimation::GoodingIOD{a.observations, IOD_MU, 50}.solve(), a, "Gooding");
        // Herrick-Gibbs' velocity is metres per second off over these arcs: the state is returned
        // only once it has been brought onto the three lines of sight.
        expect_truth(estimation::KarimiMortariIOD{a.observations, {}, IOD_MU}.solve(), a, "Karimi-Mortari");
        // The middle range measured: held fixed through the iteration.
        const double range2 = (a.r - a.observations[1].observer()).norm();
        const std::array<std::optional<double>, 3> middle{std::nullopt, range2, std::nullopt};
        expect_truth(estimation::KarimiMortariIOD{a.observations, middle, IOD_MU}.solve(), a, "Karimi-Mortari, range2");
        const auto many = estimation::MultiRevGaussIOD{a.observations, IOD_MU, 0, 50}.solve();
        ASSERT_TRUE(many);
        // With max_revs 0, exactly one solution must come back for each arc.
        ASSERT_EQ(many->size(), 1u) << a.name;
        expect_truth((*many)[0], a, "multi-revolution Gauss");
    }
}

TEST(AnglesOnlyIOD, LaplaceIsBroughtOntoTheSightings) {
    // Three-point derivatives leave kilometres of error even over +-30 s; the returned state is the
    // one that meets the lines of sight.
    for (const double half : {30.0, 300.0}) {
        const test::WorkedCase c;
        const Arc a{"Laplace", c.r, c.v, test::sightings(c.r, c.v, {-half, 0.0, half}, c.sites)};
        expect_truth(estimation::LaplaceIOD{a.observations, IOD_MU}.solve(), a, "Laplace");
    }
}

TEST(AnglesOnlyIOD, KarimiMortariWithEveryRangeIsHerrickGibbsWithinItsBound) {
    const test::WorkedCase c;
    // True ranges from each site to the truth propagated to -half, 0 and +half seconds.
    const auto ranges_of = [&](const std::array<AnglesOnlyObservation, 3>& obs, double half) {
        std::array<std::optional<double>, 3> out;
        for (int k = 0; k < 3; ++k) out[k] = (test::propagated(c.r, c.v, half * (k - 1)) - obs[k].observer()).norm();
        return out;
    };
    // +-20 s: the Herrick-Gibbs state itself, which meets the sightings.
    const auto near = test::sightings(c.r, c.v, {-20.0, 0.0, 20.0}, c.sites);
    const auto ranges = ranges_of(near, 20.0);
    const auto s = estimation::KarimiMortariIOD{near, ranges, IOD_MU}.solve();
    ASSERT_TRUE(s) << s.error();
    std::array<Vector3d, 3> p;
    // Site plus range times the unit line of sight, which rebuilds the propagated true positions.
    for (int k = 0; k < 3; ++k) p[k] = near[k].observer() + *ranges[k] * near[k].line_of_sight();
    const auto hg = estimation::herrick_gibbs_state(p[0], p[1], p[2], near[0].epoch, near[1].epoch, IOD_MU, near[2].epoch);
    // Exact equality: with all three ranges given, the result must be Herrick-Gibbs on the same
    // three points.
    EXPECT_EQ(s->position, hg->position);
    EXPECT_EQ(s->velocity, hg->velocity);
    // +-300 s spans 37 degrees: past the series' bound, refused as Herrick-Gibbs refuses it.
    const auto wide = c.observations();
    const auto refused = estimation::KarimiMortariIOD{wide, ranges_of(wide, 300.0), IOD_MU}.solve();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(
        "inter-observation separation exceeds the Herrick-Gibbs small-angle validity bound"))
        << refused.error();
    // A range 50 km off: the Herrick-Gibbs state no longer reproduces the lines of sight.
    auto off = ranges;
    *off[2] += 50.0;
    const auto missed = estimation::KarimiMortariIOD{near, off, IOD_MU}.solve();
    ASSERT_FALSE(missed);
    EXPECT_TRUE(missed.error().starts_with("Karimi-Mortari result does not reproduce the observed line of sight"))
        << missed.error();
}

TEST(AnglesOnlyIOD, Refusals) {
    const auto obs = test::WorkedCase{}.observations();
    auto equal = obs;
    equal[1].epoch = equal[0].epoch;
    // Laplace and the range-iterating methods word the rejection of equal epochs differently, and
    // each message is checked exactly.
    EXPECT_EQ((estimation::LaplaceIOD{equal, IOD_MU}.solve().error()), "observation epochs must be distinct");
    EXPECT_EQ((estimation::LaplaceIOD{obs, 0.0}.solve().error()), "gravitational parameter must be positive");
    EXPECT_EQ((estimation::DoubleRIOD{equal, IOD_MU, 50}.solve().error()), "observation epochs must be strictly increasing");
    EXPECT_EQ((estimation::GoodingIOD{equal, IOD_MU, 50}.solve().error()), "observation epochs must be strictly increasing");
    // A zero middle range is refused even though the first range is valid.
    EXPECT_EQ((estimation::KarimiMortariIOD{obs, {1000.0, 0.0, std::nullopt}, IOD_MU}.solve().error()),
              "range2 must be positive");
    const auto multi = estimation::MultiRevGaussIOD{obs, IOD_MU, 1, 50}.solve();
    EXPECT_EQ(multi.error(),
              "multi-revolution Gauss for positive revolution counts is not implemented; use max_revs = 0 or a "
              "refinement-seeded long-arc workflow");
    auto flat = obs;
    // With every declination set to zero, the method reports no solution as an empty success, not
    // as an error.
    for (auto& o : flat) o.declination = 0.0;
    const auto none = estimation::MultiRevGaussIOD{flat, IOD_MU, 0, 50}.solve();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto reversed = obs;
    // The first and third epochs are swapped, so the arc runs backward.
    std::swap(reversed[0].epoch, reversed[2].epoch);
    EXPECT_EQ((estimation::MultiRevGaussIOD{reversed, IOD_MU, 0, 50}.solve().error()),
              "first observation must precede third");
}

TEST(AnglesOnlyIOD, CircularVelocitySeed) {
    // |r2| is exactly 7000 km.
    const Vector3d r2{6000.0, 3000.0, 2000.0};
    const Vector3d v = estimation::circular_velocity_seed(r2, IOD_MU);
    // The seed has circular speed sqrt(mu/r) and is perpendicular to r2.
    EXPECT_NEAR(v.norm(), std::sqrt(IOD_MU / r2.norm()), 1e-12);
    EXPECT_NEAR(v.dot(r2), 0.0, 1e-9);
    EXPECT_GT(v.z(), 0.0);  // along the part of +Z normal to r2
}

TEST(AnglesOnlyIOD, AStateThatMissesItsSightingsIsRefused) {
    // Sightings that no orbit through these sites meets at the epochs given: the middle one turned
    // by 0.05 rad. Every method either refuses or returns a state that reproduces all three.
    auto bent = test::WorkedCase{}.observations();
    // Only the middle right ascension is changed; the other two sightings stay exact.
    bent[1].right_ascension += 0.05;
    const std::pair<const char*, std::expected<elements::CartesianState, std::string>> results[] = {
        {"Double-R", estimation::DoubleRIOD{bent, IOD_MU, 0}.solve()},
        {"Gooding", estimation::GoodingIOD{bent, IOD_MU, 50}.solve()},
        {"Karimi-Mortari", estimation::KarimiMortariIOD{bent, {}, IOD_MU}.solve()},
        {"Laplace", estimation::LaplaceIOD{bent, IOD_MU}.solve()},
    };
    for (const auto& [name, s] : results) {
        // A refusal passes this test; only a returned state has to meet every sighting.
        if (!s) continue;
        const Vector3d r = s->position.to_eigen(), v = s->velocity->to_eigen();
        for (int k = 0; k < 3; ++k) {
            // The returned state is propagated to each sighting epoch, and the direction from that
            // site is compared with the observed line of sight. The min keeps a rounded dot
            // product just above 1 from making acos undefined.
            const Vector3d seen = (test::propagated(r, v, 300.0 * (k - 1)) - bent[k].observer()).normalized();
            EXPECT_LT(std::acos(std::min(1.0, seen.dot(bent[k].line_of_sight()))), 1e-5) << name << " " << k;
        }
    }
}

TEST(AnglesOnlyIOD, TheSightingCheckHoldsToTheSensorsAngularNoise) {
    // The true LEO state against its sightings, the last turned by `miss` in declination: a 0.2
    // arcsecond sensor is held to 3 sigma of its noise, a noisier one (or none) to 1e-5 rad.
    constexpr double arcsec = 4.848136811095359e-6;
    const auto truth = arcs().front();
    struct Case {
        std::optional<double> noise;
        double miss;
        bool accepted;
    };
    // The 0.2 arcsecond sensor gives 3 sigma = 2.909e-6 rad, so a 2.5e-6 miss passes and a 4e-6
    // miss fails. The 10 arcsecond sensor still fails at 1.2e-5 and passes at 9e-6, which shows
    // the 1e-5 rad bound applies there. Zero noise behaves like no noise.
    for (const auto& c : {Case{std::nullopt, 4e-6, true}, Case{0.2 * arcsec, 2.5e-6, true},
                          Case{0.2 * arcsec, 4e-6, false}, Case{10.0 * arcsec, 9e-6, true},
                          Case{10.0 * arcsec, 1.2e-5, false}, Case{0.0, 4e-6, true}}) {
        auto observations = truth.observations;
        for (auto& o : observations) o.angular_noise = c.noise;
        // A change in declination is an angular miss of the same size along the meridian.
        observations[2].declination += c.miss;
        const auto checked =
            estimation::checked_against_sightings("Gauss IOD", {truth.r, truth.v}, observations, IOD_MU);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.noise.value_or(-1.0) << " " << c.miss;
        if (!checked && c.noise == 0.2 * arcsec)
            EXPECT_NE(checked.error().find("rad > 2.909e-06 rad, 3 sigma of the sensor's angular noise)"),
                      std::string::npos)
                << checked.error();
    }
}

TEST(AnglesOnlyIOD, ASightingCarriesItsSensorsAngularNoise) {
    elements::TopocentricElements angles;
    angles.right_ascension = 0.3;
    angles.declination = 0.2;
    const auto epoch = test::iod_epoch(0);
    const elements::CartesianState site{epoch, elements::CartesianVector{6378.0, 0.0, 0.0}, std::nullopt, std::nullopt,
                                        frames::ReferenceFrame::TEME};
    for (const std::optional<double> noise : {std::optional<double>{}, std::optional<double>{1e-6}}) {
        const auto o = bodies::Observation::make(bodies::Sensor::make(noise),
                                                 {epoch, angles, frames::ReferenceFrame::TEME, site});
        const auto sighting = AnglesOnlyObservation::from_observation(o);
        ASSERT_TRUE(sighting) << sighting.error();
        // The sensor's noise reaches the sighting unchanged, including when it is absent.
        EXPECT_EQ(sighting->angular_noise, noise);
    }
}

TEST(AnglesOnlyIOD, ProjectionFloorsNegativeRanges) {
    // Right ascension and declination 0 make the line of sight +x from the site at 7000 km.
    AnglesOnlyObservation o{0.0, 0.0, {7000.0, 0.0, 0.0}, test::iod_epoch(0)};
    // The point lies 1000 km behind the site along the line of sight; the negative range is
    // floored to 50 km.
    EXPECT_EQ(estimation::projected_range({6000.0, 10.0, 0.0}, o), 50.0);
    // The projected point is the site plus 50 km along +x.
    EXPECT_EQ(estimation::projected({6000.0, 10.0, 0.0}, o), Vector3d(7050.0, 0.0, 0.0));
}

}  // namespace
