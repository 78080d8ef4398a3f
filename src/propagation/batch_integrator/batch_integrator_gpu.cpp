// The GPU branch of the batch integrator: fixed-step Gauss-Jackson 8 of every satellite on
// the GPU, one thread per satellite, in chunks of satellites that fit the device limits.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "bodies/earth_model.hpp"
#include "common/log.hpp"
#include "gpu/gj8_gpu.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"
#include "propagation/batch_integrator/gpu_drag_passes.hpp"
#include "propagation/batch_integrator/gpu_output_sampling.hpp"
#include "propagation/grid_count.hpp"
#include "propagation/integrator/epoch_data.hpp"
#include "propagation/integrator/gauss_jackson8.hpp"
#include "propagation/integrator/integration_state.hpp"

namespace tarvelo::propagation {
namespace {

constexpr std::string_view GPU_LOG_TARGET = "tarvelo::propagation::batch_integrator::gpu";
constexpr double STAGE_NODES[] = {0.2, 0.3, 0.8, 0.8888888888888888, 1.0};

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

}  // namespace

std::optional<std::vector<BatchIntegratorOutcome>> BatchIntegrator::propagate_gpu(const BatchWindow& window) const {
    const auto& [start, end, step, target_frame, device] = window;
    const gpu::GpuContext* context = gpu::GpuContext::get();
    if (context == nullptr || !context->shader_f64) return std::nullopt;
    const gpu::Gj8GpuResources* resources = gpu::gj8_gpu_resources();
    const ForceModelSettings& f = settings_.force_model;
    const bool drag = f.include_drag;
    const bool fused = drag && fused_density_requested();
    const gpu::Gj8Variant variant =
        !drag ? gpu::Gj8Variant::NoDrag : fused ? gpu::Gj8Variant::Fused : gpu::Gj8Variant::DensityTable;
    if (resources == nullptr || gpu::gj8_pipeline(variant) == nullptr) return std::nullopt;

    // The common step: the orbit-class step of every satellite, never above the settings' or
    // the output step.
    const auto span = seconds_between(start, end);
    if (!span) return std::nullopt;
    // A backward window would walk its grids away from the end: the CPU path takes it.
    if (*span < 0.0) {
        TARVELO_LOG(Debug, GPU_LOG_TARGET, "BatchIntegrator GPU path: backward window; falling back to CPU");
        return std::nullopt;
    }
    double h_cap = std::numeric_limits<double>::infinity();
    for (const double c : {std::abs(settings_.step_size), std::abs(step.in_seconds())})
        if (!std::isnan(c)) h_cap = std::min(h_cap, c);
    double h = h_cap;
    for (const auto& entry : roster_) {
        const auto& st = entry.initial_state;
        const Eigen::Vector3d v = st.velocity ? st.velocity->to_eigen() : Eigen::Vector3d::Zero();
        const double c = gauss_jackson8_step_size(st.position.to_eigen(), v, h_cap);
        if (!std::isnan(c)) h = std::min(h, c);
    }
    const double steps = std::ceil((*span - 8.0 * h) / h);
    if (!(h > 0.0) || !std::isfinite(h) || std::abs(*span - 8.0 * h) < 1e-9 || !(steps >= 1.0)) {
        TARVELO_WARN(GPU_LOG_TARGET,
                     "BatchIntegrator GPU path: window <= 8 startup steps ({:.3}s vs h={:.3}s); falling back to CPU",
                     *span, h);
        return std::nullopt;
    }
    // The force-epoch grid is sized from the window and the step: bounded before it is built.
    if (auto count = grid_epoch_count(*span, h); !count) return fail_all(count.error());
    const auto n = static_cast<std::uint32_t>(steps);

    // Force epochs: start, the Dormand-Prince stage nodes of the 8 start-up steps, then the march.
    std::vector<time::ModifiedJulianDate> force_epochs;
    force_epochs.reserve(n + gpu::gj8_startup_epoch_count);
    force_epochs.push_back(start);
    for (int i = 0; i < 8; ++i)
        for (const double c : STAGE_NODES) force_epochs.push_back(advance_epoch(start, (i + c) * h));
    for (std::uint32_t j = 0; j < n; ++j) force_epochs.push_back(advance_epoch(start, (9.0 + j) * h));
    std::vector<time::ModifiedJulianDate> grid;
    grid.reserve(n + 9);
    for (std::uint32_t i = 0; i < n + 9; ++i) grid.push_back(i == 0 ? start : advance_epoch(start, i * h));

    EpochDataFlags flags;
    const auto has = [&](bodies::CelestialBody b) { return std::ranges::find(f.third_bodies, b) != f.third_bodies.end(); };
    flags.sun = has(bodies::CelestialBody::Sun) || f.use_srp || f.include_tides;
    flags.moon = has(bodies::CelestialBody::Moon) || f.include_tides;
    flags.ephemeris_source = static_cast<std::uint8_t>(f.ephemeris_source);
    flags.nrlmsise = drag;
    std::vector<float> epoch_blocks;
    {
        // The first block loads the tables every worker then reads.
        std::vector<float> first;
        std::optional<DragInputsSlot> slot;
        pack_epoch_data(first, start, flags, slot);
        epoch_blocks.reserve(force_epochs.size() * EPOCH_DATA_STRIDE);
        for (auto& block : pack_epoch_data_parallel_body(force_epochs, 256, flags))
            epoch_blocks.insert(epoch_blocks.end(), block.begin(), block.end());
    }
    auto epoch_data = storage_of(*context, "gj8_epoch_data", epoch_blocks);
    if (!epoch_data) {
        TARVELO_LOG(Debug, GPU_LOG_TARGET, "BatchIntegrator GPU path declined: {}", epoch_data.error().message());
        return std::nullopt;
    }

    // Satellites: TEME initial rows and properties; a failed one keeps zero rows and its index.
    const std::size_t count = roster_.size();
    std::vector<std::optional<PropagationError>> slots(count);
    std::vector<double> initial(6 * count, 0.0);
    std::vector<float> props(4 * count, 0.0F);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = roster_[i];
        const auto teme = entry.initial_state.to_reference_frame(frames::ReferenceFrame::TEME, f.frame_transform_priority);
        if (!teme) {
            slots[i] = PropagationError::with_text(PropagationErrorKind::StateConversion, teme.error().message());
            continue;
        }
        if (!teme->velocity) {
            slots[i] = PropagationError::plain(PropagationErrorKind::VelocityRequired);
            continue;
        }
        const double row[] = {teme->position.x,  teme->position.y,  teme->position.z,
                              teme->velocity->x, teme->velocity->y, teme->velocity->z};
        std::copy(std::begin(row), std::end(row), initial.begin() + static_cast<std::ptrdiff_t>(6 * i));
        const auto& p = entry.properties;
        const bool massive = p.mass > 0.0;
        props[4 * i] = static_cast<float>(p.drag_coefficient);
        props[4 * i + 1] = static_cast<float>(massive ? p.drag_area / p.mass : 0.0);
        props[4 * i + 2] = static_cast<float>(p.srp_coefficient);
        props[4 * i + 3] = static_cast<float>(massive ? p.srp_area / p.mass : 0.0);
    }

