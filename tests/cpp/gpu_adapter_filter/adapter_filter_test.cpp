// TARVELO_GPU_ADAPTER naming no adapter: one warning, then no GPU for the process.
// Its own program: the switches are set before the first GPU use and kept.
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "gpu/gpu_context.hpp"

namespace tarvelo::gpu {
namespace {

std::mutex records_mutex;
std::vector<std::string> warnings;

TEST(AdapterFilter, NoMatchWarnsOnceAndTheGpuStaysUnavailable) {
    log::install_sink([](const log::Record& r) {
        if (r.level != log::Level::Warn) return;
        std::lock_guard lock(records_mutex);
        warnings.emplace_back(r.message);
    });
    log::set_max_level(log::LevelFilter::Warn);
    EXPECT_EQ(GpuContext::get(), nullptr);
    EXPECT_EQ(GpuContext::get(), nullptr);
    std::lock_guard lock(records_mutex);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0],
              "GPU: TARVELO_GPU_ADAPTER=no such adapter matched no real GPU adapter; falling back to no-GPU");
}

}  // namespace
}  // namespace tarvelo::gpu

int main(int argc, char** argv) {
    // Even with software adapters allowed, the filter leaves nothing to choose.
    ::setenv("TARVELO_GPU_ALLOW_SOFTWARE_ADAPTER", "1", 1);
    ::setenv("TARVELO_GPU_ADAPTER", "no such adapter", 1);
    tarvelo::gpu::set_wgpu_library_locator([] { return std::optional<std::string>(TARVELO_WGPU_RESOURCES); });
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
