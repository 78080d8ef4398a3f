#include <gtest/gtest.h>

#include <cmath>

#include "estimation/iod/double_r.hpp"
#include "estimation/iod/gooding.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/karimi_mortari.hpp"
#include "estimation/iod/laplace.hpp"
#include "estimation/iod/multi_rev_gauss.hpp"
#include "estimation/iod/range_iteration.hpp"
#include "iod_fixture.hpp"

namespace {

using namespace tarvelo;
using Eigen::Vector3d;
using estimation::AnglesOnlyObservation;
using test::IOD_MU;
using Observations = std::array<AnglesOnlyObservation, 3>;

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
        const double theta = std::atan2(r.y(), r.x()) - 0.05 + (spread + 7.292115e-5 * 300.0) * (k - 1);
        sites[k] = 6378.0 * Vector3d(std::cos(0.5236) * std::cos(theta), std::cos(0.5236) * std::sin(theta),
                                     std::sin(0.5236));
    }
    return {name, r, v, test::sightings(r, v, {-300.0, 0.0, 300.0}, sites)};
}

std::vector<Arc> arcs() {
    return {arc("LEO", {6900.0, 1200.0, 900.0}, {-1.3, 5.9, 4.6}, 0.0),
            arc("GEO", {42164.0 * std::cos(0.3), 42164.0 * std::sin(0.3), 0.0},
                3.0747 * Vector3d(-std::sin(0.3), std::cos(0.3), 0.001), 0.5),
            Arc{"worked", test::WorkedCase{}.r, test::WorkedCase{}.v, test::WorkedCase{}.observations()}};
}

void expect_state(const std::expected<elements::CartesianState, std::string>& s, const Vector3d& r,
                  const Vector3d& v, const Arc& a, const char* method) {
    ASSERT_TRUE(s) << method << " " << a.name << ": " << s.error();
    EXPECT_LT((s->position.to_eigen() - r).norm(), 1e-3) << method << " " << a.name;
    EXPECT_LT((s->velocity->to_eigen() - v).norm(), 1e-6) << method << " " << a.name;
}

void expect_truth(const std::expected<elements::CartesianState, std::string>& s, const Arc& a, const char* method) {
    expect_state(s, a.r, a.v, a, method);
}

// Herrick-Gibbs on the true positions: where Karimi-Mortari's iteration settles, since its middle
// velocity carries the series' truncation error (a few m/s over +-300 s in LEO).
Vector3d herrick_gibbs_velocity(const Arc& a) {
    const auto s = estimation::herrick_gibbs_state(test::propagated(a.r, a.v, -300.0), a.r,
                                                   test::propagated(a.r, a.v, 300.0), a.observations[0].epoch,
                                                   a.observations[1].epoch, IOD_MU, a.observations[2].epoch);
    return s->velocity->to_eigen();
}

TEST(AnglesOnlyIOD, RangeIteratingMethodsReachTheTruth) {
    for (const auto& a : arcs()) {
        expect_truth(estimation::DoubleRIOD{a.observations, IOD_MU, 50}.solve(), a, "Double-R");
        expect_truth(estimation::GoodingIOD{a.observations, IOD_MU, 50}.solve(), a, "Gooding");
        const Vector3d v_hg = herrick_gibbs_velocity(a);
        expect_state(estimation::KarimiMortariIOD{a.observations, {}, IOD_MU}.solve(), a.r, v_hg, a, "Karimi-Mortari");
        // The middle range measured: held fixed through the iteration.
        const double range2 = (a.r - a.observations[1].observer()).norm();
        const std::array<std::optional<double>, 3> middle{std::nullopt, range2, std::nullopt};
        expect_state(estimation::KarimiMortariIOD{a.observations, middle, IOD_MU}.solve(), a.r, v_hg, a,
                     "Karimi-Mortari, range2");
        const auto many = estimation::MultiRevGaussIOD{a.observations, IOD_MU, 0, 50}.solve();
        ASSERT_TRUE(many);
        ASSERT_EQ(many->size(), 1u) << a.name;
        expect_truth((*many)[0], a, "multi-revolution Gauss");
    }
}