    const bodies::EarthModel& earth = bodies::earth_model(f.gravity_model);
    const std::uint32_t degree = std::min<std::uint32_t>(f.gravity_order.value_or(gpu::gj8_buffer_degree),
                                                         gpu::gj8_buffer_degree);
    std::vector<time::ModifiedJulianDate> outputs{start};
    const std::uint64_t expected_outputs = static_cast<std::uint64_t>(std::ceil(*span / step.in_seconds())) + 1;
    auto later = batch_output_epochs(start, end, step, expected_outputs);
    if (!later) return fail_all(later.error());
    outputs.insert(outputs.end(), later->begin(), later->end());
    const OutputSamplingPlan plan = plan_output_sampling(grid, outputs, start, h, drag);

    const std::uint64_t limit = std::min(context->max_storage_buffer_binding_size, context->max_buffer_size);
    const std::uint64_t per_sat = static_cast<std::uint64_t>(n + 9) * gpu::gj8_row_bytes;
    if (per_sat > limit) {
        TARVELO_LOG(Debug, GPU_LOG_TARGET, "BatchIntegrator GPU path declined: {} B per satellite over the {} B limit",
                    per_sat, limit);
        return std::nullopt;
    }
    std::uint64_t chunk = std::max<std::uint64_t>(1, limit / per_sat);
    if (const auto cap = chunk_cap()) chunk = std::min(chunk, *cap);
    if (chunk < count) {
        TARVELO_LOG(Debug, GPU_LOG_TARGET,
                    "BatchIntegrator GPU: chunking {} sats into groups of {} ({} B/sat output vs {} B device buffer limit)",
                    count, chunk, per_sat, limit);
    }
    if (count == 0) return std::vector<BatchIntegratorOutcome>{};

