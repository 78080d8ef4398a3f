// The epoch-based SGP4 propagator and batch run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "../support/data_dir.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"
#include "propagation/tle_state.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "elements/keplerian_elements.hpp"
#include "parallel/long_call.hpp"
#include "verification_set.hpp"

namespace tarvelo::propagation {
namespace {

// Initialized at namespace scope, so it is set up before any test in this program runs; nothing
// below reads the value.
const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

// The verification case `satnum` read by the element-set reader, as ephemeris type `type`.
elements::TLE tle_of(int satnum, std::uint8_t type = 0) {
    // Each call opens and scans the verification file from the start, so every tle_of call rereads
    // it.
    std::ifstream in(test::data_path("SGP4-VER.TLE"));
    std::string line, line1;
    while (std::getline(in, line)) {
        // A trailing carriage return is dropped so that lines with CRLF endings match the prefixes
        // below and parse the same as LF lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("1 ", 0) == 0) line1 = line;
        if (line.rfind("2 ", 0) != 0 || std::atoi(line.substr(2, 5).c_str()) != satnum) continue;
        auto tle = elements::TLE::parse(line1, line.substr(0, 69));
        // A parse failure ends the search instead of trying later lines, and falls through to the
        // reported failure.
        if (!tle) break;
        // The ephemeris type is overwritten after parsing, so the same element set can be run
        // under each theory.
        tle->ephemeris_type = type;
        return *tle;
    }
    // The failure is non-fatal, so the caller gets a default TLE and goes on; creating a
    // propagator from it is then expected to fail.
    ADD_FAILURE() << "no case " << satnum;
    return {};
}

// Fractional minutes are rounded to the nearest nanosecond. For example, 1.5 minutes gives 90e9
// ns, and -1440 minutes gives -86.4e12 ns.
ModifiedJulianDate plus_minutes(const ModifiedJulianDate& epoch, double minutes) {
    return epoch.add_span(TimeSpan{0, std::llround(minutes * 60e9)});
}

// Epoch-based queries must reproduce the published rows for one near-earth case, two resonant
// cases and one eccentric case; each row's tsince is turned into an absolute epoch and back.
TEST(SGP4, ThePublishedRowsThroughEpochs) {
    const auto rows = test::read_reference_rows();
    for (const int satnum : {5, 6251, 9880, 23599}) {
        auto sgp4 = SGP4::create(tle_of(satnum));
        ASSERT_TRUE(sgp4.has_value()) << satnum;
        for (const auto& row : rows.at(satnum)) {
            const auto at = plus_minutes(sgp4->tle().epoch, row.tsince);
            const auto state = sgp4->get_state_at_epoch(at);
            ASSERT_TRUE(state.has_value());
            // The state is stamped with exactly the queried epoch, not one rebuilt from minutes.
            EXPECT_EQ(state->epoch, at);
            EXPECT_EQ(state->reference_frame, frames::ReferenceFrame::TEME);
            ASSERT_TRUE(state->velocity.has_value());
            const std::array<double, 3> r{state->position.x, state->position.y, state->position.z};
            // The epoch read to the nanosecond differs from the driver's by up to ~1e-11 days.
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], row.position[i], 2e-5) << satnum;
            // Only the x component of velocity is checked, at 1e-8 km/s.
            EXPECT_NEAR(state->velocity->x, row.velocity[0], 1e-8) << satnum;
        }
    }
}

