#pragma once
// The wgpu-native library, loaded with dlopen on the first GPU use and never at
// import: the process keeps running on the CPU when it is missing. Found at the
// file named by TARVELO_WGPU_LIBRARY, else in the folder the installed locator
// names (the Python layer's: the `wgpu` package's resources/).
#include <functional>
#include <optional>
#include <string>

#include <webgpu.h>
#include <wgpu.h>

namespace tarvelo::gpu {

// wgpuGetVersion() of the wgpu-native build the headers were copied from (29.0.1.1).
inline constexpr std::uint32_t expected_wgpu_version = 0x1d000101;
inline constexpr const char* wgpu_library_name = "libwgpu_native-release.so";

#define TARVELO_WGPU_FUNCTIONS(X)                                                                          \
    X(wgpuGetVersion) X(wgpuCreateInstance) X(wgpuInstanceEnumerateAdapters) X(wgpuInstanceProcessEvents)  \
    X(wgpuAdapterGetInfo) X(wgpuAdapterInfoFreeMembers) X(wgpuAdapterGetLimits) X(wgpuAdapterHasFeature)   \
    X(wgpuAdapterRequestDevice) X(wgpuAdapterRelease) X(wgpuDeviceGetQueue) X(wgpuDeviceHasFeature)        \
    X(wgpuDeviceCreateBuffer) X(wgpuDeviceCreateShaderModule) X(wgpuDeviceCreateBindGroupLayout)           \
    X(wgpuDeviceCreatePipelineLayout) X(wgpuDeviceCreateComputePipeline) X(wgpuDeviceCreateBindGroup)      \
    X(wgpuDeviceCreateCommandEncoder) X(wgpuDevicePushErrorScope) X(wgpuDevicePopErrorScope)               \
    X(wgpuDevicePoll) X(wgpuCommandEncoderBeginComputePass) X(wgpuComputePassEncoderSetPipeline)           \
    X(wgpuComputePassEncoderSetBindGroup) X(wgpuComputePassEncoderDispatchWorkgroups)                      \
    X(wgpuComputePassEncoderEnd) X(wgpuComputePassEncoderRelease) X(wgpuCommandEncoderCopyBufferToBuffer)  \
    X(wgpuCommandEncoderFinish) X(wgpuCommandEncoderRelease) X(wgpuCommandBufferRelease) X(wgpuQueueSubmit) \
    X(wgpuQueueWriteBuffer) X(wgpuBufferMapAsync) X(wgpuBufferGetConstMappedRange) X(wgpuBufferUnmap)      \
    X(wgpuBufferRelease) X(wgpuShaderModuleRelease) X(wgpuBindGroupRelease)                                \
    X(wgpuBindGroupLayoutRelease) X(wgpuPipelineLayoutRelease) X(wgpuComputePipelineRelease)

// The entry points used, resolved once from the loaded library.
struct WgpuApi {
#define TARVELO_WGPU_POINTER(name) decltype(&::name) name = nullptr;
    TARVELO_WGPU_FUNCTIONS(TARVELO_WGPU_POINTER)
#undef TARVELO_WGPU_POINTER
};

// Names the folder that holds the library when TARVELO_WGPU_LIBRARY is unset; asked
// once, at the first GPU use, outside any lock (it may take the Python interpreter
// lock). Installed by the Python layer at import.
void set_wgpu_library_locator(std::function<std::optional<std::string>()> locator);

// The loaded API, or the reason it is unavailable (one log line at the first call,
// target tarvelo::gpu). Loaded once per process; later calls return the outcome.
[[nodiscard]] const WgpuApi* wgpu_api();
[[nodiscard]] const std::string& wgpu_unavailable_reason();

}  // namespace tarvelo::gpu
