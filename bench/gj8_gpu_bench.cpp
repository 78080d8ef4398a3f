// Times the batch integrator's Gauss-Jackson 8 on the GPU next to its CPU path, and the
// GPU start-up and pipeline builds. On a machine without a GPU it runs on Mesa's software
// Vulkan adapter (lavapipe), for reference only.
// Usage: gj8_gpu_bench <satellites> <hours> [drag 0/1] [threads (0: all)]
// Needs TARVELO_DATA_DIR with the Earth-orientation and space-weather tables (for instance
// a copy of tests/data/eop and tests/data/spaceweather); epochs from 2017-01-15.
// Prints the adapter, "startup_s", "pipeline_s" (the integrator variant), "first_gpu_run_s"
// (with the builds a driver defers to the first dispatch), then per device "<device> satellites=<n> hours=<n> seconds=<median of 3>" and the largest
// GPU-CPU position difference.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench_support.hpp"
#include "gpu/gj8_gpu.hpp"
#include "parallel/pool.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"

using namespace tarvelo;

using bench::median_of_three;
using bench::seconds_since;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s satellites hours [drag] [threads]\n", argv[0]);
        return 2;
    }
    ::setenv("TARVELO_GPU_ALLOW_SOFTWARE_ADAPTER", "1", 1);  // before any thread exists
    const auto resources = bench::wgpu_resources();
    gpu::set_wgpu_library_locator([resources] { return resources; });
    const auto n = static_cast<std::size_t>(std::atol(argv[1]));
    const double hours = std::atof(argv[2]);
    const bool drag = argc > 3 && std::atoi(argv[3]) != 0;
    if (!parallel::set_thread_count(argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 0)) return 2;

    auto t0 = std::chrono::steady_clock::now();
    const gpu::GpuContext* context = gpu::GpuContext::get();
    const double startup = seconds_since(t0);
    if (context == nullptr || !context->shader_f64) {
        std::fprintf(stderr, "no GPU with f64 shaders: %s\n", gpu::wgpu_unavailable_reason().c_str());
        return 1;
    }
    t0 = std::chrono::steady_clock::now();
    const bool built = gpu::gj8_gpu_resources() != nullptr &&
                       gpu::gj8_pipeline(drag ? gpu::Gj8Variant::DensityTable : gpu::Gj8Variant::NoDrag) != nullptr;
    const double pipeline = seconds_since(t0);
    if (!built) return 1;
    std::printf("adapter=\"%s\" startup_s=%.3f pipeline_s=%.3f\n", context->adapter.name.c_str(), startup, pipeline);

    auto settings = propagation::IntegratorSettings::preset(PerformancePriority::Precision);
    auto& f = settings.force_model;
    f.gravity_model = bodies::EarthGravityModel::EGM96;
    f.gravity_order = 36;
    f.include_drag = drag;
    f.drag_model = bodies::DragModel::NRLMSISE00;
    f.ephemeris_source = bodies::EphemerisSource::Analytical;
    propagation::BatchIntegrator batch(settings);
    const auto start = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 6778.0 + 25.0 * static_cast<double>(i % 40);
        const double inc = 0.2 + 1.2 * static_cast<double>(i % 17) / 17.0;
        const double v = std::sqrt(398600.4415 / a);
        const elements::CartesianState s{start, {a, 0.0, 0.0}, elements::CartesianVector{0.0, v * std::cos(inc), v * std::sin(inc)},
                                         std::nullopt, frames::ReferenceFrame::TEME};
        batch.add_satellite({s, "sat-" + std::to_string(i), {4.0, 2.2, 4.0, 1.3, 400.0}});
    }
    const auto end = start.add_nanoseconds(static_cast<std::int64_t>(hours * 3.6e12));
    const time::TimeSpan step{0, 600'000'000'000};
    std::vector<propagation::BatchIntegratorOutcome> gpu, cpu;
    // Some drivers (lavapipe among them) compile a pipeline at its first dispatch: the first
    // run carries that build.
    t0 = std::chrono::steady_clock::now();
    gpu = batch.propagate_ephemeris(start, end, step, frames::ReferenceFrame::TEME, parallel::DevicePreference::GPU);
    std::printf("first_gpu_run_s=%.3f\n", seconds_since(t0));
    const double gpu_s = median_of_three([&] {
        gpu = batch.propagate_ephemeris(start, end, step, frames::ReferenceFrame::TEME, parallel::DevicePreference::GPU);
    });
    const double cpu_s = median_of_three([&] {
        cpu = batch.propagate_ephemeris(start, end, step, frames::ReferenceFrame::TEME, parallel::DevicePreference::CPU);
    });
    std::printf("gpu satellites=%zu hours=%.1f drag=%d seconds=%.3f\n", n, hours, drag, gpu_s);
    std::printf("cpu satellites=%zu hours=%.1f drag=%d seconds=%.3f threads=%zu\n", n, hours, drag, cpu_s,
                parallel::get_thread_count());
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!gpu[i].outcome || !cpu[i].outcome) continue;
        const auto& g = gpu[i].outcome->states;
        const auto& c = cpu[i].outcome->states;
        for (std::size_t k = 0; k < std::min(g.size(), c.size()); ++k)
            worst = std::max(worst, (g[k].position.to_eigen() - c[k].position.to_eigen()).norm());
    }
    std::printf("largest_position_difference_m=%.3f\n", worst * 1e3);
    return 0;
}
