/*
 * Wraps the WebGPU C API, reached through the context's function table, for buffers, compute
 * pipelines, submission and read-back. Each group of device calls runs inside an ErrorScope, so
 * validation and out-of-memory errors come back as GpuError values instead of reaching the
 * uncaptured-error handler. A pipeline is built as a bind group layout from a BindingKind list and
 * then a pipeline over that layout. Running work means calling submit_passes, which makes staging
 * buffers, encodes the dispatches and then the copies, and submits them. The staging buffers it
 * returns must then go to read_back, which maps them and copies their bytes out on the calling
 * thread. run_passes performs both steps.
 */
#include "gpu/compute.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace tarvelo::gpu {
namespace {

// Carries an explicit length, so the text need not be null-terminated but must outlive the call
// that uses the view.
WGPUStringView view(std::string_view text) { return {text.data(), text.size()}; }

// WGPU_STRLEN marks a null-terminated string; any other length is taken as an exact byte count.
std::string text_of(WGPUStringView v) {
    if (v.data == nullptr) return {};
    return v.length == WGPU_STRLEN ? std::string(v.data) : std::string(v.data, v.length);
}

// Collects the first validation or out-of-memory error raised between construction
// and pop(): such errors then never reach the uncaptured handler. (This layer
// version panics on the internal-error filter.)
class ErrorScope {
    // Both scopes are pushed in this order. Because the scope stack is last-in first-out, pop()
    // takes the out-of-memory scope first, so its error wins when both scopes caught one.
    static constexpr WGPUErrorFilter filters[] = {WGPUErrorFilter_Validation, WGPUErrorFilter_OutOfMemory};

public:
    explicit ErrorScope(const GpuContext& context) : context_(context) {
        for (const auto filter : filters) {
            context_.api->wgpuDevicePushErrorScope(context_.device, filter);
        }
    }
    // Copying is removed so that each pair of pushes is matched by exactly one pair of pops.
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    // On an early return the scopes are still popped, which keeps the device's scope stack
    // balanced; the result is discarded.
    ~ErrorScope() {
        if (!popped_) (void)pop();
    }

    // Pops both scopes, writing each callback's result into a Slot on the stack. If a callback has
    // not run after the pop, events are processed once; a scope that still has not completed
    // counts as an error. Returns the first message found, or nullopt when both scopes were clean.
    [[nodiscard]] std::optional<std::string> pop() {
        popped_ = true;
        std::optional<std::string> first;
        for (std::size_t i = 0; i < std::size(filters); ++i) {
            struct Slot {
                bool done = false;
                WGPUErrorType type = WGPUErrorType_NoError;
                std::string message;
            } slot;
            WGPUPopErrorScopeCallbackInfo info = WGPU_POP_ERROR_SCOPE_CALLBACK_INFO_INIT;
            info.mode = WGPUCallbackMode_AllowProcessEvents;
            info.callback = [](WGPUPopErrorScopeStatus, WGPUErrorType type, WGPUStringView message, void* user,
                               void*) {
                auto* s = static_cast<Slot*>(user);
                s->done = true;
                s->type = type;
                s->message = text_of(message);
            };
            info.userdata1 = &slot;
            (void)context_.api->wgpuDevicePopErrorScope(context_.device, info);
            if (!slot.done) context_.api->wgpuInstanceProcessEvents(context_.instance);
            if (!slot.done) {
                if (!first) first = "GPU error scope did not complete";
            } else if (slot.type != WGPUErrorType_NoError && !first) {
                // A driver error with an empty message still reports as a failure, with generic
                // text.
                first = slot.message.empty() ? std::string("GPU error") : slot.message;
            }
        }
        return first;
    }

private:
    const GpuContext& context_;
    bool popped_ = false;
};

WGPUBufferBindingType binding_type(BindingKind kind) {
    switch (kind) {
        case BindingKind::ReadOnlyStorage: return WGPUBufferBindingType_ReadOnlyStorage;
        case BindingKind::Storage: return WGPUBufferBindingType_Storage;
        case BindingKind::Uniform: return WGPUBufferBindingType_Uniform;
    }
    // Reached only for a value outside the enumerators.
    return WGPUBufferBindingType_Storage;
}

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8, and 0 stays 0.
std::uint64_t round4(std::uint64_t n) { return (n + 3) / 4 * 4; }

}  // namespace

