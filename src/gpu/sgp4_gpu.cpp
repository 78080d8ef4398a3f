/*
 * Runs SGP4 propagation as GPU compute passes. The near-earth and deep-space pipelines, and the
 * optional frame-transform pipeline, are each built once per process on first request, and a
 * failed build is cached too. run_sgp4_gpu uploads the constants once, then splits the epochs into
 * chunks sized by sgp4_epochs_per_chunk. For each chunk it uploads the tsince values from the
 * source and creates fresh output, errors and params buffers. It records the SGP4 pass and, with
 * rotations, a frame pass over the same output, then reads both results back into host vectors for
 * the sink before starting the next chunk.
 */
#include "gpu/sgp4_gpu.hpp"

#include <algorithm>
#include <array>

#include "common/log.hpp"
#include "gpu/shader_sources.hpp"

namespace tarvelo::gpu {
namespace {

constexpr const char* sgp4_log_target = "tarvelo::gpu";

// Both kernels use one bind group layout: 0 the constants, 1 the tsince values, 2 the output, 3
// the error codes, 4 the params uniform. If either build fails, a warning is logged and neither
// pipeline is kept.
std::optional<Sgp4Pipelines> build_sgp4() {
    const GpuContext* context = GpuContext::get();
    if (context == nullptr) return std::nullopt;
    static constexpr BindingKind bindings[] = {BindingKind::ReadOnlyStorage, BindingKind::ReadOnlyStorage,
                                               BindingKind::Storage, BindingKind::Storage, BindingKind::Uniform};
    const std::string near_text = ds_kernel_source(shader_source("sgp4_nearearth_ds.wgsl"), context->fused_product);
    const PipelineLabels near_labels{"sgp4_nearearth_ds_shader", "sgp4_bind_group_layout", "sgp4_pipeline_layout",
                                     "sgp4_nearearth_pipeline"};
    const PipelineLabels deep_labels{"sgp4_deepspace_ds_shader", "sgp4_bind_group_layout", "sgp4_pipeline_layout",
                                     "sgp4_deepspace_pipeline"};
    auto near = build_compute_pipeline(*context, near_labels, near_text, "sgp4_nearearth", bindings);
    if (!near) {
        TARVELO_WARN(sgp4_log_target, "[tarvelo gpu] SGP4 pipelines unavailable: {}", near.error().message());
        return std::nullopt;
    }
    // The deep-space kernel reuses the near-earth stages and bindings.
    std::string deep_text = near_text + "\n";
    deep_text += shader_source("sgp4_deepspace_ds.wgsl");
    // Passing near->layout instead of the binding list makes the deep-space pipeline share the
    // near-earth layout, so the same five buffers bind to either kernel.
    auto deep = build_compute_pipeline(*context, deep_labels, deep_text, "sgp4_deepspace", near->layout);
    if (!deep) {
        TARVELO_WARN(sgp4_log_target, "[tarvelo gpu] SGP4 pipelines unavailable: {}", deep.error().message());
        return std::nullopt;
    }
    return Sgp4Pipelines{*near, *deep};
}

// Bindings are 0 the SGP4 output, which is rewritten in place, 1 the rotation records, and 2 the
// params uniform.
std::optional<ComputePipeline> build_frame_transform() {
    const GpuContext* context = GpuContext::get();
    if (context == nullptr) return std::nullopt;
    static constexpr BindingKind bindings[] = {BindingKind::Storage, BindingKind::ReadOnlyStorage,
                                               BindingKind::Uniform};
    auto pipeline = build_compute_pipeline(
        *context, PipelineLabels::of_stem("frame_transform"),
        ds_kernel_source(shader_source("frame_transform.wgsl"), context->fused_product), "frame_transform", bindings);
    if (!pipeline) {
        TARVELO_WARN(sgp4_log_target, "[tarvelo gpu] frame-transform pipeline unavailable: {}", pipeline.error().message());
        return std::nullopt;
    }
    return *pipeline;
}

// Uploads four 32-bit words (16 bytes) as a uniform buffer; both the SGP4 params and the
// frame-transform params use it.
GpuResult<Buffer> params_buffer(const GpuContext& context, std::string_view label,
                                std::array<std::uint32_t, 4> values) {
    return create_buffer_with(context, label, bytes_of(std::span<const std::uint32_t>(values)),
                              WGPUBufferUsage_Uniform);
}

}  // namespace

const Sgp4Pipelines* sgp4_pipelines() {
    // The function-local static is initialised once, even with concurrent first callers. A failed
    // build stays cached as nothing, so it is never retried and its warning appears once.
    static const std::optional<Sgp4Pipelines> cell = build_sgp4();
    return cell ? &*cell : nullptr;
}

const ComputePipeline* frame_transform_pipeline() {
    static const std::optional<ComputePipeline> cell = build_frame_transform();
    return cell ? &*cell : nullptr;
}

GpuResult<Sgp4Buffers> build_sgp4_gpu_pipelines(const GpuContext& context, std::uint64_t output_bytes,
                                                std::uint64_t errors_bytes, std::uint32_t n_sats,
                                                std::uint32_t n_epochs, std::uint32_t dispatch_width) {
    const auto readable = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc;
    auto output = create_buffer(context, "output", output_bytes, readable);
    if (!output) return std::unexpected(output.error());
    auto errors = create_buffer(context, "errors", errors_bytes, readable);
    if (!errors) return std::unexpected(errors.error());
    auto params = params_buffer(context, "params", {n_sats, n_epochs, dispatch_width, 0});
    if (!params) return std::unexpected(params.error());
    return Sgp4Buffers{std::move(*output), std::move(*errors), std::move(*params)};
}

std::optional<std::size_t> sgp4_epochs_per_chunk(std::size_t n_sats, std::size_t n_epochs, std::size_t fields,
                                                 std::uint64_t limit) {
    // Each work item writes 12 f32 (48 bytes) of output, against 8 bytes of tsince and 4 of error
    // code.
    const std::uint64_t per_epoch = 48ULL * n_sats;  // the output buffer, the largest per epoch
    // An empty batch still gets at least 1, so a chunk loop that steps by this value never takes a
    // zero step.
    if (n_sats == 0 || n_epochs == 0) return std::max<std::size_t>(n_epochs, 1);
    // The constants take 8 bytes (2 f32) per field per satellite and are uploaded whole, so they
    // must fit the limit by themselves, as must one epoch of output.
    if (8ULL * fields * n_sats > limit || per_epoch > limit) return std::nullopt;
    // Work items per submission stay within 32-bit indices.
    const std::uint64_t by_index = 0xFFFFFFFFULL / n_sats;
    // Example: 1000 satellites, 10000 epochs and a limit of 134217728 give 134217728 / 48000 =
    // 2796 and by_index = 4294967295 / 1000 = 4294967, so 2796 epochs per chunk.
    return static_cast<std::size_t>(std::min<std::uint64_t>({limit / per_epoch, by_index, n_epochs}));
}

GpuResult<void> run_sgp4_gpu(const GpuContext& context, const Sgp4GpuRun& run, const Sgp4TsinceSource& tsince,
                             const Sgp4ChunkSink& sink) {
    const Sgp4Pipelines* pipelines = sgp4_pipelines();
    if (pipelines == nullptr) return std::unexpected(GpuError{"SGP4 pipelines unavailable"});
    const ComputePipeline* frame = nullptr;
    if (run.rotations != nullptr) {
        frame = frame_transform_pipeline();
        if (frame == nullptr) return std::unexpected(GpuError{"frame-transform pipeline unavailable"});
    }
    const std::size_t fields = run.deep_space ? sgp4_deep_space_fields : sgp4_near_earth_fields;
    // Without an explicit chunk limit, the smaller of the two device limits applies.
    const std::uint64_t limit = run.chunk_limit.value_or(
        std::min(context.max_storage_buffer_binding_size, context.max_buffer_size));
    const auto per_chunk = sgp4_epochs_per_chunk(run.n_sats, run.n_epochs, fields, limit);
    if (!per_chunk) return std::unexpected(GpuError{"SGP4 batch exceeds the GPU buffer limits"});
    // An empty run succeeds without creating buffers or calling the source or the sink.
    if (run.n_sats == 0 || run.n_epochs == 0) return {};

    auto constants = create_buffer_with(context, "constants", bytes_of(run.constants), WGPUBufferUsage_Storage);
    if (!constants) return std::unexpected(constants.error());
    const auto& pipeline = run.deep_space ? pipelines->deep_space : pipelines->near_earth;
    // These host vectors persist across chunks, so assign and resize reuse their storage.
    std::vector<float> tsince_values;
    std::vector<float> output;
    std::vector<std::int32_t> codes;
    for (std::size_t first = 0; first < run.n_epochs; first += *per_chunk) {
        const std::size_t count = std::min(*per_chunk, run.n_epochs - first);
        const std::uint64_t items = static_cast<std::uint64_t>(count) * run.n_sats;
        // Zeroed to 2 f32 per work item before the source fills them, with items = count × n_sats;
        // 2796 epochs of 1000 satellites give 2796000 items and 5592000 floats.
        tsince_values.assign(2 * items, 0.0F);
        tsince(first, count, tsince_values);
        auto tsince_buffer = create_buffer_with(context, "tsince", bytes_of(std::span<const float>(tsince_values)),
                                                WGPUBufferUsage_Storage);
        if (!tsince_buffer) return std::unexpected(tsince_buffer.error());
        const Dispatch2d d = fold_dispatch_2d(items);
        // Sizes are 48 bytes per item for output and 4 for errors. The params carry the chunk's
        // epoch count, not the run's, plus the width from the 2D fold.
        auto buffers = build_sgp4_gpu_pipelines(context, 48 * items, 4 * items, static_cast<std::uint32_t>(run.n_sats),
                                                static_cast<std::uint32_t>(count), d.width);
        if (!buffers) return std::unexpected(buffers.error());
        std::vector<Pass> passes;
        passes.push_back({"sgp4", &pipeline,
                          {&*constants, &*tsince_buffer, &buffers->output, &buffers->errors, &buffers->params},
                          d.groups_x, d.groups_y});
        // Declared outside the branch because the frame pass holds pointers to them until
        // run_passes returns.
        Buffer rotations, ft_params;
        if (frame != nullptr) {
            // Each epoch has 24 f32 of rotation data, starting at the chunk's first epoch.
            const auto records = std::span<const float>(run.rotations->data).subspan(24 * first, 24 * count);
            auto r = create_buffer_with(context, "ft_rotation_matrices", bytes_of(records), WGPUBufferUsage_Storage);
            if (!r) return std::unexpected(r.error());
            auto p = params_buffer(context, "ft_params",
                                   {static_cast<std::uint32_t>(run.n_sats), static_cast<std::uint32_t>(count),
                                    run.rotations->needs_velocity_correction ? 1U : 0U, d.width});
            if (!p) return std::unexpected(p.error());
            rotations = std::move(*r);
            ft_params = std::move(*p);
            // Queued after the SGP4 pass, so it transforms the output buffer in place within the
            // same submission.
            passes.push_back({"frame_transform", frame, {&buffers->output, &rotations, &ft_params}, d.groups_x,
                              d.groups_y});
        }
        output.resize(12 * items);
        codes.resize(items);
        const ReadBack reads[] = {{&buffers->output, writable_bytes_of(std::span<float>(output))},
                                  {&buffers->errors, writable_bytes_of(std::span<std::int32_t>(codes))}};
        // A failure returns at once; chunks already given to the sink stay there.
        if (auto done = run_passes(context, "sgp4_encoder", passes, reads); !done) return done;
        // The output and codes vectors are overwritten by the next chunk, so the sink must copy
        // what it keeps.
        sink(first, count, output, codes);
    }
    return {};
}

}  // namespace tarvelo::gpu