TEST(AnglesOnlyIOD, LaplaceIsNearTheTruthOverAShortArc) {
    // Three-point derivatives: the error falls with the arc, so a +-30 s LEO arc lands within a few km.
    const test::WorkedCase c;
    const auto obs = test::sightings(c.r, c.v, {-30.0, 0.0, 30.0}, c.sites);
    const auto s = estimation::LaplaceIOD{obs, IOD_MU}.solve();
    ASSERT_TRUE(s) << s.error();
    EXPECT_LT((s->position.to_eigen() - c.r).norm(), 5.0);
    EXPECT_LT((s->velocity->to_eigen() - c.v).norm(), 0.05);
}

TEST(AnglesOnlyIOD, Refusals) {
    const auto obs = test::WorkedCase{}.observations();
    auto equal = obs;
    equal[1].epoch = equal[0].epoch;
    EXPECT_EQ((estimation::LaplaceIOD{equal, IOD_MU}.solve().error()), "observation epochs must be distinct");
    EXPECT_EQ((estimation::LaplaceIOD{obs, 0.0}.solve().error()), "gravitational parameter must be positive");
    EXPECT_EQ((estimation::DoubleRIOD{equal, IOD_MU, 50}.solve().error()), "observation epochs must be strictly increasing");
    EXPECT_EQ((estimation::GoodingIOD{equal, IOD_MU, 50}.solve().error()), "observation epochs must be strictly increasing");
    EXPECT_EQ((estimation::KarimiMortariIOD{obs, {1000.0, 0.0, std::nullopt}, IOD_MU}.solve().error()),
              "range2 must be positive");
    const auto multi = estimation::MultiRevGaussIOD{obs, IOD_MU, 1, 50}.solve();
    EXPECT_EQ(multi.error(),
              "multi-revolution Gauss for positive revolution counts is not implemented; use max_revs = 0 or a "
              "refinement-seeded long-arc workflow");
    auto flat = obs;
    for (auto& o : flat) o.declination = 0.0;
    const auto none = estimation::MultiRevGaussIOD{flat, IOD_MU, 0, 50}.solve();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto reversed = obs;
    std::swap(reversed[0].epoch, reversed[2].epoch);
    EXPECT_EQ((estimation::MultiRevGaussIOD{reversed, IOD_MU, 0, 50}.solve().error()),
              "first observation must precede third");
}

TEST(AnglesOnlyIOD, DoubleRWithoutIterationsReturnsItsFallbackSeed) {
    auto flat = test::WorkedCase{}.observations();
    for (auto& o : flat) o.declination = 0.0;  // Gauss refuses: coplanar lines of sight
    const auto s = estimation::DoubleRIOD{flat, IOD_MU, 0}.solve();
    ASSERT_TRUE(s) << s.error();
    const Vector3d r2 = flat[1].observer() + 5000.0 * flat[1].line_of_sight();
    EXPECT_EQ(s->position.to_eigen(), r2);
    EXPECT_EQ(s->velocity->to_eigen(), estimation::circular_velocity_seed(r2, IOD_MU));
    EXPECT_NEAR(s->velocity->to_eigen().norm(), std::sqrt(IOD_MU / r2.norm()), 1e-12);
    EXPECT_NEAR(s->velocity->to_eigen().dot(r2), 0.0, 1e-9);
}

TEST(AnglesOnlyIOD, ProjectionFloorsNegativeRanges) {
    AnglesOnlyObservation o{0.0, 0.0, {7000.0, 0.0, 0.0}, test::iod_epoch(0)};
    EXPECT_EQ(estimation::projected_range({6000.0, 10.0, 0.0}, o), 50.0);
    EXPECT_EQ(estimation::projected({6000.0, 10.0, 0.0}, o), Vector3d(7050.0, 0.0, 0.0));
}

}  // namespace
