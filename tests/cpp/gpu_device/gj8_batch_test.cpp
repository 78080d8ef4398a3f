// The batch integrator on the GPU against its CPU path: the same forces (EGM96 selected on
// both sides), with and without NRLMSISE-00 drag, chunking of the roster, and the windows
// and satellites the GPU path declines, and a UTC window across a leap second.
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "gpu_device_fixture.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::propagation {
namespace {

using parallel::DevicePreference;
using test::gpu_usable;
using test::max_separation;
using test::T0;

const time::TimeSpan MINUTES_10{0, 600'000'000'000};
const auto ONE_DAY = T0.add_nanoseconds(86'400'000'000'000);

BatchIntegrator roster(bool drag) {
    BatchIntegrator batch(test::gj8_gpu_settings(drag));
    const double radii[] = {6778.0, 7078.0, 7378.0};
    for (std::size_t i = 0; i < 3; ++i) {
        batch.add_satellite({test::circular(radii[i], 0.3 + 0.4 * static_cast<double>(i)), "sat-" + std::to_string(i),
                             {4.0, 2.2, 4.0, 1.3, 400.0}});
    }
    return batch;
}

struct ScopedEnv {
    ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~ScopedEnv() { ::unsetenv(name_); }
    const char* name_;
};

// Measured on lavapipe over one day: 4 mm without drag; with drag 3.1 m from density tables
// (tabulated along the trajectory of the run before, where the CPU evaluates the density in
// place; device and host tables within 1 cm of each other) and 4 cm with NRLMSISE-00 in the
// kernel.
TEST(Gj8Batch, GpuAgreesWithTheCpuPathOverOneDay) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    struct Case {
        bool drag;
        double tolerance_km;
    };
    for (const Case c : {Case{false, 1e-4}, Case{true, 1e-2}}) {
        const auto batch = roster(c.drag);
        const auto cpu = batch.propagate_ephemeris(T0, ONE_DAY, MINUTES_10, frames::ReferenceFrame::TEME,
                                                   DevicePreference::CPU);
        const auto gpu = batch.propagate_ephemeris(T0, ONE_DAY, MINUTES_10, frames::ReferenceFrame::TEME,
                                                   DevicePreference::GPU);
        const double worst = max_separation(cpu, gpu);
        EXPECT_LE(worst, c.tolerance_km) << "drag " << c.drag;
        RecordProperty(c.drag ? "with_drag_km" : "without_drag_km", std::to_string(worst));
        if (c.drag) {
            // The tables evaluated on the host along the same trajectories give the same run.
            ScopedEnv host("TARVELO_GPU_NRLMSISE_DENSITY_DEVICE", "cpu");
            const auto hosted = batch.propagate_ephemeris(T0, ONE_DAY, MINUTES_10, frames::ReferenceFrame::TEME,
                                                          DevicePreference::GPU);
            EXPECT_LE(max_separation(gpu, hosted), 1e-4);
            // NRLMSISE-00 in single precision inside the kernel, at the integrated state itself.
            ScopedEnv fused("TARVELO_GPU_FUSED_NRLMSISE", "1");
            const auto in_kernel = batch.propagate_ephemeris(T0, ONE_DAY, MINUTES_10, frames::ReferenceFrame::TEME,
                                                             DevicePreference::GPU);
            const double fused_worst = max_separation(cpu, in_kernel);
            RecordProperty("fused_drag_km", std::to_string(fused_worst));
            EXPECT_LE(fused_worst, c.tolerance_km);
        }
        if (!c.drag) {
            // Groups of two satellites give the very same numbers as one group.
            ScopedEnv cap("TARVELO_GPU_MAX_SATS_PER_CHUNK", "+2");
            const auto chunked = batch.propagate_ephemeris(T0, ONE_DAY, MINUTES_10, frames::ReferenceFrame::TEME,
                                                           DevicePreference::GPU);
            ASSERT_EQ(chunked.size(), gpu.size());
            for (std::size_t i = 0; i < gpu.size(); ++i) {
                ASSERT_EQ(chunked[i].satellite_id, gpu[i].satellite_id);
                for (std::size_t k = 0; k < gpu[i].outcome->states.size(); ++k) {
                    EXPECT_EQ(chunked[i].outcome->states[k].position, gpu[i].outcome->states[k].position);
                    EXPECT_EQ(chunked[i].outcome->states[k].velocity, gpu[i].outcome->states[k].velocity);
                }
            }
        }
    }
}

TEST(Gj8Batch, DeclinedWindowsAndFailedSatellites) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    auto batch = roster(false);
    // A window of at most the eight start-up steps is not run on the GPU: forced, every satellite
    // gets GpuUnavailable with the reason. A backward window is refused as such, not as a GPU
    // that is missing.
    const auto short_end = T0.add_nanoseconds(60'000'000'000);
    const auto before = T0.add_nanoseconds(-86'400'000'000'000);
    for (const auto& [end, kind, reason] :
         {std::tuple{short_end, PropagationErrorKind::GpuUnavailable, "spans at most the 8 start-up steps"},
          std::tuple{before, PropagationErrorKind::Generic, "end 2017-01-14T00:00:00.000000000Z is before start"}}) {
        for (const auto& o : batch.propagate_ephemeris(T0, end, MINUTES_10, frames::ReferenceFrame::TEME,
                                                       DevicePreference::GPU)) {
            EXPECT_EQ(o.outcome.error().kind(), kind);
            EXPECT_NE(o.outcome.error().message().find(reason), std::string::npos) << o.outcome.error().message();
        }
    }
    // A window the tables do not hold fails every satellite with the table's error before any
    // device work, rather than turning the Earth by sidereal time alone or flying on default
    // indices: finals.1980 ends on 2017-02-21, the space-weather fixture skips 2017-01-20 .. 01-29.
    const auto past_finals = T0.add_nanoseconds(40 * 86'400'000'000'000LL);
    const auto into_gap = T0.add_nanoseconds(6 * 86'400'000'000'000LL);
    for (const auto& [drag, end, reason] :
         {std::tuple{false, past_finals, "Finals 1980 lookup failed: Stale or limited finals data cannot support 57808"},
          std::tuple{true, into_gap, "Stale or limited space weather data cannot support 57773. MJD must be between "
                                     "57693 and 61284. space-weather.csv at "}}) {
        for (const auto& o : roster(drag).propagate_ephemeris(T0, end, MINUTES_10, frames::ReferenceFrame::TEME,
                                                              DevicePreference::GPU)) {
            ASSERT_FALSE(o.outcome);
            EXPECT_EQ(o.outcome.error().kind(), PropagationErrorKind::EOPUnavailable);
            EXPECT_NE(o.outcome.error().message().find(reason), std::string::npos) << o.outcome.error().message();
        }
    }
    // A satellite without a velocity fails alone.
    auto lost = test::circular(7000.0, 0.5);
    lost.velocity.reset();
    batch.add_satellite({lost, "no-velocity", {}});
    const auto out = batch.propagate_ephemeris(T0, T0.add_nanoseconds(7'200'000'000'000), MINUTES_10,
                                               frames::ReferenceFrame::GCRS, DevicePreference::GPU);
    ASSERT_EQ(out.size(), 4U);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(out[i].outcome) << out[i].outcome.error().message();
        EXPECT_EQ(out[i].outcome->states.size(), 13U);
        EXPECT_EQ(out[i].outcome->states.back().reference_frame, frames::ReferenceFrame::GCRS);
    }
    EXPECT_EQ(out[3].outcome.error().kind(), PropagationErrorKind::VelocityRequired);
}

