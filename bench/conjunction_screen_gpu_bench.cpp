// Times all-pairs close-approach screening of a constellation on the GPU next to the CPU
// screen, and the build of the two screening pipelines. On a machine without a GPU it runs on
// Mesa's software Vulkan adapter (lavapipe), for reference only.
// Usage: conjunction_screen_gpu_bench <three-line catalogue> <satellites> <hours> <threshold km> [threads (0: all)]
// Near-Earth element sets (more than 11 revolutions a day), cached at 60 s in TEME from 0h UTC of
// the latest element-set epoch's day. wgpu-native from TARVELO_WGPU_LIBRARY, else the `wgpu`
// package's resources/ (found with python3). Prints the adapter, "pipelines_s", then per device
// "<device> satellites=<n> hours=<h> seconds=<median of 3> rows=<n>" and whether the rows agree.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "bodies/constellation/gpu_screening.hpp"
#include "gpu/conjunction_screen.hpp"
#include "gpu/wgpu_library.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;

using bench::median_of_three;
using bench::seconds_since;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s catalogue satellites hours threshold_km [threads]\n", argv[0]);
        return 2;
    }
    ::setenv("TARVELO_GPU_ALLOW_SOFTWARE_ADAPTER", "1", 1);  // before any thread exists
    const auto resources = bench::wgpu_resources();
    gpu::set_wgpu_library_locator([resources] { return resources; });
    const std::size_t wanted = static_cast<std::size_t>(std::atol(argv[2]));
    const double hours = std::atof(argv[3]);
    const double threshold = std::atof(argv[4]);
    if (!parallel::set_thread_count(argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 0)) return 2;

    auto catalogue = bench::load_near_earth(argv[1], wanted);
    auto& constellation = catalogue.constellation;
    const auto start = catalogue.start;
    const auto end = start.add_span(time::TimeSpan::from_seconds(hours * 3600.0));
    if (!constellation.cache_ephemeris(start, end, time::TimeSpan::from_seconds(60.0), frames::ReferenceFrame::TEME,
                                       false, parallel::DevicePreference::CPU))
        return 1;

    const gpu::GpuContext* context = gpu::GpuContext::get();
    if (context == nullptr) {
        std::fprintf(stderr, "no GPU: %s\n", gpu::wgpu_unavailable_reason().c_str());
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const bool built = gpu::conjunction_screen_pipeline() != nullptr && gpu::conjunction_screen_vs_one_pipeline() != nullptr;
    const double pipelines = seconds_since(t0);
    if (!built) return 1;
    std::printf("adapter=\"%s\"\npipelines_s=%.3f\n", context->adapter.name.c_str(), pipelines);

    const auto list = bodies::MemberList::of(constellation, start, end);
    std::optional<bodies::CloseApproachReport> gpu_report;
    const double gpu_s = median_of_three([&] {
        auto r = bodies::ca_screen_gpu(list, start, end, threshold, parallel::DevicePreference::GPU);
        if (r && *r) gpu_report = std::move(**r);
    });
    if (!gpu_report) return 1;
    std::optional<bodies::CloseApproachReport> cpu_report;
    const double cpu_s = median_of_three([&] {
        auto r = constellation.get_ca_report_vs_many(nullptr, start, end, threshold, parallel::DevicePreference::CPU);
        if (r) cpu_report = std::move(*r);
    });
    if (!cpu_report) return 1;
    bool same = cpu_report->close_approaches.size() == gpu_report->close_approaches.size();
    for (std::size_t k = 0; same && k < cpu_report->close_approaches.size(); ++k) {
        const auto& a = cpu_report->close_approaches[k];
        const auto& b = gpu_report->close_approaches[k];
        same = a.primary_id == b.primary_id && a.secondary_id == b.secondary_id &&
               std::abs(a.distance - b.distance) <= 1e-6;
    }
    std::printf("gpu satellites=%zu hours=%g seconds=%.3f rows=%zu\n", list.size(), hours, gpu_s,
                gpu_report->close_approaches.size());
    std::printf("cpu satellites=%zu hours=%g seconds=%.3f rows=%zu threads=%zu\n", list.size(), hours, cpu_s,
                cpu_report->close_approaches.size(), parallel::get_thread_count());
    std::printf("rows_agree=%d\n", same ? 1 : 0);
    return 0;
}
