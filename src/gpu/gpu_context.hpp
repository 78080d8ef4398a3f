#pragma once
// The process-wide GPU device: opened on the first GPU use (never at import) on the
// best real GPU of the machine, or recorded as unavailable; never retried, never
// released. A child forked after the device was opened has no GPU. A software (CPU) adapter is rejected unless the process opts in with
// TARVELO_GPU_ALLOW_SOFTWARE_ADAPTER=1, a test switch: it then ranks last, so a
// real GPU still wins.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gpu/wgpu_library.hpp"

namespace tarvelo::gpu {

// What the selection reads of an adapter.
struct AdapterDescription {
    std::string name;
    std::string driver;
    std::string driver_info;
    WGPUAdapterType type = WGPUAdapterType_Unknown;
    WGPUBackendType backend = WGPUBackendType_Undefined;
    std::uint32_t vendor_id = 0;
};

[[nodiscard]] std::string_view backend_name(WGPUBackendType backend);
[[nodiscard]] std::string_view device_type_name(WGPUAdapterType type);

// (device-type rank, back-end rank): lower is preferred.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> adapter_preference_key(const AdapterDescription& adapter);

// Indices of the adapters that pass, in enumeration order: CPU adapters are rejected
// (logged) unless `allow_software`; with a filter, the name must contain it.
[[nodiscard]] std::vector<std::size_t> select_gpu_adapters(std::span<const AdapterDescription> adapters,
                                                           const std::optional<std::string>& filter,
                                                           bool allow_software);

// The preferred one of the accepted adapters (stable: ties keep enumeration order).
[[nodiscard]] std::optional<std::size_t> choose_gpu_adapter(std::span<const AdapterDescription> adapters,
                                                            std::span<const std::size_t> accepted);

struct GpuContext {
    // The pipeline-cache files; this wgpu-native has no pipeline-cache API, so they
    // stay absent and pipelines compile once per process.
    std::optional<std::filesystem::path> cache_path;
    std::optional<std::filesystem::path> hash_path;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    bool shader_f64 = false;

    const WgpuApi* api = nullptr;
    WGPUInstance instance = nullptr;
    AdapterDescription adapter;
    std::uint64_t max_storage_buffer_binding_size = 0;
    std::uint64_t max_buffer_size = 0;
    // Whether fma() is fused on this device, probed once at start-up: the
    // double-single product uses the split form where it is not.
    bool fused_product = false;
    // Set when the driver reports the device lost; the GPU is then unavailable.
    std::atomic<bool> lost{false};
    // The process that opened the device. A forked child inherits the device state but
    // not the driver's threads, so its first call into the driver would wait for ever.
    pid_t owner = 0;

    // The context, or nullptr when no usable GPU exists (or its device was lost, or
    // belongs to the process this one was forked from). The first call opens it.
    [[nodiscard]] static const GpuContext* get();

    // Writes the pipeline-cache blob and the fingerprint file; nothing without a cache.
    void save_pipeline_cache() const;
};

// Why GpuContext::get gives no context in this process (no adapter, a software adapter not
// allowed, a lost device, a forked child); nothing when it gives one. Opens the device on
// first use, as GpuContext::get does.
[[nodiscard]] std::optional<std::string> gpu_unavailable_reason();

// The context when it runs 64-bit float shaders, else why not: the reason above, or the
// adapter that lacks them.
[[nodiscard]] std::expected<const GpuContext*, std::string> f64_context();

// The pipeline-cache directory: $XDG_CACHE_HOME/tarvelo, $HOME/.cache/tarvelo, else a
// private per-user folder under /tmp. `getenv` is the lookup (std::getenv in use).
[[nodiscard]] std::filesystem::path pipeline_cache_directory(const char* (*getenv)(const char*));

// Writes `blob` to `cache_path` and then the fingerprint text to `hash_path`, each
// atomically; returns the failure text of the first write that fails.
[[nodiscard]] std::optional<std::string> write_pipeline_cache_files(
    const std::filesystem::path& cache_path, const std::optional<std::filesystem::path>& hash_path,
    std::string_view blob, std::string_view fingerprint);

// Whether a fingerprint file's text (surrounding white space ignored) names another fingerprint.
[[nodiscard]] bool shader_hash_changed(std::string_view file_text, std::string_view fingerprint);

// A directory only this user can use: created 0700 when absent; an existing one is
// used only when it is a directory owned by this user with no group or other access.
[[nodiscard]] bool ensure_private_directory(const std::filesystem::path& dir);

}  // namespace tarvelo::gpu
