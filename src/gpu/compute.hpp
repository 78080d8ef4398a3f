#pragma once
// Host conventions every kernel shares: buffers checked against the device limits
// before creation, compute pipelines built under error scopes, the two-dimensional
// dispatch fold, and the read-back of results through mapped staging buffers. Every
// GPU failure comes back as an error value; none aborts the process.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/gpu_context.hpp"

namespace tarvelo::gpu {

struct GpuError {
    std::string text;
    [[nodiscard]] const std::string& message() const noexcept { return text; }
};

template <typename T>
using GpuResult = std::expected<T, GpuError>;

// An owned device buffer; released with the object.
class Buffer {
public:
    Buffer() = default;
    Buffer(const GpuContext& context, WGPUBuffer handle, std::uint64_t size, std::string label) noexcept
        : api_(context.api), handle_(handle), size_(size), label_(std::move(label)) {}
    Buffer(Buffer&& other) noexcept { swap(other); }
    Buffer& operator=(Buffer&& other) noexcept {
        Buffer(std::move(other)).swap(*this);
        return *this;
    }
    ~Buffer();
    [[nodiscard]] WGPUBuffer handle() const noexcept { return handle_; }
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    [[nodiscard]] const std::string& label() const noexcept { return label_; }

private:
    void swap(Buffer& other) noexcept {
        std::swap(api_, other.api_);
        std::swap(handle_, other.handle_);
        std::swap(size_, other.size_);
        std::swap(label_, other.label_);
    }
    const WgpuApi* api_ = nullptr;
    WGPUBuffer handle_ = nullptr;
    std::uint64_t size_ = 0;
    std::string label_;
};

// Whether a buffer of `size` bytes bound as storage fits the device limits.
[[nodiscard]] bool fits_storage_binding(const GpuContext& context, std::uint64_t size);

// A buffer of `size` bytes (0 is rounded up to 4); fails, creating nothing, when the
// size exceeds max_buffer_size (or max_storage_buffer_binding_size for storage use).
[[nodiscard]] GpuResult<Buffer> create_buffer(const GpuContext& context, std::string_view label,
                                              std::uint64_t size, WGPUBufferUsage usage);
// create_buffer with CopyDst added, then `bytes` written at offset 0.
[[nodiscard]] GpuResult<Buffer> create_buffer_with(const GpuContext& context, std::string_view label,
                                                   std::span<const std::byte> bytes, WGPUBufferUsage usage);

enum class BindingKind { ReadOnlyStorage, Storage, Uniform };

// One compute pipeline with its bind group layout (group 0); held for the process.
struct ComputePipeline {
    WGPUComputePipeline pipeline = nullptr;
    WGPUBindGroupLayout layout = nullptr;
};

// The labels of one pipeline's objects; of_stem(s) gives "{s}_shader",
// "{s}_bind_group_layout", "{s}_pipeline_layout" and "{s}_pipeline".
struct PipelineLabels {
    std::string module;
    std::string bind_group_layout;
    std::string pipeline_layout;
    std::string pipeline;
    [[nodiscard]] static PipelineLabels of_stem(std::string_view stem);
};

// Builds the module, the layout of `bindings` (0..n-1) and the pipeline; any
// validation error (a WGSL that does not compile) is returned, nothing is kept.
[[nodiscard]] GpuResult<ComputePipeline> build_compute_pipeline(const GpuContext& context,
                                                                const PipelineLabels& labels,
                                                                std::string_view source,
                                                                std::string_view entry_point,
                                                                std::span<const BindingKind> bindings);
// A further pipeline from another source on an existing bind group layout.
[[nodiscard]] GpuResult<ComputePipeline> build_compute_pipeline(const GpuContext& context,
                                                                const PipelineLabels& labels,
                                                                std::string_view source,
                                                                std::string_view entry_point,
                                                                WGPUBindGroupLayout layout);

// A bind group layout of `bindings` (0..n-1); the caller keeps it for the process.
[[nodiscard]] GpuResult<WGPUBindGroupLayout> create_bind_group_layout(const GpuContext& context,
                                                                      std::string_view label,
                                                                      std::span<const BindingKind> bindings);
// A pipeline over several bind groups (group i on layouts[i]).
[[nodiscard]] GpuResult<WGPUComputePipeline> build_layered_pipeline(const GpuContext& context,
                                                                    const PipelineLabels& labels,
                                                                    std::string_view source,
                                                                    std::string_view entry_point,
                                                                    std::span<const WGPUBindGroupLayout> layouts);

struct Dispatch2d {
    std::uint32_t groups_x = 1;
    std::uint32_t groups_y = 1;
    std::uint32_t width = 256;  // invocations per row: groups_x x 256
};
// Folds `total` work items in workgroups of 256 into rows of at most 65535 groups.
[[nodiscard]] Dispatch2d fold_dispatch_2d(std::uint64_t total);

// One compute pass of a submission ("{label}_pass"): pipeline, bind group 0
// ("{label}_bind_group") of `buffers` bound whole in binding order, and the workgroup counts.
struct Pass {
    std::string label;
    const ComputePipeline* pipeline = nullptr;
    std::vector<const Buffer*> buffers;
    std::uint32_t groups_x = 1;
    std::uint32_t groups_y = 1;
};

// One bind group of a layered pass: `buffers` bound whole in binding order.
struct BoundGroup {
    std::string label;
    WGPUBindGroupLayout layout = nullptr;
    std::vector<const Buffer*> buffers;
};
// A compute pass labelled `label` over several bind groups (group i = groups[i]).
struct LayeredPass {
    std::string label;
    WGPUComputePipeline pipeline = nullptr;
    std::vector<BoundGroup> groups;
    std::uint32_t groups_x = 1;
    std::uint32_t groups_y = 1;
};
// Records the passes in order into one encoder and submits it once, without waiting.
[[nodiscard]] GpuResult<void> submit_layered_passes(const GpuContext& context, std::string_view encoder_label,
                                                    std::span<const LayeredPass> passes);

// Blocks until every submission made so far has finished on the device.
void wait_for_device(const GpuContext& context);

// A buffer to copy back into host memory (the first dest.size() bytes).
struct ReadBack {
    const Buffer* source = nullptr;
    std::span<std::byte> dest;
};

// The first `bytes` of `source`, copied into a staging buffer of exactly that size
// (none when 0).
struct StagingCopy {
    const Buffer* source = nullptr;
    std::uint64_t bytes = 0;
};

// Records the passes in order into one encoder ("{encoder_label}"), copies each
// prefix into its staging buffer ("{source label}_staging", map-read + copy-destination)
// and submits; the staging buffers come back unmapped, in the order of `copies`.
[[nodiscard]] GpuResult<std::vector<Buffer>> submit_passes(const GpuContext& context, std::string_view encoder_label,
                                                           std::span<const Pass> passes,
                                                           std::span<const StagingCopy> copies);

// Maps every staging buffer with a non-empty destination for reading, waits for the
// device once and copies the first dests[i].size() bytes of staging[i] out.
[[nodiscard]] GpuResult<void> read_back(const GpuContext& context, std::span<const Buffer> staging,
                                        std::span<const std::span<std::byte>> dests);

// The u32 at the start of a staging buffer of at least 4 bytes (an atomic result counter).
[[nodiscard]] GpuResult<std::uint32_t> read_back_counter(const GpuContext& context, const Buffer& staging);

// The first n 16-byte records of a staging buffer, as four little-endian words each.
using Record16 = std::array<std::uint32_t, 4>;
[[nodiscard]] GpuResult<std::vector<Record16>> read_back_records(const GpuContext& context, const Buffer& staging,
                                                                 std::size_t n);

// submit_passes with one staging copy per read, then read_back into the reads' destinations.
[[nodiscard]] GpuResult<void> run_passes(const GpuContext& context, std::string_view encoder_label,
                                         std::span<const Pass> passes, std::span<const ReadBack> reads);

// Appends `v` as the double-single pair the kernels read: its nearest f32, then the f32
// of what that leaves.
inline void push_double_single(std::vector<float>& out, double v) {
    const float hi = static_cast<float>(v);
    out.push_back(hi);
    out.push_back(static_cast<float>(v - static_cast<double>(hi)));
}

template <typename T>
[[nodiscard]] std::span<const std::byte> bytes_of(std::span<const T> values) {
    return std::as_bytes(values);
}
template <typename T>
[[nodiscard]] std::span<std::byte> writable_bytes_of(std::span<T> values) {
    return std::as_writable_bytes(values);
}

}  // namespace tarvelo::gpu
