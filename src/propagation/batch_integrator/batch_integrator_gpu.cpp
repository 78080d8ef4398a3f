// The GPU branch of the batch integrator: fixed-step Gauss-Jackson 8 of every satellite on
// the GPU, one thread per satellite, in chunks of satellites that fit the device limits.
// Every satellite starts at the window start: a state at another epoch is first brought
// there on the CPU with the same settings.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "bodies/earth_model.hpp"
#include "common/log.hpp"
#include "eop/space_weather.hpp"
#include "gpu/gj8_gpu.hpp"
#include "gpu/gpu_context.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"
#include "propagation/batch_integrator/gpu_arc_screen.hpp"
#include "propagation/batch_integrator/gpu_drag_passes.hpp"
#include "propagation/batch_integrator/gpu_output_sampling.hpp"
#include "propagation/grid_count.hpp"
#include "propagation/integrator/epoch_data.hpp"
#include "propagation/integrator/force_model.hpp"
#include "propagation/integrator/gauss_jackson8.hpp"
#include "propagation/integrator/integration_state.hpp"

namespace tarvelo::propagation {
namespace {

constexpr std::string_view GPU_LOG_TARGET = "tarvelo::propagation::batch_integrator::gpu";
constexpr double STAGE_NODES[] = {0.2, 0.3, 0.8, 0.8888888888888888, 1.0};

using Decline = std::unexpected<std::string>;

void report_stage(std::string_view name, double seconds) {
    TARVELO_LOG(Debug, GPU_LOG_TARGET, "[tarvelo::gpu_profile] {}: {:.3f}s", name, seconds);
}

// TARVELO_GPU_MAX_SATS_PER_CHUNK as a positive decimal count (an optional leading "+").
std::optional<std::uint64_t> chunk_cap() {
    const char* text = std::getenv("TARVELO_GPU_MAX_SATS_PER_CHUNK");
    if (text == nullptr) return std::nullopt;
    std::string_view v(text);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || n == 0) return std::nullopt;
    return n;
}

std::uint32_t force_flags_of(const ForceModelSettings& f) {
    using namespace gpu;
    std::uint32_t flags = FLAG_GRAVITY;
    if (f.include_drag) flags |= FLAG_DRAG | FLAG_DRAG_NRLMSISE;
    if (f.use_srp) flags |= FLAG_SRP;
    if (f.use_srp && f.use_shadow) flags |= FLAG_SHADOW;
    for (const auto body : f.third_bodies) {
        if (body == bodies::CelestialBody::Sun) flags |= FLAG_SUN_THIRD;
        if (body == bodies::CelestialBody::Moon) flags |= FLAG_MOON_THIRD;
    }
    if (f.include_tides) flags |= FLAG_TIDES;
    return flags;
}

template <typename T>
gpu::GpuResult<gpu::Buffer> storage_of(const gpu::GpuContext& context, std::string_view label,
                                       const std::vector<T>& values) {
    return gpu::create_buffer_with(context, label, gpu::bytes_of(std::span<const T>(values)), WGPUBufferUsage_Storage);
}

// What every chunk of one call shares.
struct GpuCall {
    const gpu::GpuContext* context = nullptr;
    bool drag = false;
    bool fused = false;                                  // NRLMSISE-00 in the kernel
    double h = 0.0;                                      // the common step, s
    std::uint32_t n = 0;                                 // predict-evaluate-correct steps after the start-up
    std::vector<time::ModifiedJulianDate> force_epochs;  // start, the start-up stage nodes, the march
    std::vector<time::ModifiedJulianDate> grid;          // the state of row i is at start + i h
    std::vector<time::ModifiedJulianDate> outputs;       // in the caller's time system
    std::vector<time::ModifiedJulianDate> instants;      // the outputs in the grid's time system
    gpu::Buffer epoch_data;
    gpu::Gj8PropagateInput request;  // all but the chunk's buffers and satellite count
};

// The context and the integrator pipeline of the drag variant the settings ask for.
std::expected<GpuCall, std::string> open_device(const ForceModelSettings& f) {
    GpuCall call;
    const auto context = gpu::f64_context();
    if (!context) return Decline(context.error());
    call.context = *context;
    call.request.context = call.context;
    call.request.resources = gpu::gj8_gpu_resources();
    call.drag = f.include_drag;
    call.fused = call.drag && fused_density_requested();
    const gpu::Gj8Variant variant = !call.drag ? gpu::Gj8Variant::NoDrag
                                    : call.fused ? gpu::Gj8Variant::Fused
                                                 : gpu::Gj8Variant::DensityTable;
    if (call.request.resources == nullptr || gpu::gj8_pipeline(variant) == nullptr)
        return Decline("the Gauss-Jackson 8 GPU pipelines could not be built");
    return call;
}

// The orbit-class step of every satellite, never above the settings' or the output step.
double common_step(std::span<const BatchIntegratorEntry> roster, double step_size, double output_step) {
    double h_cap = std::numeric_limits<double>::infinity();
    for (const double c : {std::abs(step_size), std::abs(output_step)})
        if (!std::isnan(c)) h_cap = std::min(h_cap, c);
    double h = h_cap;
    for (const auto& entry : roster) {
        const auto& st = entry.initial_state;
        const Eigen::Vector3d v = st.velocity ? st.velocity->to_eigen() : Eigen::Vector3d::Zero();
        const double c = gauss_jackson8_step_size(st.position.to_eigen(), v, h_cap);
        if (!std::isnan(c)) h = std::min(h, c);
    }
    return h;
}

// The step count after the start-up, or why the window is not for the GPU.
std::expected<std::uint32_t, std::string> march_steps(double span, double h) {
    const double steps = std::ceil((span - 8.0 * h) / h);
    if (!(h > 0.0) || !std::isfinite(h) || std::abs(span - 8.0 * h) < 1e-9 || !(steps >= 1.0)) {
        TARVELO_WARN(GPU_LOG_TARGET,
                     "BatchIntegrator GPU path: window <= 8 startup steps ({:.3}s vs h={:.3}s); falling back to CPU",
                     span, h);
        return Decline(fmt::format("the window of {:.3} s spans at most the 8 start-up steps of {:.3} s", span, h));
    }
    return static_cast<std::uint32_t>(steps);
}

// Force epochs: start, the Dormand-Prince stage nodes of the 8 start-up steps, then the
// march; the state grid: start + i h. `start` is the integration epoch, so that a step of h
// seconds is h seconds of elapsed time across a leap second.
void build_grids(GpuCall& call, const time::ModifiedJulianDate& start) {
    const double h = call.h;
    call.force_epochs.reserve(call.n + gpu::gj8_startup_epoch_count);
    call.force_epochs.push_back(start);
    for (int i = 0; i < 8; ++i)
        for (const double c : STAGE_NODES) call.force_epochs.push_back(advance_epoch(start, (i + c) * h));
    for (std::uint32_t j = 0; j < call.n; ++j) call.force_epochs.push_back(advance_epoch(start, (9.0 + j) * h));
    call.grid.reserve(call.n + 9);
    for (std::uint32_t i = 0; i < call.n + 9; ++i) call.grid.push_back(i == 0 ? start : advance_epoch(start, i * h));
}

EpochDataFlags epoch_data_flags(const ForceModelSettings& f) {
    const auto has = [&](bodies::CelestialBody b) { return std::ranges::find(f.third_bodies, b) != f.third_bodies.end(); };
    EpochDataFlags flags;
    flags.sun = has(bodies::CelestialBody::Sun) || f.use_srp || f.include_tides;
    flags.moon = has(bodies::CelestialBody::Moon) || f.include_tides;
    flags.ephemeris_source = static_cast<std::uint8_t>(f.ephemeris_source);
    flags.nrlmsise = f.include_drag;
    return flags;
}

// The epoch-data blocks of every force epoch, packed on the pool and uploaded once.
gpu::GpuResult<gpu::Buffer> upload_epoch_data(const GpuCall& call, const EpochDataFlags& flags) {
    std::vector<float> blocks;
    {
        // The first block loads the tables every worker then reads.
        std::vector<float> first;
        std::optional<DragInputsSlot> slot;
        pack_epoch_data(first, call.force_epochs.front(), flags, slot);
    }
    blocks.reserve(call.force_epochs.size() * EPOCH_DATA_STRIDE);
    for (auto& block : pack_epoch_data_parallel_body(call.force_epochs, 256, flags))
        blocks.insert(blocks.end(), block.begin(), block.end());
    return storage_of(*call.context, "gj8_epoch_data", blocks);
}

// Satellites per chunk, so that one chunk's output fits the device limits.
std::expected<std::uint64_t, std::string> chunk_size(const gpu::GpuContext& context, std::uint32_t n,
                                                     std::size_t count) {
    const std::uint64_t limit = std::min(context.max_storage_buffer_binding_size, context.max_buffer_size);
    const std::uint64_t per_sat = static_cast<std::uint64_t>(n + 9) * gpu::gj8_row_bytes;
    if (per_sat > limit) {
        TARVELO_LOG(Debug, GPU_LOG_TARGET, "BatchIntegrator GPU path declined: {} B per satellite over the {} B limit",
                    per_sat, limit);
        return Decline(fmt::format("one satellite's output of {} B exceeds the device limit of {} B", per_sat, limit));
    }
    std::uint64_t chunk = std::max<std::uint64_t>(1, limit / per_sat);
    if (const auto cap = chunk_cap()) chunk = std::min(chunk, *cap);
    if (chunk < count) {
        TARVELO_LOG(Debug, GPU_LOG_TARGET,
                    "BatchIntegrator GPU: chunking {} sats into groups of {} ({} B/sat output vs {} B device buffer limit)",
                    count, chunk, per_sat, limit);
    }
    return chunk;
}

// The host rows of every satellite, started at the window start; a satellite whose state
// cannot be brought there keeps zero rows, its index and its error.
struct GpuRoster {
    std::vector<std::optional<PropagationError>> slots;
    std::vector<double> initial;  // 6 per satellite: TEME km, km/s
    std::vector<float> props;     // 4 per satellite: Cd, drag A/m, Cr, radiation A/m
};

GpuRoster prepare_roster(std::span<const BatchIntegratorEntry> roster,
                         std::vector<std::expected<elements::CartesianState, PropagationError>> at_start) {
    const std::size_t count = roster.size();
    GpuRoster out{std::vector<std::optional<PropagationError>>(count), std::vector<double>(6 * count, 0.0),
                  std::vector<float>(4 * count, 0.0F)};
    for (std::size_t i = 0; i < count; ++i) {
        const auto& state = at_start[i];
        if (!state) {
            out.slots[i] = state.error();
            continue;
        }
        const double row[] = {state->position.x,  state->position.y,  state->position.z,
                              state->velocity->x, state->velocity->y, state->velocity->z};
        std::copy(std::begin(row), std::end(row), out.initial.begin() + static_cast<std::ptrdiff_t>(6 * i));
        const auto& p = roster[i].properties;
        const bool massive = p.mass > 0.0;
        out.props[4 * i] = static_cast<float>(p.drag_coefficient);
        out.props[4 * i + 1] = static_cast<float>(massive ? p.drag_area / p.mass : 0.0);
        out.props[4 * i + 2] = static_cast<float>(p.srp_coefficient);
        out.props[4 * i + 3] = static_cast<float>(massive ? p.srp_area / p.mass : 0.0);
    }
    return out;
}

// The chunk's property and initial-state rows, and the two history buffers.
gpu::GpuResult<gpu::Gj8RunBuffers> chunk_buffers(const GpuCall& call, const GpuRoster& roster, std::size_t first,
                                                 std::size_t m) {
    const auto rows = [&](const auto& all, std::size_t width) {
        using T = typename std::decay_t<decltype(all)>::value_type;
        return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(width * first),
                              all.begin() + static_cast<std::ptrdiff_t>(width * (first + m)));
    };
    auto p = storage_of(*call.context, "gj8_sat_props", rows(roster.props, 4));
    if (!p) return std::unexpected(p.error());
    auto s = storage_of(*call.context, "gj8_initial_state", rows(roster.initial, 6));
    if (!s) return std::unexpected(s.error());
    const std::uint64_t history = std::max<std::uint64_t>(m * gpu::gj8_history_bytes_per_sat, 4);
    auto a = gpu::create_buffer(*call.context, "gj8_history_a", history, WGPUBufferUsage_Storage);
    if (!a) return std::unexpected(a.error());
    auto b = gpu::create_buffer(*call.context, "gj8_history_b", history, WGPUBufferUsage_Storage);
    if (!b) return std::unexpected(b.error());
    return gpu::Gj8RunBuffers{std::move(*p), std::move(*s), std::move(*a), std::move(*b)};
}

