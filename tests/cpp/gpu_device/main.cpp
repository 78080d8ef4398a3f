// The GPU tests run in their own process on whatever adapter the machine has, the
// software one included; the switch is set before any thread exists.
#include <cstdlib>

#include <gtest/gtest.h>

#include "gpu/wgpu_library.hpp"

int main(int argc, char** argv) {
    ::setenv("TARVELO_GPU_ALLOW_SOFTWARE_ADAPTER", "1", 1);
    tarvelo::gpu::set_wgpu_library_locator([] { return std::optional<std::string>(TARVELO_WGPU_RESOURCES); });
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
