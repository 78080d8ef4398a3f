/*
 * Builds the fused SGP4-XP compute pipeline and its drag density table buffer once per process,
 * then runs it over batches of satellites. run_xp_fused validates the flattened inputs and sizes
 * chunks with xp_fused_sats_per_chunk so that each buffer fits the limit. For each chunk it
 * gathers parameters and tesseral slices, packs luni-solar rows and epoch minutes into
 * double-single float pairs, binds nine buffers, dispatches one invocation per satellite and reads
 * the outputs and error codes straight into the result. xp_fused_gpu_readback_parallel_body then
 * turns that result into one ephemeris or error per satellite.
 */
#include "gpu/xp_fused_gpu.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "common/log.hpp"
#include "gpu/shader_sources.hpp"
#include "parallel/pool.hpp"
#include "propagation/xp/drag_density_table.hpp"

namespace tarvelo::gpu {
namespace {

constexpr const char* fused_xp_log_target = "tarvelo::gpu";
constexpr std::string_view strip_begin = "// @@FUSED_STRIP_BEGIN@@";
constexpr std::string_view strip_end = "// @@FUSED_STRIP_END@@";
constexpr std::uint32_t workgroup_size = 64;

std::optional<XpFusedPipeline> build_xp_fused() {
    const GpuContext* context = GpuContext::get();
    // A missing context or missing f64 support returns nullopt silently; only a failed build or
    // upload below logs a warning.
    if (context == nullptr || !context->shader_f64) return std::nullopt;
    // These kinds follow binding index order and must match both the kernel and the buffer list of
    // the Pass in run_xp_fused. Only the two Storage bindings, output and errors, are writable.
    static constexpr BindingKind bindings[] = {
        BindingKind::ReadOnlyStorage, BindingKind::ReadOnlyStorage, BindingKind::ReadOnlyStorage,
        BindingKind::ReadOnlyStorage, BindingKind::Storage,         BindingKind::Storage,
        BindingKind::Uniform,         BindingKind::ReadOnlyStorage, BindingKind::ReadOnlyStorage};
    auto pipeline = build_compute_pipeline(*context, PipelineLabels::of_stem("xp_fused"),
                                           GPUXPFused::fused_shader_source(), "xp_fused", bindings);
    if (!pipeline) {
        TARVELO_WARN(fused_xp_log_target, "[tarvelo gpu] XP fused pipeline unavailable: {}", pipeline.error().message());
        return std::nullopt;
    }
    // The density table is uploaded once here and shared by every later run through the cached
    // pipeline.
    const auto& table = propagation::xp::drag_dentbl;
    auto density = create_buffer_with(*context, "xp_fused_drag_density_table",
                                      bytes_of(std::span<const double>(table)), WGPUBufferUsage_Storage);
    if (!density) {
        TARVELO_WARN(fused_xp_log_target, "[tarvelo gpu] XP fused pipeline unavailable: {}", density.error().message());
        return std::nullopt;
    }
    return XpFusedPipeline{*pipeline, std::move(*density)};
}

// The inputs of satellites [first, first + count), with the tesseral slices gathered
// and re-based so that a chunk uploads only its own tables.
struct Chunk {
    std::vector<XPSatMode1Params> params;
    std::vector<double> tesseral;
};

// The parameters are copied, and each tesseral_offset is rewritten to point into the chunk's own
// array. For example, slices at offset 40 of length 10 and at offset 100 of length 5 become
// offsets 0 and 10 in a 15-value array. Each slice is assumed to lie within tesseral_values.
Chunk chunk_inputs(const XpFusedRun& run, std::size_t first, std::size_t count) {
    Chunk chunk;
    chunk.params.assign(run.params.begin() + static_cast<std::ptrdiff_t>(first),
                        run.params.begin() + static_cast<std::ptrdiff_t>(first + count));
    for (auto& p : chunk.params) {
        const auto slice = run.tesseral_values.subspan(p.tesseral_offset, p.tesseral_len);
        p.tesseral_offset = static_cast<std::uint32_t>(chunk.tesseral.size());
        chunk.tesseral.insert(chunk.tesseral.end(), slice.begin(), slice.end());
    }
    // The binding may not be empty.
    if (chunk.tesseral.empty()) chunk.tesseral.push_back(0.0);
    return chunk;
}

// Each double becomes a high and low float pair, so the output has twice as many values as the
// input.
std::vector<float> pack_double_single(std::span<const double> values) {
    std::vector<float> out;
    out.reserve(2 * values.size());
    for (const double v : values) push_double_single(out, v);
    return out;
}

}  // namespace

// Each pass copies the text before the next begin marker and skips to just past the matching end
// marker, which is searched for only after that begin. For example, "a BEGIN x END b" gives "a
// b". An end marker with no begin before it stays in the text.
std::string strip_fused_sections(std::string_view text) {
    std::string out;
    std::string_view rest = text;
    for (;;) {
        const auto begin = rest.find(strip_begin);
        if (begin == std::string_view::npos) {
            out += rest;
            return out;
        }
        out += rest.substr(0, begin);
        const auto end = rest.find(strip_end, begin + strip_begin.size());
        if (end == std::string_view::npos) return out;
        rest = rest.substr(end + strip_end.size());
    }
}

std::string GPUXPFused::fused_shader_source() {
    // The kernel computes in native f64 and never calls the double-single arithmetic,
    // so the form of the exact product does not matter here.
    std::string text = ds_prefix(true);
    text += "\n";
    // The newlines between the pieces keep a trailing line comment in one text from swallowing the
    // first line of the next.
    text += strip_fused_sections(shader_source("xp_mode1.wgsl"));
    text += "\n";
    text += shader_source("xp_fused.wgsl");
    return text;
}

const XpFusedPipeline* xp_fused_pipeline() {
    // A failed build is cached like a successful one, so once this returns nullptr it does so for
    // the rest of the process.
    static const std::optional<XpFusedPipeline> cell = build_xp_fused();
    return cell ? &*cell : nullptr;
}

std::optional<std::size_t> xp_fused_sats_per_chunk(std::size_t n_epochs, std::size_t max_tesseral_len,
                                                   std::uint64_t limit) {
    // The largest buffer per satellite: its luni-solar rows (112 bytes a cell), or its
    // tesseral table; seeds, parameters, offsets and outputs are smaller.
    const std::uint64_t per_sat = std::max<std::uint64_t>(
        {8ULL * FUSED_LS_ROW_DS * n_epochs, 8ULL * max_tesseral_len, 8ULL * FUSED_SEED_STRIDE});
    if (per_sat > limit) return std::nullopt;
    // Cells per dispatch stay within 32-bit indices in the kernel.
    const std::uint64_t by_index = 0xFFFFFFFFULL / (FUSED_LS_ROW_DS * std::max<std::size_t>(n_epochs, 1));
    // With a 134,217,728-byte limit and the 225,792 bytes above, this gives min(594, 152174) = 594
    // satellites per chunk. The result is never below 1.
    return static_cast<std::size_t>(std::max<std::uint64_t>(std::min(limit / per_sat, by_index), 1));
}

GpuResult<XpFusedResult> run_xp_fused(const GpuContext& context, const XpFusedRun& run) {
    const std::size_t n_sats = run.params.size();
    const std::size_t n_epochs = run.n_epochs;
    // The size checks run before the empty-batch shortcut, so an empty run with non-empty spans is
    // still an error.
    if (run.seeds.size() != FUSED_SEED_STRIDE * n_sats)
        return std::unexpected(GpuError{"fused XP seed and parameter counts differ"});
    if (run.epoch_minutes.size() != n_sats * n_epochs)
        return std::unexpected(GpuError{"fused XP output minutes must be flattened as n_sats × n_epochs"});
    if (run.ls_rows.size() != FUSED_LS_ROW_DS * n_sats * n_epochs)
        return std::unexpected(GpuError{"fused XP LS data must be flattened as n_sats × n_epochs"});
    XpFusedResult result;
    // An empty batch returns an empty result without building or touching the pipeline.
    if (n_sats == 0) return result;
    const XpFusedPipeline* fused = xp_fused_pipeline();
    if (fused == nullptr) return std::unexpected(GpuError{"XP fused pipeline unavailable"});

    std::size_t max_tesseral = 0;
    for (const auto& p : run.params) max_tesseral = std::max<std::size_t>(max_tesseral, p.tesseral_len);
    // Every buffer is checked against the device limits before it is created: a large
    // batch (1,000 satellites over a week at 5 minutes is over 200 MB of luni-solar rows)
    // runs in chunks of satellites.
    const std::uint64_t limit =
        run.chunk_limit.value_or(std::min(context.max_storage_buffer_binding_size, context.max_buffer_size));
    const auto per_chunk = xp_fused_sats_per_chunk(n_epochs, max_tesseral, limit);
    if (!per_chunk) return std::unexpected(GpuError{"XP fused satellite exceeds the GPU buffer limits"});

    // Output and errors are sized for the whole batch, and each chunk reads back into its own
    // slice of them.
    result.output.resize(2 * FUSED_OUT_ROW_DS * n_sats * n_epochs);
    result.errors.resize(n_sats);
    const auto storage = WGPUBufferUsage_Storage;
    const auto readable = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc;
    for (std::size_t first = 0; first < n_sats; first += *per_chunk) {
        const std::size_t count = std::min(*per_chunk, n_sats - first);
        const std::size_t cells = count * n_epochs;
        const Chunk chunk = chunk_inputs(run, first, count);
        std::vector<float> ls(2 * FUSED_LS_ROW_DS * cells);
        // Cells are satellite-major, so a chunk's luni-solar rows start at row first·n_epochs and
        // run for count·n_epochs rows.
        xp_fused_gpu_pack_parallel_body(run.ls_rows.subspan(FUSED_LS_ROW_DS * first * n_epochs, FUSED_LS_ROW_DS * cells),
                                        ls);
        const std::vector<float> minutes = pack_double_single(run.epoch_minutes.subspan(first * n_epochs, cells));
        // The uniform carries the chunk's satellite count and the epoch count, followed by two
        // zero words that make it four words long.
        const std::array<std::uint32_t, 4> params{static_cast<std::uint32_t>(count),
                                                  static_cast<std::uint32_t>(n_epochs), 0, 0};

        auto seed_buffer = create_buffer_with(context, "xp_fused_seed_rows",
                                              bytes_of(run.seeds.subspan(FUSED_SEED_STRIDE * first, FUSED_SEED_STRIDE * count)),
                                              storage);
        if (!seed_buffer) return std::unexpected(seed_buffer.error());
        auto param_buffer = create_buffer_with(context, "xp_fused_sat_params",
                                               bytes_of(std::span<const XPSatMode1Params>(chunk.params)), storage);
        if (!param_buffer) return std::unexpected(param_buffer.error());
        auto ls_buffer = create_buffer_with(context, "xp_fused_ls_data", bytes_of(std::span<const float>(ls)), storage);
        if (!ls_buffer) return std::unexpected(ls_buffer.error());
        auto minutes_buffer = create_buffer_with(context, "xp_fused_epoch_minutes",
                                                 bytes_of(std::span<const float>(minutes)), storage);
        if (!minutes_buffer) return std::unexpected(minutes_buffer.error());
        // Each cell takes 6 values × 2 floats × 4 bytes = 48 bytes. The floor of 8 bytes keeps a
        // chunk with zero epochs from requesting an empty buffer.
        auto output_buffer = create_buffer(context, "xp_fused_output", std::max<std::uint64_t>(48ULL * cells, 8),
                                           readable);
        if (!output_buffer) return std::unexpected(output_buffer.error());
        // Every invocation writes its code last: one that never gets there keeps -1 and
        // fails its satellite rather than passing for a success.
        const std::vector<std::int32_t> unfinished(count, -1);
        auto error_buffer = create_buffer_with(context, "xp_fused_errors",
                                               bytes_of(std::span<const std::int32_t>(unfinished)), readable);
        if (!error_buffer) return std::unexpected(error_buffer.error());
        auto uniform = create_buffer_with(context, "xp_fused_params", bytes_of(std::span<const std::uint32_t>(params)),
                                          WGPUBufferUsage_Uniform);
        if (!uniform) return std::unexpected(uniform.error());
        auto tesseral_buffer = create_buffer_with(context, "xp_fused_tesseral_tables",
                                                  bytes_of(std::span<const double>(chunk.tesseral)), storage);
        if (!tesseral_buffer) return std::unexpected(tesseral_buffer.error());

        const Pass pass{"xp_fused",
                        &fused->pipeline,
                        {&*seed_buffer, &*param_buffer, &*ls_buffer, &*minutes_buffer, &*output_buffer, &*error_buffer,
                         &*uniform, &fused->drag_density_table, &*tesseral_buffer},
                        static_cast<std::uint32_t>((count + workgroup_size - 1) / workgroup_size),
                        1};
        const auto out = std::span<float>(result.output).subspan(2 * FUSED_OUT_ROW_DS * first * n_epochs,
                                                                  2 * FUSED_OUT_ROW_DS * cells);
        const ReadBack reads[] = {{&*output_buffer, writable_bytes_of(out)},
                                  {&*error_buffer, writable_bytes_of(std::span<std::int32_t>(result.errors).subspan(first, count))}};
        // There is one dispatch and one readback per chunk. A failure in any chunk returns an
        // error for the whole run, and the results already read from earlier chunks are discarded
        // with it.
        if (auto done = run_passes(context, "xp_fused_encoder", std::span(&pass, 1), reads); !done)
            return std::unexpected(done.error());
    }
    return result;
}

// Each value is split as hi = float(v) and lo = float(v − hi), so hi + lo recovers v far more
// closely than hi alone; for v = 0.1, lo is about −1.5e−9. The output must hold two floats per
// input value, and a trailing partial row is ignored.
void xp_fused_gpu_pack_parallel_body(std::span<const double> rows, std::span<float> out) {
    const std::size_t n_rows = rows.size() / FUSED_LS_ROW_DS;
    parallel::parallel_for(n_rows, [&](std::size_t r) {
        for (std::size_t k = 0; k < FUSED_LS_ROW_DS; ++k) {
            const double v = rows[FUSED_LS_ROW_DS * r + k];
            const float hi = static_cast<float>(v);
            out[2 * (FUSED_LS_ROW_DS * r + k)] = hi;
            out[2 * (FUSED_LS_ROW_DS * r + k) + 1] = static_cast<float>(v - static_cast<double>(hi));
        }
    });
}

std::vector<std::expected<elements::Ephemeris, propagation::PropagationError>> xp_fused_gpu_readback_parallel_body(
    const XpFusedResult& result, std::span<const std::string> satellite_ids,
    std::span<const time::ModifiedJulianDate> epochs) {
    using propagation::PropagationError;
    using propagation::PropagationErrorKind;
    const std::size_t n_epochs = epochs.size();
    // The grid is derived once from the epochs and shared by every satellite's ephemeris.
    const auto grid = elements::Ephemeris::uniform_grid_of(epochs);
    // Every slot is assigned by exactly one of the three outcomes in the loop below.
    std::vector<std::expected<elements::Ephemeris, PropagationError>> out(
        satellite_ids.size(), std::unexpected(PropagationError::plain(PropagationErrorKind::GpuUnavailable)));
    parallel::parallel_for(satellite_ids.size(), [&](std::size_t s) {
        // Any nonzero code fails the satellite, including the −1 preset for invocations that never
        // finished.
        if (const std::int32_t code = result.errors[s]; code != 0) {
            out[s] = std::unexpected(PropagationError::with_text(
                PropagationErrorKind::InvalidXPState, fmt::format("GPU XP fused propagation returned error code {}", code)));
            return;
        }
        std::vector<elements::CartesianState> states;
        states.reserve(n_epochs);
        for (std::size_t e = 0; e < n_epochs; ++e) {
            const float* row = &result.output[2 * FUSED_OUT_ROW_DS * (s * n_epochs + e)];
            std::array<double, FUSED_OUT_ROW_DS> v{};
            for (std::size_t k = 0; k < FUSED_OUT_ROW_DS; ++k) {
                // Each component is rebuilt in double from its high and low floats.
                v[k] = static_cast<double>(row[2 * k]) + static_cast<double>(row[2 * k + 1]);
                // The first non-finite component fails the whole satellite, and none of its states
                // are kept.
                if (!std::isfinite(v[k])) {
                    out[s] = std::unexpected(PropagationError::with_text(
                        PropagationErrorKind::InvalidXPState,
                        fmt::format("GPU XP propagation produced a non-finite state for satellite {}", satellite_ids[s])));
                    return;
                }
            }
            states.push_back({epochs[e], {v[0], v[1], v[2]}, elements::CartesianVector{v[3], v[4], v[5]}, std::nullopt,
                              frames::ReferenceFrame::TEME});
        }
        // The radius bounds are computed over this satellite's own states and passed to on_grid
        // together with the shared grid.
        const auto bounds = elements::radius_bounds(states);
        out[s] = elements::Ephemeris::on_grid(satellite_ids[s], std::move(states), grid, bounds);
    });
    return out;
}

}  // namespace tarvelo::gpu