    std::vector<BatchIntegratorOutcome> outcomes;
    outcomes.reserve(count);
    const std::span<const std::uint32_t> rows_wanted = sampled_rows(plan);
    for (std::size_t first = 0; first < count; first += chunk) {
        const std::size_t m = std::min<std::size_t>(chunk, count - first);
        const auto fail_chunk = [&](const gpu::GpuError& error) {
            for (std::size_t i = first; i < first + m; ++i)
                outcomes.push_back({roster_[i].satellite_id,
                                    std::unexpected(PropagationError::with_text(
                                        PropagationErrorKind::Generic, "GPU integration failed: " + error.message()))});
        };
        const std::vector<double> chunk_initial(initial.begin() + static_cast<std::ptrdiff_t>(6 * first),
                                                initial.begin() + static_cast<std::ptrdiff_t>(6 * (first + m)));
        const std::vector<float> chunk_props(props.begin() + static_cast<std::ptrdiff_t>(4 * first),
                                             props.begin() + static_cast<std::ptrdiff_t>(4 * (first + m)));
        gpu::Gj8RunBuffers buffers;
        {
            auto p = storage_of(*context, "gj8_sat_props", chunk_props);
            auto s = storage_of(*context, "gj8_initial_state", chunk_initial);
            const std::uint64_t history = std::max<std::uint64_t>(m * gpu::gj8_history_bytes_per_sat, 4);
            auto a = gpu::create_buffer(*context, "gj8_history_a", history, WGPUBufferUsage_Storage);
            auto b = gpu::create_buffer(*context, "gj8_history_b", history, WGPUBufferUsage_Storage);
            if (!p || !s || !a || !b) {
                fail_chunk(!p ? p.error() : !s ? s.error() : !a ? a.error() : b.error());
                continue;
            }
            buffers = {std::move(*p), std::move(*s), std::move(*a), std::move(*b)};
        }
        gpu::Gj8PropagateInput request;
        request.context = context;
        request.resources = resources;
        request.buffers = &buffers;
        request.epoch_data = &*epoch_data;
        request.mu = earth.mu;
        request.r_eq = earth.equatorial_radius;
        request.earth_radius = static_cast<float>(earth.equatorial_radius);
        request.h = h;
        request.gravity_degree = degree;
        request.force_flags = force_flags_of(f);
        request.n_steps = n;
        request.n_sats = static_cast<std::uint32_t>(m);

        gpu::GpuResult<gpu::Gj8GpuOutput> output = std::unexpected(gpu::GpuError{"no run"});
        if (!drag) {
            output = gpu::gj8_gpu_propagate(request, {});
        } else if (fused) {
            gpu::ProfileSpan span("batch.nrlmsise.fused_pass", report_stage);
            output = gpu::gj8_gpu_propagate(request, {}, true);
        } else {
            // The density along the trajectory is not known before it is integrated: a run
            // without drag gives the first table, each run with drag the next one. Tables and
            // earlier runs stay alive until the chunk is read.
            gpu::Gj8PropagateInput preview = request;
            preview.force_flags &= ~(gpu::FLAG_DRAG | gpu::FLAG_DRAG_NRLMSISE);
            {
                gpu::ProfileSpan span("batch.nrlmsise.no_drag_preview", report_stage);
                output = gpu::gj8_gpu_propagate(preview, {});
            }
            std::vector<gpu::Gj8GpuOutput> runs;
            std::vector<gpu::Buffer> tables;
            const unsigned passes = density_table_passes();
            const bool on_host = host_density_requested();
            for (unsigned pass = 1; pass <= passes && output; ++pass) {
                gpu::GpuResult<gpu::Buffer> table = std::unexpected(gpu::GpuError{"host table"});
                if (!on_host) {
                    gpu::ProfileSpan span(fmt::format("batch.nrlmsise.density_table_gpu_pass{}", pass),
                                          report_stage);
                    table = gpu::gj8_gpu_density_table(*context, *output, static_cast<std::uint32_t>(m), n + 9,
                                                       *epoch_data, earth.equatorial_radius);
                }
                if (table) {
                    tables.push_back(std::move(*table));
                    runs.push_back(std::move(*output));
                    gpu::ProfileSpan span(fmt::format("batch.nrlmsise.drag_pass{}", pass), report_stage);
                    output = gpu::gj8_gpu_propagate(request, {{}, &tables.back()});
                    continue;
                }
                std::vector<double> host;
                {
                    gpu::ProfileSpan span(fmt::format("batch.nrlmsise.density_table_pass{}", pass), report_stage);
                    auto rows = gpu::gj8_gpu_readback(*context, *output);
                    if (!rows) {
                        output = std::unexpected(rows.error());
                        break;
                    }
                    host = host_density_table(*rows, m, n + 9, force_epochs, earth.equatorial_radius);
                }
                gpu::ProfileSpan span(fmt::format("batch.nrlmsise.drag_pass{}", pass), report_stage);
                output = gpu::gj8_gpu_propagate(request, {host, nullptr});
            }
        }
        if (!output) {
            fail_chunk(output.error());
            continue;
        }
        std::optional<gpu::ProfileSpan> readback;
        if (drag) readback.emplace("batch.nrlmsise.final_readback", report_stage);
        auto rows = gpu::gj8_gpu_sample_output(*context, *output, static_cast<std::uint32_t>(m), n + 9, rows_wanted);
        readback.reset();
        if (!rows) {
            fail_chunk(rows.error());
            continue;
        }
        const GpuChunkAssembly assembly{std::span(roster_).subspan(first, m),
                                        std::span<const std::optional<PropagationError>>(slots).subspan(first, m),
                                        *rows,
                                        &plan,
                                        grid,
                                        outputs,
                                        target_frame,
                                        f.frame_transform_priority};
        gpu::ProfileSpan span("batch.output_assembly", report_stage);
        for (auto& outcome : assemble_gpu_outcomes(assembly)) outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

}  // namespace tarvelo::propagation