// A chunk's final run; with table drag also the densities it flew with and those along its
// own arc (satellite-major over the force epochs), read back for the host to weigh.
struct ChunkRun {
    gpu::Gj8GpuOutput output;
    std::vector<double> flown, along;
};

// The density along the trajectory is not known before it is integrated: a run without drag
// gives the first table, each run with drag the next one. Tables and earlier runs stay alive
// until the chunk is read. The table of the final arc itself is made too, to be set against
// the one it flew with.
gpu::GpuResult<ChunkRun> run_with_density_tables(const GpuCall& call, const gpu::Gj8PropagateInput& request) {
    const std::uint32_t m = request.n_sats;
    const std::uint64_t values = static_cast<std::uint64_t>(m) * (call.n + gpu::gj8_startup_epoch_count);
    gpu::Gj8PropagateInput preview = request;
    preview.force_flags &= ~(gpu::FLAG_DRAG | gpu::FLAG_DRAG_NRLMSISE);
    gpu::GpuResult<gpu::Gj8GpuOutput> output = std::unexpected(gpu::GpuError{"no run"});
    {
        gpu::ProfileSpan span("batch.nrlmsise.no_drag_preview", report_stage);
        output = gpu::gj8_gpu_propagate(preview, {});
    }
    std::vector<gpu::Gj8GpuOutput> runs;
    std::vector<gpu::Buffer> tables;
    std::vector<double> host;
    const unsigned passes = density_table_passes();
    const bool on_host = host_density_requested();
    // The table along `run`'s rows: on the device, or on the host when asked or when the device
    // table cannot be made.
    const auto table_along = [&](const gpu::Gj8GpuOutput& run, unsigned pass) -> gpu::GpuResult<bool> {
        if (!on_host) {
            gpu::ProfileSpan span(fmt::format("batch.nrlmsise.density_table_gpu_pass{}", pass), report_stage);
            auto table = gpu::gj8_gpu_density_table(*call.context, run, m, call.n + 9, call.epoch_data, request.r_eq);
            if (table) {
                tables.push_back(std::move(*table));
                return true;
            }
        }
        gpu::ProfileSpan span(fmt::format("batch.nrlmsise.density_table_pass{}", pass), report_stage);
        auto rows = gpu::gj8_gpu_readback(*call.context, run);
        if (!rows) return std::unexpected(rows.error());
        host = host_density_table(*rows, m, call.n + 9, call.force_epochs, request.r_eq);
        return false;
    };
    const auto read_table = [&](bool on_device) -> gpu::GpuResult<std::vector<double>> {
        if (!on_device) return std::move(host);
        return gpu::gj8_gpu_read_density(*call.context, tables.back(), values);
    };
    ChunkRun out;
    bool flown_on_device = false;
    for (unsigned pass = 1; pass <= passes && output; ++pass) {
        const auto made = table_along(*output, pass);
        if (!made) return std::unexpected(made.error());
        flown_on_device = *made;
        runs.push_back(std::move(*output));
        gpu::ProfileSpan span(fmt::format("batch.nrlmsise.drag_pass{}", pass), report_stage);
        output = flown_on_device ? gpu::gj8_gpu_propagate(request, {{}, &tables.back()})
                                 : gpu::gj8_gpu_propagate(request, {host, nullptr});
        if (output && !flown_on_device) out.flown = std::move(host);
    }
    if (!output) return std::unexpected(output.error());
    if (flown_on_device) {
        auto flown = read_table(true);
        if (!flown) return std::unexpected(flown.error());
        out.flown = std::move(*flown);
    }
    const auto made = table_along(*output, passes + 1);
    if (!made) return std::unexpected(made.error());
    auto along = read_table(*made);
    if (!along) return std::unexpected(along.error());
    out.along = std::move(*along);
    out.output = std::move(*output);
    return out;
}

