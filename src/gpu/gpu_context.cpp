/*
 * Opens one WebGPU device for the whole process and decides whether the GPU paths may run at all.
 * start_up loads the wgpu-native API, makes sure the drivers have a runtime directory, and lists
 * the adapters with standard error muted when needed. It then filters the adapters with
 * select_gpu_adapters and ranks them with choose_gpu_adapter, requests a device with the f64 and
 * pipeline-cache features where the adapter offers them, and probes how the double-single product
 * behaves. GpuContext::get hands out that context only while it is not lost and only to the
 * process that opened it; gpu_unavailable_reason and f64_context turn each refusal into text,
 * drawing on start_up_failure.
 */
#include "gpu/gpu_context.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "atomic_file/atomic_file.hpp"
#include "common/log.hpp"
#include "gpu/compute.hpp"
#include "gpu/shader_sources.hpp"

namespace tarvelo::gpu {
namespace {

constexpr const char* context_log_target = "tarvelo::gpu";
// 2^31 - 1, so in adapter_preference_key an unranked type or backend sorts after every ranked
// value.
constexpr std::uint32_t unranked = 2147483647;

// WGPU_STRLEN marks a NUL-terminated string; any other length bounds the copy. A null data pointer
// gives an empty string.
std::string context_text_of(WGPUStringView v) {
    if (v.data == nullptr) return {};
    return v.length == WGPU_STRLEN ? std::string(v.data) : std::string(v.data, v.length);
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Counts the entries under /proc/self/task. The result is true only when the listing succeeded and
// exactly one thread exists; if /proc cannot be read, it is false and the environment is left
// alone.
bool single_threaded() {
    std::error_code error;
    std::size_t threads = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++threads;
    }
    return !error && threads == 1;
}

// The directory the drivers keep runtime files in. A value set by the user is kept;
// otherwise a private per-user folder (never a shared world-writable one), named in
// the environment only while no other thread exists to read it concurrently. False
// when the drivers will find none.
bool prepare_runtime_directory() {
    // A value already present is kept whatever it holds, and the caller then does not mute
    // standard error.
    if (environment("XDG_RUNTIME_DIR")) return true;
    const std::string dir = fmt::format("/tmp/runtime-gpu-{}", ::getuid());
    // Fails when the folder cannot be made, or when it exists but is a symlink, is owned by
    // someone else or is open to group or other users.
    if (!ensure_private_directory(dir)) return false;
    if (single_threaded()) return ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 0) == 0;
    TARVELO_DEBUG(context_log_target, "[tarvelo gpu] XDG_RUNTIME_DIR left unset: other threads are running");
    return false;
}

// Without a runtime directory the Vulkan drivers print an error line each while the
// adapters are listed, though nothing here draws on screen: a process that only asked
// for CPU work would see them. Standard error is muted for that while; what start-up
// finds is reported through the log.
class MutedStandardError {
public:
    // Standard error is flushed first, so text already buffered reaches the real stream before the
    // redirect. If dup2 fails, the saved copy is closed and saved_ stays -1, so the destructor
    // restores nothing.
    explicit MutedStandardError(bool mute) {
        if (!mute) return;
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 0);
        if (saved_ >= 0 && ::dup2(null, 2) < 0) {
            ::close(saved_);
            saved_ = -1;
        }
        ::close(null);
    }
    // The flush sends anything buffered while muted to /dev/null before the original descriptor is
    // put back.
    ~MutedStandardError() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    MutedStandardError(const MutedStandardError&) = delete;
    MutedStandardError& operator=(const MutedStandardError&) = delete;

private:
    int saved_ = -1;
};

