/*
 * Screens satellites for close approaches on the GPU, either every pair within one set or every
 * member against one external object. Each entry point validates the inputs, uploads them as
 * storage buffers once, then runs counted dispatches: the kernel appends 16-byte records to a
 * results buffer and bumps a counter, the counter is read back first, and records are read only
 * when they all fit. On overflow the capacity doubles up to a device-derived limit; all-pairs
 * screening then splits the tile-pair range, and past that the call declines. Failures are either
 * declined (flag false) or faulted (flag true, GPU errors), and successful results come back
 * sorted.
 */
#include "gpu/conjunction_screen.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "common/log.hpp"
#include "gpu/shader_sources.hpp"

namespace tarvelo::gpu {
namespace {

constexpr const char* screen_log_target = "tarvelo::gpu::conjunction_screen";
// The largest workgroup count one dispatch dimension may take; it bounds tile pairs per dispatch
// row and members per vs-one call.
constexpr std::uint32_t max_groups_per_dimension = 65535;
// Initial result capacities, in 16-byte records; capacity_for lowers them to the device limit.
constexpr std::uint32_t all_pairs_initial_capacity = 10'000'000;
constexpr std::uint32_t vs_one_initial_capacity = 100'000;

// Bindings are the n_inputs read-only inputs, then results and counter (storage) and parameters
// (uniform); for n_inputs 2 that is 0–1 inputs, 2 results, 3 counter, 4 params, the order
// run_counted binds. The WGSL file is "{stem}.wgsl" and its entry point is the stem itself. A
// missing context or a failed build yields nullopt, with a warning in the latter case.
std::optional<ComputePipeline> build_screen(std::string_view stem, std::size_t n_inputs) {
    const GpuContext* context = GpuContext::get();
    if (context == nullptr) return std::nullopt;
    std::vector<BindingKind> bindings(n_inputs, BindingKind::ReadOnlyStorage);
    bindings.insert(bindings.end(), {BindingKind::Storage, BindingKind::Storage, BindingKind::Uniform});
    const std::string file = std::string(stem) + ".wgsl";
    auto pipeline = build_compute_pipeline(*context, PipelineLabels::of_stem(stem), shader_source(file), stem,
                                           bindings);
    if (!pipeline) {
        TARVELO_WARN(screen_log_target, "[tarvelo gpu] {} pipeline unavailable: {}", stem, pipeline.error().message());
        return std::nullopt;
    }
    return *pipeline;
}

// Floats travel in the u32 parameter array as their raw bit pattern.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The threshold squared as the kernels compare it: converted to f32, then squared in f32.
float threshold_sq(double threshold_km) {
    const auto t = static_cast<float>(threshold_km);
    return t * t;
}

// A record is 16 bytes, so the limit is the smaller of the two buffer limits divided by 16,
// clamped to [1, u32 max]. Example: a 134,217,728-byte limit gives 8,388,608 records, so the
// all-pairs initial 10,000,000 becomes 8,388,608.
ScreenCapacity capacity_for(const GpuContext& context, std::uint32_t initial) {
    const std::uint64_t binding = std::min(context.max_storage_buffer_binding_size, context.max_buffer_size);
    const std::uint64_t quotient = binding / 16;
    const auto limit = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(quotient, 1, std::numeric_limits<std::uint32_t>::max()));
    return {std::min(limit, initial), limit};
}

// At least one record, and no more at first than the limit: an empty buffer could never grow.
ScreenCapacity usable(ScreenCapacity c) {
    // Example: {0, 0} becomes {1, 1}, and {20, 8} becomes {8, 8}.
    const std::uint32_t limit = std::max<std::uint32_t>(c.limit, 1);
    return {std::clamp<std::uint32_t>(c.initial, 1, limit), limit};
}

std::uint32_t doubled(std::uint32_t capacity, std::uint32_t limit) {
    // The doubling is done in 64 bits so it cannot wrap; 3,000,000,000 under a 4,000,000,000 limit
    // yields 4,000,000,000.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, 2ULL * capacity));
}

// One counted dispatch: inputs, then results, counter and parameters in binding order.
struct CountedDispatch {
    std::string_view stem;             // pass and bind group labels
    std::string_view readback_encoder;
    std::string_view results_label;
    std::string_view counter_label;
    std::string_view params_label;
    const ComputePipeline* pipeline = nullptr;
    std::vector<const Buffer*> inputs;
    std::array<std::uint32_t, 8> params{};
    std::uint32_t groups_x = 1;
    std::uint32_t groups_y = 1;
};

// Creates a results buffer of 16 × capacity bytes, a zeroed counter and the parameters, then makes
// a first submission that copies only the 4-byte counter. Records are fetched in a second
// submission sized by the count, so read-back cost follows the approaches found, not the capacity.
GpuResult<ScreenDispatch> run_counted(const GpuContext& context, const CountedDispatch& d, std::uint32_t capacity) {
    auto results = create_buffer(context, d.results_label, 16ULL * capacity,
                                 WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    if (!results) return std::unexpected(results.error());
    // Every call builds a fresh counter starting at zero, so the count read back belongs to this
    // dispatch alone.
    const std::uint32_t zero = 0;
    auto counter = create_buffer_with(context, d.counter_label, bytes_of(std::span<const std::uint32_t>(&zero, 1)),
                                      WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    if (!counter) return std::unexpected(counter.error());
    auto params = create_buffer_with(context, d.params_label, bytes_of(std::span<const std::uint32_t>(d.params)),
                                     WGPUBufferUsage_Uniform);
    if (!params) return std::unexpected(params.error());
    Pass pass{std::string(d.stem), d.pipeline, d.inputs, d.groups_x, d.groups_y};
    // Results, counter and parameters follow the inputs, matching the binding order build_screen
    // declared.
    pass.buffers.insert(pass.buffers.end(), {&*results, &*counter, &*params});
    const StagingCopy count_copy[] = {{&*counter, 4}};
    auto staging = submit_passes(context, std::string(d.stem) + "_encoder", std::span<const Pass>(&pass, 1),
                                 count_copy);
    if (!staging) return std::unexpected(staging.error());
    auto count = read_back_counter(context, staging->front());
    if (!count) return std::unexpected(count.error());
    // A count above capacity means not every record could be stored; the records are not read, and
    // the true count is returned so the caller can size its retry.
    if (*count > capacity) return ScreenOverflow{*count};
    std::vector<GpuCloseApproach> out;
    // No approaches: the second submission is skipped entirely.
    if (*count == 0) return out;
    const StagingCopy record_copy[] = {{&*results, 16ULL * *count}};
    // A submission with no passes, copying exactly 16 × count bytes of the results.
    auto record_staging = submit_passes(context, d.readback_encoder, {}, record_copy);
    if (!record_staging) return std::unexpected(record_staging.error());
    auto records = read_back_records(context, record_staging->front(), *count);
    if (!records) return std::unexpected(records.error());
    out.reserve(records->size());
    for (const auto& r : *records) {
        // The first two words of a record are taken as integers, the last two are reinterpreted as
        // floats.
        out.push_back({r[0], r[1], std::bit_cast<float>(r[2]), std::bit_cast<float>(r[3])});
    }
    return out;
}

void sort_approaches(std::vector<GpuCloseApproach>& approaches) {
    // A total order over all four fields makes the output independent of the order in which
    // records were appended or ranges processed.
    std::ranges::sort(approaches, [](const GpuCloseApproach& a, const GpuCloseApproach& b) {
        return std::tie(a.sat_i, a.sat_j, a.tca_offset_seconds, a.min_dist) <
               std::tie(b.sat_i, b.sat_j, b.tca_offset_seconds, b.min_dist);
    });
}

// declined carries false for rejected inputs, a missing pipeline or a result count beyond the cap;
// faulted carries true for errors from GPU buffer creation or dispatch.
std::unexpected<ScreenFailure> declined(std::string text) {
    return std::unexpected(ScreenFailure{GpuError{std::move(text)}, false});
}
std::unexpected<ScreenFailure> faulted(GpuError error) {
    return std::unexpected(ScreenFailure{std::move(error), true});
}

GpuResult<void> check_record(const ScreeningRecord& record) {
    // Written as !(x >= 0) so a NaN fails the check as well; isfinite then rejects infinities.
    if (!(record.threshold_km >= 0.0) || !std::isfinite(record.threshold_km))
        return std::unexpected(GpuError{fmt::format("threshold_km must be finite and non-negative, got {}",
                                                    record.threshold_km)});
    if (!(record.knot_step_seconds > 0.0) || !std::isfinite(record.knot_step_seconds))
        return std::unexpected(GpuError{fmt::format("knot_step_seconds must be finite and positive, got {}",
                                                    record.knot_step_seconds)});
    // The kernels' interval loops need a whole interval.
    if (record.n_knots < 2)
        return std::unexpected(GpuError{fmt::format("n_knots must be at least 2, got {}", record.n_knots)});
    return {};
}

GpuResult<void> check_size(std::string_view name, std::size_t got, std::uint64_t expected) {
    // Sizes must match exactly; callers compute the expected count in 64 bits to avoid wrap.
    if (got == expected) return {};
    return std::unexpected(GpuError{fmt::format("{} holds {} values, expected {}", name, got, expected)});
}

}  // namespace

// Tiles are ceil(n_sats / tile) and the pairs are unordered with the diagonal included, t(t+1)/2.
// With a tile size of 512, 1500 satellites give 3 tiles and 6 tile pairs.
std::uint64_t conjunction_tile_pairs(std::uint32_t n_sats) {
    const std::uint64_t tiles = (static_cast<std::uint64_t>(n_sats) + conjunction_tile_size - 1) / conjunction_tile_size;
    return tiles * (tiles + 1) / 2;
}

const ComputePipeline* conjunction_screen_pipeline() {
    // Built on the first call only; a failed build is cached too, so later calls return nullptr
    // without retrying.
    static const std::optional<ComputePipeline> cell = build_screen("conjunction_screen", 2);
    return cell ? &*cell : nullptr;
}

const ComputePipeline* conjunction_screen_vs_one_pipeline() {
    static const std::optional<ComputePipeline> cell = build_screen("conjunction_screen_vs_one", 3);
    return cell ? &*cell : nullptr;
}

ScreenCapacity all_pairs_capacity(const GpuContext& context) {
    return capacity_for(context, all_pairs_initial_capacity);
}

ScreenCapacity vs_one_capacity(const GpuContext& context) { return capacity_for(context, vs_one_initial_capacity); }

GpuResult<ScreenDispatch> conjunction_screen_gpu(const GpuContext& context, const ScreeningRecord& record,
                                                 const Buffer& knots, const Buffer& radius_bounds,
                                                 std::uint32_t capacity, std::uint32_t first_tile_pair,
                                                 std::uint32_t tile_pair_count) {
    const ComputePipeline* pipeline = conjunction_screen_pipeline();
    if (pipeline == nullptr) return std::unexpected(GpuError{"conjunction screen pipeline unavailable"});
    // Each tile pair takes one group row in y, so the count must fit one dispatch dimension.
    if (tile_pair_count == 0 || tile_pair_count > max_groups_per_dimension)
        return std::unexpected(GpuError{fmt::format("tile_pair_count must be in [1, {}], got {}",
                                                    max_groups_per_dimension, tile_pair_count)});
    const auto n_tiles =
        static_cast<std::uint32_t>((record.n_sats + conjunction_tile_size - 1) / conjunction_tile_size);
    CountedDispatch d{"conjunction_screen", "conjunction_screen_readback_encoder", "ca_results", "ca_counter",
                      "ca_params", pipeline, {&knots, &radius_bounds}, {}, 0, 0};
    // The parameter order is the layout the all-pairs kernel reads; first_tile_pair offsets the y
    // group index into the global tile-pair list.
    d.params = {record.n_sats,
                record.n_knots,
                conjunction_tile_size,
                n_tiles,
                bits(threshold_sq(record.threshold_km)),
                capacity,
                bits(static_cast<float>(record.knot_step_seconds)),
                first_tile_pair};
    // 1024 groups of 256 cover the 512 x 512 local pairs of one tile pair.
    d.groups_x = conjunction_tile_size * conjunction_tile_size / 256;
    d.groups_y = tile_pair_count;
    return run_counted(context, d, capacity);
}

ScreenResult<std::vector<GpuCloseApproach>> screen_all_pairs_gpu(const GpuContext& context,
                                                              const ScreeningRecord& record,
                                                              std::span<const float> knots,
                                                              std::span<const float> radius_bounds,
                                                              std::optional<ScreenCapacity> capacity) {
    // All validation happens before any GPU buffer exists, and a bad input is declined rather than
    // faulted.
    if (auto ok = check_record(record); !ok) return declined(ok.error().text);
    if (auto ok = check_size("knots", knots.size(), 6ULL * record.n_knots * record.n_sats); !ok)
        return declined(ok.error().text);
    if (auto ok = check_size("radius_bounds", radius_bounds.size(), 2ULL * record.n_sats); !ok)
        return declined(ok.error().text);
    std::vector<GpuCloseApproach> out;
    // Fewer than two satellites form no pair, so the result is empty once the sizes have been
    // checked.
    if (record.n_sats < 2) return out;
    // The kernel indexes knots in u32 words.
    if (knots.size() > std::numeric_limits<std::uint32_t>::max())
        return declined(fmt::format("knots of {} values exceed 32-bit indexing", knots.size()));
    if (!fits_storage_binding(context, knots.size_bytes()))
        return declined(fmt::format("knots of {} bytes exceed the device's storage buffer limit", knots.size_bytes()));
    if (conjunction_screen_pipeline() == nullptr) return declined("conjunction screen pipeline unavailable");
    // A caller-given capacity wins over the device-derived one; either passes through usable.
    const ScreenCapacity room = usable(capacity.value_or(all_pairs_capacity(context)));
    const auto knot_buffer = create_buffer_with(context, "ca_knots", bytes_of(knots), WGPUBufferUsage_Storage);
    if (!knot_buffer) return faulted(knot_buffer.error());
    const auto bounds_buffer =
        create_buffer_with(context, "ca_radius_bounds", bytes_of(radius_bounds), WGPUBufferUsage_Storage);
    if (!bounds_buffer) return faulted(bounds_buffer.error());

    // Ranges of at most 65535 tile pairs (one dispatch row each), taken from the back.
    struct Range {
        std::uint64_t first;
        std::uint64_t count;
    };
    // Used as a stack: the forward ranges are reversed so back() pops the first range; halves are
    // pushed lower then upper, so the upper half runs first.
    std::vector<Range> work;
    const std::uint64_t total = conjunction_tile_pairs(record.n_sats);
    // Example: 150,000 tile pairs give [0, 65535), [65535, 131070) and [131070, 150000).
    for (std::uint64_t first = 0; first < total; first += max_groups_per_dimension) {
        work.push_back({first, std::min<std::uint64_t>(max_groups_per_dimension, total - first)});
    }
    std::ranges::reverse(work);
    while (!work.empty()) {
        const Range range = work.back();
        work.pop_back();
        // Each range restarts at the initial capacity, not at one grown for an earlier range.
        std::uint32_t room_now = room.initial;
        while (true) {
            auto done = conjunction_screen_gpu(context, record, *knot_buffer, *bounds_buffer, room_now,
                                               static_cast<std::uint32_t>(range.first),
                                               static_cast<std::uint32_t>(range.count));
            if (!done) return faulted(done.error());
            if (auto* records = std::get_if<std::vector<GpuCloseApproach>>(&*done)) {
                out.insert(out.end(), records->begin(), records->end());
                break;
            }
            const std::uint32_t count = std::get<ScreenOverflow>(*done).count;
            const std::uint64_t end = range.first + range.count;
            // Escalation order: double the capacity up to the limit, then split the range, and
            // decline only for a single tile pair at the limit.
            if (room_now < room.limit) {
                const std::uint32_t next = doubled(room_now, room.limit);
                TARVELO_WARN(screen_log_target,
                             "Conjunction screen result buffer overflow ({} > {}), retrying tile-pair range [{}, {}) "
                             "with max_results={}",
                             count, room_now, range.first, end, next);
                room_now = next;
                continue;
            }
            if (range.count >= 2) {
                TARVELO_WARN(screen_log_target,
                             "Conjunction screen tile-pair range [{}, {}) exceeds the {}-entry device buffer cap ({} "
                             "results); tiling into two halves",
                             range.first, end, room.limit, count);
                // A count of 65535 splits into 32767 and 32768; each half restarts at the initial
                // capacity.
                const std::uint64_t half = range.count / 2;
                work.push_back({range.first, half});
                work.push_back({range.first + half, range.count - half});
                break;
            }
            // Truncating would drop approaches without a trace: the caller screens on the CPU.
            return declined(fmt::format(
                "conjunction screen tile pair {} alone yields {} approaches, over the {}-entry device buffer cap",
                range.first, count, room.limit));
        }
    }
    sort_approaches(out);
    return out;
}

ScreenResult<std::vector<GpuCloseApproach>> conjunction_screen_vs_one_gpu(const GpuContext& context,
                                                                       const VsOneInput& input,
                                                                       std::optional<ScreenCapacity> capacity) {
    const ScreeningRecord& record = input.record;
    if (auto ok = check_record(record); !ok) return declined(ok.error().text);
    if (auto ok = check_size("member_knots", input.member_knots.size(), 6ULL * record.n_knots * record.n_sats); !ok)
        return declined(ok.error().text);
    if (auto ok = check_size("external_knots", input.external_knots.size(), 6ULL * record.n_knots); !ok)
        return declined(ok.error().text);
    if (auto ok = check_size("member_radius_bounds", input.member_radius_bounds.size(), 2ULL * record.n_sats); !ok)
        return declined(ok.error().text);
    std::vector<GpuCloseApproach> out;
    // Zero members yield nothing; unlike all-pairs, a single member is still screened against the
    // external object.
    if (record.n_sats == 0) return out;
    if (input.member_knots.size() > std::numeric_limits<std::uint32_t>::max())
        return declined(fmt::format("member_knots of {} values exceed 32-bit indexing", input.member_knots.size()));
    if (!fits_storage_binding(context, input.member_knots.size_bytes()))
        return declined(fmt::format("member_knots of {} bytes exceed the device's storage buffer limit",
                                    input.member_knots.size_bytes()));
    const ComputePipeline* pipeline = conjunction_screen_vs_one_pipeline();
    if (pipeline == nullptr) return declined("vs-one conjunction screen pipeline unavailable");
    const ScreenCapacity room = usable(capacity.value_or(vs_one_capacity(context)));
    auto knots = create_buffer_with(context, "ca_vs_one_knots", bytes_of(input.member_knots), WGPUBufferUsage_Storage);
    if (!knots) return faulted(knots.error());
    auto external = create_buffer_with(context, "ca_vs_one_external_knots", bytes_of(input.external_knots),
                                       WGPUBufferUsage_Storage);
    if (!external) return faulted(external.error());
    auto bounds = create_buffer_with(context, "ca_vs_one_radius_bounds", bytes_of(input.member_radius_bounds),
                                     WGPUBufferUsage_Storage);
    if (!bounds) return faulted(bounds.error());
    CountedDispatch d{"conjunction_screen_vs_one", "ca_vs_one_readback_encoder", "ca_vs_one_results",
                      "ca_vs_one_counter", "ca_vs_one_params", pipeline, {&*knots, &*external, &*bounds}, {}, 0, 1};
    // One invocation per member in groups of 256; a single row holds at most 65535 × 256 =
    // 16,776,960 members.
    const Dispatch2d fold = fold_dispatch_2d(record.n_sats);
    if (fold.groups_y != 1)
        return declined(fmt::format("n_sats {} exceeds one dispatch row", record.n_sats));
    d.groups_x = fold.groups_x;
    std::uint32_t room_now = room.initial;
    while (true) {
        // This kernel's parameter order differs from the all-pairs one; the external radius bounds
        // travel as float bit patterns, and the last word is unused and zero.
        d.params = {record.n_sats,
                    record.n_knots,
                    bits(static_cast<float>(record.knot_step_seconds)),
                    bits(threshold_sq(record.threshold_km)),
                    room_now,
                    bits(input.external_min_r),
                    bits(input.external_max_r),
                    0};
        // Every attempt builds new results, counter and parameter buffers sized for room_now.
        auto done = run_counted(context, d, room_now);
        if (!done) return faulted(done.error());
        if (auto* records = std::get_if<std::vector<GpuCloseApproach>>(&*done)) {
            out = std::move(*records);
            break;
        }
        const std::uint32_t count = std::get<ScreenOverflow>(*done).count;
        // There is no range to split here, so reaching the limit ends the retries.
        if (room_now >= room.limit) {
            // Truncating would drop approaches without a trace: the caller screens on the CPU.
            return declined(fmt::format(
                "conjunction screen vs-one yields {} approaches, over the {}-entry device buffer cap", count,
                room.limit));
        }
        const std::uint32_t next = doubled(room_now, room.limit);
        TARVELO_WARN(screen_log_target, "Conjunction screen vs-one result buffer overflow ({} > {}), retrying with max_results={}",
                     count, room_now, next);
        room_now = next;
    }
    sort_approaches(out);
    return out;
}

}  // namespace tarvelo::gpu
