#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "../iod/iod_fixture.hpp"
#include "estimation/iod/gauss.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/uct/correlation/orbit_hypothesis_scoring.hpp"
#include "estimation/uct/pipeline/uct_iod_stage.hpp"

namespace {

using namespace tarvelo;
using Eigen::Vector3d;
using estimation::HypothesisCloud;
using estimation::TrackletFit;
using estimation::UCTIODDispatcher;
using estimation::UCTIODMethod;
using frames::ReferenceFrame;
using test::IOD_MU;

using FitMap = std::unordered_map<std::string, TrackletFit>;
using CloudMap = std::unordered_map<std::string, HypothesisCloud>;

constexpr double EARTH_RATE = 7.292115e-5;  // rad/s
constexpr double SITE_LATITUDE = 0.5236;    // rad

// The LEO arc of the angles-only IOD tests: one site at 30 degrees latitude turning with the Earth.
const Vector3d R0{6900.0, 1200.0, 900.0};
const Vector3d V0{-1.3, 5.9, 4.6};

struct Motion {
    Vector3d r, v;
};

// `speed` scales the initial velocity: 1.5 puts the arc above escape speed.
Motion orbit_at(double t, double speed = 1.0) {
    const Vector3d v0 = speed * V0;
    const auto s = propagation::propagate_two_body({R0.x(), R0.y(), R0.z()}, {v0.x(), v0.y(), v0.z()}, t, IOD_MU, 100);
    return {{s->position[0], s->position[1], s->position[2]}, {s->velocity[0], s->velocity[1], s->velocity[2]}};
}

Motion site_at(double t) {
    const double theta = std::atan2(R0.y(), R0.x()) - 0.05 + EARTH_RATE * t;
    const Vector3d r = 6378.0 * Vector3d(std::cos(SITE_LATITUDE) * std::cos(theta),
                                         std::cos(SITE_LATITUDE) * std::sin(theta), std::sin(SITE_LATITUDE));
    return {r, Vector3d(0.0, 0.0, EARTH_RATE).cross(r)};
}

// The noise-free fit of the arc at t seconds: exact angles and angle rates, and the range when asked.
TrackletFit fit_at(double t, ReferenceFrame frame = ReferenceFrame::TEME, bool ranged = false, double speed = 1.0) {
    const Motion sat = orbit_at(t, speed), site = site_at(t);
    const Vector3d rho = sat.r - site.r, rho_dot = sat.v - site.v;
    const double xy2 = rho.x() * rho.x() + rho.y() * rho.y();
    TrackletFit fit;
    fit.epoch = test::iod_epoch(t);
    fit.right_ascension = std::atan2(rho.y(), rho.x());
    fit.declination = std::asin(rho.z() / rho.norm());
    fit.right_ascension_rate = (rho.x() * rho_dot.y() - rho.y() * rho_dot.x()) / xy2;
    fit.declination_rate =
        (rho_dot.z() * rho.squaredNorm() - rho.z() * rho.dot(rho_dot)) / (rho.squaredNorm() * std::sqrt(xy2));
    if (ranged) fit.range = std::pair{rho.norm(), rho.dot(rho_dot) / rho.norm()};
    fit.observer_state.epoch = fit.epoch;
    fit.observer_state.position = elements::CartesianVector::from_eigen(site.r);
    fit.observer_state.velocity = elements::CartesianVector::from_eigen(site.v);
    fit.observer_state.reference_frame = frame;
    return fit;
}

estimation::UCTCandidateSpan span_of(std::vector<std::string> ids) {
    estimation::UCTCandidateSpan span;
    span.tracklet_ids = std::move(ids);
    span.id = estimation::candidate_span_id(span.tracklet_ids);
    return span;
}

const estimation::ARBounds BOUNDS;
const estimation::AdmissibleRegionSampling SAMPLING{estimation::AdmissibleRegionSampling::QuasiMonteCarlo{16}};

std::optional<estimation::SpanSeed> solve(const estimation::UCTCandidateSpan& span, const FitMap& fits,
                                          const CloudMap& clouds, UCTIODMethod method,
                                          const estimation::AdmissibleRegionSampling& sampling = SAMPLING) {
    return UCTIODDispatcher::solve_span(span, fits, clouds, BOUNDS, sampling, method, IOD_MU);
}

HypothesisCloud drawn_cloud(const TrackletFit& fit) {
    return *HypothesisCloud::from_tracklet_fit(BOUNDS, SAMPLING, IOD_MU, fit);
}

estimation::Hypothesis hypothesis(const time::ModifiedJulianDate& epoch, const Vector3d& r, const Vector3d& v,
                                  double position_variance, double velocity_variance,
                                  ReferenceFrame frame = ReferenceFrame::TEME) {
    estimation::Hypothesis h;
    h.epoch = epoch;
    h.state.epoch = epoch;
    h.state.position = elements::CartesianVector::from_eigen(r);
    h.state.velocity = elements::CartesianVector::from_eigen(v);
    h.state.reference_frame = frame;
    Eigen::Matrix<double, 6, 6> p = Eigen::Matrix<double, 6, 6>::Zero();
    p.diagonal() << Eigen::Vector3d::Constant(position_variance), Eigen::Vector3d::Constant(velocity_variance);
    h.covariance = {p, *elements::inertial_covariance(frame)};
    return h;
}

// The midpoint of the same-frame pair of smallest d^2 over every pair, the earlier pair on a tie.
struct BruteForce {
    elements::CartesianState midpoint;
    bool tie = false;
};
std::optional<BruteForce> brute_force_midpoint(const HypothesisCloud& a, const HypothesisCloud& b) {
    const auto pair = estimation::propagate_cloud_pair(a, nullptr, b, nullptr, IOD_MU);
    std::optional<double> best;
    BruteForce out;
    for (const auto& p : pair.first)
        for (const auto& q : pair.second) {
            if (p.reference_frame != q.reference_frame) continue;
            const auto d2 = estimation::pair_mahalanobis(p, q);
            if (!d2) continue;
            if (best && *d2 == *best) out.tie = true;
            if (best && *d2 >= *best) continue;
            best = d2;
            out.tie = false;
            out.midpoint.epoch = pair.reference_epoch;
            const estimation::StateVector mid = 0.5 * (p.state + q.state);
            out.midpoint.position = elements::CartesianVector::from_eigen(mid.head<3>());
            out.midpoint.velocity = elements::CartesianVector::from_eigen(mid.tail<3>());
            out.midpoint.reference_frame = p.reference_frame;
        }
    if (!best) return std::nullopt;
    return out;
}

void expect_same_state(const elements::CartesianState& got, const elements::CartesianState& want) {
    EXPECT_EQ(got.epoch, want.epoch);
    EXPECT_EQ(got.reference_frame, want.reference_frame);
    EXPECT_EQ(got.position.to_eigen(), want.position.to_eigen());
    ASSERT_TRUE(got.velocity);
    EXPECT_EQ(got.velocity->to_eigen(), want.velocity->to_eigen());
}

// A fresh satellite's physical properties, named after the span.
void expect_seed_satellite(const bodies::Satellite& s, const estimation::UCTCandidateSpan& span) {
    EXPECT_EQ(s.id, span.id);
    EXPECT_EQ(s.drag_area, 10.0);
    EXPECT_EQ(s.drag_coefficient, 2.2);
    EXPECT_EQ(s.srp_area, 10.0);
    EXPECT_EQ(s.srp_coefficient, 1.2);
    EXPECT_EQ(s.mass, 1000.0);
    EXPECT_FALSE(s.tle);
    ASSERT_TRUE(s.cartesian_state);
}

// Herrick-Gibbs on the true positions at -h, 0, +h: Karimi-Mortari's answer when all three are ranged.
Vector3d herrick_gibbs_velocity(double h) {
    const auto s = estimation::herrick_gibbs_state(orbit_at(-h).r, R0, orbit_at(h).r, test::iod_epoch(-h),
                                                   test::iod_epoch(0), IOD_MU, test::iod_epoch(h));
    return s->velocity->to_eigen();
}

TEST(UCTIODStage, ThreeFitSeedsFromANoiseFreeArc) {
    struct Case {
        UCTIODMethod method;
        double half_arc;  // s
        ReferenceFrame frame;
        bool herrick_gibbs_velocity;  // else the true velocity
        double position_tolerance, velocity_tolerance;
    };
    // The tolerances of the angles-only IOD tests; Herrick-Gibbs' small-angle bound needs the short
    // arc, also for Karimi-Mortari with every range measured.
    const Case cases[] = {
        {UCTIODMethod::Gauss, 300.0, ReferenceFrame::TEME, false, 1e-3, 1e-6},
        {UCTIODMethod::Gauss, 300.0, ReferenceFrame::J2000, false, 1e-3, 1e-6},
        {UCTIODMethod::Auto, 300.0, ReferenceFrame::TEME, false, 1e-3, 1e-6},
        {UCTIODMethod::HerrickGibbs, 30.0, ReferenceFrame::TEME, false, 1e-3, 1e-6},
        {UCTIODMethod::Laplace, 30.0, ReferenceFrame::TEME, false, 1e-3, 1e-6},
        {UCTIODMethod::DoubleR, 300.0, ReferenceFrame::TEME, false, 1e-3, 1e-6},
        {UCTIODMethod::Gooding, 300.0, ReferenceFrame::TEME, false, 1e-3, 1e-6},
        {UCTIODMethod::MultiRevGauss, 300.0, ReferenceFrame::TEME, false, 1e-3, 1e-6},
        {UCTIODMethod::KarimiMortari, 30.0, ReferenceFrame::TEME, true, 1e-3, 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(estimation::to_string(c.method)) + " " + std::string(frames::to_string(c.frame)));
        const FitMap fits{
            {"a", fit_at(-c.half_arc, c.frame)}, {"b", fit_at(0.0, c.frame)}, {"c", fit_at(c.half_arc, c.frame)}};
        const auto span = span_of({"a", "b", "c"});
        const auto seed = solve(span, fits, {}, c.method);
        ASSERT_TRUE(seed);
        EXPECT_EQ(seed->particle_count, 0u);
        expect_seed_satellite(seed->satellite, span);
        EXPECT_FALSE(seed->satellite.covariance);
        const auto& s = *seed->satellite.cartesian_state;
        EXPECT_EQ(s.epoch, test::iod_epoch(0.0));
        EXPECT_EQ(s.reference_frame, c.frame);
        EXPECT_LT((s.position.to_eigen() - R0).norm(), c.position_tolerance);
        const Vector3d v = c.herrick_gibbs_velocity ? herrick_gibbs_velocity(c.half_arc) : V0;
        EXPECT_LT((s.velocity->to_eigen() - v).norm(), c.velocity_tolerance);
    }
}

TEST(UCTIODStage, AutoTakesKarimiMortariOnlyForARangeAmongTheThreeEarliestFits) {
    // Over +-300 s Karimi-Mortari with three ranges refuses (Herrick-Gibbs' small-angle bound) and the
    // span is seeded from the clouds, where Gauss solves the triplet: the seed shows which method ran.
    struct Case {
        const char* name;
        FitMap fits;
        bool from_triplet;
    };
    const auto ranged = [](double t) { return fit_at(t, ReferenceFrame::TEME, true); };
    const Case cases[] = {
        {"three ranged", {{"a", ranged(-300.0)}, {"b", ranged(0.0)}, {"c", ranged(300.0)}}, false},
        // With one range the iteration is finished on the lines of sight: the truth, as from Gauss.
        {"middle ranged", {{"a", fit_at(-300.0)}, {"b", ranged(0.0)}, {"c", fit_at(300.0)}}, true},
        // The latest fit sorts first by id; only its epoch puts it out of the triplet, with its range.
        {"fourth ranged", {{"a", ranged(600.0)}, {"b", fit_at(-300.0)}, {"c", fit_at(0.0)}, {"d", fit_at(300.0)}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        for (const char* id : {"a", "b", "c", "d"})
            if (c.fits.contains(id)) ids.emplace_back(id);
        const auto seed = solve(span_of(ids), c.fits, {}, UCTIODMethod::Auto);
        ASSERT_TRUE(seed);
        EXPECT_EQ(seed->particle_count == 0u, c.from_triplet);
        if (!c.from_triplet) continue;
        const auto& s = *seed->satellite.cartesian_state;
        EXPECT_EQ(s.epoch, test::iod_epoch(0.0));
        EXPECT_LT((s.position.to_eigen() - R0).norm(), 1e-3);
        EXPECT_LT((s.velocity->to_eigen() - V0).norm(), 1e-6);
    }
}

TEST(UCTIODStage, RefusedTripletsSeedFromTheClouds) {
    // Lambert and ARSeed always refuse; Herrick-Gibbs refuses the 0.3 rad steps of this arc. The
    // clouds of "a" and "b" come from the map (2 and 3 hypotheses), that of "c" is drawn.
    const FitMap fits{{"a", fit_at(-300.0)}, {"b", fit_at(0.0)}, {"c", fit_at(300.0)}};
    const auto ea = fits.at("a").epoch, eb = fits.at("b").epoch;
    const Motion ta = orbit_at(-300.0), tb = orbit_at(0.0);
    const Vector3d dv{0.01, -0.02, 0.0}, dr{20.0, -5.0, 8.0};
    const CloudMap clouds{
        {"a", {ea, {hypothesis(ea, ta.r + dr, ta.v, 100.0, 1e-2), hypothesis(ea, ta.r - dr, ta.v + dv, 100.0, 1e-2)}}},
        {"b", {eb, {hypothesis(eb, tb.r, tb.v, 50.0, 1e-2), hypothesis(eb, tb.r + 3.0 * dr, tb.v, 10.0, 1e-3),
                    hypothesis(eb, tb.r - dr, tb.v - dv, 80.0, 1e-2)}}}};
    const auto drawn = drawn_cloud(fits.at("c")).hypotheses.size();
    ASSERT_GT(drawn, 0u);
    const auto expected = brute_force_midpoint(clouds.at("a"), clouds.at("b"));
    ASSERT_TRUE(expected);
    const auto span = span_of({"a", "b", "c"});
    for (const auto method : {UCTIODMethod::Lambert, UCTIODMethod::ARSeed, UCTIODMethod::HerrickGibbs}) {
        SCOPED_TRACE(std::string(estimation::to_string(method)));
        const auto seed = solve(span, fits, clouds, method);
        ASSERT_TRUE(seed);
        EXPECT_EQ(seed->particle_count, 2u + 3u + drawn);
        expect_seed_satellite(seed->satellite, span);
        EXPECT_FALSE(seed->satellite.covariance);
        expect_same_state(*seed->satellite.cartesian_state, expected->midpoint);
    }
}

// When refinement cannot start from the span's seed: the clouds' seed first when the span's seed
// was a three-fit one, then each method whose state differs from every seed tried.
TEST(UCTIODStage, FallbackSeedsAreTheCloudsThenEachDistinctMethodOnce) {
    const FitMap fits{{"a", fit_at(-300.0)}, {"b", fit_at(0.0)}, {"c", fit_at(300.0)}};
    const auto ea = fits.at("a").epoch, eb = fits.at("b").epoch;
    const Motion ta = orbit_at(-300.0), tb = orbit_at(0.0);
    const Vector3d dr{20.0, -5.0, 8.0};
    const CloudMap clouds{{"a", {ea, {hypothesis(ea, ta.r + dr, ta.v, 100.0, 1e-2)}}},
                          {"b", {eb, {hypothesis(eb, tb.r - dr, tb.v, 100.0, 1e-2)}}}};
    const auto midpoint = brute_force_midpoint(clouds.at("a"), clouds.at("b"));
    ASSERT_TRUE(midpoint);
    const auto span = span_of({"a", "b", "c"});
    const auto fallback = [&](UCTIODMethod method, const FitMap& f) {
        return UCTIODDispatcher::fallback_seeds(span, f, clouds, BOUNDS, SAMPLING, method, IOD_MU);
    };
    const auto near = [](const bodies::Satellite& s, const Vector3d& r, const Vector3d& v) {
        return (s.cartesian_state->position.to_eigen() - r).norm() <= 1e-3 &&
               (s.cartesian_state->velocity->to_eigen() - v).norm() <= 1e-6;
    };

    // Last come the nearest circular orbits the two earliest fits admit (this near-circular arc's
    // at least one): at the fit's epoch, on its line of sight, the velocity at right angles to
    // the position at the circular speed.
    const auto expect_circular_tail = [&](const std::vector<bodies::Satellite>& seeds, std::size_t from) {
        ASSERT_GE(seeds.size(), from + 1);
        ASSERT_LE(seeds.size(), from + 2);
        for (std::size_t k = from; k < seeds.size(); ++k) {
            const auto& state = *seeds[k].cartesian_state;
            const auto& fit = fits.at(state.epoch == fits.at("a").epoch ? "a" : "b");
            EXPECT_EQ(state.epoch, fit.epoch);
            const Vector3d r = state.position.to_eigen(), v = state.velocity->to_eigen();
            const Vector3d sight = (r - fit.observer_state.position.to_eigen()).normalized();
            EXPECT_NEAR(std::asin(sight.z()), fit.declination, 1e-9);
            EXPECT_NEAR(r.dot(v) / (r.norm() * v.norm()), 0.0, 1e-9);
            EXPECT_NEAR(v.squaredNorm() * r.norm() / IOD_MU, 1.0, 1e-9);
            expect_seed_satellite(seeds[k], span);
        }
    };

    // Every angles-only method reproduces its sightings on this noise-free arc, so each gives the
    // truth, which is the span's own seed: only the clouds' seed is left to try.
    const auto after_gauss = fallback(UCTIODMethod::Gauss, fits);
    ASSERT_GE(after_gauss.size(), 1u);
    expect_same_state(*after_gauss[0].cartesian_state, midpoint->midpoint);
    expect_seed_satellite(after_gauss[0], span);
    expect_circular_tail(after_gauss, 1);

    // A span seeded from its clouds (ARSeed refuses every triplet) falls back on the methods only:
    // the truth, once for all of them.
    const auto after_clouds = fallback(UCTIODMethod::ARSeed, fits);
    ASSERT_GE(after_clouds.size(), 1u);
    EXPECT_TRUE(near(after_clouds.front(), R0, V0));
    expect_circular_tail(after_clouds, 1);

    // Below three fits the span's seed already was the clouds' and no method applies: only the
    // circular orbits are left.
    expect_circular_tail(fallback(UCTIODMethod::Gauss, {{"a", fits.at("a")}, {"b", fits.at("b")}}), 0);
}

TEST(UCTIODStage, AnUnboundTripletStateSeedsFromTheClouds) {
    // Gauss solves the arc of an escaping object, exactly, but refinement cannot start from an
    // unbound state: the span is seeded as if the triplet had been refused.
    FitMap fits;
    std::array<estimation::AnglesOnlyObservation, 3> sightings;
    for (const auto& [k, id, t] : {std::tuple{0, "a", -300.0}, {1, "b", 0.0}, {2, "c", 300.0}}) {
        const auto f = fits.emplace(id, fit_at(t, ReferenceFrame::TEME, false, 1.5)).first->second;
        const auto& p = f.observer_state.position;
        sightings[k] = {f.right_ascension, f.declination, {p.x, p.y, p.z}, f.epoch};
    }
    const auto gauss = estimation::GaussIOD::solve(sightings, 100, IOD_MU);
    ASSERT_TRUE(gauss) << gauss.error();
    ASSERT_LT((gauss->velocity->to_eigen() - 1.5 * V0).norm(), 1e-6);
    ASSERT_GT(gauss->velocity->to_eigen().squaredNorm() / 2.0 - IOD_MU / gauss->position.to_eigen().norm(), 0.0);
    const auto ea = fits.at("a").epoch, eb = fits.at("b").epoch;
    const Motion ta = orbit_at(-300.0, 1.5), tb = orbit_at(0.0, 1.5);
    const CloudMap clouds{{"a", {ea, {hypothesis(ea, ta.r, 0.6 * ta.v, 100.0, 1e-2)}}},
                          {"b", {eb, {hypothesis(eb, tb.r, 0.6 * tb.v, 100.0, 1e-2)}}}};
    const auto expected = brute_force_midpoint(clouds.at("a"), clouds.at("b"));
    ASSERT_TRUE(expected);
    const auto span = span_of({"a", "b", "c"});
    for (const auto method : {UCTIODMethod::Gauss, UCTIODMethod::Auto}) {
        SCOPED_TRACE(std::string(estimation::to_string(method)));
        const auto seed = solve(span, fits, clouds, method);
        ASSERT_TRUE(seed);
        EXPECT_EQ(seed->particle_count, 2u + drawn_cloud(fits.at("c")).hypotheses.size());
        expect_seed_satellite(seed->satellite, span);
        EXPECT_FALSE(seed->satellite.covariance);
        expect_same_state(*seed->satellite.cartesian_state, expected->midpoint);
    }
}

TEST(UCTIODStage, MixedFramesFallBackToTheFirstHypothesisOfTheEarliestCloud) {
    // The triplet is refused for its frames, and the first two clouds share no frame either.
    const FitMap fits{{"a", fit_at(-300.0)}, {"b", fit_at(0.0, ReferenceFrame::J2000)}, {"c", fit_at(300.0)}};
    const auto first = drawn_cloud(fits.at("a"));
    ASSERT_FALSE(first.hypotheses.empty());
    const auto span = span_of({"c", "b", "a"});
    const auto seed = solve(span, fits, {}, UCTIODMethod::Gauss);
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->particle_count, first.hypotheses.size() + drawn_cloud(fits.at("b")).hypotheses.size() +
                                        drawn_cloud(fits.at("c")).hypotheses.size());
    expect_same_state(*seed->satellite.cartesian_state, first.hypotheses[0].state);
    ASSERT_TRUE(seed->satellite.covariance);
    EXPECT_EQ(*seed->satellite.covariance, first.hypotheses[0].covariance);
}

TEST(UCTIODStage, ASingleTrackletIsSeededByItsFirstHypothesisWhateverTheMethod) {
    const FitMap fits{{"b", fit_at(0.0)}};
    const auto e = fits.at("b").epoch;
    const Motion t = orbit_at(0.0);
    const CloudMap clouds{
        {"b", {e, {hypothesis(e, t.r, t.v, 100.0, 1e-2), hypothesis(e, t.r * 1.01, t.v, 10.0, 1e-3)}}}};
    const auto span = span_of({"b"});
    for (const auto& member : estimation::enum_members(UCTIODMethod{})) {
        SCOPED_TRACE(std::string(member.text));
        const auto seed = solve(span, fits, clouds, member.value);
        ASSERT_TRUE(seed);
        EXPECT_EQ(seed->particle_count, 2u);
        expect_seed_satellite(seed->satellite, span);
        expect_same_state(*seed->satellite.cartesian_state, clouds.at("b").hypotheses[0].state);
        ASSERT_TRUE(seed->satellite.covariance);
        EXPECT_EQ(*seed->satellite.covariance, clouds.at("b").hypotheses[0].covariance);
    }
}

TEST(UCTIODStage, SpansWithoutASeed) {
    const FitMap fits{{"a", fit_at(-300.0)}, {"b", fit_at(0.0)}};
    const auto ea = fits.at("a").epoch, eb = fits.at("b").epoch;
    const Motion tb = orbit_at(0.0);
    const CloudMap empty_first{{"a", {ea, {}}}, {"b", {eb, {hypothesis(eb, tb.r, tb.v, 100.0, 1e-2)}}}};
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        CloudMap clouds;
        estimation::AdmissibleRegionSampling sampling;
    };
    const Case cases[] = {
        {"no member has a fit", {"x", "y", "z"}, {}, SAMPLING},
        {"empty first cloud and no pair", {"a", "b"}, empty_first, SAMPLING},
        {"region too large to sample", {"a"}, {}, {estimation::AdmissibleRegionSampling::Grid{1u << 20, 1u << 20}}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(solve(span_of(c.ids), fits, c.clouds, UCTIODMethod::Auto, c.sampling)) << c.name;
}

// A deterministic scatter of n hypotheses about a state: some in J2000, some with a singular covariance.
HypothesisCloud scattered_cloud(const time::ModifiedJulianDate& epoch, const Motion& centre, int n,
                                std::uint64_t seed) {
    std::uint64_t x = seed;
    const auto uniform = [&x] {  // SplitMix64 in [-1, 1)
        x += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-52 - 1.0;
    };
    HypothesisCloud cloud{epoch, {}};
    for (int k = 0; k < n; ++k) {
        const Vector3d r = centre.r + 200.0 * Vector3d(uniform(), uniform(), uniform());
        const Vector3d v = centre.v + 0.05 * Vector3d(uniform(), uniform(), uniform());
        const double sigma = 1.0 + 2.0 * (uniform() + 1.0);  // 1 to 5 km
        const auto frame = k % 7 == 3 ? ReferenceFrame::J2000 : ReferenceFrame::TEME;
        auto h = hypothesis(epoch, r, v, sigma * sigma, 1e-6 * sigma * sigma, frame);
        if (k % 11 == 5) h.covariance.matrix(2, 2) = 0.0;  // not factorable: never pruned
        cloud.hypotheses.push_back(h);
    }
    return cloud;
}

TEST(UCTIODStage, PairSearchWinnerIsTheBruteForceMinimum) {
    const FitMap fits{{"a", fit_at(-120.0)}, {"b", fit_at(0.0)}, {"z", fit_at(0.0)}};
    const auto ea = fits.at("a").epoch, eb = fits.at("b").epoch;
    const Motion ta = orbit_at(-120.0), tb = orbit_at(0.0);
    // A tie: the same covariance on both sides of the first cloud's hypothesis, at one epoch.
    const Vector3d offset{3.0, -4.0, 1.0};
    const CloudMap tie{{"b", {eb, {hypothesis(eb, tb.r, tb.v, 4.0, 1e-4)}}},
                       {"z",
                        {eb,
                         {hypothesis(eb, tb.r + offset, tb.v, 4.0, 1e-4),
                          hypothesis(eb, tb.r - offset, tb.v, 4.0, 1e-4)}}}};
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        CloudMap clouds;
        bool tie = false;
    };
    const Case cases[] = {
        {"scattered", {"a", "b"}, {{"a", scattered_cloud(ea, ta, 40, 1)}, {"b", scattered_cloud(eb, tb, 40, 2)}}},
        {"few against many", {"a", "b"}, {{"a", scattered_cloud(ea, ta, 3, 3)}, {"b", scattered_cloud(eb, tb, 60, 4)}}},
        {"tie", {"b", "z"}, tie, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& first = c.clouds.at(c.ids[0]);
        const auto& second = c.clouds.at(c.ids[1]);
        const auto expected = brute_force_midpoint(first, second);
        ASSERT_TRUE(expected);
        EXPECT_EQ(expected->tie, c.tie);
        const auto seed = solve(span_of(c.ids), fits, c.clouds, UCTIODMethod::Auto);
        ASSERT_TRUE(seed);
        EXPECT_EQ(seed->particle_count, first.hypotheses.size() + second.hypotheses.size());
        EXPECT_FALSE(seed->satellite.covariance);
        expect_same_state(*seed->satellite.cartesian_state, expected->midpoint);
    }
    // The earlier pair of the tie: the first hypothesis of the second cloud.
    const auto won = solve(span_of({"b", "z"}), fits, tie, UCTIODMethod::Auto)->satellite.cartesian_state->position;
    EXPECT_LT((won.to_eigen() - (tb.r + 0.5 * offset)).norm(), 1e-9);
}

}  // namespace

namespace {

// A noise-free sighting of the arc at t seconds, as a sensor reports it.
bodies::Observation sighting_at(double t, ReferenceFrame frame = ReferenceFrame::TEME, bool angles = true) {
    const TrackletFit fit = fit_at(t, frame);
    elements::TopocentricElements measured;
    if (angles) {
        measured.right_ascension = fit.right_ascension;
        measured.declination = fit.declination;
    }
    bodies::Sensor sensor;
    sensor.id = "site";
    return bodies::Observation::make(sensor, {fit.epoch, measured, frame, fit.observer_state});
}

// Two tracklets 8 minutes apart, given out of time order: the seed is Gauss on the earliest, the
// latest and the sighting nearest the middle between them, which gives the arc's state at that
// sighting. Sightings without both angles are passed over; fewer than three with them, or three in
// two frames, give no seed.
TEST(UCTIODStage, SightingsSeedFromTheirEarliestMiddleAndLatest) {
    const double times[] = {200.0, 240.0, 280.0, -280.0, -240.0, -200.0, 20.0};
    std::vector<bodies::Observation> observations;
    for (const double t : times) observations.push_back(sighting_at(t));
    observations.push_back(sighting_at(-400.0, ReferenceFrame::TEME, false));
    std::vector<const bodies::Observation*> pointers;
    for (const auto& o : observations) pointers.push_back(&o);
    const auto span = span_of({"a", "b"});
    const auto seed = UCTIODDispatcher::solve_sightings(span, pointers, UCTIODMethod::Auto, IOD_MU);
    ASSERT_TRUE(seed);
    expect_seed_satellite(*seed, span);
    const auto& s = *seed->cartesian_state;
    EXPECT_EQ(s.epoch, test::iod_epoch(20.0));
    const Motion truth = orbit_at(20.0);
    EXPECT_LT((s.position.to_eigen() - truth.r).norm(), 1e-3);
    EXPECT_LT((s.velocity->to_eigen() - truth.v).norm(), 1e-6);

    pointers.resize(2);
    pointers.push_back(&observations.back());  // no angles
    EXPECT_FALSE(UCTIODDispatcher::solve_sightings(span, pointers, UCTIODMethod::Auto, IOD_MU));
    const auto other = sighting_at(0.0, ReferenceFrame::J2000);
    pointers.back() = &other;
    EXPECT_FALSE(UCTIODDispatcher::solve_sightings(span, pointers, UCTIODMethod::Auto, IOD_MU));
}

}  // namespace