// When GetInfo fails, a default description with an empty name is returned, and FreeMembers is
// called only after a successful GetInfo. The name comes from the device field and the driver from
// the vendor field.
AdapterDescription describe(const WgpuApi& api, WGPUAdapter adapter) {
    WGPUAdapterInfo info = WGPU_ADAPTER_INFO_INIT;
    AdapterDescription out;
    if (api.wgpuAdapterGetInfo(adapter, &info) != WGPUStatus_Success) return out;
    out.name = context_text_of(info.device);
    out.driver = context_text_of(info.vendor);
    out.driver_info = context_text_of(info.description);
    out.type = info.adapterType;
    out.backend = info.backendType;
    out.vendor_id = info.vendorID;
    api.wgpuAdapterInfoFreeMembers(info);
    return out;
}

// Filled in by the request-device callback. done tells whether that callback has run at all.
struct DeviceSlot {
    bool done = false;
    WGPUDevice device = nullptr;
    std::string message;
};

void on_uncaptured_error(WGPUDevice const*, WGPUErrorType type, WGPUStringView message, void*, void*) {
    TARVELO_ERROR(context_log_target, "[tarvelo gpu] uncaptured GPU error {}: {}", static_cast<int>(type), context_text_of(message));
}

// Destroyed and CallbackCancelled come from ordinary teardown, so they leave the context usable.
// Any other reason sets lost, and after that GpuContext::get returns nullptr for good. The context
// argument is the userdata1 set in request_device, so the GpuContext must outlive the device.
void on_device_lost(WGPUDevice const*, WGPUDeviceLostReason reason, WGPUStringView message, void* context, void*) {
    if (reason == WGPUDeviceLostReason_Destroyed || reason == WGPUDeviceLostReason_CallbackCancelled) return;
    static_cast<GpuContext*>(context)->lost.store(true);
    TARVELO_ERROR(context_log_target, "[tarvelo gpu] GPU device lost, the CPU paths take over: {}", context_text_of(message));
}

// Only three limits are raised to the adapter's values; the rest keep the defaults from
// WGPU_LIMITS_INIT. Each feature is requested only if the adapter has it, and afterwards the
// device itself is asked whether it was granted.
WGPUDevice request_device(const WgpuApi& api, WGPUInstance instance, WGPUAdapter adapter, GpuContext& context,
                          bool& pipeline_cache) {
    std::vector<WGPUFeatureName> features;
    const auto f64 = static_cast<WGPUFeatureName>(WGPUNativeFeature_ShaderF64);
    const auto cache = static_cast<WGPUFeatureName>(WGPUNativeFeature_PipelineCache);
    if (api.wgpuAdapterHasFeature(adapter, f64)) features.push_back(f64);
    if (api.wgpuAdapterHasFeature(adapter, cache)) features.push_back(cache);

    WGPULimits adapter_limits = WGPU_LIMITS_INIT;
    if (api.wgpuAdapterGetLimits(adapter, &adapter_limits) != WGPUStatus_Success) return nullptr;
    WGPULimits limits = WGPU_LIMITS_INIT;
    limits.maxStorageBuffersPerShaderStage = adapter_limits.maxStorageBuffersPerShaderStage;
    limits.maxStorageBufferBindingSize = adapter_limits.maxStorageBufferBindingSize;
    limits.maxBufferSize = adapter_limits.maxBufferSize;

    WGPUDeviceDescriptor descriptor = WGPU_DEVICE_DESCRIPTOR_INIT;
    descriptor.label = {"tarvelo_gpu", WGPU_STRLEN};
    descriptor.requiredFeatureCount = features.size();
    descriptor.requiredFeatures = features.data();
    descriptor.requiredLimits = &limits;
    descriptor.uncapturedErrorCallbackInfo.callback = on_uncaptured_error;
    descriptor.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowSpontaneous;
    descriptor.deviceLostCallbackInfo.callback = on_device_lost;
    descriptor.deviceLostCallbackInfo.userdata1 = &context;

    DeviceSlot slot;
    WGPURequestDeviceCallbackInfo info = WGPU_REQUEST_DEVICE_CALLBACK_INFO_INIT;
    // With AllowProcessEvents the callback fires either inside the request or in the single
    // ProcessEvents call below. If it still has not run, slot.device stays null and the function
    // returns nullptr.
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* user, void*) {
        auto* s = static_cast<DeviceSlot*>(user);
        s->done = true;
        if (status == WGPURequestDeviceStatus_Success) s->device = device;
        s->message = context_text_of(message);
    };
    info.userdata1 = &slot;
    (void)api.wgpuAdapterRequestDevice(adapter, &descriptor, info);
    if (!slot.done) api.wgpuInstanceProcessEvents(instance);
    if (slot.device == nullptr) return nullptr;
    context.shader_f64 = api.wgpuDeviceHasFeature(slot.device, f64);
    pipeline_cache = api.wgpuDeviceHasFeature(slot.device, cache);
    return slot.device;
}

