/*
 * Validates packed association rows, uploads them as six read-only storage buffers, and runs the
 * association_score kernel on the lazily built process-wide pipeline. Each attempt makes fresh
 * result and counter buffers, submits the pass, reads back only the counter, and reads back result
 * records only when they fit. When the counter exceeds the capacity, association_candidates_gpu
 * doubles the capacity (capped at the pair count) and repeats the attempt with the same uploaded
 * inputs. Row checks and the pipeline lookup both run before any upload, so bad rows and a missing
 * pipeline allocate nothing on the device.
 */
#include "gpu/association_score.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "common/log.hpp"
#include "gpu/shader_sources.hpp"

namespace tarvelo::gpu {
namespace {

constexpr const char* log_target = "tarvelo::gpu::association";
// The kernel parameters travel as u32, so the pair count must stay within u32 range; the casts in
// association_candidates_gpu rely on this bound.
constexpr std::uint64_t dispatch_limit = std::numeric_limits<std::uint32_t>::max();

// Returns nullopt when there is no global context, silently, or when the device lacks f64 shaders
// or the build fails, with a warning in both of those cases. The binding order set here, inputs 0
// to 5, then result meta, scores and counter, then params at 9, must match the buffer list of the
// Pass in run_attempt.
std::optional<ComputePipeline> build_association() {
    const GpuContext* context = GpuContext::get();
    if (context == nullptr) return std::nullopt;
    if (!context->shader_f64) {
        TARVELO_WARN(log_target, "[tarvelo gpu] association pipeline unavailable: the device has no f64 shaders");
        return std::nullopt;
    }
    // Six read-only inputs, then three read-write result buffers and one uniform: ten bindings in
    // all.
    std::vector<BindingKind> bindings(6, BindingKind::ReadOnlyStorage);
    bindings.insert(bindings.end(),
                    {BindingKind::Storage, BindingKind::Storage, BindingKind::Storage, BindingKind::Uniform});
    auto pipeline = build_compute_pipeline(*context, PipelineLabels::of_stem("association"),
                                           shader_source("association.wgsl"), "association_score", bindings);
    if (!pipeline) {
        TARVELO_WARN(log_target, "[tarvelo gpu] association pipeline unavailable: {}", pipeline.error().message());
        return std::nullopt;
    }
    return *pipeline;
}

GpuError error(std::string text) { return GpuError{std::move(text)}; }

template <typename T>
GpuResult<Buffer> upload(const GpuContext& context, std::string_view label, std::span<const T> values) {
    // create_buffer_with adds CopyDst and pads the size, so an empty span still yields a 4-byte
    // buffer.
    return create_buffer_with(context, label, bytes_of(values), WGPUBufferUsage_Storage);
}

// Sizes must match the strides exactly: 3 observations need 3 x 24 = 72 observation_data values,
// and 10 cells need 60 state_data values. Only collection_data has a free length, which must be a
// whole number of 7-value records.
GpuResult<void> check_rows(const AssociationRows& rows, std::uint64_t cells) {
    const auto check = [](std::string_view name, std::size_t got, std::uint64_t expected) -> GpuResult<void> {
        if (got == expected) return {};
        return std::unexpected(error(fmt::format("{} holds {} values, expected {}", name, got, expected)));
    };
    const std::size_t n_obs = rows.observation_meta.size();
    if (auto ok = check("observation_data", rows.observation_data.size(), n_obs * association_obs_stride); !ok)
        return ok;
    if (auto ok = check("state_data", rows.state_data.size(), cells * association_state_stride); !ok) return ok;
    if (auto ok = check("state_valid", rows.state_valid.size(), cells); !ok) return ok;
    if (rows.collection_data.size() % association_collection_stride != 0)
        return std::unexpected(error(fmt::format("collection_data holds {} values, not a multiple of {}",
                                                 rows.collection_data.size(), association_collection_stride)));
    // Every meta entry must name a collection and a grid row that exist: the kernel does not check.
    const std::uint64_t n_collections = rows.collection_data.size() / association_collection_stride;
    // Integer division drops a partial row: 10 cells with 4 satellites give 2 rows, and cells 8
    // and 9 are unreachable through an epoch row.
    const std::uint64_t n_rows = rows.n_sats == 0 ? 0 : cells / rows.n_sats;
    for (std::size_t i = 0; i < n_obs; ++i) {
        const auto& m = rows.observation_meta[i];
        // m[0] is the collection index and m[3] the epoch row; a meta entry equal to either count
        // is already out of range.
        if (m[0] >= n_collections || m[3] >= n_rows)
            return std::unexpected(error(fmt::format(
                "observation_meta entry {} names collection {} and epoch row {}, beyond {} collections and {} rows",
                i, m[0], m[3], n_collections, n_rows)));
    }
    return {};
}

// Owns the six input buffers for the whole retry loop; each Buffer releases its handle when Inputs
// is destroyed.
struct Inputs {
    Buffer meta, data, collections, states, valid, thresholds;
};

// Uploads in a fixed order and stops at the first failure; buffers already placed in `in` are
// released as it goes out of scope.
GpuResult<Inputs> upload_rows(const GpuContext& context, const AssociationRows& rows) {
    Inputs in;
    auto meta = upload(context, "association_observation_meta", rows.observation_meta);
    if (!meta) return std::unexpected(meta.error());
    in.meta = std::move(*meta);
    auto data = upload(context, "association_observation_data", rows.observation_data);
    if (!data) return std::unexpected(data.error());
    in.data = std::move(*data);
    auto collections = upload(context, "association_collection_data", rows.collection_data);
    if (!collections) return std::unexpected(collections.error());
    in.collections = std::move(*collections);
    auto states = upload(context, "association_state_data", rows.state_data);
    if (!states) return std::unexpected(states.error());
    in.states = std::move(*states);
    auto valid = upload(context, "association_state_valid", rows.state_valid);
    if (!valid) return std::unexpected(valid.error());
    in.valid = std::move(*valid);
    // thresholds is a std::array, so it is wrapped explicitly: template deduction of
    // std::span<const T> does not convert an array.
    auto thresholds = upload(context, "association_thresholds", std::span<const double>(rows.thresholds));
    if (!thresholds) return std::unexpected(thresholds.error());
    in.thresholds = std::move(*thresholds);
    return in;
}

// One pass with room for `capacity` results: the candidates, or nothing when more passed
// (the true count in `passed`).
GpuResult<std::optional<std::vector<AssociationCandidate>>> run_attempt(const GpuContext& context,
                                                                        const ComputePipeline& pipeline,
                                                                        const Inputs& in,
                                                                        const std::array<std::uint32_t, 8>& params,
                                                                        const Dispatch2d& groups,
                                                                        std::uint32_t& passed) {
    // params[3] carries the capacity. Each result slot takes 16 bytes of meta (four u32) and 8
    // bytes of score, so 4096 slots need 65536 and 32768 bytes.
    const std::uint32_t capacity = params[3];
    auto result_meta = create_buffer(context, "association_result_meta", 16ULL * capacity,
                                     WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    if (!result_meta) return std::unexpected(result_meta.error());
    auto result_scores = create_buffer(context, "association_result_scores", 8ULL * capacity,
                                       WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    if (!result_scores) return std::unexpected(result_scores.error());
    // A fresh counter starting at zero on every attempt means the value read back counts this
    // attempt's pass alone.
    const std::uint32_t zero = 0;
    auto count = create_buffer_with(context, "association_result_count",
                                    bytes_of(std::span<const std::uint32_t>(&zero, 1)),
                                    WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    if (!count) return std::unexpected(count.error());
    auto param_buffer = create_buffer_with(context, "association_params",
                                           bytes_of(std::span<const std::uint32_t>(params)), WGPUBufferUsage_Uniform);
    if (!param_buffer) return std::unexpected(param_buffer.error());

    // The buffer order gives the binding numbers and must match the layout built in
    // build_association.
    const Pass pass{"association",
                    &pipeline,
                    {&in.meta, &in.data, &in.collections, &in.states, &in.valid, &in.thresholds, &*result_meta,
                     &*result_scores, &*count, &*param_buffer},
                    groups.groups_x,
                    groups.groups_y};
    // The first submission copies only the 4-byte counter, so nothing is read back when the
    // results overflowed.
    const StagingCopy count_copy[] = {{&*count, 4}};
    auto staging = submit_passes(context, "association_encoder", std::span<const Pass>(&pass, 1), count_copy);
    if (!staging) return std::unexpected(staging.error());
    auto n = read_back_counter(context, staging->front());
    if (!n) return std::unexpected(n.error());
    passed = *n;
    // An empty optional tells the caller to retry; `passed` already holds the true count.
    if (*n > capacity) return std::optional<std::vector<AssociationCandidate>>{};
    std::vector<AssociationCandidate> out;
    if (*n == 0) return std::optional(std::move(out));
    // The second submission has no passes and copies only the written slots: 5 results copy 80
    // meta bytes and 40 score bytes, not the whole capacity.
    const StagingCopy copies[] = {{&*result_meta, 16ULL * *n}, {&*result_scores, 8ULL * *n}};
    auto result_staging = submit_passes(context, "association_readback_encoder", {}, copies);
    if (!result_staging) return std::unexpected(result_staging.error());
    std::vector<std::array<std::uint32_t, 4>> meta(*n);
    std::vector<double> scores(*n);
    const std::span<std::byte> dests[] = {writable_bytes_of(std::span(meta)), writable_bytes_of(std::span(scores))};
    if (auto ok = read_back(context, *result_staging, dests); !ok) return std::unexpected(ok.error());
    out.reserve(*n);
    for (std::uint32_t i = 0; i < *n; ++i) out.push_back({meta[i][0], meta[i][1], scores[i], meta[i][2]});
    return std::optional(std::move(out));
}

}  // namespace

// The function-local static is built once, and its initialisation is thread-safe. A failed build
// is cached as nullopt, so it is never retried in this process.
const ComputePipeline* association_pipeline() {
    static const std::optional<ComputePipeline> cell = build_association();
    return cell ? &*cell : nullptr;
}

// The product saturates instead of overflowing. For example, 10 observations and 1000 pairs give
// 2560 per observation, raised to 4096, then cut to 1000. Zero pairs still yield 1.
std::uint64_t association_initial_capacity(std::uint64_t n_observations, std::uint64_t total_pairs) {
    const std::uint64_t per_observation =
        n_observations > std::numeric_limits<std::uint64_t>::max() / 256 ? std::numeric_limits<std::uint64_t>::max()
                                                                         : 256 * n_observations;
    return std::max<std::uint64_t>(1, std::min(total_pairs, std::max<std::uint64_t>(4096, per_observation)));
}

GpuResult<std::vector<AssociationCandidate>> association_candidates_gpu(const GpuContext& context,
                                                                        const AssociationRows& rows,
                                                                        std::optional<std::uint64_t> initial_capacity) {
    const std::uint64_t n_obs = rows.observation_meta.size();
    const std::uint64_t n_sats = rows.n_sats;
    // Rejects n_obs x n_sats when it would wrap in 64 bits, before the product is formed.
    if (n_sats != 0 && n_obs > std::numeric_limits<std::uint64_t>::max() / n_sats)
        return std::unexpected(error("association work item count overflowed usize"));
    const std::uint64_t total_pairs = n_obs * n_sats;
    if (total_pairs > dispatch_limit)
        return std::unexpected(error(
            fmt::format("association work item count {} exceeds GPU dispatch limit {}", total_pairs, dispatch_limit)));
    std::vector<AssociationCandidate> none;
    // No pairs means no work: the rows are not checked and the pipeline is not built.
    if (total_pairs == 0) return none;
    const std::uint64_t cells = rows.state_valid.size();
    if (auto ok = check_rows(rows, cells); !ok) return std::unexpected(ok.error());
    const ComputePipeline* pipeline = association_pipeline();
    if (pipeline == nullptr) return std::unexpected(error("GPU association unavailable for the current adapter"));
    // Inputs over the device's buffer limits are refused here by create_buffer, before any allocation.
    auto inputs = upload_rows(context, rows);
    if (!inputs) return std::unexpected(inputs.error());

    // An explicit capacity of 0 becomes 1, and one above the pair count is cut down to it.
    std::uint64_t capacity = initial_capacity ? std::clamp<std::uint64_t>(*initial_capacity, 1, total_pairs)
                                              : association_initial_capacity(n_obs, total_pairs);
    // The dispatch depends only on the pair count, so it is computed once for all attempts;
    // params[4] passes groups_x to the kernel.
    const Dispatch2d groups = fold_dispatch_2d(total_pairs);
    while (true) {
        // Every cast is lossless: total_pairs is within u32 range, n_obs and n_sats are each at
        // most total_pairs when neither is zero, and capacity never exceeds total_pairs.
        const std::array<std::uint32_t, 8> params{static_cast<std::uint32_t>(n_obs),
                                                  static_cast<std::uint32_t>(n_sats),
                                                  static_cast<std::uint32_t>(total_pairs),
                                                  static_cast<std::uint32_t>(capacity),
                                                  groups.groups_x,
                                                  0,
                                                  0,
                                                  0};
        std::uint32_t passed = 0;
        auto attempt = run_attempt(context, *pipeline, *inputs, params, groups, passed);
        if (!attempt) return std::unexpected(attempt.error());
        if (*attempt) return std::move(**attempt);
        // At full capacity every pair has a slot, so a larger count cannot come from real passing
        // pairs; stopping here keeps the loop from running forever.
        if (capacity >= total_pairs)
            return std::unexpected(error(fmt::format(
                "GPU association produced {} candidates, exceeding total pair count {}", passed, total_pairs)));
        // Doubling bounds the retries by a logarithm: 4096 with 20000 pairs goes to 8192, 16384,
        // then 20000.
        capacity = std::min(total_pairs, 2 * capacity);
        TARVELO_WARN(log_target, "GPU association candidate buffer overflow, retrying with max_results={}", capacity);
    }
}

}  // namespace tarvelo::gpu
