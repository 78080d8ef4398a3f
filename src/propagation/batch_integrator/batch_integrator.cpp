/*
 * Propagates a roster of satellites over one window into per-satellite ephemerides, on the GPU or
 * the CPU. propagate_ephemeris checks the step and the span, counts the grid, then picks the
 * device. An explicit GPU request returns the GPU's outcomes, with refused entries named in a
 * warning. Auto sends enough work to the GPU and reintegrates the entries past its drag bound on a
 * CPU sub-batch. propagate_cpu shares one integration step, force table, epoch list and optional
 * per-epoch frame transforms across copies of one Integrator. It then integrates every satellite
 * on the pool from its state at start.
 */
#include "propagation/batch_integrator/batch_integrator.hpp"

#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/log.hpp"
#include "config/config.hpp"
#include "frames/teme_frame_transform.hpp"
#include "parallel/pool.hpp"
#include "propagation/batch_integrator/gpu_arc_screen.hpp"
#include "propagation/grid_count.hpp"
#include "propagation/integrator/gauss_jackson8.hpp"
#include "propagation/integrator/integrator.hpp"

namespace tarvelo::propagation {

namespace {

constexpr std::string_view LOG_TARGET = "tarvelo::propagation::batch_integrator";
// Epochs less than a nanosecond apart count as one instant. This ends the output grid and lets
// states_at skip integration.
constexpr double SAME_INSTANT = 1e-9;  // s

}  // namespace

// The loop ends only once an epoch reaches end, which a positive step ensures; propagate_ephemeris
// checks the step first. Example: start 0 s, end 25 s, step 10 s gives 10 (15 s left), then 20 (5
// s left), then 30, which overshoots, is replaced by 25 and ends the list: [10, 20, 25].
std::expected<std::vector<time::ModifiedJulianDate>, PropagationError> batch_output_epochs(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const time::TimeSpan& step,
    std::uint64_t reserve) {
    // End in start's time system: the arc's epochs are then ordered by their fields, as the
    // ephemeris order check and the GPU sampling compare them.
    const auto last = end.to_system(start.time_system);
    if (!last) return std::unexpected(PropagationError::with_text(
            PropagationErrorKind::EOPUnavailable,
            fmt::format("epoch conversion across time systems failed: {}", last.error().message())));
    std::vector<time::ModifiedJulianDate> epochs;
    const auto span = seconds_between(start, *last);
    if (!span) return std::unexpected(span.error());
    // Empty when end is start; propagate_cpu prepends start itself, so the ephemeris then holds
    // one state.
    if (std::abs(*span) < SAME_INSTANT) return epochs;  // the window is its start alone
    // Only a capacity hint; the list grows past it if needed.
    epochs.reserve(reserve);
    time::ModifiedJulianDate e = start;
    for (;;) {
        e = e.add_span(step);
        const auto to_end = seconds_between(e, *last);
        if (!to_end) return std::unexpected(to_end.error());
        // The first epoch past end is replaced by end, so the list never extends beyond the
        // window.
        const time::ModifiedJulianDate t = *to_end < 0.0 ? *last : e;
        epochs.push_back(t);
        const auto left = seconds_between(t, *last);
        if (!left) return std::unexpected(left.error());
        if (std::abs(*left) < SAME_INSTANT) return epochs;
    }
}

std::expected<double, PropagationError> batch_window_span(const time::ModifiedJulianDate& start,
                                                          const time::ModifiedJulianDate& end) {
    const auto span = seconds_between(start, end);
    if (!span) return std::unexpected(span.error());
    // Only a negative span is refused; a zero-length window passes.
    if (*span < 0.0)
        return std::unexpected(PropagationError::with_text(
            PropagationErrorKind::Generic, fmt::format("end {} is before start {}", end.to_iso(), start.to_iso())));
    return *span;
}

std::expected<elements::Ephemeris, PropagationError> window_ephemeris(std::string satellite_id,
                                                                      std::vector<elements::CartesianState> states) {
    auto ephemeris = elements::Ephemeris::from_states(std::move(satellite_id), std::move(states));
    if (!ephemeris) return std::unexpected(PropagationError::with_text(PropagationErrorKind::Generic, ephemeris.error().message()));
    return std::move(*ephemeris);
}

// Gives one failed outcome per roster entry, in roster order, so a whole-call failure has the same
// shape as a normal result.
std::vector<BatchIntegratorOutcome> BatchIntegrator::fail_all(const PropagationError& error) const {
    std::vector<BatchIntegratorOutcome> out;
    out.reserve(roster_.size());
    for (const auto& entry : roster_) out.push_back({entry.satellite_id, std::unexpected(error)});
    return out;
}

std::vector<BatchIntegratorOutcome> BatchIntegrator::propagate_ephemeris(const BatchWindow& window) const {
    const auto& [start, end, step, target_frame, device] = window;
    const double s = step.in_seconds();
    // Written as !(s > 0) so that a NaN step is refused along with zero and negative steps.
    if (!(s > 0.0)) return fail_all(PropagationError::invalid_step_size(s));
    const auto span = batch_window_span(start, end);
    if (!span) return fail_all(span.error());
    // The output grid is allocated per satellite: refuse a grid no caller can mean.
    const auto count = grid_epoch_count(*span, s);
    if (!count) return fail_all(count.error());
    // The grid size used as the capacity hint. A count of 1 stays 1, and any other count gets one
    // more; the log reports this value less one.
    const std::uint64_t n_plus = *count == 1 ? 1 : *count + 1;
    TARVELO_LOG(Info, LOG_TARGET, "BatchIntegrator propagating {} satellites over {:.2f} days ({} epochs, frame={})",
                roster_.size(), *span / 86400.0, n_plus - 1, frames::to_string(target_frame));

    const ForceModelSettings& f = settings_.force_model;
    // The GPU takes drag only with NRLMSISE-00. With drag off, any step size and frame may go to
    // the GPU.
    const bool gpu_unsupported = f.include_drag && f.drag_model != bodies::DragModel::NRLMSISE00;
    switch (device) {
        case parallel::DevicePreference::CPU:
            break;
        case parallel::DevicePreference::GPU: {
            // An explicit GPU request with an unsupported drag model fails every entry, while Auto
            // falls back to the CPU at 427.
            if (gpu_unsupported)
                return fail_all(PropagationError::with_text(
                    PropagationErrorKind::GpuUnsupportedSetting,
                    fmt::format("drag model {} (GPU supports NRLMSISE-00 only in Phase 2)", bodies::to_string(f.drag_model))));
            auto gpu = propagate_gpu(window);
            if (gpu) return with_refusals_named(std::move(*gpu));
            return fail_all(PropagationError::with_text(PropagationErrorKind::GpuUnavailable, std::move(gpu.error())));
        }
        case parallel::DevicePreference::Auto: {
            if (gpu_unsupported) break;
            std::uint64_t threshold = 0;
            const config::Config* cfg = config::Config::get();
            if (cfg != nullptr && cfg->gpu && cfg->gpu->integrator_work_items) {
                threshold = *cfg->gpu->integrator_work_items;
            } else {
                const auto threads = static_cast<double>(parallel::get_thread_count());
                // Default threshold: ceil(sqrt(threads)) times 4000. With 10 or 16 threads that is
                // 4 × 4000 = 16000 satellite-epochs.
                threshold = static_cast<std::uint64_t>(std::ceil(std::sqrt(threads))) * 4000;
            }
            // Computed in long double so that roster size times epoch count cannot wrap as an
            // integer product could.
            const long double work = static_cast<long double>(roster_.size()) * static_cast<long double>(n_plus);
            if (work >= static_cast<long double>(threshold)) {
                auto gpu = propagate_gpu(window);
                if (gpu) return with_cpu_members(std::move(*gpu), window, n_plus);
                // In Auto a GPU refusal of the whole call is only logged, and the call continues
                // on the CPU.
                TARVELO_LOG(Debug, LOG_TARGET, "BatchIntegrator running on the CPU: {}", gpu.error());
            }
            break;
        }
    }
    return propagate_cpu(start, end, step, target_frame, n_plus);
}

std::vector<BatchIntegratorOutcome> BatchIntegrator::with_refusals_named(GpuBatchRun run) const {
    if (run.beyond_drag_bound.empty()) return std::move(run.outcomes);
    // A refused member has no ephemeris, as a decayed one has none: the warning tells them apart.
    std::string named;
    // Builds the list "id (shift m), id (shift m), ...", separated by commas after the first.
    for (const auto& [index, shift] : run.beyond_drag_bound)
        named += fmt::format("{}{} ({:.0f} m)", named.empty() ? "" : ", ", roster_[index].satellite_id, shift);
    TARVELO_LOG(Warn, LOG_TARGET,
                "BatchIntegrator: {} of {} satellites refused on the GPU, their table drag past its {:.0f} m "
                "along-track bound (a low perigee or a re-entry); DevicePreference.CPU or Auto integrates them on "
                "the CPU: {}",
                run.beyond_drag_bound.size(), roster_.size(), GPU_DRAG_BOUND_M, named);
    return std::move(run.outcomes);
}

std::vector<BatchIntegratorOutcome> BatchIntegrator::with_cpu_members(GpuBatchRun run, const BatchWindow& window,
                                                                     std::uint64_t reserve) const {
    if (run.beyond_drag_bound.empty()) return std::move(run.outcomes);
    TARVELO_LOG(Info, LOG_TARGET, "BatchIntegrator: {} of {} satellites are integrated on the CPU, past the GPU's drag bound",
                run.beyond_drag_bound.size(), roster_.size());
    // The sub-batch holds the refused entries in beyond_drag_bound order. That order lets cpu[k]
    // be written back to roster index beyond_drag_bound[k].index.
    BatchIntegrator low(settings_);
    for (const auto& member : run.beyond_drag_bound) low.add_satellite(roster_[member.index]);
    auto cpu = low.propagate_cpu(window.start, window.end, window.step, window.frame, reserve);
    for (std::size_t k = 0; k < cpu.size(); ++k) run.outcomes[run.beyond_drag_bound[k].index] = std::move(cpu[k]);
    return std::move(run.outcomes);
}

std::vector<std::expected<elements::CartesianState, PropagationError>> BatchIntegrator::states_at(
    const time::ModifiedJulianDate& epoch) const {
    using Result = std::expected<elements::CartesianState, PropagationError>;
    // Each worker copies this base Integrator, so no integrator state is shared between
    // satellites.
    const Integrator base(settings_);
    const PerformancePriority priority = settings_.force_model.frame_transform_priority;
    return parallel::parallel_map<Result>(roster_.size(), [&](std::size_t i) -> Result {
        const BatchIntegratorEntry& entry = roster_[i];
        auto teme = in_held_frame(entry.initial_state, frames::ReferenceFrame::TEME, priority);
        if (!teme) return std::unexpected(teme.error());
        if (!teme->velocity) return std::unexpected(PropagationError::plain(PropagationErrorKind::VelocityRequired));
        const auto apart = seconds_between(teme->epoch, epoch);
        if (!apart) return std::unexpected(apart.error());
        // Already at the epoch: no integration; the epoch is replaced by the caller's so that it
        // lines up exactly with the grid.
        if (std::abs(*apart) < SAME_INSTANT) {
            teme->epoch = epoch;  // the same instant, on the caller's grid
            return *teme;
        }
        Integrator integrator = base;
        return integrator.get_state_at_epoch(epoch, *teme, entry.properties);
    });
}

std::vector<BatchIntegratorOutcome> BatchIntegrator::propagate_cpu(const time::ModifiedJulianDate& start,
                                                                   const time::ModifiedJulianDate& end,
                                                                   const time::TimeSpan& step,
                                                                   frames::ReferenceFrame target_frame,
                                                                   std::uint64_t reserve) const {
    // The shared step is the smallest positive finite Gauss-Jackson 8 step over the roster, each
    // bounded by |step_size|. With none it falls back to that bound, and it is never below 1 s.
    Integrator base(settings_);
    const double cap = std::abs(settings_.step_size);
    double h = std::numeric_limits<double>::infinity();
    for (const auto& entry : roster_) {
        const auto& st = entry.initial_state;
        // An entry without a velocity is sized as if at rest; states_at still fails it later with
        // VelocityRequired.
        const Eigen::Vector3d v = st.velocity ? st.velocity->to_eigen() : Eigen::Vector3d::Zero();
        const double candidate = gauss_jackson8_step_size(st.position.to_eigen(), v, cap);
        if (candidate > 0.0 && std::isfinite(candidate) && candidate < h) h = candidate;
    }
    if (!std::isfinite(h)) h = cap;
    h = std::max(h, 1.0);
    // Force tables covering the window at step h are set on base before any copy is made, so every
    // satellite's integrator shares them.
    auto table = precompute_force_tables(start, end, h);
    if (!table) return fail_all(table.error());
    base.set_force_table(*table);

    const auto later = batch_output_epochs(start, end, step, reserve);
    if (!later) return fail_all(later.error());
    // Epoch 0 is start itself, so index k of epochs matches index k of each satellite's states.
    std::vector<time::ModifiedJulianDate> epochs{start};
    epochs.insert(epochs.end(), later->begin(), later->end());

    const PerformancePriority priority = settings_.force_model.frame_transform_priority;
    std::vector<frames::TEMEFrameTransform> transforms;
    // TEME output needs no conversion, and GCRS at Precision priority is converted state by state.
    // Every other target uses one precomputed transform per epoch.
    const bool per_state = target_frame == frames::ReferenceFrame::TEME ||
                           (target_frame == frames::ReferenceFrame::GCRS && priority == PerformancePriority::Precision);
    if (!per_state) {
        // The first transform loads the tables every worker then reads.
        (void)frames::TEMEFrameTransform::create(epochs.front(), target_frame);
        std::atomic<bool> failed{false};
        std::vector<std::optional<frames::TEMEFrameTransform>> built(epochs.size());
        parallel::parallel_for(epochs.size(), [&](std::size_t k) {
            // After any epoch fails, the remaining items skip their work. transforms stays empty,
            // and each state then goes through to_reference_frame at 562 instead.
            if (failed.load(std::memory_order_relaxed)) return;
            auto t = frames::TEMEFrameTransform::create(epochs[k], target_frame);
            if (t) built[k] = *t;
            else failed.store(true, std::memory_order_relaxed);
        });
        if (!failed.load()) {
            transforms.reserve(built.size());
            for (const auto& t : built) transforms.push_back(*t);
        }
    }

    // Every satellite is brought to start once, on the pool, before the epoch loop; an entry that
    // failed there fails alone.
    const auto at_start = states_at(start);
    return parallel::parallel_map<BatchIntegratorOutcome>(roster_.size(), [&](std::size_t i) -> BatchIntegratorOutcome {
        const BatchIntegratorEntry& entry = roster_[i];
        if (!at_start[i]) return {entry.satellite_id, std::unexpected(at_start[i].error())};
        Integrator integrator = base;
        std::vector<elements::CartesianState> states;
        states.reserve(epochs.size());
        elements::CartesianState previous = *at_start[i];
        for (std::size_t k = 0; k < epochs.size(); ++k) {
            // At k = 0 the state at start is emitted as-is; each later epoch integrates onward
            // from the previous output state.
            if (k > 0) {
                auto next = integrator.get_state_at_epoch(epochs[k], previous, entry.properties);
                if (!next) return {entry.satellite_id, std::unexpected(next.error())};
                previous = std::move(*next);
            }
            elements::CartesianState out = previous;
            // A full transforms table means the per-epoch path; an empty one means per-state
            // conversion or raw TEME.
            if (!transforms.empty()) {
                Eigen::Vector3d r, v;
                transforms[k].apply(previous.position.to_eigen(), previous.velocity->to_eigen(), r, v);
                out = {previous.epoch, elements::CartesianVector::from_eigen(r), elements::CartesianVector::from_eigen(v),
                       std::nullopt, target_frame};
            } else if (target_frame != frames::ReferenceFrame::TEME) {
                auto converted = previous.to_reference_frame(target_frame, priority);
                if (!converted) return {entry.satellite_id, std::unexpected(PropagationError::state_conversion(converted.error().message()))};
                out = *converted;
            }
            states.push_back(std::move(out));
        }
        // Ephemeris construction can still refuse the states, for example if the epochs do not
        // strictly increase; that failure stays with this satellite.
        return {entry.satellite_id, window_ephemeris(entry.satellite_id, std::move(states))};
    });
}

}  // namespace tarvelo::propagation