// Runs the diagnostic kernel with the fused product and reports whether the product
// kept its error term: (1 + 2^-12)^2 must come back with lo = 2^-24.
GpuResult<bool> probe_fused_product(const GpuContext& context) {
    // Worked example: (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24. The hi part in f32 keeps 1 + 2^-11, and
    // only an exact product leaves 2^-24 for lo, which the kernel writes to io[9].
    static constexpr BindingKind bindings[] = {BindingKind::Storage};
    auto pipeline = build_compute_pipeline(context, PipelineLabels::of_stem("ds_diag"),
                                           ds_kernel_source(shader_source("ds_diag.wgsl"), true), "ds_diag_main",
                                           bindings);
    if (!pipeline) return std::unexpected(pipeline.error());
    std::array<float, 11> io{};
    io[10] = 1.0F;
    auto buffer = create_buffer_with(context, "ds_diag", bytes_of(std::span<const float>(io)),
                                     WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    if (!buffer) return std::unexpected(buffer.error());
    const Pass pass{"ds_diag", &*pipeline, {&*buffer}, 1, 1};
    const ReadBack read{&*buffer, writable_bytes_of(std::span<float>(io))};
    auto run = run_passes(context, "ds_diag_encoder", std::span(&pass, 1), std::span(&read, 1));
    // The pipeline and its layout are released before the run result is checked, so they are freed
    // on both success and failure.
    context.api->wgpuComputePipelineRelease(pipeline->pipeline);
    context.api->wgpuBindGroupLayoutRelease(pipeline->layout);
    if (!run) return std::unexpected(run.error());
    return io[9] == std::ldexp(1.0F, -24);
}

// Why start-up gave no device; written once, during the once-initialisation of the context.
std::string start_up_failure;

// Returns nullptr so that each failure in start_up is a single return statement.
const GpuContext* fail_start_up(std::string why) {
    start_up_failure = std::move(why);
    return nullptr;
}

// The names of the software adapters that the selection turned away.
std::string rejected_software(std::span<const AdapterDescription> adapters) {
    // Joins the names of the CPU adapters with ", " and ignores every other adapter type.
    std::string names;
    for (const auto& a : adapters)
        if (a.type == WGPUAdapterType_CPU) names += (names.empty() ? "" : ", ") + a.name;
    return names;
}

const GpuContext* start_up() {
    const WgpuApi* api_pointer = wgpu_api();
    if (api_pointer == nullptr) return fail_start_up("the wgpu-native library could not be loaded");
    const WgpuApi& api = *api_pointer;
    WGPUInstance instance = nullptr;
    std::vector<WGPUAdapter> adapters;
    {
        // Standard error is muted only when no runtime directory could be arranged. Enumeration
        // runs twice: first with a null array to get the count, then to fill the array.
        const MutedStandardError muted(!prepare_runtime_directory());
        instance = api.wgpuCreateInstance(nullptr);
        if (instance != nullptr) {
            adapters.resize(api.wgpuInstanceEnumerateAdapters(instance, nullptr, nullptr));
            if (!adapters.empty()) api.wgpuInstanceEnumerateAdapters(instance, nullptr, adapters.data());
        }
    }
    // An instance with no adapters gets past this check; chosen is then empty and the messages
    // below explain why.
    if (instance == nullptr) return fail_start_up("no WebGPU instance could be created");
    std::vector<AdapterDescription> descriptions;
    for (auto* adapter : adapters) descriptions.push_back(describe(api, adapter));

    const auto filter = environment("TARVELO_GPU_ADAPTER");
    // Only the exact value "1" lets software adapters through.
    const bool allow_software = environment("TARVELO_GPU_ALLOW_SOFTWARE_ADAPTER") == "1";
    const auto accepted = select_gpu_adapters(descriptions, filter, allow_software);
    const auto chosen = choose_gpu_adapter(descriptions, accepted);
    auto release_adapters = [&] {
        for (auto* adapter : adapters) api.wgpuAdapterRelease(adapter);
    };
    // The message depends on the case. A filter names itself. Otherwise the rejected software
    // adapters are listed, unless software was allowed or none exist, in which case no adapter was
    // found.
    if (!chosen) {
        release_adapters();
        if (filter) {
            TARVELO_WARN(context_log_target,
                         "GPU: TARVELO_GPU_ADAPTER={} matched no real GPU adapter; falling back to no-GPU", *filter);
            return fail_start_up(fmt::format("TARVELO_GPU_ADAPTER={} matched no usable adapter", *filter));
        }
        const std::string software = allow_software ? std::string() : rejected_software(descriptions);
        if (software.empty()) return fail_start_up("no GPU adapter was found");
        return fail_start_up(fmt::format("only software adapters were found ({}), which serve only with "
                                         "TARVELO_GPU_ALLOW_SOFTWARE_ADAPTER=1",
                                         software));
    }
    const AdapterDescription& a = descriptions[*chosen];
    TARVELO_INFO(context_log_target, "[tarvelo gpu] selected adapter: {} ({}, {}, vendor=0x{:04x}, driver={} {})", a.name,
                 backend_name(a.backend), device_type_name(a.type), a.vendor_id, a.driver, a.driver_info);

    // Never freed, also when start-up fails below: the device's lost callback refers to it.
    auto* context = new GpuContext();
    bool pipeline_cache = false;
    context->device = request_device(api, instance, adapters[*chosen], *context, pipeline_cache);
    // The limits are read before the adapters are released on the next line, and they match the
    // three limits the device was asked for.
    WGPULimits limits = WGPU_LIMITS_INIT;
    (void)api.wgpuAdapterGetLimits(adapters[*chosen], &limits);
    release_adapters();
    if (context->device == nullptr) return fail_start_up(fmt::format("adapter {} gave no device", a.name));
    TARVELO_INFO(context_log_target, "[tarvelo gpu] features: SHADER_F64={} PIPELINE_CACHE={}",
                 context->shader_f64 ? "enabled" : "unavailable", pipeline_cache ? "enabled" : "unavailable");
    // Stored so that GpuContext::get can tell a forked child from the opening process.
    context->owner = ::getpid();
    context->queue = api.wgpuDeviceGetQueue(context->device);
    context->api = api_pointer;
    context->instance = instance;
    context->adapter = a;
    context->max_storage_buffer_binding_size = limits.maxStorageBufferBindingSize;
    context->max_buffer_size = limits.maxBufferSize;

    // The probe runs work through the device, so the queue, api and device fields must be set
    // first.
    auto fused = probe_fused_product(*context);
    if (!fused) {
        TARVELO_WARN(context_log_target, "[tarvelo gpu] double-single check failed, GPU unavailable: {}",
                     fused.error().message());
        return fail_start_up(fmt::format("the double-single check failed on adapter {}: {}", a.name,
                                         fused.error().message()));
    }
    // false means the product is split, not that the GPU failed; only an error from the probe ends
    // start-up.
    context->fused_product = *fused;
    TARVELO_DEBUG(context_log_target, "[tarvelo gpu] double-single product: {}", *fused ? "fused" : "split");
    return context;
}

}  // namespace