// Type 0 applies the Kozai-to-Brouwer mean motion recovery and type 2 skips it. Types 3 and 6 are
// refused with their own errors, and each type listed on the loop line is taken as XP.
TEST(SGP4, EphemerisTypes) {
    const auto kozai = SGP4::create(tle_of(6251, 0));
    const auto brouwer = SGP4::create(tle_of(6251, 2));
    ASSERT_TRUE(kozai && brouwer);
    // The recovery changes the mean motion, so the two records differ for the same element set.
    EXPECT_NE(kozai->satrec().no_unkozai, brouwer->satrec().no_unkozai);
    EXPECT_EQ(brouwer->satrec().no_unkozai, brouwer->satrec().no_kozai);

    EXPECT_EQ(SGP4::create(tle_of(6251, 3)).error(), PropagationError::unsupported_tle_ephemeris_type(3));
    EXPECT_EQ(SGP4::create(tle_of(6251, 6)).error().message(),
              "ephemeris type 6 (osculating) is not propagated by SGP4; use the numerical integrator");
    // Only these listed types are checked to take the XP path.
    for (const std::uint8_t type : {1, 4, 5, 7, 255}) {
        const auto xp = SGP4::create(tle_of(6251, type));
        ASSERT_TRUE(xp) << int(type);
        EXPECT_TRUE(xp->is_xp());
    }
    auto bad_xp = tle_of(6251, 4);
    // With a negative semi-major axis the XP path fails with its own fixed message, while type 0
    // is only checked to fail.
    bad_xp.semi_major_axis = -1.0;
    EXPECT_EQ(SGP4::create(bad_xp).error().message(), "failed to initialize");
    auto bad = tle_of(6251);
    bad.semi_major_axis = -1.0;
    EXPECT_FALSE(SGP4::create(bad).has_value());
}