Buffer::~Buffer() {
    // Releases only a non-null handle.
    if (handle_ != nullptr) api_->wgpuBufferRelease(handle_);
}

bool fits_storage_binding(const GpuContext& context, std::uint64_t size) {
    // A storage binding must respect both the per-binding limit and the overall buffer limit.
    return size <= context.max_storage_buffer_binding_size && size <= context.max_buffer_size;
}

GpuResult<Buffer> create_buffer(const GpuContext& context, std::string_view label, std::uint64_t size,
                                WGPUBufferUsage usage) {
    // Sizes are at least 4 bytes and padded to a multiple of 4: 0 becomes 4, 6 becomes 8. The
    // limits are checked on this padded size, before any device call, so an oversized request
    // allocates nothing. The binding limit applies only when Storage usage is requested.
    size = std::max<std::uint64_t>(4, round4(size));
    const bool storage = (usage & WGPUBufferUsage_Storage) != 0;
    if (size > context.max_buffer_size || (storage && size > context.max_storage_buffer_binding_size)) {
        return std::unexpected(
            GpuError{fmt::format("GPU buffer {} of {} bytes exceeds the device limit", label, size)});
    }
    ErrorScope scope(context);
    WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
    descriptor.label = view(label);
    descriptor.usage = usage;
    descriptor.size = size;
    WGPUBuffer handle = context.api->wgpuDeviceCreateBuffer(context.device, &descriptor);
    // The handle is wrapped before the scope is checked, so the error returns below still release
    // it.
    Buffer buffer(context, handle, size, std::string(label));
    if (auto error = scope.pop()) {
        return std::unexpected(GpuError{fmt::format("GPU buffer {} could not be created: {}", label, *error)});
    }
    // A null handle with no scoped error still counts as a failure.
    if (handle == nullptr) return std::unexpected(GpuError{fmt::format("GPU buffer {} could not be created", label)});
    return buffer;
}

GpuResult<Buffer> create_buffer_with(const GpuContext& context, std::string_view label,
                                     std::span<const std::byte> bytes, WGPUBufferUsage usage) {
    // CopyDst is added so the queue write below is allowed on the new buffer.
    auto buffer = create_buffer(context, label, bytes.size(), usage | WGPUBufferUsage_CopyDst);
    if (!buffer) return buffer;
    // With no bytes, the buffer keeps its 4-byte minimum and no write is issued.
    if (!bytes.empty()) {
        ErrorScope scope(context);
        // Writes must be a multiple of 4 bytes: pad the tail.
        if (bytes.size() % 4 == 0) {
            context.api->wgpuQueueWriteBuffer(context.queue, buffer->handle(), 0, bytes.data(), bytes.size());
        } else {
            // The vector is zero-filled, so 6 bytes are written as 8 with two trailing zero bytes.
            std::vector<std::byte> padded(round4(bytes.size()));
            std::memcpy(padded.data(), bytes.data(), bytes.size());
            context.api->wgpuQueueWriteBuffer(context.queue, buffer->handle(), 0, padded.data(), padded.size());
        }
        if (auto error = scope.pop()) {
            return std::unexpected(GpuError{fmt::format("GPU buffer {} could not be written: {}", label, *error)});
        }
    }
    return buffer;
}

PipelineLabels PipelineLabels::of_stem(std::string_view stem) {
    // For stem "association": association_shader, association_bind_group_layout,
    // association_pipeline_layout and association_pipeline.
    return {fmt::format("{}_shader", stem), fmt::format("{}_bind_group_layout", stem),
            fmt::format("{}_pipeline_layout", stem), fmt::format("{}_pipeline", stem)};
}