std::string_view backend_name(WGPUBackendType backend) {
    switch (backend) {
        case WGPUBackendType_Null: return "Empty";
        case WGPUBackendType_WebGPU: return "BrowserWebGpu";
        case WGPUBackendType_D3D11: return "Dx11";
        case WGPUBackendType_D3D12: return "Dx12";
        case WGPUBackendType_Metal: return "Metal";
        case WGPUBackendType_Vulkan: return "Vulkan";
        case WGPUBackendType_OpenGL:
        case WGPUBackendType_OpenGLES: return "Gl";
        default: return "Unknown";
    }
}

std::string_view device_type_name(WGPUAdapterType type) {
    switch (type) {
        case WGPUAdapterType_DiscreteGPU: return "DiscreteGpu";
        case WGPUAdapterType_IntegratedGPU: return "IntegratedGpu";
        case WGPUAdapterType_CPU: return "Cpu";
        default: return "Other";
    }
}

// The pair compares type first, then backend. For example, a discrete D3D12 adapter (0, 1) ranks
// ahead of an integrated Vulkan one (1, 0). CPU adapters and unknown backends get unranked.
std::pair<std::uint32_t, std::uint32_t> adapter_preference_key(const AdapterDescription& adapter) {
    std::uint32_t type = 3;
    switch (adapter.type) {
        case WGPUAdapterType_DiscreteGPU: type = 0; break;
        case WGPUAdapterType_IntegratedGPU: type = 1; break;
        case WGPUAdapterType_CPU: type = unranked; break;
        default: type = 3; break;
    }
    std::uint32_t backend = unranked;
    switch (adapter.backend) {
        case WGPUBackendType_Vulkan:
        case WGPUBackendType_Metal: backend = 0; break;
        case WGPUBackendType_D3D12: backend = 1; break;
        case WGPUBackendType_OpenGL:
        case WGPUBackendType_OpenGLES: backend = 2; break;
        case WGPUBackendType_WebGPU: backend = 3; break;
        default: backend = unranked; break;
    }
    return {type, backend};
}