// satrec().t holds the minutes of the last query, so reading it after each query shows how the
// epoch offset was computed.
TEST(SGP4, MinutesSinceEpoch) {
    auto sgp4 = SGP4::create(tle_of(6251));
    ASSERT_TRUE(sgp4.has_value());
    const auto epoch = sgp4->epoch();
    ASSERT_TRUE(sgp4->get_state_at_epoch(epoch.add_span(TimeSpan{1, 0})).has_value());
    // A whole day gives exactly 1440.0, with no rounding from the nanosecond representation.
    EXPECT_EQ(sgp4->satrec().t, 1440.0);
    ASSERT_TRUE(sgp4->get_state_at_epoch(epoch.add_nanoseconds(-1)).has_value());
    EXPECT_LT(sgp4->satrec().t, 0.0);
    // One nanosecond before the epoch is about -1.7e-11 minutes: negative, yet above -1e-9.
    EXPECT_GT(sgp4->satrec().t, -1e-9);

    // A TAI epoch is taken to UTC first and keeps its own time system in the result.
    const auto tai = epoch.add_span(TimeSpan{0, 600'000'000'000}).to_system(TimeSystem::TAI);
    ASSERT_TRUE(tai.has_value());
    const auto state = sgp4->get_state_at_epoch(*tai);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->epoch.time_system, TimeSystem::TAI);
    // 600e9 ns is 600 s, or 10 minutes, and the TAI round trip must keep it to within 1e-12
    // minutes.
    EXPECT_NEAR(sgp4->satrec().t, 10.0, 1e-12);
}

// An element set is propagated at most 36525 days from its epoch, on its own and in a batch:
// beyond, the deep-space resonance integration would step half a day at a time for hours.
TEST(SGP4, FarEpochsAreRefusedNamingTheLimit) {
    // Each case gives a day offset from the element-set epoch and whether both the single query
    // and the batch must refuse it.
    const struct {
        int satnum;  // 28626: 24 h resonant, 9880: 12 h resonant, 5: near earth
        double days;
        bool refused;
    } cases[] = {{28626, 36524.0, false}, {28626, 36526.0, true}, {28626, -36526.0, true}, {9880, 1e9, true},
                 {5, 36526.0, true},      {28626, 1e12, true}};
    for (const auto& c : cases) {
        auto sgp4 = SGP4::create(tle_of(c.satnum));
        ASSERT_TRUE(sgp4.has_value());
        // The offset is built in seconds, so 1e12 days is 8.64e16 s. The single query and the
        // batch run are both made before the case is judged.
        const auto at = sgp4->epoch().add_span(TimeSpan::from_seconds(c.days * 86400.0));
        const auto single = sgp4->get_state_at_epoch(at);
        // The batch input holds a pointer to the propagator inside the expected, so sgp4 must
        // outlive batch.
        const BatchSGP4 batch(std::vector{BatchSGP4Input::of("a", &*sgp4)});
        // With start equal to end, the batch has exactly one epoch, the same one the single query
        // used.
        const auto run = batch.propagate(at, at, TimeSpan::from_seconds(60.0), parallel::DevicePreference::CPU,
                                         frames::ReferenceFrame::TEME);
        // 36524 days is just inside the limit, so the resonant case must succeed on both paths.
        if (!c.refused) {
            EXPECT_TRUE(single) << c.satnum << " " << c.days;
            EXPECT_TRUE(run[0].outcome) << c.satnum << " " << c.days;
            continue;
        }
        // The refusal names its element set where it is raised, alone and in a batch.
        const std::string subject = fmt::format("Element set {} SGP4 propagation is limited to 36525 days (100 years) "
                                                "from the element-set epoch",
                                                c.satnum);
        ASSERT_FALSE(single) << c.satnum << " " << c.days;
        EXPECT_EQ(single.error().kind(), PropagationErrorKind::InvalidSGP4State);
        EXPECT_TRUE(single.error().message().starts_with(subject)) << single.error().message();
        ASSERT_FALSE(run[0].outcome) << c.satnum << " " << c.days;
        EXPECT_TRUE(run[0].outcome.error().message().starts_with(subject)) << run[0].outcome.error().message();
        // A satellite's query names the satellite in its place, once.
        const auto named = PropagationError::with_satellite_context(single.error(), "sat-a", at);
        EXPECT_TRUE(named.message().starts_with("Satellite sat-a SGP4 propagation is limited to 36525 days"))
            << named.message();
        EXPECT_EQ(named.message().find("Element set"), std::string::npos) << named.message();
    }
}

// The resonance integration polls its long call: cancelled, it stops instead of running on.
TEST(SGP4, ResonanceIntegrationStopsWhenTheCallIsCancelled) {
    // Both resonant cases, 24 h and 12 h, are run through the resonance integration.
    for (const int satnum : {28626, 9880}) {
        auto sgp4 = SGP4::create(tle_of(satnum));
        ASSERT_TRUE(sgp4.has_value());
        parallel::LongCall call("test", 1e6);
        // While this scope object lives, the propagation polls this call, so the cancel on the
        // next line reaches the query.
        const parallel::LongCallScope serving(&call);
        // The call is cancelled before the query, so the first poll must throw.
        call.cancel();
        // 30000 days is inside the 36525-day limit, so the exception comes from cancellation and
        // not from the limit refusal.
        const auto at = sgp4->epoch().add_span(TimeSpan::from_seconds(30000.0 * 86400.0));
        EXPECT_THROW((void)sgp4->get_state_at_epoch(at), parallel::Cancelled) << satnum;
    }
}

// Start is the epoch and the end is span seconds later. The states run at whole steps from the
// start, and the end is always the last state.
TEST(BatchSGP4Run, GridsAndSteps) {
    auto sgp4 = SGP4::create(tle_of(6251));
    ASSERT_TRUE(sgp4.has_value());
    const std::vector<BatchSGP4Input> inputs{BatchSGP4Input::of("a", &*sgp4), BatchSGP4Input::of("b", &*sgp4)};
    const BatchSGP4 batch(inputs);
    const auto start = sgp4->epoch();
    const auto s = [](std::int64_t seconds) { return TimeSpan{0, seconds * 1'000'000'000}; };
    const struct {
        std::int64_t span, step;
        std::size_t epochs;
    } cases[] = {{9, 3, 4}, {10, 3, 5}, {0, 3, 1}, {-60, 3, 1}, {2, 5, 2}};
    for (const auto& c : cases) {
        const auto end = start.add_span(s(c.span));
        const auto run = batch.propagate(start, end, s(c.step), parallel::DevicePreference::CPU, frames::ReferenceFrame::TEME);
        // The outcome is dereferenced without checking, so every case here must succeed.
        const auto& ephemeris = (*run[0].outcome);
        ASSERT_EQ(ephemeris.states.size(), c.epochs) << c.span << "/" << c.step;
        EXPECT_EQ(ephemeris.satellite_id, "a");
        EXPECT_EQ(ephemeris.norad_id, 99999);
        EXPECT_EQ(ephemeris.states.back().epoch, end);
        const auto single = sgp4->get_state_at_epoch(end);
        // The batch's last state must match a single query at the end epoch to within 1e-9 km.
        EXPECT_NEAR(ephemeris.states.back().position.x, single->position.x, 1e-9);
    }
    const auto zero = batch.propagate(start, start.add_span(s(60)), TimeSpan{}, parallel::DevicePreference::CPU,
                                      frames::ReferenceFrame::TEME);
    // A zero step is refused for every input in the batch.
    for (const auto& r : zero) {
        EXPECT_EQ(r.outcome.error().message(), "Integrator step size 0 is not valid");
    }
    const auto ric = batch.propagate(start, start.add_span(s(60)), s(30), parallel::DevicePreference::CPU,
                                     frames::ReferenceFrame::RIC);
    // The TEME transform refuses RIC, and the refusal shows up on each input's outcome, here the
    // second.
    EXPECT_EQ(ric[1].outcome.error().message(),
              "TEMEFrameTransform does not support target frame RIC");
    const auto huge = batch.propagate(start, start.add_span(TimeSpan{100000, 0}), TimeSpan{0, 1},
                                      parallel::DevicePreference::CPU, frames::ReferenceFrame::TEME);
    // A 1 ns step over 100000 days is refused as an invalid step of 1e-9 s, and this error is
    // reported even though the span also exceeds the 36525-day limit.
    EXPECT_EQ(huge[0].outcome.error(), PropagationError::invalid_step_size(1e-9));
}

TEST(BatchSGP4Run, EphemeridesCarryTheRadiusBoundsOfTheirStates) {
    // An eccentric orbit over a day: the bounds span perigee to apogee.
    auto sgp4 = SGP4::create(tle_of(23599));
    ASSERT_TRUE(sgp4.has_value());
    const std::vector<BatchSGP4Input> inputs{BatchSGP4Input::of("x", &*sgp4)};
    const auto start = sgp4->epoch();
    const auto run = BatchSGP4(inputs).propagate(start, start.add_span(TimeSpan{1, 0}), TimeSpan{0, 60'000'000'000},
                                                 parallel::DevicePreference::CPU, frames::ReferenceFrame::TEME);
    ASSERT_TRUE(run[0].outcome.has_value()) << run[0].outcome.error().message();
    const auto& ephemeris = *run[0].outcome;
    // One day at 60 s steps is 1440 intervals plus the start, giving 1441 states.
    ASSERT_EQ(ephemeris.states.size(), 1441u);
    EXPECT_EQ(ephemeris.cached_radius_bounds, elements::radius_bounds(ephemeris.states));
    // Apogee radius exceeds twice the perigee radius for this eccentric case.
    EXPECT_GT(ephemeris.cached_radius_bounds->second, 2.0 * ephemeris.cached_radius_bounds->first);
}

TEST(BatchSGP4Run, StatesInTheRequestedFrame) {
    // Moved into the span of the Earth-orientation fixture (MJD 57700 to 57800).
    auto tle = tle_of(23599);
    // The epoch is set to MJD 57750 plus 12345678901234 ns, about 3.43 h into the day, inside the
    // fixture span.
    tle.epoch = ModifiedJulianDate::from_parts(57750, 12'345'678'901'234, TimeSystem::UTC);
    auto sgp4 = SGP4::create(tle);
    ASSERT_TRUE(sgp4.has_value());
    const std::vector<BatchSGP4Input> inputs{BatchSGP4Input::of("x", &*sgp4)};
    const BatchSGP4 batch(inputs);
    const auto start = sgp4->epoch();
    for (const auto frame : {frames::ReferenceFrame::ITRF, frames::ReferenceFrame::J2000}) {
        // One hour at 10-minute steps gives 7 states, at 0 through 60 minutes.
        const auto run = batch.propagate(start, start.add_span(TimeSpan{0, 3'600'000'000'000}),
                                         TimeSpan{0, 600'000'000'000}, parallel::DevicePreference::CPU, frame);
        const auto* ephemeris = (run[0].outcome ? &*run[0].outcome : nullptr);
        ASSERT_NE(ephemeris, nullptr) << run[0].outcome.error().message();
        ASSERT_EQ(ephemeris->states.size(), 7u);
        for (const auto& state : ephemeris->states) {
            EXPECT_EQ(state.reference_frame, frame);
            // Each batch state must equal a single TEME query converted to the same frame, to 1e-6
            // km and 1e-9 km/s.
            const auto single = sgp4->get_state_at_epoch(state.epoch)->to_reference_frame(frame);
            ASSERT_TRUE(single.has_value());
            EXPECT_NEAR(state.position.x, single->position.x, 1e-6);
            EXPECT_NEAR(state.velocity->z, single->velocity->z, 1e-9);
        }
    }
}

}  // namespace
}  // namespace tarvelo::propagation

namespace tarvelo::propagation {
namespace {

// The choice of theory is checked by comparing each result with the propagator that type should
// use.
TEST(TleCartesianState, DispatchesByTheory) {
    // Type 0: SGP4 at zero minutes, equal to the published first row.
    const auto sgp4_state = tle_cartesian_state(tle_of(6251));
    ASSERT_TRUE(sgp4_state.has_value());
    EXPECT_NEAR(sgp4_state->position.x, test::read_reference_rows().at(6251).front().position[0], 2e-5);
    EXPECT_EQ(sgp4_state->epoch, tle_of(6251).epoch);

    // Type 3: answered by PPT3 although SGP4 refuses the type.
    auto ppt3_set = tle_of(6251, 3);
    // Type 3 is set together with the PPT3 Keplerian type, and the dispatch must use PPT3 although
    // SGP4::create refuses type 3.
    ppt3_set.keplerian_type = elements::KeplerianType::MeanKozaiPPT3;
    const auto ppt3_state = tle_cartesian_state(ppt3_set);
    ASSERT_TRUE(ppt3_state.has_value());
    // Exact equality with PPT3's state at the element-set epoch.
    EXPECT_EQ(ppt3_state->position, PPT3::create(ppt3_set)->get_state_at_epoch(ppt3_set.epoch)->position);

    // Type 6: the osculating elements as they are, with EGM96's mu.
    auto osculating = tle_of(6251, 6);
    osculating.keplerian_type = elements::KeplerianType::Osculating;
    const auto osc_state = tle_cartesian_state(osculating);
    ASSERT_TRUE(osc_state.has_value());
    const auto expected = elements::KeplerianElements{osculating.semi_major_axis, osculating.eccentricity,
                                                      osculating.inclination, osculating.raan,
                                                      osculating.argument_of_perigee, osculating.mean_anomaly}
                              .to_cartesian(osculating.epoch, frames::ReferenceFrame::TEME, 398600.4415);
    EXPECT_EQ(osc_state->position, expected->position);
    EXPECT_EQ(osc_state->velocity, expected->velocity);
    // The same osculating set is refused by SGP4, so this state cannot have come from it.
    EXPECT_FALSE(SGP4::create(osculating).has_value());

    // An XP type gives the SGP4-XP state at zero offset.
    auto xp = tle_of(6251, 4);
    xp.keplerian_type = elements::KeplerianType::MeanBrouwerXP;
    const auto xp_state = tle_cartesian_state(xp);
    ASSERT_TRUE(xp_state);
    // Exact equality with the XP propagator queried at zero offset.
    EXPECT_EQ(xp_state->position, SGP4::create(xp)->get_state_at_epoch(xp.epoch)->position);
}

}  // namespace
}  // namespace tarvelo::propagation

namespace tarvelo::propagation {
namespace {

// Minutes -1440 .. 4320 in a scrambled order (the resonance integrator restarts and continues).
std::vector<ModifiedJulianDate> scrambled_epochs(const ModifiedJulianDate& epoch, std::size_t count) {
    std::vector<ModifiedJulianDate> out;
    for (std::size_t k = 0; k < count; ++k) {
        // Because 37 shares no factor with 300 or 200, k*37 mod count visits every slot once. With
        // count 300, k=1 gives slot 37, or -729.6 minutes, and k=2 gives slot 74, or -19.2
        // minutes.
        const std::size_t slot = (k * 37) % count;
        // Slots map evenly onto [-1440, 4320): slot 0 is -1440 minutes and slot 299 of 300 is
        // 4300.8 minutes.
        out.push_back(plus_minutes(epoch, -1440.0 + 5760.0 * static_cast<double>(slot) / static_cast<double>(count)));
    }
    // The middle epoch is moved to TAI, so the sweep must handle a mix of time systems. The
    // conversion result is dereferenced unchecked.
    out[count / 2] = *out[count / 2].to_system(TimeSystem::TAI);
    return out;
}

// Two separate propagators are used so that the sweep's state between epochs never feeds the
// single queries it is compared with. The cases cover near earth, 12 h resonance and 24 h
// resonance.
TEST(SGP4, ManyEpochsEqualSingleQueriesBitForBit) {
    for (const int satnum : {6251, 9880, 14128}) {  // near earth, 12 h and 24 h resonance
        const auto sweep = SGP4::create(tle_of(satnum));
        auto single = SGP4::create(tle_of(satnum));
        ASSERT_TRUE(sweep && single);
        const auto epochs = scrambled_epochs(sweep->epoch(), 300);
        const auto states = sweep->get_states_at_epochs(epochs);
        ASSERT_TRUE(states.has_value()) << satnum;
        ASSERT_EQ(states->size(), epochs.size());
        for (std::size_t k = 0; k < epochs.size(); ++k) {
            const auto expected = single->get_state_at_epoch(epochs[k]);
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ((*states)[k].epoch, epochs[k]);
            // Equality is exact, not within a tolerance.
            EXPECT_EQ((*states)[k].position, expected->position) << satnum << " at " << k;
            EXPECT_EQ((*states)[k].velocity, expected->velocity) << satnum << " at " << k;
        }
    }
}

TEST(SGP4, ManyEpochsReportTheFirstFailureInInputOrder) {
    // Case 28872 decays 55 minutes after its epoch.
    auto sgp4 = SGP4::create(tle_of(28872));
    ASSERT_TRUE(sgp4.has_value());
    const auto fine = plus_minutes(sgp4->epoch(), 10.0);
    const auto late = plus_minutes(sgp4->epoch(), 60.0);
    const auto expected = sgp4->get_state_at_epoch(late).error();
    EXPECT_EQ(expected.kind(), PropagationErrorKind::SatelliteDecayed);
    // The failures sit in the middle, in two places, at the first index and at the last index; in
    // each layout the error must equal the single-query error.
    for (const std::vector<std::size_t> failing : {std::vector<std::size_t>{150}, {70, 150}, {0}, {299}}) {
        std::vector<ModifiedJulianDate> epochs(300, fine);
        for (const std::size_t k : failing) epochs[k] = late;
        EXPECT_EQ(sgp4->get_states_at_epochs(epochs).error(), expected);
    }
    // An empty list succeeds with no states.
    EXPECT_TRUE(sgp4->get_states_at_epochs(std::vector<ModifiedJulianDate>{}).value().empty());
}

TEST(PPT3, ManyEpochsEqualSingleQueries) {
    auto set = tle_of(14128, 3);
    set.keplerian_type = elements::KeplerianType::MeanKozaiPPT3;
    const auto ppt3 = PPT3::create(set);
    ASSERT_TRUE(ppt3.has_value());
    // Resonance 1 is required so that the PPT3 resonance path is the one being checked.
    ASSERT_EQ(ppt3->resonance(), 1);
    const auto epochs = scrambled_epochs(ppt3->epoch(), 200);
    const auto states = ppt3->get_states_at_epochs(epochs);
    ASSERT_TRUE(states.has_value());
    // The sweep and the single queries use the same PPT3 instance and must agree exactly.
    for (std::size_t k = 0; k < epochs.size(); ++k) {
        const auto expected = ppt3->get_state_at_epoch(epochs[k]);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ((*states)[k].position, expected->position);
        EXPECT_EQ((*states)[k].velocity, expected->velocity);
    }
}

}  // namespace
}  // namespace tarvelo::propagation
