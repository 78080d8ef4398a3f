// The GPU pass of batch SGP4: packing of a satellite group for the kernels, the
// dispatch through the GPU layer and the decoding of its output into states.
#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "common/log.hpp"
#include "config/config.hpp"
#include "gpu/compute.hpp"
#include "gpu/gpu_context.hpp"
#include "gpu/sgp4_gpu.hpp"
#include "parallel/pool.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"

namespace tarvelo::propagation {
namespace {

// Runs one satellite group of a batch through the SGP4 GPU kernels and turns the kernel output
// into a BatchStates grid plus one optional error per row. propagate_gpu first checks the device,
// the pipelines, the setup failures and the frame rotations. It then packs the group's constants
// with pack_constants and hands run_sgp4_gpu two callbacks: tsince writes each chunk's time
// offsets, and sink decodes each chunk's output into the shared states and errors. Any refusal
// comes back as a reason string rather than as a pass. Rows at or above gpu_max_eccentricity are
// then evaluated again on the CPU, and those results overwrite the GPU ones.
constexpr const char* sgp4_gpu_log_target = "tarvelo::propagation::sgp4_batch";
// Rows whose ecco is at least this value are evaluated again by the CPU kernel after the GPU pass.
constexpr double gpu_max_eccentricity = 0.98;

// The kernels' constant fields in their order: these 35 and isimp for every group, 36 more
// for deep space.
std::vector<const std::vector<double>*> near_earth_fields(const SGP4Columns& c) {
    return {&c.mo,      &c.argpo,   &c.inclo,  &c.nodeo, &c.ecco,   &c.no_unkozai, &c.bstar,  &c.mdot,
            &c.argpdot, &c.nodedot, &c.nodecf, &c.cc1,   &c.cc4,    &c.cc5,        &c.d2,     &c.d3,
            &c.d4,      &c.omgcof,  &c.xmcof,  &c.delmo, &c.sinmao, &c.eta,        &c.t2cof,  &c.t3cof,
            &c.t4cof,   &c.t5cof,   &c.radiusearthkm,    &c.xke,    &c.j2,         &c.j3oj2,  &c.aycof,
            &c.xlcof,   &c.con41,   &c.x1mth2, &c.x7thm1};
}

std::vector<const std::vector<double>*> deep_space_fields(const SGP4Columns& c) {
    return {&c.dedt, &c.didt, &c.dmdt, &c.dnodt, &c.domdt, &c.zmos, &c.zmol, &c.se2,  &c.se3,  &c.si2,
            &c.si3,  &c.sl2,  &c.sl3,  &c.sl4,   &c.sgh2,  &c.sgh3, &c.sgh4, &c.sh2,  &c.sh3,  &c.ee2,
            &c.e3,   &c.xi2,  &c.xi3,  &c.xl2,   &c.xl3,   &c.xl4,  &c.xgh2, &c.xgh3, &c.xgh4, &c.xh2,
            &c.xh3,  &c.peo,  &c.pgho, &c.pho,   &c.pinco, &c.plo};
}

// Field-major double-single constants of rows [0, rows).
std::vector<float> pack_constants(const SGP4Columns& c, std::size_t rows, bool deep_space) {
    std::vector<float> out;
    // Every value becomes two floats, a high part and a low part, hence the factor 2 on rows times
    // field count.
    out.reserve(2 * rows * (deep_space ? gpu::sgp4_deep_space_fields : gpu::sgp4_near_earth_fields));
    auto push_column = [&](const std::vector<double>& column) {
        // The layout is field-major: all rows of one field come before the next field. With 3
        // rows, mo fills floats 0-5 and argpo starts at float 6.
        for (std::size_t j = 0; j < rows; ++j) gpu::push_double_single(out, column[j]);
    };
    for (const auto* column : near_earth_fields(c)) push_column(*column);
    // isimp is an integer column, but it goes through the same double-single packing, placed right
    // after the 35 near-earth fields.
    for (std::size_t j = 0; j < rows; ++j) gpu::push_double_single(out, static_cast<double>(c.isimp[j]));
    if (deep_space) {
        for (const auto* column : deep_space_fields(c)) push_column(*column);
    }
    return out;
}

}  // namespace

// Returns the configured work-item count when one is set. Otherwise it returns 50000 scaled by the
// rounded-up square root of the hardware thread count, so 8 threads give 50000 × ceil(2.83) =
// 150000.
std::uint64_t sgp4_gpu_threshold() {
    if (const auto* config = config::Config::get(); config && config->gpu && config->gpu->sgp4_work_items) {
        return *config->gpu->sgp4_work_items;
    }
    const unsigned threads = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the thread count is unknown, and the unscaled base is
    // used then.
    if (threads == 0) return 50000;
    return 50000 * static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(threads))));
}

