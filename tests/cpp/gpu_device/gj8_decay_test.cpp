// The batch integrator's GPU path decides re-entry as the CPU does: members whose table drag
// does not hold (a low perigee, a re-entry in the window) are never returned as a success, a
// sub-surface pass between two sparse outputs is found with its epoch, and a cancelled call
// stops between two dispatches.
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "gpu_device_fixture.hpp"
#include "parallel/long_call.hpp"
#include "propagation/batch_integrator/gpu_arc_screen.hpp"

namespace tarvelo::propagation {
namespace {

using parallel::DevicePreference;
using test::gpu_usable;
using test::T0;
using time::TimeSpan;

constexpr double DECAY_RADIUS = 6378.135;  // km, the CPU's decay ellipsoid

// A state of an orbit of perigee and apogee heights (km) at perigee (on the +x axis) or at
// apogee (on the -x axis).
elements::CartesianState on_orbit(double perigee_km, double apogee_km, double inclination, bool at_apogee = false) {
    const double rp = DECAY_RADIUS + perigee_km, ra = DECAY_RADIUS + apogee_km;
    const double a = (rp + ra) / 2.0;
    const double r = at_apogee ? ra : rp;
    const double v = std::sqrt(test::MU_EGM96 * (2.0 / r - 1.0 / a)) * (at_apogee ? -1.0 : 1.0);
    return test::teme_state({at_apogee ? -r : r, 0.0, 0.0}, {0.0, v * std::cos(inclination), v * std::sin(inclination)});
}

// The decay epoch (seconds after T0) a SatelliteDecayed message names, read from its ISO text.
double named_seconds(const std::string& message) {
    const auto at = message.find("2017-01-15T");
    if (at == std::string::npos) return -1.0;
    const int h = std::stoi(message.substr(at + 11, 2)), m = std::stoi(message.substr(at + 14, 2));
    const double s = std::stod(message.substr(at + 17, 6));
    return h * 3600.0 + m * 60.0 + s;
}

// Drag on: the CPU decays two members within the window and keeps two. On the GPU the decaying
// ones (and any other whose table drag cannot follow it) are refused naming the member and the
// reason, never returned as arcs; the others keep the CPU's arcs.
TEST(Gj8Decay, LowPerigeeMembersWithDragAreNeverAGpuSuccess) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    BatchIntegrator batch(test::gj8_gpu_settings(true));
    const SatelliteProperties heavy{4.0, 2.2, 4.0, 1.3, 400.0}, light{10.0, 2.2, 10.0, 1.3, 100.0};
    batch.add_satellite({test::circular(6778.0, 0.9), "healthy-400", heavy});
    batch.add_satellite({test::circular(DECAY_RADIUS + 150.0, 1.2), "circular-150", light});
    batch.add_satellite({on_orbit(130.0, 400.0, 1.1), "perigee-130", light});
    batch.add_satellite({on_orbit(450.0, 900.0, 0.6), "healthy-eccentric", heavy});
    const auto end = T0.add_span(TimeSpan::from_seconds(4 * 3600.0));
    const TimeSpan step = TimeSpan::from_seconds(1800.0);
    const auto cpu = batch.propagate_ephemeris(T0, end, step, frames::ReferenceFrame::TEME, DevicePreference::CPU);
    const auto gpu = batch.propagate_ephemeris(T0, end, step, frames::ReferenceFrame::TEME, DevicePreference::GPU);
    ASSERT_EQ(cpu.size(), 4U);
    ASSERT_EQ(gpu.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& id = cpu[i].satellite_id;
        const bool decays = i == 1 || i == 2;
        ASSERT_EQ(!cpu[i].outcome, decays) << id << " on the CPU";
        if (decays) {
            EXPECT_EQ(cpu[i].outcome.error().kind(), PropagationErrorKind::SatelliteDecayed) << id;
            ASSERT_FALSE(gpu[i].outcome) << id << " returned by the GPU down to radius "
                                         << gpu[i].outcome->states.back().position.to_eigen().norm() << " km";
            const auto& error = gpu[i].outcome.error();
            EXPECT_EQ(error.kind(), PropagationErrorKind::GpuUnsupportedSetting) << error.message();
            EXPECT_NE(error.message().find("table drag for " + id), std::string::npos) << error.message();
            RecordProperty(id + "_cpu", cpu[i].outcome.error().message());
        } else {
            ASSERT_TRUE(gpu[i].outcome) << id << ": " << gpu[i].outcome.error().message();
            EXPECT_LE(test::max_separation({cpu[i]}, {gpu[i]}), 1e-2) << id;
        }
    }
}

// The warnings of the process from the first install on, for the tests that read them.
std::vector<std::string>& warnings() {
    static auto* records = new std::vector<std::string>;
    return *records;
}
std::mutex& warnings_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<std::string> capture_warnings() {
    static const bool installed = log::install_sink([](const log::Record& r) {
        if (r.level != log::Level::Warn) return;
        const std::lock_guard lock(warnings_mutex());
        warnings().emplace_back(r.message);
    });
    EXPECT_TRUE(installed) << "another log sink took the records";
    if (log::max_level() < log::LevelFilter::Warn) log::set_max_level(log::LevelFilter::Warn);
    const std::lock_guard lock(warnings_mutex());
    return std::exchange(warnings(), {});
}

// Drag on, transfer orbits from perigees of 190, 230 and 400 km to the geostationary height: the
// table, read along the run before, meets each perigee pass a little off, and the fixed step
// meets its short pulse of drag coarsely; at the perigee speed the resulting change of period
// moves the member along its track several times faster than on a circle of the same drag. Over
// three days the 190 km member strays 2.5 km from the CPU's arc on the GPU: it is refused, named
// with its shift in the warning, where it once came back as a success. The others stay on the
// GPU within the bound of the CPU's arcs.
TEST(Gj8Decay, EccentricLowPerigeeMembersStayWithinTheDragBoundOrAreRefused) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    (void)capture_warnings();
    BatchIntegrator batch(test::gj8_gpu_settings(true));
    constexpr double GEO_KM = 35786.0;
    batch.add_satellite({on_orbit(190.0, GEO_KM, 0.47, true), "gto-190", {20.0, 2.2, 20.0, 1.3, 1000.0}});
    batch.add_satellite({on_orbit(230.0, GEO_KM, 0.47), "gto-230", {10.0, 2.2, 10.0, 1.3, 1000.0}});
    batch.add_satellite({on_orbit(400.0, GEO_KM, 0.47), "gto-400", {5.0, 2.2, 5.0, 1.3, 1000.0}});
    const auto end = T0.add_span(TimeSpan::from_seconds(3 * 86400.0));
    const TimeSpan step = TimeSpan::from_seconds(1800.0);
    const auto cpu = batch.propagate_ephemeris(T0, end, step, frames::ReferenceFrame::TEME, DevicePreference::CPU);
    const auto gpu = batch.propagate_ephemeris(T0, end, step, frames::ReferenceFrame::TEME, DevicePreference::GPU);
    const auto said = capture_warnings();
    ASSERT_EQ(gpu.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& id = cpu[i].satellite_id;
        ASSERT_TRUE(cpu[i].outcome) << id << ": " << cpu[i].outcome.error().message();
        if (!gpu[i].outcome) continue;
        const double apart = test::max_separation({cpu[i]}, {gpu[i]});
        RecordProperty(id + "_km", std::to_string(apart));
        EXPECT_LE(apart, GPU_DRAG_BOUND_M / 1000.0) << id << " returned by the GPU off the CPU's arc";
    }
    ASSERT_FALSE(gpu[0].outcome) << "gto-190 returned by the GPU";
    const auto& error = gpu[0].outcome.error();
    EXPECT_EQ(error.kind(), PropagationErrorKind::GpuUnsupportedSetting) << error.message();
    EXPECT_NE(error.message().find("table drag for gto-190"), std::string::npos) << error.message();
    // Without the warning a refused member has no entry, as a decayed one has none.
    ASSERT_EQ(said.size(), 1U);
    EXPECT_NE(said[0].find("1 of 3 satellites refused on the GPU"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(": gto-190 ("), std::string::npos) << said[0];
    EXPECT_TRUE(gpu[1].outcome) << gpu[1].outcome.error().message();
    EXPECT_TRUE(gpu[2].outcome) << gpu[2].outcome.error().message();
}

// Drag off, a perigee below the ground and outputs an hour or half an hour apart: the arc is
// refused as decayed at the step the CPU refuses it, not flown through the Earth.
TEST(Gj8Decay, ASubSurfacePerigeeBetweenSparseOutputsIsADecay) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    struct Case {
        double perigee_km;
        double step_s;
    };
    for (const Case c : {Case{-5.0, 1800.0}, Case{-5.0, 3600.0}, Case{-100.0, 3600.0}}) {
        BatchIntegrator batch(test::gj8_gpu_settings(false));
        batch.add_satellite({test::circular(7078.0, 0.5), "healthy", {}});
        // Apogee first: the perigee comes half an orbit later, between two outputs.
        const auto deep = on_orbit(c.perigee_km, 1500.0, 0.3, true);
        batch.add_satellite({deep, "sub-surface", {}});
        const auto end = T0.add_span(TimeSpan::from_seconds(6 * 3600.0));
        const TimeSpan step = TimeSpan::from_seconds(c.step_s);
        const auto cpu = batch.propagate_ephemeris(T0, end, step, frames::ReferenceFrame::TEME, DevicePreference::CPU);
        const auto gpu = batch.propagate_ephemeris(T0, end, step, frames::ReferenceFrame::TEME, DevicePreference::GPU);
        const std::string label = "perigee " + std::to_string(c.perigee_km) + " km, outputs " + std::to_string(c.step_s);
        ASSERT_TRUE(gpu[0].outcome) << label;
        ASSERT_FALSE(cpu[1].outcome) << label;
        ASSERT_FALSE(gpu[1].outcome) << label << ": " << gpu[1].outcome->states.size() << " rows returned";
        EXPECT_EQ(gpu[1].outcome.error().kind(), PropagationErrorKind::SatelliteDecayed)
            << label << ": " << gpu[1].outcome.error().message();
        const double at_cpu = named_seconds(cpu[1].outcome.error().message());
        const double at_gpu = named_seconds(gpu[1].outcome.error().message());
        ASSERT_GT(at_cpu, 0.0) << cpu[1].outcome.error().message();
        // Within two 30 s steps of the CPU's, which halves its step as the arc dives.
        EXPECT_LE(std::abs(at_gpu - at_cpu), 60.0) << label << ": " << gpu[1].outcome.error().message() << " vs "
                                                   << cpu[1].outcome.error().message();
    }
}

