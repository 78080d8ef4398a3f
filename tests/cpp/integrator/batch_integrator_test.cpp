/*
 * Tests the batch integrator, which propagates a roster of satellites over one shared time grid.
 * The CPU batch must match, bit for bit, a chain of single Integrator calls that share one force
 * table built at the roster's smallest Gauss-Jackson step. Failures of the whole call must reach
 * every entry, one bad entry must fail alone, and each arc must hold the window's grid whatever
 * epoch its entry's state carries.
 */
#include <gtest/gtest.h>

#include "integrator_fixture.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"
#include "propagation/integrator/gauss_jackson8.hpp"

namespace tarvelo::propagation {
namespace {

using test::T0;
using parallel::DevicePreference;

// Gauss-Jackson 8 with degree-12 gravity and NRLMSISE-00 drag. The GPU path refuses any other drag
// model, as the failures test shows.
IntegratorSettings batch_settings() {
    auto s = test::gravity_settings(IntegratorType::GaussJackson8, 12, true);
    s.force_model.include_drag = true;
    s.force_model.drag_model = bodies::DragModel::NRLMSISE00;
    return s;
}

BatchIntegrator roster(std::size_t n) {
    BatchIntegrator batch(batch_settings());
    for (std::size_t i = 0; i < n; ++i) {
        // Radii cycle through seven values 400 km apart, so satellite 8 gets 6778 + 400·1 = 7178
        // km. The second argument of circular and the last property grow with the index, so
        // entries that share a radius still differ.
        const double a = 6778.0 + 400.0 * static_cast<double>(i % 7);
        batch.add_satellite({test::circular(a, 0.2 * static_cast<double>(i)), "sat-" + std::to_string(i),
                             {5.0, 2.2, 5.0, 1.3, 200.0 + static_cast<double>(i)}});
    }
    return batch;
}

// Ten minutes in nanoseconds.
const time::TimeSpan MINUTES_10{0, 600'000'000'000};

TEST(BatchIntegrator, EqualsChainedSingleIntegrationsBitForBit) {
    const auto batch = roster(6);
    // With a 600 s step, 3007 s gives five whole steps to 3000 s and a short last step to the end.
    // That makes seven states.
    const auto end = T0.add_nanoseconds(3'000'000'000'000 + 7'000'000'000);  // not a whole number of steps
    const auto out = batch.propagate_ephemeris(T0, end, MINUTES_10, frames::ReferenceFrame::TEME, DevicePreference::CPU);
    ASSERT_EQ(out.size(), 6u);

    // The same chain by hand: the common step's table, one integrator per satellite.
    double h = 1e9;
    // The batch integrates every entry with the smallest step any entry needs; 1e9 is only a start
    // value that every real step undercuts.
    for (const auto& e : batch.roster())
        h = std::min(h, gauss_jackson8_step_size(test::position_of(e.initial_state), test::velocity_of(e.initial_state), 240.0));
    // Built once for the whole window and shared by every hand integrator, as the batch shares its
    // own.
    const auto table = *precompute_force_tables(T0, end, h);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto& entry = batch.roster()[i];
        ASSERT_EQ(out[i].satellite_id, entry.satellite_id);
        ASSERT_TRUE(out[i].outcome) << out[i].outcome.error().message();
        const auto& states = out[i].outcome->states;
        ASSERT_EQ(states.size(), 7u);  // the start, five whole steps and the end
        EXPECT_EQ(out[i].outcome->norad_id, 99999);
        Integrator integrator(batch.settings());
        integrator.set_force_table(table);
        elements::CartesianState previous = entry.initial_state;
        for (std::size_t k = 1; k < states.size(); ++k) {
            // Epoch k is T0 + k·600 s, except the last, which is the end itself: k = 6 gives 3007
            // s, not 3600 s.
            const auto epoch = k + 1 == states.size() ? end : T0.add_span({0, 600'000'000'000 * static_cast<std::int64_t>(k)});
            EXPECT_EQ(states[k].epoch, epoch);
            // Each hand state starts from the previous one, not from the initial state, so bitwise
            // equality needs the batch to chain its steps the same way.
            previous = *integrator.get_state_at_epoch(epoch, previous, entry.properties);
            EXPECT_EQ(states[k].position, previous.position) << i << " " << k;
            EXPECT_EQ(states[k].velocity, previous.velocity);
            EXPECT_FALSE(states[k].acceleration);
        }
    }
}

TEST(BatchIntegrator, WholeCallFailuresReachEverySatellite) {
    const auto batch = roster(3);
    const auto end = T0.add_nanoseconds(3'600'000'000'000);
    for (const auto& o : batch.propagate_ephemeris(T0, end, {0, 0}, frames::ReferenceFrame::TEME, DevicePreference::CPU))
        EXPECT_EQ(o.outcome.error().message(), "Integrator step size 0 is not valid");
    // A grid no caller can mean is refused before anything is allocated.
    const auto far = T0.add_span({1'000'000'000, 0});
    // A 1 ns step over a billion days; the error reports the step as 1e-9, that is, in seconds.
    for (const auto& o : batch.propagate_ephemeris(T0, far, {0, 1}, frames::ReferenceFrame::TEME, DevicePreference::CPU))
        EXPECT_EQ(o.outcome.error(), PropagationError::invalid_step_size(1e-9));
    // An end before the start is refused as such on every device, a forced GPU included.
    const auto before = T0.add_nanoseconds(-3'600'000'000'000);
    // The end is one hour before the start, and the message prints both epochs in UTC.
    for (const auto device : {DevicePreference::CPU, DevicePreference::GPU, DevicePreference::Auto})
        for (const auto& o : batch.propagate_ephemeris(T0, before, MINUTES_10, frames::ReferenceFrame::TEME, device))
            EXPECT_EQ(o.outcome.error().message(), "end 2017-01-14T23:00:00.000000000Z is before start "
                                                   "2017-01-15T00:00:00.000000000Z");
    // No GPU in this process (no software adapter allowed): forced GPU fails, Auto runs on the CPU.
    for (const auto& o : batch.propagate_ephemeris(T0, end, MINUTES_10, frames::ReferenceFrame::TEME, DevicePreference::GPU))
        EXPECT_EQ(o.outcome.error().kind(), PropagationErrorKind::GpuUnavailable);
    for (const auto& o : batch.propagate_ephemeris(T0, end, MINUTES_10, frames::ReferenceFrame::TEME, DevicePreference::Auto))
        EXPECT_TRUE(o.outcome);
    auto exponential = batch_settings();
    exponential.force_model.drag_model = bodies::DragModel::Exponential;
    BatchIntegrator other(exponential);
    other.add_satellite(batch.roster()[0]);
    // With no GPU present, a forced GPU run with NRLMSISE-00 gave GpuUnavailable above. This one
    // reports the Exponential model instead, so the drag model is checked before the adapter.
    const auto gpu = other.propagate_ephemeris(T0, end, MINUTES_10, frames::ReferenceFrame::TEME, DevicePreference::GPU);
    EXPECT_EQ(gpu[0].outcome.error().message(),
              "GPU propagation does not support drag model Exponential (GPU supports NRLMSISE-00 only in Phase 2)");
    // A batch with no satellites returns an empty result, not an error.
    EXPECT_TRUE(BatchIntegrator(exponential).propagate_ephemeris(T0, end, MINUTES_10, frames::ReferenceFrame::TEME,
                                                                 DevicePreference::CPU).empty());
}

TEST(BatchIntegrator, OneBadSatelliteFailsAloneAndFramesConvert) {
    auto batch = roster(2);
    auto no_velocity = test::circular(7000.0, 0.1);
    no_velocity.velocity.reset();
    batch.add_satellite({no_velocity, "broken", {}});
    // End equals start and the output frame is ITRF. The third entry has no velocity, so it alone
    // fails with VelocityRequired.
    const auto out = batch.propagate_ephemeris(T0, T0, MINUTES_10, frames::ReferenceFrame::ITRF, DevicePreference::CPU);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].outcome.error().kind(), PropagationErrorKind::VelocityRequired);
    ASSERT_TRUE(out[0].outcome);
    // end = start: the one state at start.
    const auto& states = out[0].outcome->states;
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].reference_frame, frames::ReferenceFrame::ITRF);
    const auto expected = *batch.roster()[0].initial_state.to_reference_frame(frames::ReferenceFrame::ITRF,
                                                                               PerformancePriority::Precision);
    EXPECT_LT((test::position_of(states[0]) - test::position_of(expected)).norm(), 1e-9);
    EXPECT_LT((test::velocity_of(states[0]) - test::velocity_of(expected)).norm(), 1e-12);
}

// States at other epochs than the window's: each arc holds the window's grid alone, from the
// start, in strictly increasing time, its first state the entry's state integrated to the start
// and the end (given in TAI) in the start's time system.
TEST(BatchIntegrator, ArcsHoldTheWindowWhateverTheStateEpochs) {
    // Each entry's state lies at its own epoch: "later" 198720 s (2.3 days) after T0, "earlier"
    // one hour before. Both must be carried to T0 before the grid begins.
    const auto settings = batch_settings();
    BatchIntegrator batch(settings);
    struct Entry {
        const char* id;
        std::int64_t offset_ns;  // from T0
    };
    const Entry entries[] = {{"later", 198'720'000'000'000}, {"earlier", -3'600'000'000'000}, {"at start", 0}};
    for (const auto& e : entries)
        batch.add_satellite({test::circular(6878.0, 0.9, T0.add_nanoseconds(e.offset_ns)), e.id, {5.0, 2.2, 5.0, 1.3, 300.0}});
    const auto end_utc = T0.add_nanoseconds(10'800'000'000'000);
    // The end is three hours after T0 but given in TAI; the arcs still end at T0 + 10800 s on T0's
    // grid.
    const auto end = *end_utc.to_system(time::TimeSystem::TAI);
    const auto out = batch.propagate_ephemeris(T0, end, MINUTES_10, frames::ReferenceFrame::TEME, DevicePreference::CPU);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(out[i].outcome) << entries[i].id << ": " << out[i].outcome.error().message();
        const auto& states = out[i].outcome->states;
        // Three hours at 10-minute steps gives 18 steps, plus the start, for 19 states.
        ASSERT_EQ(states.size(), 19u) << entries[i].id;
        for (std::size_t k = 0; k < states.size(); ++k)
            EXPECT_EQ(states[k].epoch, T0.add_nanoseconds(600'000'000'000 * static_cast<std::int64_t>(k)))
                << entries[i].id << " state " << k;
        Integrator single(settings);
        const auto& entry = batch.roster()[i];
        // The entry already at T0 is compared with its own state. The others are compared with a
        // single integrator run to T0, within 1e-6.
        const auto at_start = entries[i].offset_ns == 0
                                  ? entry.initial_state
                                  : *single.get_state_at_epoch(T0, entry.initial_state, entry.properties);
        EXPECT_LT((test::position_of(states[0]) - test::position_of(at_start)).norm(), 1e-6) << entries[i].id;
        // The arc's own lookup at T0 must return that same start state.
        const auto looked_up = out[i].outcome->get_state_at_epoch(T0);
        ASSERT_TRUE(looked_up);
        EXPECT_LT((test::position_of(*looked_up) - test::position_of(at_start)).norm(), 1e-6) << entries[i].id;
    }
}

}  // namespace
}  // namespace tarvelo::propagation
