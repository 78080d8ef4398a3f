// Times fused XP on the GPU next to the CPU BatchXP, and the GPU start-up and the cold
// build of the fused pipeline. On a machine without a GPU it runs on Mesa's software
// Vulkan adapter (lavapipe), for reference only: a software adapter is expected to be slower.
// Usage: xp_fused_gpu_bench [satellites=256] [epochs=145] [threads (0: all)]
// The roster cycles through six regimes of the XP model (a LEO set with drag, GPS,
// Molniya, GEO, and 3 and 1.4 revolutions a day) with the mean anomaly spread over the
// roster; the grid is one state every 10 minutes from the LEO set's epoch. The pipeline
// cache is pointed at an empty directory so that the build is timed cold.
// Prints the adapter, "startup_s", "pipeline_build_s", "first_gpu_run_s" (the driver may
// compile at the first dispatch), then per device "<device>
// satellites=<n> epochs=<n> seconds=<median of 3> states_per_s=<n>" and the largest
// GPU-CPU position difference.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "gpu/gpu_context.hpp"
#include "gpu/xp_fused_gpu.hpp"
#include "parallel/pool.hpp"
#include "propagation/xp_batch/batch_xp.hpp"

using namespace tarvelo;

using bench::median_of_three;
using bench::seconds_since;

namespace {

struct Regime {
    const char* line1;
    const char* line2;
};

// Verification-set orbits as ephemeris type 4 (agom and B-term fields of that type).
constexpr Regime regimes[] = {
    {"1 06251U 62025E   06176.82412014  .00008885  10000-1  16320-2 4  3985",
     "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"},
    {"1 28129U 03058A   06175.57071136 -.00000104  20000-1  00000-0 4   459",
     "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  2.00562768 18443"},
    {"1 08195U 75081A   06176.33215444  .00000099  00000-0  15128-2 4   813",
     "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"},
    {"1 28626U 05008A   06176.46683397 -.00000205  10000-1  00000-0 4  2190",
     "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"},
    {"1 28129U 03058A   06175.57071136 -.00000104  20000-1  00000-0 4   459",
     "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  3.00000000 18443"},
    {"1 28129U 03058A   06175.57071136 -.00000104  20000-1  00000-0 4   459",
     "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  1.40000000 18443"},
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("TARVELO_GPU_ALLOW_SOFTWARE_ADAPTER", "1", 1);  // before any thread exists
    const auto cache = std::filesystem::temp_directory_path() / "tarvelo-xp-fused-bench-cache";
    std::filesystem::remove_all(cache);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const auto resources = bench::wgpu_resources();
    gpu::set_wgpu_library_locator([resources] { return resources; });
    const std::size_t n_sats = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 256;
    const std::size_t n_epochs = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 145;
    if (!parallel::set_thread_count(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0)) return 2;

    std::vector<propagation::SGP4> propagators;
    for (std::size_t k = 0; k < n_sats; ++k) {
        const Regime& r = regimes[k % std::size(regimes)];
        std::string line2 = r.line2;
        char anomaly[16];
        std::snprintf(anomaly, sizeof anomaly, "%8.4f", std::fmod(360.0 * static_cast<double>(k) / n_sats, 360.0));
        line2.replace(43, 8, anomaly);
        auto tle = elements::TLE::parse(r.line1, line2);
        auto p = tle ? propagation::SGP4::create(*tle) : std::unexpected(propagation::PropagationError::plain(
                                                                   propagation::PropagationErrorKind::InvalidXPState));
        if (p) propagators.push_back(std::move(*p));
    }
    std::vector<std::pair<std::string, const propagation::SGP4*>> roster;
    for (std::size_t k = 0; k < propagators.size(); ++k) roster.emplace_back(std::to_string(k), &propagators[k]);
    const auto start = *elements::TLE::parse(regimes[0].line1, regimes[0].line2)->epoch.to_system(time::TimeSystem::UTC);
    const time::TimeSpan step{0, 600'000'000'000};
    const auto end = start.add_span(time::TimeSpan{0, static_cast<std::int64_t>(n_epochs - 1) * step.nanoseconds});

    auto t0 = std::chrono::steady_clock::now();
    const gpu::GpuContext* context = gpu::GpuContext::get();
    if (context == nullptr) {
        std::printf("no GPU: %s\n", gpu::wgpu_unavailable_reason().c_str());
        return 1;
    }
    std::printf("adapter %s (%s)\nstartup_s %.3f\n", context->adapter.name.c_str(), context->adapter.driver.c_str(),
                seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    if (gpu::xp_fused_pipeline() == nullptr) {
        std::printf("no fused XP pipeline\n");
        return 1;
    }
    std::printf("pipeline_build_s %.3f\n", seconds_since(t0));

    std::vector<propagation::XpSatelliteOutcome> cpu, gpu_out;
    // The driver may compile the pipeline's code at its first dispatch: timed apart.
    t0 = std::chrono::steady_clock::now();
    gpu_out = propagation::BatchXP::create(roster).propagate(start, end, step, frames::ReferenceFrame::TEME,
                                                             parallel::DevicePreference::GPU);
    std::printf("first_gpu_run_s %.3f\n", seconds_since(t0));
    const auto run = [&](parallel::DevicePreference device, std::vector<propagation::XpSatelliteOutcome>& out) {
        return median_of_three([&] {
            out = propagation::BatchXP::create(roster).propagate(start, end, step, frames::ReferenceFrame::TEME, device);
        });
    };
    for (const auto& [name, device, out] :
         {std::tuple{"cpu", parallel::DevicePreference::CPU, &cpu}, std::tuple{"gpu", parallel::DevicePreference::GPU, &gpu_out}}) {
        const double seconds = run(device, *out);
        std::printf("%s satellites=%zu epochs=%zu seconds=%.3f states_per_s=%.0f\n", name, roster.size(), n_epochs,
                    seconds, static_cast<double>(roster.size() * n_epochs) / seconds);
    }
    double worst = 0.0;
    std::size_t failed = 0;
    for (std::size_t s = 0; s < cpu.size(); ++s) {
        if (!cpu[s].outcome || !gpu_out[s].outcome) {
            ++failed;
            continue;
        }
        const auto& a = cpu[s].outcome->states;
        const auto& b = gpu_out[s].outcome->states;
        for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
            worst = std::max(worst, std::hypot(a[k].position.x - b[k].position.x, a[k].position.y - b[k].position.y,
                                               a[k].position.z - b[k].position.z));
    }
    std::printf("max_gpu_cpu_position_km %.3e failed=%zu\n", worst, failed);
    return 0;
}