// Creates the module, the pipeline layout and the pipeline under one error scope. Module and
// layout are released whether or not the build succeeds, the pipeline is released on failure, and
// the pipeline cache is saved only after a success.
GpuResult<WGPUComputePipeline> build_layered_pipeline(const GpuContext& context, const PipelineLabels& labels,
                                                      std::string_view source, std::string_view entry_point,
                                                      std::span<const WGPUBindGroupLayout> layouts) {
    const WgpuApi& api = *context.api;
    ErrorScope scope(context);
    WGPUShaderSourceWGSL wgsl = WGPU_SHADER_SOURCE_WGSL_INIT;
    wgsl.code = view(source);
    WGPUShaderModuleDescriptor module_descriptor = WGPU_SHADER_MODULE_DESCRIPTOR_INIT;
    // The WGSL source reaches the module descriptor through its extension chain.
    module_descriptor.nextInChain = &wgsl.chain;
    module_descriptor.label = view(labels.module);
    WGPUShaderModule module = api.wgpuDeviceCreateShaderModule(context.device, &module_descriptor);

    WGPUPipelineLayoutDescriptor layout_descriptor = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
    layout_descriptor.label = view(labels.pipeline_layout);
    layout_descriptor.bindGroupLayoutCount = layouts.size();
    layout_descriptor.bindGroupLayouts = layouts.data();
    WGPUPipelineLayout pipeline_layout = api.wgpuDeviceCreatePipelineLayout(context.device, &layout_descriptor);

    WGPUComputePipelineDescriptor descriptor = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    descriptor.label = view(labels.pipeline);
    descriptor.layout = pipeline_layout;
    descriptor.compute.module = module;
    descriptor.compute.entryPoint = view(entry_point);
    WGPUComputePipeline pipeline = api.wgpuDeviceCreateComputePipeline(context.device, &descriptor);
    const auto error = scope.pop();
    if (module != nullptr) api.wgpuShaderModuleRelease(module);
    if (pipeline_layout != nullptr) api.wgpuPipelineLayoutRelease(pipeline_layout);
    if (error || pipeline == nullptr) {
        if (pipeline != nullptr) api.wgpuComputePipelineRelease(pipeline);
        return std::unexpected(GpuError{fmt::format("GPU pipeline {} could not be built: {}", labels.pipeline,
                                                    error.value_or("no pipeline"))});
    }
    context.save_pipeline_cache();
    return pipeline;
}

// On success the returned ComputePipeline keeps `layout`; on failure the layout stays with the
// caller.
GpuResult<ComputePipeline> build_compute_pipeline(const GpuContext& context, const PipelineLabels& labels,
                                                  std::string_view source, std::string_view entry_point,
                                                  WGPUBindGroupLayout layout) {
    auto pipeline = build_layered_pipeline(context, labels, source, entry_point, std::span(&layout, 1));
    if (!pipeline) return std::unexpected(pipeline.error());
    return ComputePipeline{*pipeline, layout};
}

GpuResult<WGPUBindGroupLayout> create_bind_group_layout(const GpuContext& context, std::string_view label,
                                                        std::span<const BindingKind> bindings) {
    const WgpuApi& api = *context.api;
    std::vector<WGPUBindGroupLayoutEntry> entries;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
        // Each binding number is the entry's position in `bindings`, and every entry is a buffer
        // visible to the compute stage.
        entry.binding = static_cast<std::uint32_t>(i);
        entry.visibility = WGPUShaderStage_Compute;
        entry.buffer.type = binding_type(bindings[i]);
        entries.push_back(entry);
    }
    ErrorScope scope(context);
    WGPUBindGroupLayoutDescriptor descriptor = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
    descriptor.label = view(label);
    descriptor.entryCount = entries.size();
    descriptor.entries = entries.data();
    WGPUBindGroupLayout layout = api.wgpuDeviceCreateBindGroupLayout(context.device, &descriptor);
    if (auto error = scope.pop(); error || layout == nullptr) {
        if (layout != nullptr) api.wgpuBindGroupLayoutRelease(layout);
        return std::unexpected(GpuError{fmt::format("GPU bind group layout {} could not be built: {}", label,
                                                    error.value_or("no layout"))});
    }
    return layout;
}

GpuResult<ComputePipeline> build_compute_pipeline(const GpuContext& context, const PipelineLabels& labels,
                                                  std::string_view source, std::string_view entry_point,
                                                  std::span<const BindingKind> bindings) {
    auto layout = create_bind_group_layout(context, labels.bind_group_layout, bindings);
    if (!layout) return std::unexpected(layout.error());
    auto pipeline = build_compute_pipeline(context, labels, source, entry_point, *layout);
    // The layout goes to the ComputePipeline only on success, so it is released here on failure.
    if (!pipeline) context.api->wgpuBindGroupLayoutRelease(*layout);
    return pipeline;
}

