#pragma once
// Fused SGP4-XP propagation on the GPU: one native-f64 invocation per satellite
// integrates its mean elements from the element epoch in both directions and writes
// each output epoch's TEME state as the front passes it. The host prepares every
// input (seed rows, per-satellite parameters, tesseral tables, luni-solar rows at
// the output cells); this layer packs, chunks, dispatches and reads back.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "elements/ephemeris.hpp"
#include "gpu/compute.hpp"
#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::gpu {

inline constexpr std::size_t FUSED_SEED_STRIDE = 13;  // n, chi, psi, af, ag, L, their rates, t (min)
inline constexpr std::size_t FUSED_LS_ROW_DS = 14;    // luni-solar values per output cell
inline constexpr std::size_t FUSED_OUT_ROW_DS = 6;    // x, y, z (km), vx, vy, vz (km/s), TEME

// One satellite's parameters exactly as the kernel reads them (72 bytes, little-endian).
struct XPSatMode1Params {
    std::uint32_t ls_mode = 0;  // 3: instantaneous luni-solar rates and a fixed 95-minute step
    std::uint32_t include_drag = 0;
    std::uint32_t include_tesral = 0;
    std::uint32_t include_rp = 0;
    std::int32_t resonance_type = 0;
    std::uint32_t tesseral_offset = 0;  // this satellite's slice of the tesseral values
    std::uint32_t tesseral_len = 0;
    std::uint32_t _pad2 = 0;
    double epoch_ds50 = 0.0;  // element epoch, days since 1950 January 0.0 UTC
    double drag_coeff = 0.0;
    double rp_coeff = 0.0;
    double initial_step = 0.0;         // minutes
    double tesral_epoch_phase = 0.0;   // Greenwich sidereal angle at the epoch (rad)
};
static_assert(sizeof(XPSatMode1Params) == 72);

// Removes every span from "// @@FUSED_STRIP_BEGIN@@" to "// @@FUSED_STRIP_END@@" (markers
// included, the newline after an end marker kept); an unterminated span drops the rest.
[[nodiscard]] std::string strip_fused_sections(std::string_view text);

struct GPUXPFused {
    // The double-single library, the stripped XP model source and the fused kernel.
    [[nodiscard]] static std::string fused_shader_source();
};

// The fused pipeline with the model's drag density table, built once per process;
// nullptr when the GPU is unavailable, lacks 64-bit float shaders or the build fails.
struct XpFusedPipeline {
    ComputePipeline pipeline;
    Buffer drag_density_table;
};
[[nodiscard]] const XpFusedPipeline* xp_fused_pipeline();

// The inputs of one run, in dispatch order; cells are satellite-major (s x n_epochs + e).
struct XpFusedRun {
    std::size_t n_epochs = 0;
    std::span<const double> seeds;            // FUSED_SEED_STRIDE per satellite
    std::span<const XPSatMode1Params> params;  // one per satellite
    std::span<const double> ls_rows;          // FUSED_LS_ROW_DS per cell
    std::span<const double> epoch_minutes;    // one per cell, ascending within a satellite
    std::span<const double> tesseral_values;  // every satellite's table back to back
    std::optional<std::uint64_t> chunk_limit;  // bytes per buffer; the device limits by default
};

struct XpFusedResult {
    std::vector<float> output;         // 2 x FUSED_OUT_ROW_DS floats per cell
    std::vector<std::int32_t> errors;  // one code per satellite
};

// Satellites per dispatch so that every buffer of a chunk fits `limit` bytes, or
// nothing when one satellite alone does not.
[[nodiscard]] std::optional<std::size_t> xp_fused_sats_per_chunk(std::size_t n_epochs,
                                                                 std::size_t max_tesseral_len, std::uint64_t limit);

// Runs every satellite in as many dispatches as the limits need. A GPU failure, or a
// satellite whose buffers cannot fit, is an error value.
[[nodiscard]] GpuResult<XpFusedResult> run_xp_fused(const GpuContext& context, const XpFusedRun& run);

// The luni-solar rows as double-single pairs (28 floats a row), one row per work item.
void xp_fused_gpu_pack_parallel_body(std::span<const double> rows, std::span<float> out);

// One outcome per satellite of the result, in dispatch order: an error code gives
// InvalidXPState "GPU XP fused propagation returned error code {}", a non-finite state
// "GPU XP propagation produced a non-finite state for satellite {}"; otherwise the
// TEME ephemeris at `epochs` (as the caller passed them), NORAD number 99999.
[[nodiscard]] std::vector<std::expected<elements::Ephemeris, propagation::PropagationError>>
xp_fused_gpu_readback_parallel_body(const XpFusedResult& result, std::span<const std::string> satellite_ids,
                                    std::span<const time::ModifiedJulianDate> epochs);

}  // namespace tarvelo::gpu