// Returns indices in their input order. The software check comes before the filter, so a rejected
// CPU adapter never passes even if the filter names it. The filter is a case-sensitive substring
// match on the name.
std::vector<std::size_t> select_gpu_adapters(std::span<const AdapterDescription> adapters,
                                             const std::optional<std::string>& filter, bool allow_software) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const auto& a = adapters[i];
        if (a.type == WGPUAdapterType_CPU) {
            if (!allow_software) {
                TARVELO_INFO(context_log_target, "GPU: rejecting CPU/software adapter {} ({})", a.name,
                             backend_name(a.backend));
                continue;
            }
            TARVELO_INFO(context_log_target, "GPU: accepting CPU/software adapter {} ({}) for testing", a.name,
                         backend_name(a.backend));
        }
        if (filter && a.name.find(*filter) == std::string::npos) continue;
        out.push_back(i);
    }
    return out;
}

// stable_sort keeps the enumeration order among equal keys, so on a tie the first adapter listed
// wins.
std::optional<std::size_t> choose_gpu_adapter(std::span<const AdapterDescription> adapters,
                                              std::span<const std::size_t> accepted) {
    if (accepted.empty()) return std::nullopt;
    std::vector<std::size_t> order(accepted.begin(), accepted.end());
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return adapter_preference_key(adapters[x]) < adapter_preference_key(adapters[y]);
    });
    return order.front();
}

namespace {

// The context start-up opened, whatever became of it since.
const GpuContext* opened_context() {
    (void)wgpu_api();  // loaded before the once-initialisation below: see locate()
    // A function-local static, so start_up runs once even with concurrent callers. A nullptr
    // result is also kept for the life of the process.
    static const GpuContext* const context = start_up();
    return context;
}

}  // namespace