// One chunk's run by the drag strategy.
gpu::GpuResult<ChunkRun> run_chunk(const GpuCall& call, const gpu::Gj8RunBuffers& buffers, std::size_t m) {
    gpu::Gj8PropagateInput request = call.request;
    request.buffers = &buffers;
    request.n_sats = static_cast<std::uint32_t>(m);
    if (call.drag && !call.fused) return run_with_density_tables(call, request);
    gpu::GpuResult<gpu::Gj8GpuOutput> output = std::unexpected(gpu::GpuError{"no run"});
    if (!call.drag) {
        output = gpu::gj8_gpu_propagate(request, {});
    } else {
        gpu::ProfileSpan span("batch.nrlmsise.fused_pass", report_stage);
        output = gpu::gj8_gpu_propagate(request, {}, true);
    }
    if (!output) return std::unexpected(output.error());
    return ChunkRun{std::move(*output), {}, {}};
}

// Every row of every satellite of the chunk through the screen, read in slices of at most
// 32 MiB so that the host holds a bounded part of the run at a time.
gpu::GpuResult<void> screen_rows(const GpuCall& call, const gpu::Gj8GpuOutput& output, std::uint32_t m,
                                 GpuArcScreen& screen) {
    constexpr std::uint64_t SLICE_BYTES = 32ULL << 20;
    const std::uint32_t points = call.n + 9;
    const auto per_slice = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(SLICE_BYTES / (std::uint64_t{m} * gpu::gj8_row_bytes), 2, points));
    std::vector<std::uint32_t> rows;
    for (std::uint32_t first = 0; first < points; first += per_slice) {
        const std::uint32_t count = std::min(per_slice, points - first);
        rows.resize(count);
        std::iota(rows.begin(), rows.end(), first);
        auto got = gpu::gj8_gpu_sample_output(*call.context, output, m, points, rows);
        if (!got) return std::unexpected(got.error());
        screen.take(*got, first, count);
    }
    return {};
}

