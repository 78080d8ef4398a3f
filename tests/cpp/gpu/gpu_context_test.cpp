/*
 * Tests the host-side parts of GPU setup on plain inputs without a device: adapter filtering and
 * ranking, the pipeline-cache directory, the shader fingerprint and cache file writes, and
 * private-directory creation. The last test calls GpuContext::get() in a process without the
 * software-adapter switch and records log messages through an installed sink. When no real GPU
 * turns up, it checks that the rejection was logged and that the outcome is kept. It also checks
 * that SGP4 batches run on the CPU under Auto and report an error under GPU.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "gpu/gpu_context.hpp"
#include "gpu/shader_sources.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"

namespace tarvelo::gpu {
namespace {

// An adapter record with only its name, type and back end set.
AdapterDescription adapter(std::string name, WGPUAdapterType type, WGPUBackendType backend) {
    AdapterDescription a;
    a.name = std::move(name);
    a.type = type;
    a.backend = backend;
    return a;
}

// Accepted indices keep enumeration order and drop the CPU adapter. The chooser prefers a discrete
// GPU, Vulkan over OpenGL among those, and the first of equal twins, giving index 3.
TEST(AdapterSelection, RanksDeviceTypeThenBackEndKeepingEnumerationOrder) {
    const std::vector<AdapterDescription> adapters{
        adapter("llvmpipe", WGPUAdapterType_CPU, WGPUBackendType_Vulkan),
        adapter("Intel UHD", WGPUAdapterType_IntegratedGPU, WGPUBackendType_Vulkan),
        adapter("RTX (GL)", WGPUAdapterType_DiscreteGPU, WGPUBackendType_OpenGL),
        adapter("RTX", WGPUAdapterType_DiscreteGPU, WGPUBackendType_Vulkan),
        adapter("RTX twin", WGPUAdapterType_DiscreteGPU, WGPUBackendType_Vulkan),
    };
    const auto accepted = select_gpu_adapters(adapters, std::nullopt, false);
    EXPECT_EQ(accepted, (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(choose_gpu_adapter(adapters, accepted), 3U);

    // The name filter keeps the three names beginning with RTX; the CPU and integrated adapters
    // are dropped.
    EXPECT_EQ(select_gpu_adapters(adapters, std::string("RTX"), false), (std::vector<std::size_t>{2, 3, 4}));
    EXPECT_EQ(select_gpu_adapters(adapters, std::string(""), false).size(), 4U);  // empty filter matches all
    EXPECT_TRUE(select_gpu_adapters(adapters, std::string("rtx"), false).empty());  // case-sensitive
}

TEST(AdapterSelection, SoftwareAdapterOnlyWithTheTestSwitchAndThenLast) {
    const std::vector<AdapterDescription> adapters{
        adapter("llvmpipe", WGPUAdapterType_CPU, WGPUBackendType_Vulkan),
        adapter("Intel UHD", WGPUAdapterType_IntegratedGPU, WGPUBackendType_OpenGL),
    };
    EXPECT_EQ(select_gpu_adapters(adapters, std::nullopt, false), (std::vector<std::size_t>{1}));
    const auto both = select_gpu_adapters(adapters, std::nullopt, true);
    EXPECT_EQ(both.size(), 2U);
    EXPECT_EQ(choose_gpu_adapter(adapters, both), 1U);
    // A CPU adapter's first preference key is 2147483647, and it loses to the integrated GPU, as
    // the choice of index 1 shows.
    EXPECT_EQ(adapter_preference_key(adapters[0]).first, 2147483647U);
}

TEST(PipelineCacheFiles, DirectoryFromTheEnvironmentElsePrivateTmp) {
    using Env = std::map<std::string, std::string>;
    // env is static so the capture-free lambda can read it; each case below sets the environment
    // by assigning the map.
    static Env env;
    auto lookup = [](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    env = {{"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}};
    EXPECT_EQ(pipeline_cache_directory(lookup), std::filesystem::path("/x/tarvelo"));
    env = {{"HOME", "/h"}};
    EXPECT_EQ(pipeline_cache_directory(lookup), std::filesystem::path("/h/.cache/tarvelo"));
    env = {};
    // With neither variable set, the directory falls back to /tmp with the user id in its name.
    EXPECT_EQ(pipeline_cache_directory(lookup).string(), "/tmp/tarvelo-cache-" + std::to_string(::getuid()));
}

TEST(PipelineCacheFiles, FingerprintCoversTheTableAndPrintsAsSixteenHexDigits) {
    const std::uint64_t f = shader_source_fingerprint();
    EXPECT_EQ(fingerprint_text(f).size(), 16U);
    // Fingerprints print as 16 hex digits, zero-padded on the left.
    EXPECT_EQ(fingerprint_text(0xabcULL), "0000000000000abc");
    // FNV-1a of the empty input is the offset basis.
    EXPECT_NE(f, 0xcbf29ce484222325ULL);
    EXPECT_EQ(shader_sources()[9].text, "mixed_precision_f32_density_v1");
    // A trailing newline in the stored hash does not count as a change.
    EXPECT_FALSE(shader_hash_changed(fingerprint_text(f) + "\n", fingerprint_text(f)));
    EXPECT_TRUE(shader_hash_changed("0000000000000abd", "0000000000000abc"));
}

TEST(PipelineCacheFiles, SavesBlobThenFingerprintAtomically) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "tarvelo_pipeline_cache";
    std::filesystem::create_directories(dir);
    const auto blob = dir / "vk_1234_5678";
    const auto hash = dir / "vk_1234_5678.shader_hash";
    // The blob contains a NUL byte, so its length 6 is given explicitly; success is an empty
    // optional.
    EXPECT_EQ(write_pipeline_cache_files(blob, hash, std::string("\0\1blob", 6), "0123456789abcdef"), std::nullopt);
    std::ifstream h(hash);
    std::string text((std::istreambuf_iterator<char>(h)), {});
    EXPECT_EQ(text, "0123456789abcdef");
    EXPECT_EQ(std::filesystem::file_size(blob), 6U);
    // A blob path whose parent directory does not exist makes the write return an error value.
    const auto failure = write_pipeline_cache_files(dir / "missing" / "blob", std::nullopt, "x", "y");
    EXPECT_TRUE(failure.has_value());
}

TEST(PrivateDirectory, CreatedOwnerOnlyAndSharedOnesRefused) {
    const auto base = std::filesystem::path(::testing::TempDir()) / "tarvelo_private";
    std::filesystem::remove_all(base);
    EXPECT_TRUE(ensure_private_directory(base / "runtime"));
    struct stat info {};
    ASSERT_EQ(::stat((base / "runtime").c_str(), &info), 0);
    // A new directory gets owner-only permissions 0700; a preexisting directory open to everyone
    // is refused.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    std::filesystem::create_directories(base / "shared");
    ::chmod((base / "shared").c_str(), 0777);
    EXPECT_FALSE(ensure_private_directory(base / "shared"));
}

// The mutex guards the message list between the log sink and the test's scan of it.
std::mutex records_mutex;
std::vector<std::string> records;

// This process runs without the software-adapter switch: a machine whose only
// adapter is a CPU one has no GPU, and says why.
TEST(GpuContextMainProcess, SoftwareAdapterIsRejectedWithoutTheTestSwitch) {
    ASSERT_EQ(std::getenv("TARVELO_GPU_ALLOW_SOFTWARE_ADAPTER"), nullptr);
    log::install_sink([](const log::Record& r) {
        std::lock_guard lock(records_mutex);
        records.emplace_back(r.message);
    });
    log::set_max_level(log::LevelFilter::Info);
    // The locator points the library loader at the build's wgpu resources.
    set_wgpu_library_locator([] { return std::optional<std::string>(TARVELO_WGPU_RESOURCES); });
    const GpuContext* context = GpuContext::get();
    bool rejected = false;
    {
        std::lock_guard lock(records_mutex);
        for (const auto& r : records) rejected |= r.starts_with("GPU: rejecting CPU/software adapter ");
    }
    // On a machine with a real GPU the rejection path cannot occur, so the rest is skipped.
    if (context != nullptr) GTEST_SKIP() << "this machine has a real GPU: " << context->adapter.name;
    EXPECT_TRUE(rejected);
    EXPECT_EQ(GpuContext::get(), nullptr);  // the outcome is kept

    // Auto beyond the work threshold finds no GPU and runs on the CPU; GPU refuses.
    std::vector<propagation::SGP4> propagators;
    std::ifstream in(std::string(TARVELO_TEST_DATA) + "/gpu/catalog_sample.tle");
    std::string l1, l2;
    // Two lines per TLE; reading stops at 50 propagators or at the end of the file, and pairs that
    // fail SGP4 creation are skipped.
    while (std::getline(in, l1) && std::getline(in, l2) && propagators.size() < 50) {
        if (auto p = propagation::SGP4::create(*elements::TLE::parse(l1, l2))) propagators.push_back(std::move(*p));
    }
    std::vector<propagation::BatchSGP4Input> inputs;
    for (const auto& p : propagators) inputs.push_back(propagation::BatchSGP4Input::of("s", &p));
    const propagation::BatchSGP4 batch(inputs);
    std::vector<propagation::UtcTime> grid;
    // The epoch count makes epochs × propagators exceed sgp4_gpu_threshold. For example, a
    // threshold of 1000 with 50 propagators gives 21 epochs, or 1050 propagations.
    const std::size_t epochs = propagation::sgp4_gpu_threshold() / propagators.size() + 1;
    // One-second steps from MJD 59365, given as nanoseconds into the day.
    for (std::size_t k = 0; k < epochs; ++k) grid.push_back({59365, static_cast<std::int64_t>(k) * 1'000'000'000});
    for (const auto& r : batch.propagate_grid(grid, parallel::DevicePreference::Auto)) {
        EXPECT_TRUE(std::holds_alternative<propagation::BatchStateList>(r.outcome));
    }
    for (const auto& r : batch.propagate_grid(grid, parallel::DevicePreference::GPU)) {
        const auto* error = std::get_if<propagation::PropagationError>(&r.outcome);
        ASSERT_NE(error, nullptr);
        // Either error kind is accepted when the GPU is forced.
        EXPECT_TRUE(error->kind() == propagation::PropagationErrorKind::GpuUnavailable ||
                    error->kind() == propagation::PropagationErrorKind::GpuUnsupportedSetting);
    }
}

}  // namespace
}  // namespace tarvelo::gpu