// Uses 256 threads per group and at most 65535 groups along x. For example, 20,000,000 items give
// 78125 groups, folded to 65535 x 2, with 16,776,960 threads per x row. An empty dispatch still
// gets one group.
Dispatch2d fold_dispatch_2d(std::uint64_t total) {
    const std::uint64_t groups = std::max<std::uint64_t>(1, (total + 255) / 256);
    const std::uint64_t gx = std::min<std::uint64_t>(groups, 65535);
    const std::uint64_t gy = (groups + gx - 1) / gx;
    return {static_cast<std::uint32_t>(gx), static_cast<std::uint32_t>(gy), static_cast<std::uint32_t>(gx * 256)};
}

// Staging buffers are made first, one per copy and in copy order; a zero-byte copy gets an empty
// placeholder so that staging[r] always pairs with copies[r]. All dispatches come before all
// copies in a single encoder, so the copies see the results of the passes.
GpuResult<std::vector<Buffer>> submit_passes(const GpuContext& context, std::string_view encoder_label,
                                             std::span<const Pass> passes, std::span<const StagingCopy> copies) {
    const WgpuApi& api = *context.api;
    std::vector<Buffer> staging;
    for (const auto& copy : copies) {
        if (copy.bytes == 0) {
            staging.emplace_back();
            continue;
        }
        // Refuses a copy larger than its source before anything is encoded.
        if (copy.bytes > copy.source->size()) {
            return std::unexpected(GpuError{fmt::format("GPU read-back of {} bytes exceeds buffer {} of {} bytes",
                                                        copy.bytes, copy.source->label(), copy.source->size())});
        }
        auto buffer = create_buffer(context, copy.source->label() + "_staging", copy.bytes,
                                    WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        if (!buffer) return std::unexpected(buffer.error());
        staging.push_back(std::move(*buffer));
    }

    ErrorScope scope(context);
    std::vector<WGPUBindGroup> groups;
    for (const auto& pass : passes) {
        std::vector<WGPUBindGroupEntry> entries;
        for (std::size_t i = 0; i < pass.buffers.size(); ++i) {
            WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
            entry.binding = static_cast<std::uint32_t>(i);
            entry.buffer = pass.buffers[i]->handle();
            // Each buffer is bound whole, with its binding number equal to its position in
            // pass.buffers.
            entry.size = pass.buffers[i]->size();
            entries.push_back(entry);
        }
        const std::string label = fmt::format("{}_bind_group", pass.label);
        WGPUBindGroupDescriptor descriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
        descriptor.label = view(label);
        descriptor.layout = pass.pipeline->layout;
        descriptor.entryCount = entries.size();
        descriptor.entries = entries.data();
        groups.push_back(api.wgpuDeviceCreateBindGroup(context.device, &descriptor));
    }
    WGPUCommandEncoderDescriptor encoder_descriptor = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    encoder_descriptor.label = view(encoder_label);
    WGPUCommandEncoder encoder = api.wgpuDeviceCreateCommandEncoder(context.device, &encoder_descriptor);
    for (std::size_t p = 0; p < passes.size(); ++p) {
        const std::string label = fmt::format("{}_pass", passes[p].label);
        WGPUComputePassDescriptor pass_descriptor = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
        pass_descriptor.label = view(label);
        WGPUComputePassEncoder pass = api.wgpuCommandEncoderBeginComputePass(encoder, &pass_descriptor);
        api.wgpuComputePassEncoderSetPipeline(pass, passes[p].pipeline->pipeline);
        // Each pass sets exactly one bind group, at index 0.
        api.wgpuComputePassEncoderSetBindGroup(pass, 0, groups[p], 0, nullptr);
        api.wgpuComputePassEncoderDispatchWorkgroups(pass, passes[p].groups_x, passes[p].groups_y, 1);
        api.wgpuComputePassEncoderEnd(pass);
        api.wgpuComputePassEncoderRelease(pass);
    }
    for (std::size_t r = 0; r < copies.size(); ++r) {
        if (copies[r].bytes == 0) continue;
        // Copies the padded staging size. This stays within the source: copy.bytes is at most the
        // source size, which is itself a multiple of 4, so 6 requested bytes copy 8.
        api.wgpuCommandEncoderCopyBufferToBuffer(encoder, copies[r].source->handle(), 0, staging[r].handle(), 0,
                                                 staging[r].size());
    }
    WGPUCommandBufferDescriptor command_descriptor = WGPU_COMMAND_BUFFER_DESCRIPTOR_INIT;
    WGPUCommandBuffer commands = api.wgpuCommandEncoderFinish(encoder, &command_descriptor);
    api.wgpuQueueSubmit(context.queue, 1, &commands);
    api.wgpuCommandBufferRelease(commands);
    api.wgpuCommandEncoderRelease(encoder);
    // Bind groups are released after submission; a failed creation leaves null, which is skipped
    // here and reported by the scope.
    for (auto* group : groups) {
        if (group != nullptr) api.wgpuBindGroupRelease(group);
    }
    // Any validation or out-of-memory error from bind groups, encoding or submission shows up
    // here, and the staging buffers are then dropped.
    if (auto error = scope.pop()) {
        return std::unexpected(GpuError{fmt::format("GPU submission {} failed: {}", encoder_label, *error)});
    }
    return staging;
}

// Like submit_passes without staging or copies, except that each pass sets several caller-built
// bind groups, at indices 0, 1, 2 and so on in list order.
GpuResult<void> submit_layered_passes(const GpuContext& context, std::string_view encoder_label,
                                      std::span<const LayeredPass> passes) {
    const WgpuApi& api = *context.api;
    ErrorScope scope(context);
    std::vector<std::vector<WGPUBindGroup>> groups(passes.size());
    for (std::size_t p = 0; p < passes.size(); ++p) {
        for (const auto& group : passes[p].groups) {
            std::vector<WGPUBindGroupEntry> entries;
            for (std::size_t i = 0; i < group.buffers.size(); ++i) {
                WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
                entry.binding = static_cast<std::uint32_t>(i);
                entry.buffer = group.buffers[i]->handle();
                entry.size = group.buffers[i]->size();
                entries.push_back(entry);
            }
            WGPUBindGroupDescriptor descriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
            descriptor.label = view(group.label);
            descriptor.layout = group.layout;
            descriptor.entryCount = entries.size();
            descriptor.entries = entries.data();
            groups[p].push_back(api.wgpuDeviceCreateBindGroup(context.device, &descriptor));
        }
    }
    WGPUCommandEncoderDescriptor encoder_descriptor = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    encoder_descriptor.label = view(encoder_label);
    WGPUCommandEncoder encoder = api.wgpuDeviceCreateCommandEncoder(context.device, &encoder_descriptor);
    for (std::size_t p = 0; p < passes.size(); ++p) {
        WGPUComputePassDescriptor pass_descriptor = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
        pass_descriptor.label = view(passes[p].label);
        WGPUComputePassEncoder pass = api.wgpuCommandEncoderBeginComputePass(encoder, &pass_descriptor);
        api.wgpuComputePassEncoderSetPipeline(pass, passes[p].pipeline);
        for (std::size_t g = 0; g < groups[p].size(); ++g) {
            api.wgpuComputePassEncoderSetBindGroup(pass, static_cast<std::uint32_t>(g), groups[p][g], 0, nullptr);
        }
        api.wgpuComputePassEncoderDispatchWorkgroups(pass, passes[p].groups_x, passes[p].groups_y, 1);
        api.wgpuComputePassEncoderEnd(pass);
        api.wgpuComputePassEncoderRelease(pass);
    }
    WGPUCommandBufferDescriptor command_descriptor = WGPU_COMMAND_BUFFER_DESCRIPTOR_INIT;
    WGPUCommandBuffer commands = api.wgpuCommandEncoderFinish(encoder, &command_descriptor);
    api.wgpuQueueSubmit(context.queue, 1, &commands);
    api.wgpuCommandBufferRelease(commands);
    api.wgpuCommandEncoderRelease(encoder);
    for (const auto& list : groups) {
        for (auto* group : list) {
            if (group != nullptr) api.wgpuBindGroupRelease(group);
        }
    }
    if (auto error = scope.pop()) {
        return std::unexpected(GpuError{fmt::format("GPU submission {} failed: {}", encoder_label, *error)});
    }
    return {};
}

// Blocks until the device has finished its submitted work.
void wait_for_device(const GpuContext& context) { context.api->wgpuDevicePoll(context.device, true, nullptr); }

// Pairs dests[r] with staging[r] and skips empty destinations, so dests must have at least as many
// entries as staging. Every size is checked before any buffer is mapped. All maps are requested,
// then one blocking poll and one event pass let their callbacks run.
GpuResult<void> read_back(const GpuContext& context, std::span<const Buffer> staging,
                          std::span<const std::span<std::byte>> dests) {
    const WgpuApi& api = *context.api;
    struct MapSlot {
        bool done = false;
        WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
        std::string message;
    };
    // Sized up front, so the slot pointers given to the callbacks stay valid.
    std::vector<MapSlot> slots(staging.size());
    for (std::size_t r = 0; r < staging.size(); ++r) {
        if (dests[r].empty()) continue;
        if (dests[r].size() > staging[r].size()) {
            return std::unexpected(GpuError{fmt::format("GPU read-back of {} bytes exceeds staging buffer {} of {} bytes",
                                                        dests[r].size(), staging[r].label(), staging[r].size())});
        }
    }
    for (std::size_t r = 0; r < staging.size(); ++r) {
        if (dests[r].empty()) continue;
        WGPUBufferMapCallbackInfo info = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
        info.mode = WGPUCallbackMode_AllowProcessEvents;
        info.callback = [](WGPUMapAsyncStatus status, WGPUStringView message, void* user, void*) {
            auto* slot = static_cast<MapSlot*>(user);
            slot->done = true;
            slot->status = status;
            slot->message = text_of(message);
        };
        info.userdata1 = &slots[r];
        (void)api.wgpuBufferMapAsync(staging[r].handle(), WGPUMapMode_Read, 0, staging[r].size(), info);
    }
    api.wgpuDevicePoll(context.device, true, nullptr);
    api.wgpuInstanceProcessEvents(context.instance);
    std::optional<std::string> failure;
    for (std::size_t r = 0; r < staging.size(); ++r) {
        if (dests[r].empty()) continue;
        const MapSlot& slot = slots[r];
        if (!slot.done) {
            // value_or keeps the first failure. The loop still visits every buffer, so each mapped
            // buffer is unmapped.
            failure = failure.value_or("GPU read-back mapping did not complete");
            continue;
        }
        if (slot.status != WGPUMapAsyncStatus_Success) {
            failure = failure.value_or(fmt::format("GPU read-back mapping failed: {}", slot.message));
            continue;
        }
        const void* mapped = api.wgpuBufferGetConstMappedRange(staging[r].handle(), 0, staging[r].size());
        if (mapped == nullptr || reinterpret_cast<std::uintptr_t>(mapped) % 4 != 0) {
            failure = failure.value_or("GPU read-back view is missing or misaligned");
        } else {
            // Copies only the destination's length, which can be shorter than the padded staging
            // buffer.
            std::memcpy(dests[r].data(), mapped, dests[r].size());
        }
        // Unmapping happens even when the view was bad, so the buffer leaves the mapped state.
        api.wgpuBufferUnmap(staging[r].handle());
    }
    if (failure) return std::unexpected(GpuError{*failure});
    return {};
}

// Reads the first 4 bytes of the staging buffer as one u32.
GpuResult<std::uint32_t> read_back_counter(const GpuContext& context, const Buffer& staging) {
    std::uint32_t count = 0;
    const std::span<std::byte> dest[] = {writable_bytes_of(std::span<std::uint32_t>(&count, 1))};
    if (auto done = read_back(context, std::span<const Buffer>(&staging, 1), dest); !done)
        return std::unexpected(done.error());
    return count;
}

// Fails without copying when the staging buffer holds fewer than n records.
GpuResult<std::vector<Record16>> read_back_records(const GpuContext& context, const Buffer& staging,
                                                   std::size_t n) {
    std::vector<Record16> records(n);
    const std::span<std::byte> dest[] = {writable_bytes_of(std::span<Record16>(records))};
    if (auto done = read_back(context, std::span<const Buffer>(&staging, 1), dest); !done)
        return std::unexpected(done.error());
    return records;
}

// Each ReadBack becomes a copy of exactly its destination's size and is then read straight into
// that destination. A zero-size destination gets no staging buffer and is skipped.
GpuResult<void> run_passes(const GpuContext& context, std::string_view encoder_label, std::span<const Pass> passes,
                           std::span<const ReadBack> reads) {
    std::vector<StagingCopy> copies;
    std::vector<std::span<std::byte>> dests;
    for (const auto& read : reads) {
        copies.push_back({read.source, read.dest.size()});
        dests.push_back(read.dest);
    }
    auto staging = submit_passes(context, encoder_label, passes, copies);
    if (!staging) return std::unexpected(staging.error());
    return read_back(context, *staging, dests);
}

}  // namespace tarvelo::gpu
