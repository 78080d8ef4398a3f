// The batch integrator and the constellation's caching with states at their own epochs, as
// real element sets come: the GPU, Auto and the CPU give the same arcs for windows that start
// hours after the newest epoch or before some of them; a GPU asked for where none can be used
// is an error that names why.
#include <chrono>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bodies/constellation/constellation.hpp"
#include "config/config.hpp"
#include "gpu_device_fixture.hpp"
#include "parallel/pool.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace tarvelo::propagation {
namespace gj8_own_epochs_test {

using parallel::DevicePreference;
using time::ModifiedJulianDate;
using time::TimeSpan;
using test::gpu_usable;
using test::max_separation;

// The 2021-05-29 catalogue sample moved by whole days into the fixture's Earth-orientation
// span (2017-01), so that every table the forces read is there; the epochs keep their spread.
constexpr std::int64_t SHIFT_DAYS = 57763 - 59363;

// The SGP4 state of a catalogue set at its own epoch.
elements::CartesianState catalogue_state(std::string_view number) {
    std::ifstream in(test::fixture("gpu/catalog_sample.tle"));
    std::string l1, l2;
    while (std::getline(in, l1) && std::getline(in, l2)) {
        if (l1.substr(2, 5) != number) continue;
        auto sgp4 = SGP4::create(*elements::TLE::parse(l1, l2));
        auto state = sgp4->get_state_at_epoch(sgp4->epoch());
        state->epoch = ModifiedJulianDate::from_parts(state->epoch.days + SHIFT_DAYS, state->epoch.nanoseconds,
                                                      state->epoch.time_system);
        return *state;
    }
    throw std::runtime_error("no set " + std::string(number));
}

// 2021-05-30T00:00 UTC (6.5 h after the newest epoch of the sets without drag, 4.6 h after
// that of the drag sets) and 2021-05-29T12:00 UTC (before the epochs of 12166, 44685, 40353).
const ModifiedJulianDate AFTER = ModifiedJulianDate::from_parts(59364 + SHIFT_DAYS, 0, time::TimeSystem::UTC);
const ModifiedJulianDate BEFORE =
    ModifiedJulianDate::from_parts(59363 + SHIFT_DAYS, 43'200'000'000'000, time::TimeSystem::UTC);

constexpr double WINDOW = 43200.0;  // s

// LEO 00903 and 12166, MEO 28915 and 26857, GEO 40746 and 29643 and the eccentric 44685
// (e = 0.46) without drag; LEO 43044, 41773 and 40353 (390 to 450 km) with NRLMSISE-00 drag.
const std::vector<std::string_view> WITHOUT_DRAG{"00903", "12166", "28915", "26857", "40746", "29643", "44685"};
const std::vector<std::string_view> WITH_DRAG{"43044", "41773", "40353"};

BatchIntegrator roster(bool drag) {
    BatchIntegrator batch(test::gj8_gpu_settings(drag));
    for (const auto number : drag ? WITH_DRAG : WITHOUT_DRAG)
        batch.add_satellite({catalogue_state(number), std::string(number), {4.0, 2.2, 4.0, 1.3, 400.0}});
    return batch;
}

// The work size from which Auto takes the GPU, as the batch integrator reckons it.
std::uint64_t auto_threshold() {
    const auto* cfg = config::Config::get();
    if (cfg != nullptr && cfg->gpu && cfg->gpu->integrator_work_items) return *cfg->gpu->integrator_work_items;
    return static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(parallel::get_thread_count())))) * 4000;
}

// An output step on the sets' 15 s grid at which Auto takes the GPU for `count` satellites
// over the window.
TimeSpan auto_step(std::size_t count) {
    const double epochs = std::ceil(static_cast<double>(auto_threshold()) / static_cast<double>(count));
    return TimeSpan::from_seconds(std::max(15.0, 15.0 * std::floor(WINDOW / epochs / 15.0)));
}

// Measured on lavapipe over half a day: without drag the arcs agree to 2 mm (window after the
// epochs) and 4 cm (window before some); with drag to 0.2 and 0.4 m, within the bound written
// beside the device choice (batch_integrator.hpp).
TEST(Gj8OwnEpochs, GpuAndCpuGiveTheSameArcs) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    struct Case {
        bool drag;
        ModifiedJulianDate start;
        double tolerance_km;
    };
    const TimeSpan step = TimeSpan::from_seconds(600.0);
    for (const Case c : {Case{false, AFTER, 1e-3}, Case{false, BEFORE, 1e-3}, Case{true, AFTER, 1e-2},
                         Case{true, BEFORE, 1e-2}}) {
        const auto batch = roster(c.drag);
        const auto end = c.start.add_span(TimeSpan::from_seconds(WINDOW));
        const auto cpu = batch.propagate_ephemeris(c.start, end, step, frames::ReferenceFrame::TEME, DevicePreference::CPU);
        const auto gpu = batch.propagate_ephemeris(c.start, end, step, frames::ReferenceFrame::TEME, DevicePreference::GPU);
        const std::string label = fmt::format("drag {} start {}", c.drag, c.start.to_iso());
        const double worst = max_separation(cpu, gpu);
        EXPECT_LE(worst, c.tolerance_km) << label;
        RecordProperty(fmt::format("{}_km", label), std::to_string(worst));
        // Every arc holds the window alone, from its start, in strictly increasing time.
        for (std::size_t i = 0; i < gpu.size(); ++i) {
            ASSERT_TRUE(gpu[i].outcome);
            const auto& states = gpu[i].outcome->states;
            EXPECT_EQ(states.front().epoch, c.start) << label << " " << gpu[i].satellite_id;
            EXPECT_EQ(states.back().epoch, end) << label << " " << gpu[i].satellite_id;
            for (std::size_t k = 1; k < states.size(); ++k)
                EXPECT_LT(states[k - 1].epoch, states[k].epoch) << label << " " << gpu[i].satellite_id << " " << k;
        }
    }
}

