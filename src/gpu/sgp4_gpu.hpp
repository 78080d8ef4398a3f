#pragma once
// SGP4 on the GPU: the near-earth and deep-space (non-resonant) kernels in
// double-single arithmetic, with the optional frame pass in the same submission.
// The caller packs the constants (field-major) and the minutes since epoch.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "gpu/compute.hpp"
#include "gpu/frame_precompute.hpp"

namespace tarvelo::gpu {

inline constexpr std::size_t sgp4_near_earth_fields = 36;
inline constexpr std::size_t sgp4_deep_space_fields = 72;

// The SGP4 pipelines, built once per process; nullptr when the GPU is unavailable
// or they cannot be built (logged once).
struct Sgp4Pipelines {
    ComputePipeline near_earth;
    ComputePipeline deep_space;
};
[[nodiscard]] const Sgp4Pipelines* sgp4_pipelines();
[[nodiscard]] const ComputePipeline* frame_transform_pipeline();

struct Sgp4Buffers {
    Buffer output;
    Buffer errors;
    Buffer params;
};
// "output" and "errors" (storage, copy source) and "params" written with
// n_sats, n_epochs, dispatch width and 0.
[[nodiscard]] GpuResult<Sgp4Buffers> build_sgp4_gpu_pipelines(const GpuContext& context, std::uint64_t output_bytes,
                                                              std::uint64_t errors_bytes, std::uint32_t n_sats,
                                                              std::uint32_t n_epochs, std::uint32_t dispatch_width);

// Epochs per submission so that every buffer of a chunk fits `limit` bytes, or
// nothing when even one epoch (or the constants) does not fit.
[[nodiscard]] std::optional<std::size_t> sgp4_epochs_per_chunk(std::size_t n_sats, std::size_t n_epochs,
                                                               std::size_t fields, std::uint64_t limit);

// The results of epochs [first, first + count): 12 f32 per work item and one code,
// epoch-major over the chunk.
using Sgp4ChunkSink = std::function<void(std::size_t first, std::size_t count, std::span<const float> output,
                                         std::span<const std::int32_t> codes)>;
// Fills 2 f32 per work item (double-single minutes since epoch) for epochs [first, first + count).
using Sgp4TsinceSource = std::function<void(std::size_t first, std::size_t count, std::span<float> tsince)>;

struct Sgp4GpuRun {
    bool deep_space = false;
    std::size_t n_sats = 0;
    std::size_t n_epochs = 0;
    std::span<const float> constants;          // 2 f32 per field per satellite, field-major
    const FrameRotations* rotations = nullptr;  // 24 f32 per epoch, or none for TEME
    std::optional<std::uint64_t> chunk_limit;   // bytes; the device limits by default
};

// Runs every epoch in as many submissions as the limits need. Any GPU failure, or
// a request that cannot fit, is an error value; chunks already delivered stay
// with the sink, which therefore keeps them apart until the run succeeds.
[[nodiscard]] GpuResult<void> run_sgp4_gpu(const GpuContext& context, const Sgp4GpuRun& run,
                                           const Sgp4TsinceSource& tsince, const Sgp4ChunkSink& sink);

}  // namespace tarvelo::gpu
