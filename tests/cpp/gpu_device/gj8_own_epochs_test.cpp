// The batch integrator and the constellation's caching with states at their own epochs, as
// real element sets come: the GPU, Auto and the CPU give the same arcs for windows that start
// hours after the newest epoch or before some of them; a GPU asked for where none can be used
// is an error that names why.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../integrator/integrator_fixture.hpp"
#include "bodies/constellation/constellation.hpp"
#include "config/config.hpp"
#include "gpu/gpu_context.hpp"
#include "parallel/pool.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace tarvelo::propagation {
namespace {

using parallel::DevicePreference;
using time::ModifiedJulianDate;
using time::TimeSpan;

// The 2021-05-29 catalogue sample moved by whole days into the fixture's Earth-orientation
// span (2017-01), so that every table the forces read is there; the epochs keep their spread.
constexpr std::int64_t SHIFT_DAYS = 57763 - 59363;

bool gpu_usable() {
    const auto* context = gpu::GpuContext::get();
    return context != nullptr && context->shader_f64;
}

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

IntegratorSettings settings(bool drag) {
    auto s = test::gravity_settings(IntegratorType::GaussJackson8, 36, true, bodies::EarthGravityModel::EGM96);
    s.force_model.use_adaptive_gravity = true;
    s.force_model.include_drag = drag;
    s.force_model.drag_model = bodies::DragModel::NRLMSISE00;
    return s;
}

// LEO 00903 and 12166, MEO 28915 and 26857, GEO 40746 and 29643, and the eccentric 44685
// (e = 0.46) and 23802 (e = 0.60) without drag; LEO 43044, 41773 and 40353 (390 to 450 km)
// with NRLMSISE-00 drag.
const std::vector<std::string_view> WITHOUT_DRAG{"00903", "12166", "28915", "26857", "40746",
                                                 "29643", "44685", "23802"};
const std::vector<std::string_view> WITH_DRAG{"43044", "41773", "40353"};

BatchIntegrator roster(bool drag) {
    BatchIntegrator batch(settings(drag));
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

// The largest output step on the 15 s grid of the sets (60, 30 or 15 s) at which Auto takes
// the GPU for `count` satellites over one day.
TimeSpan auto_step(std::size_t count) {
    for (const double s : {60.0, 30.0, 15.0})
        if (count * static_cast<std::uint64_t>(86400.0 / s + 2.0) >= auto_threshold()) return TimeSpan::from_seconds(s);
    return TimeSpan::from_seconds(15.0);
}

// The largest distance between two runs' states (km), which must sit at the same epochs.
double max_separation(const std::vector<BatchIntegratorOutcome>& a, const std::vector<BatchIntegratorOutcome>& b) {
    double worst = 0.0;
    EXPECT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        EXPECT_EQ(a[i].satellite_id, b[i].satellite_id);
        EXPECT_TRUE(a[i].outcome) << a[i].satellite_id << ": " << a[i].outcome.error().message();
        EXPECT_TRUE(b[i].outcome) << b[i].satellite_id << ": " << b[i].outcome.error().message();
        if (!a[i].outcome || !b[i].outcome) continue;
        const auto& sa = a[i].outcome->states;
        const auto& sb = b[i].outcome->states;
        EXPECT_EQ(sa.size(), sb.size()) << a[i].satellite_id;
        for (std::size_t k = 0; k < std::min(sa.size(), sb.size()); ++k) {
            EXPECT_EQ(sa[k].epoch, sb[k].epoch) << a[i].satellite_id << " state " << k;
            worst = std::max(worst, (sa[k].position.to_eigen() - sb[k].position.to_eigen()).norm());
        }
    }
    return worst;
}

// Measured on lavapipe over one day: without drag the arcs agree to 3 mm; with drag to the
// bound written beside the drag-table strategy (gpu_drag_passes.hpp).
TEST(Gj8OwnEpochs, GpuAutoAndCpuGiveTheSameArcs) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    struct Case {
        bool drag;
        ModifiedJulianDate start;
        double tolerance_km;
    };
    for (const Case c : {Case{false, AFTER, 1e-3}, Case{false, BEFORE, 1e-3}, Case{true, AFTER, 1e-2},
                         Case{true, BEFORE, 1e-2}}) {
        const auto batch = roster(c.drag);
        const auto end = c.start.add_span(TimeSpan::from_seconds(86400.0));
        const auto step = auto_step(batch.roster().size());
        const auto cpu = batch.propagate_ephemeris(c.start, end, step, frames::ReferenceFrame::TEME, DevicePreference::CPU);
        const auto gpu = batch.propagate_ephemeris(c.start, end, step, frames::ReferenceFrame::TEME, DevicePreference::GPU);
        const auto automatic =
            batch.propagate_ephemeris(c.start, end, step, frames::ReferenceFrame::TEME, DevicePreference::Auto);
        const std::string label = fmt::format("drag {} start {}", c.drag, c.start.to_iso());
        const double worst = max_separation(cpu, gpu);
        EXPECT_LE(worst, c.tolerance_km) << label;
        EXPECT_LE(max_separation(cpu, automatic), c.tolerance_km) << label;
        RecordProperty(fmt::format("{}_km", label), std::to_string(worst));
        // Every arc begins with the set's own state at its own epoch, as on the CPU.
        for (std::size_t i = 0; i < gpu.size(); ++i) {
            ASSERT_TRUE(gpu[i].outcome);
            EXPECT_EQ(gpu[i].outcome->states.front().epoch, batch.roster()[i].initial_state.epoch);
        }
    }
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
    const auto end = BEFORE.add_span(TimeSpan::from_seconds(86400.0));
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
            for (double t = 0.0; t <= 86400.0; t += 600.0) {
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
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (const auto& o :
             batch.propagate_ephemeris(AFTER, end, step, frames::ReferenceFrame::TEME, DevicePreference::GPU)) {
            if (o.outcome || o.outcome.error().kind() != PropagationErrorKind::GpuUnavailable ||
                o.outcome.error().message().find("forked") == std::string::npos)
                ::_exit(2);
        }
        bodies::Constellation constellation;
        bodies::Satellite satellite = bodies::Satellite().with_cartesian_state(batch.roster().front().initial_state);
        satellite.integrator = Integrator(batch.settings());
        constellation.add_satellite("one", std::move(satellite));
        const auto cached = constellation.cache_ephemeris(AFTER, end, step, frames::ReferenceFrame::TEME, false,
                                                          DevicePreference::GPU);
        if (cached || cached.error().message().find("forked") == std::string::npos ||
            constellation.satellites.at("one").ephemeris)
            ::_exit(3);
        const auto automatic =
            batch.propagate_ephemeris(AFTER, end, step, frames::ReferenceFrame::TEME, DevicePreference::Auto);
        for (std::size_t i = 0; i < cpu.size(); ++i)
            if (!automatic[i].outcome || automatic[i].outcome->states.back().position != cpu[i].outcome->states.back().position)
                ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the forked child hung";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "child status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the batch's GPU run did not name the fork; 3: the caching did not fail "
                                         "with the reason, or cached; 4: Auto is not the CPU's answer";
}

}  // namespace
}  // namespace tarvelo::propagation