// Cancelled half a second in, a GPU batch of many minutes of software-driver work stops between
// two dispatches.
TEST(Gj8Decay, ACancelledGpuBatchStopsWithinSeconds) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    BatchIntegrator batch(test::gj8_gpu_settings(true));
    for (int k = 0; k < 64; ++k)
        batch.add_satellite({test::circular(6878.0 + 10.0 * k, 0.1 * k), "sat-" + std::to_string(k), {}});
    const auto end = T0.add_span(TimeSpan::from_seconds(3 * 86400.0));
    parallel::LongCall call("test", 1e6);
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancelled_at = std::chrono::steady_clock::now();
        call.cancel();
    });
    bool stopped = false;
    {
        const parallel::LongCallScope serving(&call);
        try {
            (void)batch.propagate_ephemeris(T0, end, TimeSpan::from_seconds(600.0), frames::ReferenceFrame::TEME,
                                            DevicePreference::GPU);
        } catch (const parallel::Cancelled&) {
            stopped = true;
        }
    }
    const auto returned = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_TRUE(stopped) << "the call ran to its end";
    const double late = std::chrono::duration<double>(returned - cancelled_at).count();
    RecordProperty("seconds_after_cancel", std::to_string(late));
    EXPECT_LE(late, 5.0);
}

}  // namespace
}  // namespace tarvelo::propagation