// The kernel flies on past a re-entry, with the density of a pass that did not re-enter: the
// GPU refuses the member naming why, Auto gives it the CPU's verdict, and the others keep the
// arcs the CPU and the GPU give them.
TEST(Gj8Batch, AMemberThatReentersFailsAloneOnTheGpu) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    auto batch = roster(true);
    batch.add_satellite({test::circular(6378.135 + 140.0, 1.2), "reentry", {10.0, 2.2, 10.0, 1.3, 100.0}});
    const auto end = T0.add_nanoseconds(4 * 3'600'000'000'000);
    const auto gpu =
        batch.propagate_ephemeris(T0, end, MINUTES_10, frames::ReferenceFrame::TEME, DevicePreference::GPU);
    ASSERT_EQ(gpu.size(), 4U);
    ASSERT_FALSE(gpu[3].outcome) << "states down to radius "
                                 << gpu[3].outcome->states.back().position.to_eigen().norm() << " km";
    EXPECT_EQ(gpu[3].outcome.error().kind(), PropagationErrorKind::GpuUnsupportedSetting)
        << gpu[3].outcome.error().message();
    EXPECT_NE(gpu[3].outcome.error().message().find("table drag for reentry"), std::string::npos)
        << gpu[3].outcome.error().message();
    // The others keep the arcs the CPU gives them.
    const auto cpu = roster(true).propagate_ephemeris(T0, end, MINUTES_10, frames::ReferenceFrame::TEME,
                                                      DevicePreference::CPU);
    EXPECT_LE(max_separation(cpu, {gpu.begin(), gpu.begin() + 3}), 1e-2);
    // Auto, at a work size that takes the GPU: the re-entering member gets the CPU's verdict,
    // the others the GPU's very arcs.
    const auto* cfg = config::Config::get();
    const double threshold = cfg != nullptr && cfg->gpu && cfg->gpu->integrator_work_items
                                 ? static_cast<double>(*cfg->gpu->integrator_work_items)
                                 : std::ceil(std::sqrt(static_cast<double>(parallel::get_thread_count()))) * 4000.0;
    const auto fine = time::TimeSpan::from_seconds(std::floor(4.0 * 3600.0 * 4.0 / threshold));
    const auto on_gpu = batch.propagate_ephemeris(T0, end, fine, frames::ReferenceFrame::TEME, DevicePreference::GPU);
    const auto on_cpu = batch.propagate_ephemeris(T0, end, fine, frames::ReferenceFrame::TEME, DevicePreference::CPU);
    const auto automatic =
        batch.propagate_ephemeris(T0, end, fine, frames::ReferenceFrame::TEME, DevicePreference::Auto);
    EXPECT_EQ(max_separation({on_gpu.begin(), on_gpu.begin() + 3}, {automatic.begin(), automatic.begin() + 3}), 0.0);
    ASSERT_FALSE(on_cpu[3].outcome);
    ASSERT_FALSE(automatic[3].outcome);
    EXPECT_EQ(automatic[3].outcome.error().kind(), PropagationErrorKind::SatelliteDecayed);
    EXPECT_EQ(automatic[3].outcome.error().message(), on_cpu[3].outcome.error().message());
}