// Auto takes the GPU from the work threshold on, and gives its very arcs.
TEST(Gj8OwnEpochs, AutoAboveTheThresholdGivesTheGpuArcs) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    const auto batch = roster(false);
    const auto end = BEFORE.add_span(TimeSpan::from_seconds(WINDOW));
    const auto step = auto_step(batch.roster().size());
    const auto gpu = batch.propagate_ephemeris(BEFORE, end, step, frames::ReferenceFrame::TEME, DevicePreference::GPU);
    const auto automatic =
        batch.propagate_ephemeris(BEFORE, end, step, frames::ReferenceFrame::TEME, DevicePreference::Auto);
    EXPECT_EQ(max_separation(gpu, automatic), 0.0);
}

// The constellation caches its numerically integrated members on the batch integrator under
// GPU and Auto, on the one-by-one pass under CPU: the cached arcs agree between the epochs.
TEST(Gj8OwnEpochs, ConstellationCachesAgreeOnEveryDevice) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    const auto batch = roster(false);
    const auto build = [&] {
        bodies::Constellation constellation;
        for (const auto& entry : batch.roster()) {
            bodies::Satellite satellite = bodies::Satellite().with_cartesian_state(entry.initial_state);
            satellite.id = entry.satellite_id;
            satellite.integrator = Integrator(batch.settings());
            satellite.drag_area = satellite.srp_area = 4.0;
            satellite.mass = 400.0;
            constellation.add_satellite(entry.satellite_id, std::move(satellite));
        }
        return constellation;
    };
    const auto end = BEFORE.add_span(TimeSpan::from_seconds(WINDOW));
    const auto step = auto_step(batch.roster().size());
    auto cpu = build();
    ASSERT_TRUE(cpu.cache_ephemeris(BEFORE, end, step, frames::ReferenceFrame::TEME, false, DevicePreference::CPU));
    for (const auto device : {DevicePreference::GPU, DevicePreference::Auto}) {
        auto other = build();
        ASSERT_TRUE(other.cache_ephemeris(BEFORE, end, step, frames::ReferenceFrame::TEME, false, device));
        for (const auto& entry : batch.roster()) {
            const auto& a = *cpu.satellites.at(entry.satellite_id).ephemeris;
            const auto& b = *other.satellites.at(entry.satellite_id).ephemeris;
            ASSERT_LE(b.states.front().epoch, BEFORE) << entry.satellite_id;
            double worst = 0.0;
            // On the batch arcs' knots, about every ten minutes.
            const double every = step.in_seconds() * std::ceil(600.0 / step.in_seconds());
            for (double t = 0.0; t <= WINDOW; t += every) {
                const auto at = BEFORE.add_span(TimeSpan::from_seconds(t));
                const auto sa = a.get_state_at_epoch(at);
                const auto sb = b.get_state_at_epoch(at);
                ASSERT_TRUE(sa && sb) << entry.satellite_id << " at " << t;
                worst = std::max(worst, (sa->position.to_eigen() - sb->position.to_eigen()).norm());
            }
            EXPECT_LE(worst, 1e-3) << entry.satellite_id << " device " << static_cast<int>(device);
        }
    }
}

// A child forked after the device was opened has no GPU: an explicit GPU request fails with
// the reason, for the batch integrator and for the constellation's caching, which caches
// nothing; Auto gives the CPU's answer.
TEST(Gj8OwnEpochs, ForkedChildGetsTheReasonForNoGpu) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    const auto batch = roster(false);
    const auto end = AFTER.add_span(TimeSpan::from_seconds(7200.0));
    const TimeSpan step = TimeSpan::from_seconds(600.0);
    const auto cpu = batch.propagate_ephemeris(AFTER, end, step, frames::ReferenceFrame::TEME, DevicePreference::CPU);
    const auto status = test::exit_status_in_forked_child(
        [&] {
            for (const auto& o :
                 batch.propagate_ephemeris(AFTER, end, step, frames::ReferenceFrame::TEME, DevicePreference::GPU)) {
                if (o.outcome || o.outcome.error().kind() != PropagationErrorKind::GpuUnavailable ||
                    o.outcome.error().message().find("forked") == std::string::npos)
                    return 2;
            }
            bodies::Constellation constellation;
            bodies::Satellite satellite =
                bodies::Satellite().with_cartesian_state(batch.roster().front().initial_state);
            satellite.integrator = Integrator(batch.settings());
            constellation.add_satellite("one", std::move(satellite));
            const auto cached = constellation.cache_ephemeris(AFTER, end, step, frames::ReferenceFrame::TEME, false,
                                                              DevicePreference::GPU);
            if (cached || cached.error().message().find("forked") == std::string::npos ||
                constellation.satellites.at("one").ephemeris)
                return 3;
            const auto automatic =
                batch.propagate_ephemeris(AFTER, end, step, frames::ReferenceFrame::TEME, DevicePreference::Auto);
            for (std::size_t i = 0; i < cpu.size(); ++i)
                if (!automatic[i].outcome ||
                    automatic[i].outcome->states.back().position != cpu[i].outcome->states.back().position)
                    return 4;
            return 0;
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(status) << "the forked child hung or did not exit";
    EXPECT_EQ(*status, 0) << "2: the batch's GPU run did not name the fork; 3: the caching did not fail with the "
                             "reason, or cached; 4: Auto is not the CPU's answer";
}

}  // namespace gj8_own_epochs_test
}  // namespace tarvelo::propagation