// The checks run first and in this order, and each failing one returns its reason before any work
// is sent to the GPU.
std::expected<BatchSGP4::GpuPass, std::string> BatchSGP4::propagate_gpu(
    bool deep, std::span<const UtcTime> grid, std::span<const std::optional<std::string>> setup_failures,
    std::span<const std::optional<frames::TEMEFrameTransform>> transforms,
    std::optional<std::uint64_t> buffer_limit) const {
    using Decline = std::unexpected<std::string>;
    const gpu::GpuContext* context = gpu::GpuContext::get();
    // Once get() has given nothing it gives nothing for good, so the reason is there to read.
    if (context == nullptr) return Decline(gpu::gpu_unavailable_reason().value_or("the GPU device was lost"));
    if (gpu::sgp4_pipelines() == nullptr) return Decline("the SGP4 GPU pipelines could not be built");
    // A single failed epoch setup declines the whole pass, which is why the CPU re-runs below can
    // be given no failures.
    for (const auto& failure : setup_failures) {
        if (failure) return Decline("an epoch of the grid could not be set up: " + *failure);
    }
    std::optional<gpu::FrameRotations> rotations;
    // Only the first transform decides the frame. An empty span or an Identity first entry keeps
    // the states in TEME, and no rotations are passed to the kernels.
    const bool teme = transforms.empty() ||
                      (transforms.front() && transforms.front()->kind() == frames::TEMEFrameTransform::Kind::Identity);
    if (!teme) {
        rotations = gpu::frame_rotations_of(transforms);
        if (!rotations) return Decline("the grid's frame rotations could not be prepared for the GPU");
    }
    const SGP4Columns& block = deep ? deep_space : near_earth;
    const std::vector<std::size_t>& indices = deep ? deep_space_indices : near_earth_indices;
    // For deep-space groups only the first non_resonant_count rows of the block are propagated
    // here. The states, errors and packed constants all use this row count.
    const std::size_t rows = deep ? non_resonant_count : static_cast<std::size_t>(near_earth.rows);
    const std::string message = deep ? "encountered a GPU deep-space batch error" : "encountered a GPU batch error";
    GpuPass pass;
    try {
        // The states grid is rows × grid epochs, and running out of memory here declines the pass
        // instead of throwing.
        pass.states = BatchStates(rows, grid.size());
    } catch (const std::bad_alloc&) {
        return Decline("the states of the GPU pass could not be allocated");
    }
    pass.errors.resize(rows);
    const std::vector<float> constants = pack_constants(block, rows, deep);
    gpu::Sgp4GpuRun run;
    run.deep_space = deep;
    run.n_sats = rows;
    run.n_epochs = grid.size();
    run.constants = constants;
    run.rotations = rotations ? &*rotations : nullptr;
    run.chunk_limit = buffer_limit;
    // Fills the offsets for epochs [first, first + count) in epoch-major order, two floats per
    // row: the float nearest the minutes, then the float of the remainder. For 1000.1 minutes the
    // high part is 1000.0999755859375 and the low part is about 2.44e-5, so their sum recovers the
    // double far below float precision.
    auto tsince = [&](std::size_t first, std::size_t count, std::span<float> out) {
        std::size_t i = 0;
        for (std::size_t e = first; e < first + count; ++e) {
            for (std::size_t j = 0; j < rows; ++j, i += 2) {
                // A row past SGP4's reach runs at its epoch; the sink refuses it.
                double minutes = minutes_between(epochs[indices[j]], grid[e]);
                if (beyond_sgp4_reach(minutes)) minutes = 0.0;
                out[i] = static_cast<float>(minutes);
                out[i + 1] = static_cast<float>(minutes - static_cast<double>(out[i]));
            }
        }
    };
    // Decodes one chunk of count epochs starting at first. Item k*rows + j of the chunk is row j
    // at epoch first + k, and its output is 12 floats, six high/low pairs that value adds
    // together. Each parallel task writes only its own row of states and its own errors entry.
    auto sink = [&](std::size_t first, std::size_t count, std::span<const float> output,
                    std::span<const std::int32_t> codes) {
        auto value = [&](std::size_t o) { return static_cast<double>(output[o]) + static_cast<double>(output[o + 1]); };
        parallel::parallel_for(rows, [&](std::size_t j) {
            BatchSample* row = pass.states.row(j);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t item = k * rows + j;
                const std::int32_t code = codes[item];
                BatchSample& state = row[first + k];
                // The reach test is repeated here because tsince forced such rows to offset zero,
                // so their code alone would report success.
                const bool far = beyond_sgp4_reach(minutes_between(epochs[indices[j]], grid[first + k]));
                if (far || code != 0) {
                    const double nan = std::numeric_limits<double>::quiet_NaN();
                    state = {{nan, nan, nan}, {nan, nan, nan}};
                    // Only the row's first failure is recorded; later failing epochs just get NaN
                    // states.
                    if (!pass.errors[j])
                        pass.errors[j] = far ? far_epoch_refusal(catalogue_numbers[indices[j]])
                                             : batch_code_error(code, message);
                    continue;
                }
                const std::size_t o = 12 * item;
                state = {{value(o), value(o + 2), value(o + 4)}, {value(o + 6), value(o + 8), value(o + 10)}};
            }
        });
    };
    // A failure of the GPU run itself is logged and returned as the decline reason, and the partly
    // written pass is dropped.
    if (auto done = gpu::run_sgp4_gpu(*context, run, tsince, sink); !done) {
        TARVELO_WARN(sgp4_gpu_log_target, "BatchSGP4 GPU pass declined, running on the CPU: {}", done.error().message());
        return Decline(done.error().message());
    }
    // Double-single sine, cosine and arctangent rest on f32 seeds whose error near perigee grows as
    // 1/(1-e)^2: past this eccentricity a GPU state can be kilometres off with no error code, so those
    // rows are evaluated again by the CPU kernel.
    // Setup failures have been refused above, so none remain for the CPU rows.
    const std::vector<std::optional<std::string>> no_failures(grid.size());
    const BatchSGP4ChunkContext cpu_context{grid, no_failures, epochs, catalogue_numbers, transforms};
    // Each high-eccentricity row is propagated alone over the whole grid with a one-row slice, and
    // its CPU states replace every GPU state of that row.
    for (std::size_t j = 0; j < rows; ++j) {
        if (block.ecco[j] < gpu_max_eccentricity) continue;
        auto cpu = propagate_chunk({block.slice(j, j + 1), {indices[j]}, deep}, cpu_context);
        std::copy_n(cpu.states.row(0), grid.size(), pass.states.row(j));
        // The GPU error is cleared first so the row keeps only the CPU outcome: the CPU's first
        // error if it reported one, and none otherwise.
        pass.errors[j].reset();
        if (!cpu.errors.empty()) pass.errors[j] = std::move(cpu.errors.front()).error();
    }
    return pass;
}

}  // namespace tarvelo::propagation
