/*
 * Checks the frame conversions among TEME, ITRF, PEF, J2000 and GCRS against stored reference
 * values and against each other. Most tests walk the reference document's epochs and cases. Each
 * runs a frame module's single-vector entry point, then its inverse, its batch form or a
 * precomputed TEMEFrameTransform, and bounds the differences by millimetre and
 * micrometre-per-second tolerances. CartesianState::to_reference_frame is tested as the routing
 * layer over these modules, including its exact error texts and its batch and in-place forms. The
 * data directory is set by a namespace-scope initializer, so Earth-orientation lookups read the
 * limited finals tables, and MJD 60000 falls outside their coverage.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "elements/state_frame_transform.hpp"
#include "frames/gcrs.hpp"
#include "frames/itrf.hpp"
#include "frames/j2000.hpp"
#include "frames/state_transform.hpp"
#include "frames/teme.hpp"
#include "frames/teme_frame_transform.hpp"
#include "reference.hpp"

namespace tarvelo::frames {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using test::matrix;
using test::reference;
using test::vector;
using time::ModifiedJulianDate;
using time::TimeSystem;
using F = ReferenceFrame;

// The Earth-orientation fixtures (tests/data/frames) are the data directory of this program.
const bool data_dir_set = [] {
    ::setenv("TARVELO_DATA_DIR", TARVELO_TEST_DATA "/frames", 1);
    ::unsetenv("TARVELO_ASSET_DIRECTORY");
    // The lambda's return value only exists so the environment calls run as a namespace-scope
    // initializer, before any test reads Earth-orientation data; the third setenv argument of 1
    // replaces any inherited value.
    return true;
}();

// One millimetre in kilometres, the position tolerance against external reference values.
constexpr double MM = 1e-6;       // km
// One micrometre per second in km/s, the velocity tolerance against external reference values.
constexpr double UM_S = 1e-9;     // km/s
// The TEME position of the Appendix C test below, with a velocity, used as a single state for the
// J2000 route comparisons.
const Vector3 R0_TEME(5094.18016210, 6127.64465950, 6380.34453270), V0_TEME(-4.746131487, 0.785818041, 5.531931288);

// Midnight UTC of the given day: zero nanoseconds into it.
ModifiedJulianDate utc_day(std::int64_t mjd) { return {mjd, 0, TimeSystem::UTC}; }
// A day beyond the fixture tables' coverage, used to provoke the stale-data errors.
const ModifiedJulianDate OUTSIDE = utc_day(60000);

// Each TEME case must reach the reference ITRF within 1 mm and 1 µm/s and return to TEME within
// 1e-12 of its length. The batch and precomputed paths must then reproduce the single result.
TEST(TemeItrf, AgreesWithSkyfield) {
    for (const auto& e : reference()["epochs"]) {
        const double mjd = e["mjd_utc"];
        for (const auto& c : e["teme_itrf"]) {
            const Vector3 r = vector(c["teme"][0]), v = vector(c["teme"][1]);
            // to_itrf takes the UTC epoch as a fractional MJD double, unlike the GCRS functions,
            // which take a ModifiedJulianDate.
            const auto itrf = teme::to_itrf(r, v, mjd);
            ASSERT_TRUE(itrf) << itrf.error().message();
            EXPECT_LT((itrf->position - vector(c["itrf"][0])).norm(), MM);
            EXPECT_LT((*itrf->velocity - vector(c["itrf"][1])).norm(), UM_S);
            // The inverse is held to 1e-12 of the vector's length, so only roundoff from the
            // forward and inverse rotations may separate it from the input.
            const auto back = teme::from_itrf(itrf->position, itrf->velocity, mjd);
            EXPECT_LT((back->position - r).norm(), 1e-12 * r.norm());
            EXPECT_LT((*back->velocity - v).norm(), 1e-12 * v.norm());
            // The fused batch rotation, the precomputed transform and the entry point agree.
            const auto& row = e["finals1980"];
            // The batch form takes UT1 and polar motion straight from the reference row instead of
            // looking them up, so this compares the rotation alone.
            const auto batch = teme::to_itrf_batch(std::vector{r}, std::vector{v}, e["ut1_1980"], row["xp"], row["yp"]);
            EXPECT_LT((batch.positions[0] - itrf->position).norm(), 1e-9);
            // Truncating mjd to a whole day builds the transform at that day's midnight, so the
            // 1e-9 agreement relies on the reference epochs lying at UTC midnight.
            const auto t = TEMEFrameTransform::create(utc_day(static_cast<std::int64_t>(mjd)), F::ITRF);
            Vector3 rt, vt;
            t->apply(r, v, rt, vt);
            EXPECT_LT((rt - itrf->position).norm(), 1e-9);
            EXPECT_LT((vt - *itrf->velocity).norm(), 1e-12);
        }
    }
}

// For each epoch the GCRS-to-ITRS inputs must carry the reference TT and UT1 MJDs. Each priority's
// to_itrf must then hit its reference; Balanced and Speed share the itrf_speed values, so they
// must agree with each other within tolerance.
TEST(GcrsItrf, AgreesWithErfaForEveryPriority) {
    for (const auto& e : reference()["epochs"]) {
        const auto epoch = utc_day(e["mjd_utc"]);
        const auto inputs = gcrs::gcrs_to_itrs_matrix(epoch);
        ASSERT_TRUE(inputs) << inputs.error().message();
        EXPECT_NEAR(inputs->mjd_tt, e["mjd_tt"].get<double>(), 1e-12);
        EXPECT_NEAR(inputs->mjd_ut1, e["ut1_2000"].get<double>(), 1e-12);
        for (const auto& c : e["gcrs_itrf"]) {
            const Vector3 r = vector(c["gcrs"][0]), v = vector(c["gcrs"][1]);
            // key is a const char* that both selects the reference entry and labels a failing
            // expectation.
            for (const auto [priority, key] : {std::pair{PerformancePriority::Precision, "itrf_precision"},
                                               std::pair{PerformancePriority::Balanced, "itrf_speed"},
                                               std::pair{PerformancePriority::Speed, "itrf_speed"}}) {
                const auto itrf = gcrs::to_itrf(epoch, r, v, priority);
                ASSERT_TRUE(itrf);
                EXPECT_LT((itrf->position - vector(c[key][0])).norm(), MM) << key;
                EXPECT_LT((*itrf->velocity - vector(c[key][1])).norm(), UM_S) << key;
                const auto back = gcrs::from_itrf(epoch, itrf->position, itrf->velocity, priority);
                EXPECT_LT((back->position - r).norm(), 1e-12 * r.norm());
                EXPECT_LT((*back->velocity - v).norm(), 1e-12 * v.norm());
            }
        }
    }
}

TEST(TemeGcrs, AgreesWithAstropyUpToTheCelestialPoleOffsets) {
    // astropy applies no dX, dY; the pinned tolerance is their rotation of the position plus 1 mm.
    for (const auto& c : reference()["astropy_teme_gcrs"]) {
        const auto epoch = utc_day(c["mjd_utc"]);
        const Vector3 r = vector(c["teme"][0]), v = vector(c["teme"][1]);
        const auto inputs = *gcrs::gcrs_to_itrs_matrix(epoch);
        // dx and dy are the pole offsets as angles, combined into one small-angle magnitude; e.g.
        // 1e-9 rad on a 10,000 km vector widens the position bound by 1e-5 km, a centimetre.
        const double offset = std::hypot(inputs.dx, inputs.dy);
        const auto g = gcrs::from_teme(epoch, r, v, PerformancePriority::Precision);
        ASSERT_TRUE(g) << g.error().message();
        EXPECT_LT((g->position - vector(c["gcrs"][0])).norm(), offset * r.norm() + MM);
        EXPECT_LT((*g->velocity - vector(c["gcrs"][1])).norm(), offset * v.norm() + UM_S);
        // Only the position round trip is checked on the way back.
        const auto back = gcrs::to_teme(epoch, g->position, g->velocity, PerformancePriority::Precision);
        EXPECT_LT((back->position - r).norm(), 1e-12 * r.norm());
    }
}

TEST(J2000Teme, RotatesAtTTWithoutNutationCorrections) {
    for (const auto& e : reference()["epochs"]) {
        const auto epoch = utc_day(e["mjd_utc"]);
        // The rotation is compared entry by entry with the stored matrix to 1e-14, at the epoch's
        // UTC midnight.
        const auto rotation = j2000::to_teme_rotation(epoch);
        ASSERT_TRUE(rotation);
        EXPECT_LT(test::max_diff(rotation->rotation, matrix(e["j2000_to_teme"])), 1e-14);
    }
}

TEST(J2000Teme, StatesAndTheTemeTransformShareTheJ2000OfTheFrameBias) {
    // J2000 is B times GCRS from every frame: the precomputed TEME transform is the state
    // rotation's matrix, and a TEME state lands where the same state taken to GCRS and biased
    // does. Its velocity is only rotated; the GCRS route adds the Earth rotation back about the
    // ITRF pole, which polar motion tilts by ~1e-6 rad: ~1e-6 of the 0.7 km/s of ω × r.
    for (const auto& e : reference()["epochs"]) {
        const auto epoch = utc_day(e["mjd_utc"]);
        // For the Inertial kind, first() alone is compared with state_rotation's matrix.
        const auto t = TEMEFrameTransform::create(epoch, F::J2000);
        ASSERT_TRUE(t) << t.error().message();
        EXPECT_EQ(t->kind(), TEMEFrameTransform::Kind::Inertial);
        const auto rotation = state_rotation(epoch, F::TEME, F::J2000, PerformancePriority::Balanced);
        ASSERT_TRUE(rotation);
        EXPECT_LT(test::max_diff(t->first(), rotation->rotation), 1e-15);
        // Two routes to J2000: the state layer straight from TEME, and the GCRS service followed
        // by the frame bias.
        const auto via_gcrs = gcrs::from_teme(epoch, R0_TEME, V0_TEME, PerformancePriority::Precision);
        const auto j2000 = CartesianState{epoch, CartesianVector::from_eigen(R0_TEME), CartesianVector::from_eigen(V0_TEME),
                                          std::nullopt, F::TEME}
                               .to_reference_frame(F::J2000, PerformancePriority::Precision);
        const auto biased = j2000::from_gcrs(via_gcrs->position, via_gcrs->velocity);
        EXPECT_LT((j2000->position.to_eigen() - biased.position).norm(), 1e-9);
        EXPECT_LT((j2000->velocity->to_eigen() - *biased.velocity).norm(), 2e-6);
        // Against a plain rotation of the velocity by first(), the state layer agrees to 1e-6
        // km/s, so it applies no Earth-rate term on this edge.
        EXPECT_LT((j2000->velocity->to_eigen() - t->first() * V0_TEME).norm(), 1e-6);
    }
}

TEST(J2000Teme, MatchesVallado2006AppendixC) {
    // Vallado et al., AIAA 2006-6753 Rev 2, Appendix C (also Fundamentals, Example 3-15): the TEME vector and
    // its J2000 form with no nutation corrections (published to 0.1 m). The finals corrections, offsets from
    // the GCRS pole, would move it 0.9 m, onto the published GCRF vector.
    const auto epoch = ModifiedJulianDate::from_calendar_components({2004, 4, 6, 7, 51, 28, 386'009'000}, TimeSystem::UTC);
    const Vector3 teme(5094.18016210, 6127.64465950, 6380.34453270);
    // With std::nullopt velocity only the position is converted; the 1e-4 km bound is the 0.1 m to
    // which the expected vector is given.
    const auto j2000 = j2000::from_teme(epoch, teme, std::nullopt);
    ASSERT_TRUE(j2000) << j2000.error().message();
    EXPECT_LT((j2000->position - Vector3(5102.5096, 6123.01152, 6378.1363)).norm(), 1e-4);
    EXPECT_LT((j2000::to_teme(epoch, j2000->position, std::nullopt)->position - teme).norm(), 1e-9);
}

// A second state with an acceleration, so the state-layer round trips also show that acceleration
// is carried and restored.
const Vector3 R0(6524.834, 6862.875, 6448.296), V0(4.901327, 5.533756, -1.976341), A0(-0.003, -0.0031, -0.0029);

// The default epoch is day 58849 plus 43200e9 ns, which is 12:00 UTC.
CartesianState state(F frame, ModifiedJulianDate epoch = {58849, 43200000000000, TimeSystem::UTC}) {
    return {epoch, CartesianVector::from_eigen(R0), CartesianVector::from_eigen(V0), CartesianVector::from_eigen(A0),
            frame};
}

// All 25 ordered pairs of five frames, same-frame pairs included, in two priorities: there and
// back must restore position, velocity and acceleration to 1e-12 of their lengths and keep the
// epoch.
TEST(StateTransform, RoundTripsBetweenEveryPair) {
    const F frames[] = {F::TEME, F::ITRF, F::PEF, F::J2000, F::GCRS};
    for (F from : frames) {
        for (F to : frames) {
            for (auto priority : {PerformancePriority::Precision, PerformancePriority::Speed}) {
                const auto there = state(from).to_reference_frame(to, priority);
                ASSERT_TRUE(there) << there.error().message();
                EXPECT_EQ(there->reference_frame, to);
                const auto back = there->to_reference_frame(from, priority);
                ASSERT_TRUE(back);
                EXPECT_LT((back->position.to_eigen() - R0).norm(), 1e-12 * R0.norm()) << to_string(from) << to_string(to);
                EXPECT_LT((back->velocity->to_eigen() - V0).norm(), 1e-12 * V0.norm()) << to_string(from) << to_string(to);
                EXPECT_LT((back->acceleration->to_eigen() - A0).norm(), 1e-12 * A0.norm());
                EXPECT_EQ(back->epoch, state(from).epoch);
            }
        }
    }
}

TEST(StateTransform, RoutesAndEarthRotation) {
    // Same frame: an exact copy.
    const auto same = state(F::GCRS).to_reference_frame(F::GCRS);
    EXPECT_EQ(same->position, state(F::GCRS).position);
    // The TEME-ITRF edge is the finals.1980 transform; TEME-GCRS goes through ITRF.
    const auto epoch = state(F::TEME).epoch;
    const auto itrf = state(F::TEME).to_reference_frame(F::ITRF);
    // 58849.5 is the default state epoch, noon, as a fractional UTC MJD.
    const auto direct = teme::to_itrf(R0, V0, 58849.5);
    EXPECT_LT((itrf->position.to_eigen() - direct->position).norm(), 1e-9);
    const auto gcrs = state(F::TEME).to_reference_frame(F::GCRS, PerformancePriority::Balanced);
    const auto service = gcrs::from_teme(epoch, R0, V0, PerformancePriority::Balanced);
    EXPECT_LT((gcrs->position.to_eigen() - service->position).norm(), 1e-9);
    EXPECT_LT((gcrs->velocity->to_eigen() - *service->velocity).norm(), 1e-12);
    // A site at rest in ITRF moves with the Earth in TEME; without velocity it stays without.
    CartesianState site{epoch, {6378.0, 0.0, 0.0}, CartesianVector{}, std::nullopt, F::ITRF};
    const auto inertial = site.to_reference_frame(F::TEME);
    const Vector3 r = inertial->position.to_eigen();
    // omega_cross is evaluated at the TEME position of the converted site.
    EXPECT_LT((inertial->velocity->to_eigen() - omega_cross(r)).norm(), 1e-12);
    site.velocity.reset();
    EXPECT_FALSE(site.to_reference_frame(F::TEME)->velocity.has_value());
}

// The coverage error of a fixture table, naming the file, its path, its days and the fix.
std::string stale(const char* file) {
    // TARVELO_TEST_DATA is a string literal joined at compile time with its neighbours; only file
    // is appended at run time. Callers compare the result with EXPECT_EQ, so any change to the
    // wording, range or path fails them.
    return std::string("Stale or limited finals data cannot support 60000. MJD must be between 58790 and 58880. ") +
           file + " at " TARVELO_TEST_DATA "/frames/" + file +
           " covers MJD 58790 to 58880, 2019-11-03 to 2020-02-01. Fix: run tarvelo.data.load_data_files("
           "force_update=True) in a new process to download a current copy.";
}

// Error messages are compared verbatim. RIC has no route to or from the other frames. Uncovered
// dates fail in the 1980 table for the TEME-ITRF edge and in the 2000 table for GCRS-ITRF, each
// with its own prefix.
TEST(StateTransform, Failures) {
    const auto ric = state(F::TEME).to_reference_frame(F::RIC);
    EXPECT_EQ(ric.error().message(), "Unsupported reference frame transformation from TEME to RIC");
    EXPECT_EQ(state(F::RIC).to_reference_frame(F::GCRS).error().message(),
              "Unsupported reference frame transformation from RIC to GCRS");
    EXPECT_EQ(state(F::TEME, OUTSIDE).to_reference_frame(F::ITRF).error().message(), stale("finals.1980"));
    EXPECT_EQ(teme::to_itrf(R0, V0, 60000.0).error().message(), stale("finals.1980"));
    // The rotation-only function is checked just for returning no rotation.
    EXPECT_FALSE(teme::teme_to_itrf_rotation(60000.0));
    EXPECT_EQ(gcrs::to_itrf(OUTSIDE, R0, V0, PerformancePriority::Speed).error().message(),
              "IERS Finals 2000A EOP lookup failed at MJD UTC 60000: " + stale("finals.2000"));
    EXPECT_TRUE(j2000::to_teme(utc_day(58700), R0, V0));  // the leap seconds suffice
    // Starting from UT1, the TT conversion fails, and its message keeps the prefix in front of the
    // cause.
    EXPECT_TRUE(j2000::to_teme({58700, 0, TimeSystem::UT1}, R0, V0).error().message().starts_with(
        "TT conversion failed: "));
    EXPECT_EQ(TEMEFrameTransform::create(OUTSIDE, F::RIC).error().message(),
              "TEMEFrameTransform does not support target frame RIC");
    EXPECT_EQ(TEMEFrameTransform::create(OUTSIDE, F::ITRF).error().message(),
              "TEMEFrameTransform missing EOP data: " + stale("finals.1980"));
    // A TEME target needs no orientation data, so Kind::Identity is returned even at an uncovered
    // date.
    EXPECT_EQ(TEMEFrameTransform::create(OUTSIDE, F::TEME)->kind(), TEMEFrameTransform::Kind::Identity);
    EXPECT_TRUE(ITRFToTEMERotation::create(OUTSIDE).error().message().starts_with(
        "IERS Finals 1980 EOP lookup failed at MJD UTC 60000: "));
}

TEST(StateTransform, BatchKeepsInputOrderAndFailuresPerState) {
    // More states than one grouping block, with keys that recur across blocks.
    std::vector<CartesianState> states;
    // 20000 states over seven UTC days, every third in GCRS and the rest in TEME; x is offset by i
    // so no two states are equal.
    for (int i = 0; i < 20000; ++i) {
        auto s = state(i % 3 == 0 ? F::GCRS : F::TEME, utc_day(58820 + i % 7));
        s.position.x += i;
        states.push_back(s);
    }
    // One early state and the last one are moved outside coverage to check failures per state.
    states[17].epoch = OUTSIDE;
    states[19999].epoch = OUTSIDE;
    const auto out = elements::to_reference_frame_batch(states, F::ITRF, PerformancePriority::Precision);
    auto in_place = states;
    // The in-place form converts the copy and returns only the failures, each with its index and
    // error.
    const auto failures = elements::to_reference_frame_in_place(in_place, F::ITRF, PerformancePriority::Precision);
    ASSERT_EQ(out.size(), states.size());
    // Every index below 40 is checked, then every 97th, against the single conversion for exact
    // equality. 19999 is off this stride, so its failure is checked separately below.
    for (std::size_t i = 0; i < states.size(); i += (i < 40 ? 1 : 97)) {
        const auto single = states[i].to_reference_frame(F::ITRF, PerformancePriority::Precision);
        ASSERT_EQ(out[i].has_value(), single.has_value());
        if (single) {
            EXPECT_EQ(out[i]->position, single->position);
            EXPECT_EQ(in_place[i].position, single->position);
            EXPECT_EQ(in_place[i].velocity, single->velocity);
            EXPECT_EQ(in_place[i].reference_frame, F::ITRF);
        } else {
            EXPECT_EQ(out[i].error().message(), single.error().message());
        }
    }
    EXPECT_FALSE(out[17]);
    EXPECT_FALSE(out[19999]);
    // In place, the failed states are listed in order and left as they were.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].index, 17u);
    EXPECT_EQ(failures[1].index, 19999u);
    EXPECT_EQ(failures[0].error.message(), out[17].error().message());
    EXPECT_EQ(in_place[17].position, states[17].position);
    EXPECT_EQ(in_place[17].reference_frame, states[17].reference_frame);
}

// R0 and its negation at MJD 58849.3: each batch element must equal the single conversion exactly.
// A batch given no velocities returns none.
TEST(TemeBatches, PefBatchIsTheSingleVectorResult) {
    const std::vector<Vector3> r{R0, -R0}, v{V0, V0};
    const auto batch = teme::to_pef_batch(r, v, 58849.3);
    for (std::size_t i = 0; i < r.size(); ++i) {
        const auto single = teme::to_pef(r[i], v[i], 58849.3);
        EXPECT_EQ(batch.positions[i], single.position);
        EXPECT_EQ((*batch.velocities)[i], *single.velocity);
    }
    const auto back = teme::from_pef_batch(batch.positions, std::nullopt, 58849.3);
    EXPECT_FALSE(back.velocities);
    EXPECT_LT((back.positions[0] - R0).norm(), 1e-12 * R0.norm());
}

// TEME to GCRS is a TwoStage transform. Its output must match the Speed-priority GCRS service, and
// apply_position must give exactly apply's position.
TEST(PrecomputedTransforms, GcrsTwoStageMatchesTheServices) {
    const auto epoch = utc_day(58849);
    const auto t = TEMEFrameTransform::create(epoch, F::GCRS);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->kind(), TEMEFrameTransform::Kind::TwoStage);
    Vector3 r, v;
    t->apply(R0, V0, r, v);
    const auto service = gcrs::from_teme(epoch, R0, V0, PerformancePriority::Speed);
    EXPECT_LT((r - service->position).norm(), 1e-9);
    EXPECT_LT((v - *service->velocity).norm(), 1e-12);
    EXPECT_EQ(t->apply_position(R0), r);
    // ITRF to TEME: a site fixed in ITRF gets ω × r in TEME.
    const auto back = ITRFToTEMERotation::create(epoch);
    Vector3 rt, vt;
    // A zero ITRF velocity must come out as exactly ω × r at the TEME position, compared bit for
    // bit.
    back->apply_with_velocity({6378, 10, 20}, Vector3::Zero(), rt, vt);
    EXPECT_EQ(vt, omega_cross(rt));
    EXPECT_EQ(back->apply({6378, 10, 20}), rt);
    // The batch forms are the single-pair results in input order.
    const std::vector<Vector3> rs{R0, {6378, 10, 20}, -R0}, vs{V0, Vector3::Zero(), 2 * V0};
    const auto forward = t->apply(rs, vs);
    const auto reverse = back->apply_with_velocity(rs, vs);
    for (std::size_t i = 0; i < rs.size(); ++i) {
        t->apply(rs[i], vs[i], r, v);
        EXPECT_EQ(forward.positions[i], r);
        EXPECT_EQ((*forward.velocities)[i], v);
        back->apply_with_velocity(rs[i], vs[i], rt, vt);
        EXPECT_EQ(reverse.positions[i], rt);
        EXPECT_EQ((*reverse.velocities)[i], vt);
    }
}

// j2000::to_itrf must equal its one-element batch exactly in both priorities and round trip to
// 1e-12. At an uncovered date it fails with the GCRS route's very message.
TEST(J2000, SingleVectorItrfIsTheBiasThenGcrs) {
    const auto epoch = utc_day(58849);
    for (const auto priority : {PerformancePriority::Precision, PerformancePriority::Speed}) {
        const auto single = j2000::to_itrf(epoch, R0, V0, priority);
        const auto batch = j2000::to_itrf_batch(epoch, std::vector{R0}, std::vector{V0}, priority);
        ASSERT_TRUE(single && batch);
        EXPECT_EQ(single->position, batch->positions[0]);
        EXPECT_EQ(*single->velocity, (*batch->velocities)[0]);
        const auto back = j2000::from_itrf(epoch, single->position, single->velocity, priority);
        EXPECT_LT((back->position - R0).norm(), 1e-12 * R0.norm());
        EXPECT_LT((*back->velocity - V0).norm(), 1e-12 * V0.norm());
    }
    // Without a velocity, from_gcrs returns none, and its position is exactly the bias matrix
    // times R0.
    const auto biased = j2000::from_gcrs(R0, std::nullopt);
    EXPECT_EQ(biased.position, gcrs_to_j2000_bias() * R0);
    EXPECT_FALSE(biased.velocity);
    EXPECT_LT((j2000::to_gcrs(biased.position, std::nullopt).position - R0).norm(), 1e-12 * R0.norm());
    EXPECT_EQ(j2000::to_itrf(OUTSIDE, R0, V0, PerformancePriority::Speed).error().message(),
              gcrs::to_itrf(OUTSIDE, R0, V0, PerformancePriority::Speed).error().message());
}

}  // namespace
}  // namespace tarvelo::frames
