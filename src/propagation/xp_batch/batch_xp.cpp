/*
 * Propagates a set of SGP4 propagators over one shared time grid and returns, per satellite,
 * either an ephemeris or the error that stopped it. propagate validates the step, builds the grid,
 * sends TEME-only GPU requests to propagate_gpu_fused, and otherwise builds one frame transform
 * per grid epoch in parallel and shares a luni-solar table across the entries. With fewer
 * satellites than threads it tries propagate_split_by_epoch. That path warms copies of each
 * propagator to the farthest grid epoch on each side of its element epoch, merges them into one
 * propagator per satellite, and spreads satellite-epoch items over the pool. Otherwise, or when
 * that path returns nothing, propagate_per_satellite walks each satellite on its own task.
 */
#include "propagation/xp_batch/batch_xp.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "common/log.hpp"
#include "parallel/pool.hpp"
#include "propagation/grid_count.hpp"
#include "propagation/xp/luni_solar_table.hpp"
#include "propagation/xp/xp_constants.hpp"
#include "propagation/xp/xp_elements.hpp"

namespace tarvelo::propagation {
namespace {

// Target passed to every log call in this file.
constexpr const char* xp_log_target = "tarvelo::propagation::xp_batch";

// Frame-transform failures and a missing velocity are both reported under StateConversion.
PropagationError state_conversion(std::string text) {
    return PropagationError::with_text(PropagationErrorKind::StateConversion, std::move(text));
}

// An empty Transforms yields nullptr, which makes state_at_epoch_in_frame build a transform itself
// for non-TEME frames; k is a grid index, so the vector must be in grid order.
const frames::TEMEFrameTransform* transform_at(const BatchXP::Transforms& transforms, std::size_t k) {
    return transforms ? &(*transforms)[k] : nullptr;
}

// The ephemeris of a complete slot table, in grid order; `shape` is the grid's uniformity test.
elements::Ephemeris assemble(const std::string& id, std::vector<std::optional<elements::CartesianState>>& slots,
                             const elements::UniformGrid& shape) {
    // Callers reach this only when the satellite recorded no error, and every item then filled its
    // slot.
    std::vector<elements::CartesianState> states;
    states.reserve(slots.size());
    for (auto& slot : slots) {
        if (!slot) xp::precondition_failed("every epoch yields a state");
        states.push_back(std::move(*slot));
    }
    const auto bounds = elements::radius_bounds(states);
    return elements::Ephemeris::on_grid(id, std::move(states), shape, bounds);
}

// The luni-solar series at the grid's instants, evaluated once for the whole batch when enough
// satellites share it.
void share_luni_solar_table(std::vector<BatchXP::Entry>& entries, std::span<const time::ModifiedJulianDate> grid) {
    // Below MIN_SHARERS entries the propagators keep whatever luni_solar_table they already held.
    if (entries.size() < xp::LuniSolarTable::MIN_SHARERS) return;
    std::vector<double> instants;
    instants.reserve(grid.size());
    // Epochs that fail the UTC conversion are skipped, so the table can hold fewer instants than
    // the grid has epochs.
    for (const auto& epoch : grid)
        if (const auto utc = epoch.to_system(time::TimeSystem::UTC))
            instants.push_back(xp::utc_ds50(utc->days, utc->nanoseconds));
    const auto table =
        std::make_shared<const xp::LuniSolarTable>(xp::LuniSolarTable::at_instants(instants, xp::EGM96_RE));
    // Only propagators with XP state receive the table; all of them point to the same const
    // instance.
    for (auto& entry : entries)
        if (XpState* state = entry.propagator.xp()) state->luni_solar_table = table;
}

}  // namespace

// Each propagator is copied into the batch, so every pointer must be non-null, and the batch keeps
// none of them.
BatchXP BatchXP::create(std::span<const std::pair<std::string, const SGP4*>> satellites) {
    TARVELO_INFO(xp_log_target, "Building BatchXP from {} XP satellites", satellites.size());
    BatchXP batch;
    batch.entries_.reserve(satellites.size());
    for (const auto& [id, propagator] : satellites) batch.entries_.push_back({id, *propagator});
    return batch;
}

// A TEME request returns the propagator's state unchanged; any other frame rotates position and
// velocity, using the given transform or one built for this epoch.
std::expected<elements::CartesianState, PropagationError> BatchXP::state_at_epoch_in_frame(
    SGP4& propagator, const time::ModifiedJulianDate& epoch, frames::ReferenceFrame frame,
    const frames::TEMEFrameTransform* transform) {
    auto state = propagator.get_state_at_epoch(epoch);
    if (!state) return std::unexpected(std::move(state.error()));
    if (frame == frames::ReferenceFrame::TEME) return state;
    // Holds an on-demand transform so the pointer stays valid through apply.
    std::optional<frames::TEMEFrameTransform> built;
    if (transform == nullptr) {
        auto created = frames::TEMEFrameTransform::create(epoch, frame);
        if (!created) return std::unexpected(state_conversion(created.error().message()));
        built = std::move(*created);
        transform = &*built;
    }
    // The transform needs velocity as well as position, so a state without velocity fails here.
    if (!state->velocity) return std::unexpected(state_conversion("XP propagator produced state without velocity"));
    frames::Vector3 r_out, v_out;
    transform->apply(state->position.to_eigen(), state->velocity->to_eigen(), r_out, v_out);
    return elements::CartesianState{epoch, elements::CartesianVector::from_eigen(r_out),
                                    elements::CartesianVector::from_eigen(v_out), std::nullopt, frame};
}

// Every satellite gets its own copy of the same error; used for failures that occur before any
// propagation.
std::vector<XpSatelliteOutcome> BatchXP::fail_every_satellite(PropagationError error) const {
    std::vector<XpSatelliteOutcome> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back({entry.satellite_id, std::unexpected(error)});
    return out;
}

std::vector<XpSatelliteOutcome> BatchXP::propagate_per_satellite(std::span<const time::ModifiedJulianDate> grid,
                                                                 frames::ReferenceFrame frame,
                                                                 const Transforms& transforms) {
    // The grid must hold at least one epoch.
    xp::require(!grid.empty(), "at least one epoch");
    const auto shape = elements::Ephemeris::uniform_grid_of(grid);
    std::vector<XpSatelliteOutcome> out(entries_.size());
    // Each task touches only out[s] and entries_[s], so tasks need no lock.
    parallel::parallel_for(entries_.size(), [&](std::size_t s) {
        Entry& entry = entries_[s];
        out[s].satellite_id = entry.satellite_id;
        // Forward from the element epoch first, then backward nearest first.
        std::vector<std::size_t> order;
        order.reserve(grid.size());
        // Visits epochs outward from the element epoch on each side, so each direction's cache
        // only moves away from it. With epochs at -2, -1, 0, +1, +2 days, the order is indices 2,
        // 3, 4, then 1, 0.
        if (const XpState* xp = entry.propagator.xp()) {
            for (std::size_t k = 0; k < grid.size(); ++k)
                if (!(grid[k] < xp->epoch())) order.push_back(k);
            for (std::size_t k = grid.size(); k-- > 0;)
                if (grid[k] < xp->epoch()) order.push_back(k);
        } else {
            // Without XP state, epochs are visited in grid order.
            for (std::size_t k = 0; k < grid.size(); ++k) order.push_back(k);
        }
        // The visit order covers every grid index: the states go straight to their places.
        std::vector<elements::CartesianState> states(grid.size());
        // The first failing epoch ends this satellite; its error carries the satellite id and that
        // epoch, and later epochs are not computed.
        for (const std::size_t k : order) {
            auto state = state_at_epoch_in_frame(entry.propagator, grid[k], frame, transform_at(transforms, k));
            if (!state) {
                out[s].outcome = std::unexpected(
                    PropagationError::with_satellite_context(std::move(state.error()), entry.satellite_id, grid[k]));
                return;
            }
            states[k] = std::move(*state);
        }
        const auto bounds = elements::radius_bounds(states);
        out[s].outcome = elements::Ephemeris::on_grid(entry.satellite_id, std::move(states), shape, bounds);
        // Clears both directions because the propagator stays in entries_ after the walk.
        if (XpState* xp = entry.propagator.xp()) {
            // The walk's rows are not needed again.
            xp->reset_cache(true);
            xp->reset_cache(false);
        }
    });
    return out;
}

// Returns nothing when any entry lacks XP state or any warm-up fails; the caller then uses the
// per-satellite path.
std::optional<std::vector<XpSatelliteOutcome>> BatchXP::propagate_split_by_epoch(
    std::span<const time::ModifiedJulianDate> grid, frames::ReferenceFrame frame, const Transforms& transforms) const {
    xp::require(!grid.empty(), "at least one epoch");
    struct WarmupTarget {
        std::size_t satellite_index;
        bool forward;
        time::ModifiedJulianDate epoch;
    };
    std::vector<WarmupTarget> targets;
    for (std::size_t s = 0; s < entries_.size(); ++s) {
        const XpState* xp = entries_[s].propagator.xp();
        if (xp == nullptr) return std::nullopt;
        std::optional<std::size_t> forward, backward;
        // forward ends as the latest grid index at or after the epoch, and backward as the
        // earliest index before it. For epochs -2 to +2 days, forward is 4 and backward is 0, the
        // farthest target in each direction.
        for (std::size_t k = 0; k < grid.size(); ++k) {
            if (!(grid[k] < xp->epoch())) forward = k;
            else if (!backward) backward = k;
        }
        if (forward) targets.push_back({s, true, grid[*forward]});
        if (backward) targets.push_back({s, false, grid[*backward]});
    }
    std::vector<std::optional<SGP4>> warmed(targets.size());
    std::atomic<bool> failed{false};
    // Each target runs on its own copy with NO_WINDOW, so one advance reaches the target and keeps
    // every row. After a failure, later tasks skip their work.
    parallel::parallel_for(targets.size(), [&](std::size_t k) {
        if (failed.load(std::memory_order_relaxed)) return;
        SGP4 copy = entries_[targets[k].satellite_index].propagator;
        copy.xp()->window_rows = XpState::NO_WINDOW;
        if (!copy.get_state_at_epoch(targets[k].epoch)) {
            failed = true;
            return;
        }
        warmed[k] = std::move(copy);
    });
    if (failed) return std::nullopt;

    // One combined propagator per satellite: the forward copy with the backward tables.
    std::vector<std::optional<SGP4>> combined(entries_.size());
    // A satellite's forward target is pushed before its backward one, so the forward copy becomes
    // the slot and only the backward tables are adopted. A satellite with only a backward target
    // uses that copy directly.
    for (std::size_t k = 0; k < targets.size(); ++k) {
        auto& slot = combined[targets[k].satellite_index];
        if (!slot) slot = std::move(*warmed[k]);
        else slot->xp()->adopt_backward_tables(*warmed[k]->xp());
    }

    const std::size_t epochs = grid.size();
    const std::size_t items = entries_.size() * epochs;
    const std::size_t threads = std::max<std::size_t>(parallel::get_thread_count(), 1);
    // Aims at about four chunks per thread. For 3 satellites, 100 epochs and 8 threads: items 300,
    // chunk 300/32 = 9, chunks 34.
    const std::size_t chunk = std::max<std::size_t>(1, items / (4 * threads));
    const std::size_t chunks = (items + chunk - 1) / chunk;
    struct ItemResult {
        std::size_t satellite_index, epoch_index;
        std::expected<elements::CartesianState, PropagationError> result;
    };
    std::vector<std::vector<ItemResult>> results(chunks);
    // Items are numbered satellite-major, so a chunk mostly stays on one satellite. It copies that
    // satellite's combined propagator only when the satellite changes, because queries may extend
    // the copy's caches.
    parallel::parallel_for(chunks, [&](std::size_t c) {
        std::optional<SGP4> working;
        std::size_t working_satellite = std::numeric_limits<std::size_t>::max();
        const std::size_t begin = c * chunk, end = std::min(items, begin + chunk);
        results[c].reserve(end - begin);
        for (std::size_t item = begin; item < end; ++item) {
            // With 100 epochs, item 205 is satellite 2, epoch 5.
            const std::size_t s = item / epochs, e = item % epochs;
            if (!working || working_satellite != s) {
                working = *combined[s];
                working_satellite = s;
            }
            auto state = state_at_epoch_in_frame(*working, grid[e], frame, transform_at(transforms, e));
            // A failed item is tagged with its satellite and epoch but does not stop the other
            // items.
            if (!state)
                state = std::unexpected(
                    PropagationError::with_satellite_context(std::move(state.error()), entries_[s].satellite_id, grid[e]));
            results[c].push_back({s, e, std::move(state)});
        }
    });

    const auto shape = elements::Ephemeris::uniform_grid_of(grid);
    std::vector<std::vector<std::optional<elements::CartesianState>>> slots(entries_.size());
    std::vector<std::optional<PropagationError>> errors(entries_.size());
    for (auto& slot : slots) slot.resize(epochs);
    // Chunks and the items in them are read in item order, so the error kept for a satellite is
    // the one at its earliest failing epoch.
    for (auto& chunk_results : results)
        for (auto& r : chunk_results) {
            if (r.result) slots[r.satellite_index][r.epoch_index] = std::move(*r.result);
            else if (!errors[r.satellite_index]) errors[r.satellite_index] = std::move(r.result.error());
        }
    std::vector<XpSatelliteOutcome> out(entries_.size());
    for (std::size_t s = 0; s < entries_.size(); ++s) {
        out[s].satellite_id = entries_[s].satellite_id;
        // One failed epoch fails the whole satellite.
        if (errors[s]) out[s].outcome = std::unexpected(std::move(*errors[s]));
        else out[s].outcome = assemble(entries_[s].satellite_id, slots[s], shape);
    }
    return out;
}

std::vector<XpSatelliteOutcome> BatchXP::propagate(const BatchWindow& window) {
    const auto& [start, end, step, frame, device] = window;
    const double step_seconds = step.in_seconds();
    // Zero, negative, NaN and infinite steps all fail here, before any grid is built.
    if (!(step_seconds > 0.0) || std::isinf(step_seconds))
        return fail_every_satellite(PropagationError::invalid_step_size(step_seconds));
    // Epochs of two time systems need the time tables for their difference.
    const auto span = end.sub(start);
    if (!span)
        return fail_every_satellite(
            PropagationError::with_text(PropagationErrorKind::EOPUnavailable, span.error().message()));
    const double span_seconds = span->in_seconds();
    // Used only for the log line. A 1-day span with a 60 s step gives ceil(1440) + 1 = 1441; the
    // 1e19 cap keeps the cast within uint64 range.
    const double expected =
        (span_seconds > 0.0 && std::isfinite(span_seconds)) ? std::ceil(span_seconds / step_seconds) + 1.0 : 0.0;
    TARVELO_INFO(xp_log_target, "BatchXP propagating {} satellites over {:.2f} days ({} epochs, frame={})",
                 entries_.size(), span_seconds / 86400.0, static_cast<std::uint64_t>(std::min(expected, 1e19)),
                 frames::to_string(frame));
    // The grid is bounded before it is allocated.
    const auto count = grid_epoch_count(span_seconds, step_seconds);
    if (!count) return fail_every_satellite(count.error());

    std::vector<time::ModifiedJulianDate> grid;
    grid.reserve(*count);
    // Steps from start while still before end, then appends end itself, so the last interval can
    // be shorter: a 150 s span with 60 s steps gives start, +60, +120, +150.
    for (auto e = start; e < end; e = e.add_span(step)) grid.push_back(e);
    grid.push_back(end);

    // The GPU path produces TEME output only; any other frame fails every satellite.
    if (device == parallel::DevicePreference::GPU) {
        if (frame != frames::ReferenceFrame::TEME)
            return fail_every_satellite(PropagationError::with_text(
                PropagationErrorKind::GpuUnsupportedSetting,
                fmt::format("XP GPU output frame {}; only TEME is supported", frames::to_string(frame))));
        auto fused = propagate_gpu_fused(grid);
        if (!fused) return fail_every_satellite(std::move(fused.error()));
        return std::move(*fused);
    }

    Transforms transforms;
    if (frame != frames::ReferenceFrame::TEME) {
        // Loads the tables on the calling thread before the pool needs them.
        (void)frames::TEMEFrameTransform::create(grid.front(), frame);
        std::vector<std::optional<frames::TEMEFrameTransform>> built(grid.size());
        std::optional<std::string> failure;
        std::mutex failure_lock;
        std::atomic<bool> stop{false};
        // The lock keeps only the first failure message; stop lets tasks that have not started
        // skip their work.
        parallel::parallel_for(grid.size(), [&](std::size_t k) {
            if (stop.load(std::memory_order_relaxed)) return;
            auto transform = frames::TEMEFrameTransform::create(grid[k], frame);
            if (!transform) {
                std::lock_guard lock(failure_lock);
                if (!failure) failure = transform.error().message();
                stop = true;
                return;
            }
            built[k] = std::move(*transform);
        });
        if (failure) return fail_every_satellite(state_conversion(std::move(*failure)));
        transforms.emplace();
        transforms->reserve(grid.size());
        // Without a failure, every task ran and filled its slot.
        for (auto& t : built) transforms->push_back(std::move(*t));
    }

    share_luni_solar_table(entries_, grid);
    const std::size_t threads = parallel::get_thread_count();
    const std::size_t satellites = entries_.size();
    // Splitting by epoch is tried when per-satellite tasks would leave threads idle: at least two
    // threads, fewer satellites than threads, and at least two epochs.
    if (threads >= 2 && satellites > 0 && satellites < threads && grid.size() >= 2) {
        if (auto split = propagate_split_by_epoch(grid, frame, transforms)) return std::move(*split);
    }
    auto outcomes = propagate_per_satellite(grid, frame, transforms);
    // The failure count only selects the log message and level.
    const auto failed = static_cast<std::size_t>(std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) {
        return !o.outcome.has_value();
    }));
    if (failed > 0)
        TARVELO_WARN(xp_log_target, "BatchXP propagation complete: {}/{} satellites succeeded, {} skipped",
                     satellites - failed, satellites, failed);
    else
        TARVELO_INFO(xp_log_target, "BatchXP propagation complete: all {} satellites succeeded", satellites);
    return outcomes;
}

}  // namespace tarvelo::propagation