// The chunk's outcome slots: preparation errors, then a table-drag arc past the drag bound
// (its index recorded for the CPU), then where the rows stop as the CPU would.
std::vector<std::optional<PropagationError>> chunk_verdicts(const GpuRoster& roster,
                                                            std::span<const BatchIntegratorEntry> entries,
                                                            std::size_t first, const GpuArcScreen& screen,
                                                            std::vector<BeyondDragBound>& beyond_drag_bound) {
    std::vector<std::optional<PropagationError>> slots(entries.size());
    for (std::size_t s = 0; s < entries.size(); ++s) {
        if (roster.slots[first + s]) {
            slots[s] = roster.slots[first + s];
        } else if (const double gap = screen.drag_gap(s); !(gap <= GPU_DRAG_BOUND_M)) {
            slots[s] = PropagationError::with_text(
                PropagationErrorKind::GpuUnsupportedSetting,
                fmt::format("table drag for {}: the density it was flown with, not that along its arc, and the "
                            "fixed step's coarse meeting with its perigee passes may move it {:.0f} m (over the "
                            "{:.0f} m bound), as a perigee too low or a re-entry in the window does; "
                            "DevicePreference.Auto integrates it on the CPU",
                            entries[s].satellite_id, gap, GPU_DRAG_BOUND_M));
            beyond_drag_bound.push_back({first + s, gap});
        } else {
            slots[s] = screen.stop(s);
        }
    }
    return slots;
}

}  // namespace