// 2016-12-31T12:00Z to 2017-01-01T12:00Z holds the leap second: 86401 s of flight. The same
// window written in TAI (TAI - UTC is 36 s, then 37 s) ends at the same instant; an arc that
// stepped by the UTC fields would end one second short, 7 km in LEO and 3 km in GEO.
TEST(Gj8Batch, AUtcWindowAcrossALeapSecondFliesItsElapsedTime) {
    if (!gpu_usable()) GTEST_SKIP() << "no GPU with f64 shaders";
    using time::ModifiedJulianDate;
    using time::TimeSystem;
    constexpr std::int64_t NOON = 43'200'000'000'000;
    constexpr std::int64_t SECOND = 1'000'000'000;
    const auto window = [&](TimeSystem system, std::int64_t before, std::int64_t after) {
        return std::pair{ModifiedJulianDate::from_parts(57753, NOON + before * SECOND, system),
                         ModifiedJulianDate::from_parts(57754, NOON + after * SECOND, system)};
    };
    const auto run = [&](const std::pair<ModifiedJulianDate, ModifiedJulianDate>& w, DevicePreference device) {
        BatchIntegrator batch(test::gj8_gpu_settings(false));
        batch.add_satellite({test::circular(7078.0, 0.9, w.first), "leo", {}});
        batch.add_satellite({test::circular(42164.0, 0.1, w.first), "geo", {}});
        return batch.propagate_ephemeris(w.first, w.second, MINUTES_10, frames::ReferenceFrame::TEME, device);
    };
    const auto utc = window(TimeSystem::UTC, 0, 0);
    const auto gpu = run(utc, DevicePreference::GPU);
    // Epochs in the caller's system, and the arc the CPU flies through them.
    EXPECT_LE(max_separation(run(utc, DevicePreference::CPU), gpu), 1e-3);
    const auto tai = run(window(TimeSystem::TAI, 36, 37), DevicePreference::GPU);
    ASSERT_EQ(tai.size(), gpu.size());
    for (std::size_t i = 0; i < gpu.size(); ++i) {
        ASSERT_TRUE(gpu[i].outcome && tai[i].outcome) << gpu[i].satellite_id;
        const auto& end = gpu[i].outcome->states.back();
        EXPECT_EQ(end.epoch, utc.second) << gpu[i].satellite_id;
        EXPECT_LE((end.position.to_eigen() - tai[i].outcome->states.back().position.to_eigen()).norm(), 1e-3)
            << gpu[i].satellite_id;
    }
}

}  // namespace
}  // namespace tarvelo::propagation
