// Times SGP4 on the GPU next to the CPU batch kernel, and the GPU start-up and
// pipeline builds. On a machine without a GPU it runs on Mesa's software Vulkan
// adapter (lavapipe), for reference only: a software adapter is expected to be slower.
// Usage: sgp4_gpu_bench <three-line catalogue> <satellites> <epochs> [threads (0: all)]
// wgpu-native from TARVELO_WGPU_LIBRARY, else the `wgpu` package's resources/ (found with python3).
// Prints the adapter, "startup_s", "pipelines_s", then per device "<device> satellites=<n>
// epochs=<n> seconds=<median of 3> states_per_s=<n>" and the largest GPU-CPU position difference.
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
#include "gpu/sgp4_gpu.hpp"
#include "parallel/pool.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"

using namespace tarvelo;

using bench::median_of_three;
using bench::seconds_since;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s catalogue satellites epochs [threads]\n", argv[0]);
        return 2;
    }
    ::setenv("TARVELO_GPU_ALLOW_SOFTWARE_ADAPTER", "1", 1);  // before any thread exists
    const auto resources = bench::wgpu_resources();
    gpu::set_wgpu_library_locator([resources] { return resources; });
    const std::size_t wanted = static_cast<std::size_t>(std::atol(argv[2]));
    const std::size_t epochs = static_cast<std::size_t>(std::atol(argv[3]));
    if (!parallel::set_thread_count(argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 0)) return 2;

    // Near-earth element sets only: the GPU pass is timed on the near-earth group.
    std::vector<propagation::SGP4> propagators;
    std::ifstream in(argv[1]);
    std::string name, l1, l2;
    while (propagators.size() < wanted && std::getline(in, name) && std::getline(in, l1) && std::getline(in, l2)) {
        auto tle = elements::TLE::parse(l1, l2);
        if (!tle) continue;
        auto p = propagation::SGP4::create(*tle);
        if (p && p->satrec().method == 'n') propagators.push_back(std::move(*p));
    }
    std::vector<propagation::BatchSGP4Input> inputs;
    for (std::size_t i = 0; i < propagators.size(); ++i) {
        inputs.push_back(propagation::BatchSGP4Input::of(std::to_string(i), &propagators[i]));
    }
    const propagation::BatchSGP4 batch(inputs);
    std::vector<propagation::UtcTime> grid;
    for (std::size_t k = 0; k < epochs; ++k) {
        grid.push_back({59365 + static_cast<std::int64_t>(k / 1440), static_cast<std::int64_t>(k % 1440) * 60'000'000'000});
    }

    auto t0 = std::chrono::steady_clock::now();
    const gpu::GpuContext* context = gpu::GpuContext::get();
    const double startup = seconds_since(t0);
    if (context == nullptr) {
        std::fprintf(stderr, "no GPU: %s\n", gpu::wgpu_unavailable_reason().c_str());
        return 1;
    }
    t0 = std::chrono::steady_clock::now();
    const bool built = gpu::sgp4_pipelines() != nullptr && gpu::frame_transform_pipeline() != nullptr;
    const double pipelines = seconds_since(t0);
    if (!built) return 1;
    std::printf("adapter=\"%s\" fused_product=%d max_binding_mib=%.0f\n", context->adapter.name.c_str(),
                context->fused_product, static_cast<double>(context->max_storage_buffer_binding_size) / (1 << 20));
    std::printf("startup_s=%.3f pipelines_s=%.3f\n", startup, pipelines);

    const double states = static_cast<double>(batch.near_earth.rows) * static_cast<double>(epochs);
    std::optional<propagation::BatchSGP4::GpuPass> gpu_pass;
    const double gpu_s = median_of_three([&] { gpu_pass = batch.propagate_gpu(false, grid, {}, {}); });
    if (!gpu_pass) return 1;
    std::vector<propagation::BatchSGP4Result> cpu;
    const double cpu_s = median_of_three([&] { cpu = batch.propagate_grid(grid, parallel::DevicePreference::CPU); });
    std::printf("gpu satellites=%llu epochs=%zu seconds=%.3f states_per_s=%.3g\n",
                static_cast<unsigned long long>(batch.near_earth.rows), epochs, gpu_s, states / gpu_s);
    std::printf("cpu satellites=%llu epochs=%zu seconds=%.3f states_per_s=%.3g threads=%zu\n",
                static_cast<unsigned long long>(batch.near_earth.rows), epochs, cpu_s, states / cpu_s,
                parallel::get_thread_count());

    double worst = 0.0;
    for (std::size_t j = 0; j < batch.near_earth.rows; ++j) {
        const auto* list = std::get_if<propagation::BatchStateList>(&cpu[batch.near_earth_indices[j]].outcome);
        if (list == nullptr) continue;
        for (std::size_t k = 0; k < epochs; ++k) {
            const auto& g = gpu_pass->states.row(j)[k];
            const auto& c = (*list)[k];
            if (std::isnan(g.position[0]) || std::isnan(c.position[0])) continue;
            worst = std::max(worst, std::hypot(g.position[0] - c.position[0], g.position[1] - c.position[1],
                                               g.position[2] - c.position[2]));
        }
    }
    std::printf("largest_position_difference_m=%.3f\n", worst * 1e3);
    return 0;
}