// Returns nullptr when start-up failed, when the device has been lost, or when the caller is a
// fork of the process that opened the device.
const GpuContext* GpuContext::get() {
    const GpuContext* context = opened_context();
    if (context == nullptr || context->lost.load(std::memory_order_relaxed)) return nullptr;
    if (const pid_t self = ::getpid(); context->owner != self) {
        static std::atomic<pid_t> reported{0};
        // exchange stores the current pid and returns the previous one, so the message is logged
        // only once in each forked process.
        if (reported.exchange(self) != self) {
            TARVELO_INFO(context_log_target, "[tarvelo gpu] GPU unavailable: the device belongs to process {}, which forked "
                         "this one; the CPU paths take over", context->owner);
        }
        return nullptr;
    }
    return context;
}

// get is tried first, and then the three causes of a refusal are told apart. A failed start-up
// returns the text that fail_start_up recorded.
std::optional<std::string> gpu_unavailable_reason() {
    if (GpuContext::get() != nullptr) return std::nullopt;
    const GpuContext* opened = opened_context();
    if (opened == nullptr) return start_up_failure;
    if (opened->lost.load(std::memory_order_relaxed)) return std::string("the GPU device was lost");
    return fmt::format("the GPU device belongs to process {}, which forked this one", opened->owner);
}

// Both refusals come back as text: no usable context, or a device without 64-bit float shaders.
std::expected<const GpuContext*, std::string> f64_context() {
    const GpuContext* context = GpuContext::get();
    // Once get() has given nothing it gives nothing for good, so the reason is there to read.
    if (context == nullptr) return std::unexpected(gpu_unavailable_reason().value_or("the GPU device was lost"));
    if (!context->shader_f64)
        return std::unexpected(fmt::format("adapter {} has no 64-bit float shaders", context->adapter.name));
    return context;
}

void GpuContext::save_pipeline_cache() const {
    // No pipeline-cache handle exists in this layer version: nothing to ask for data.
    if (!cache_path) return;
}

// getenv is passed in as a parameter. The order tried is XDG_CACHE_HOME, then HOME/.cache, then a
// per-user folder under /tmp.
std::filesystem::path pipeline_cache_directory(const char* (*getenv)(const char*)) {
    if (const char* xdg = getenv("XDG_CACHE_HOME")) return std::filesystem::path(xdg) / "tarvelo";
    if (const char* home = getenv("HOME")) return std::filesystem::path(home) / ".cache" / "tarvelo";
    return fmt::format("/tmp/tarvelo-cache-{}", ::getuid());
}

// The cache file is written first. If the hash write then fails, the new cache is already in place
// and the error text is returned. On success the result is nullopt.
std::optional<std::string> write_pipeline_cache_files(const std::filesystem::path& cache_path,
                                                      const std::optional<std::filesystem::path>& hash_path,
                                                      std::string_view blob, std::string_view fingerprint) {
    if (auto written = atomic_file::write_file_atomically(cache_path, blob); !written) {
        return written.error().message();
    }
    if (hash_path) {
        if (auto written = atomic_file::write_file_atomically(*hash_path, fingerprint); !written) {
            return written.error().message();
        }
    }
    return std::nullopt;
}

// Whitespace is trimmed from both ends of the file text before the comparison, so "abc\n" against
// "abc" is unchanged. An all-whitespace file counts as unchanged only when the fingerprint is
// empty.
bool shader_hash_changed(std::string_view file_text, std::string_view fingerprint) {
    const auto first = file_text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return !fingerprint.empty();
    const auto last = file_text.find_last_not_of(" \t\r\n\f\v");
    return file_text.substr(first, last - first + 1) != fingerprint;
}

// Parent-creation errors are ignored and an existing folder is accepted, but lstat does not follow
// symlinks, so a symlink fails the S_ISDIR test. A folder with mode 0755 fails too, since 0755 &
// 077 = 055.
bool ensure_private_directory(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir.parent_path(), ignored);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace tarvelo::gpu