std::expected<BatchIntegrator::GpuBatchRun, std::string> BatchIntegrator::propagate_gpu(
    const BatchWindow& window) const {
    const auto& [start, end, step, target_frame, device] = window;
    const ForceModelSettings& f = settings_.force_model;
    const auto failed = [&](const PropagationError& error) { return GpuBatchRun{fail_all(error), {}}; };
    auto opened = open_device(f);
    if (!opened) return Decline(std::move(opened.error()));
    GpuCall& call = *opened;

    const auto span = seconds_between(start, end);
    if (!span) return Decline(span.error().message());
    call.h = common_step(roster_, settings_.step_size, step.in_seconds());
    const auto steps = march_steps(*span, call.h);
    if (!steps) return Decline(std::move(steps.error()));
    call.n = *steps;
    // The force-epoch grid is sized from the window and the step: bounded before it is built.
    if (auto count = grid_epoch_count(*span, call.h); !count) return failed(count.error());
    call.outputs.push_back(start);
    const std::uint64_t expected_outputs = static_cast<std::uint64_t>(std::ceil(*span / step.in_seconds())) + 1;
    auto later = batch_output_epochs(start, end, step, expected_outputs);
    if (!later) return failed(later.error());
    call.outputs.insert(call.outputs.end(), later->begin(), later->end());
    const time::ModifiedJulianDate origin = integration_epoch(start);
    call.instants.reserve(call.outputs.size());
    for (const auto& epoch : call.outputs) {
        const auto instant = epoch.to_system(origin.time_system);
        if (!instant)
            return failed(PropagationError::with_text(
                PropagationErrorKind::EOPUnavailable,
                fmt::format("epoch conversion across time systems failed: {}", instant.error().message())));
        call.instants.push_back(*instant);
    }
    const auto chunk = chunk_size(*call.context, call.n, roster_.size());
    if (!chunk) return Decline(std::move(chunk.error()));
    if (roster_.empty()) return GpuBatchRun{};

    // Drag reads the space-weather table at every force epoch; without it the density would
    // quietly take default indices, so the call fails as the CPU force model does.
    if (f.include_drag) {
        if (const auto table = eop::SpaceWeather::table(); !table)
            return failed(PropagationError::space_weather_unavailable(table.error().message()));
    }
    build_grids(call, origin);
    // The device turns the Earth by the rotation packed per epoch, which without finals.1980 rows
    // would be sidereal time alone: the table (whose days are contiguous) must hold both ends of
    // the window, as every step of the CPU path requires.
    for (const auto& epoch : {call.force_epochs.front(), call.force_epochs.back()}) {
        RunContext context;
        if (auto rotation = body_fixed_rotation(epoch, context); !rotation) return failed(rotation.error());
    }
    if (f.include_drag) {
        if (const auto covered = drag_inputs_cover(call.force_epochs); !covered)
            return failed(PropagationError::space_weather_unavailable(covered.error().message()));
    }
    auto epoch_data = upload_epoch_data(call, epoch_data_flags(f));
    if (!epoch_data) {
        TARVELO_LOG(Debug, GPU_LOG_TARGET, "BatchIntegrator GPU path declined: {}", epoch_data.error().message());
        return Decline("the epoch data could not be uploaded: " + epoch_data.error().message());
    }
    call.epoch_data = std::move(*epoch_data);
    const GpuRoster prepared = prepare_roster(roster_, states_at(start));

    const bodies::EarthModel& earth = bodies::earth_model(f.gravity_model);
    gpu::Gj8PropagateInput& request = call.request;
    request.epoch_data = &call.epoch_data;
    request.mu = earth.mu;
    request.r_eq = earth.equatorial_radius;
    request.earth_radius = static_cast<float>(earth.equatorial_radius);
    request.h = call.h;
    request.gravity_degree =
        std::min<std::uint32_t>(f.gravity_order.value_or(gpu::gj8_buffer_degree), gpu::gj8_buffer_degree);
    request.force_flags = force_flags_of(f);
    request.n_steps = call.n;

    const OutputSamplingPlan plan = plan_output_sampling(call.grid, call.instants, origin, call.h, call.drag);
    GpuBatchRun run;
    run.outcomes.reserve(roster_.size());
    for (std::size_t first = 0; first < roster_.size(); first += *chunk) {
        const std::size_t m = std::min<std::size_t>(*chunk, roster_.size() - first);
        const auto entries = std::span(roster_).subspan(first, m);
        auto buffers = chunk_buffers(call, prepared, first, m);
        auto ran = buffers ? run_chunk(call, *buffers, m)
                           : gpu::GpuResult<ChunkRun>(std::unexpected(buffers.error()));
        std::optional<GpuDensityPair> drag;
        if (ran && !ran->flown.empty())
            drag = GpuDensityPair{ran->flown, ran->along, std::span(prepared.props).subspan(4 * first, 4 * m)};
        GpuArcScreen screen(m, call.grid, call.h, request.mu, drag);
        auto screened = ran ? screen_rows(call, ran->output, static_cast<std::uint32_t>(m), screen)
                            : gpu::GpuResult<void>(std::unexpected(ran.error()));
        gpu::GpuResult<std::vector<double>> rows = std::unexpected(gpu::GpuError{"not run"});
        if (!screened) {
            rows = std::unexpected(screened.error());
        } else {
            std::optional<gpu::ProfileSpan> readback;
            if (call.drag) readback.emplace("batch.nrlmsise.final_readback", report_stage);
            rows = gpu::gj8_gpu_sample_output(*call.context, ran->output, static_cast<std::uint32_t>(m), call.n + 9,
                                              sampled_rows(plan));
        }
        if (!rows) {
            const auto failure = PropagationError::with_text(PropagationErrorKind::Generic,
                                                             "GPU integration failed: " + rows.error().message());
            for (const auto& entry : entries) run.outcomes.push_back({entry.satellite_id, std::unexpected(failure)});
            continue;
        }
        const auto slots = chunk_verdicts(prepared, entries, first, screen, run.beyond_drag_bound);
        const GpuChunkAssembly assembly{entries,
                                        slots,
                                        *rows,
                                        &plan,
                                        call.grid,
                                        call.outputs,
                                        call.instants,
                                        target_frame,
                                        f.frame_transform_priority};
        gpu::ProfileSpan assembly_span("batch.output_assembly", report_stage);
        for (auto& outcome : assemble_gpu_outcomes(assembly)) run.outcomes.push_back(std::move(outcome));
    }
    return run;
}

}  // namespace tarvelo::propagation
