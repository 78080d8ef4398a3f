/*
 * Propagates many GP element sets over one shared time grid and turns the results into
 * ephemerides. The constructor keeps every input's id, epoch and catalogue number by batch
 * position and copies the records into a near-earth and a deep-space column block, with the
 * non-resonant deep-space rows first. propagate_states checks the step, span, epoch count and
 * memory, then builds the grid and each epoch's UTC time and frame transform before calling
 * propagate_grid. propagate_grid may hand whole groups to the GPU, cuts the remaining rows into
 * work items of falling cost for the pool, and merges each row's states and first error back by
 * batch position. to_ephemerides then wraps each successful state list in an ephemeris that shares
 * the kernel's buffers and one moved grid.
 */
#include "propagation/sgp4_batch/batch_sgp4.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/system_memory.hpp"
#include "parallel/pool.hpp"
#include "propagation/grid_count.hpp"

namespace tarvelo::propagation {
namespace {

// Logging target for every message this file emits.
constexpr const char* log_target = "tarvelo::propagation::sgp4_batch";

// Pairs a borrowed GP record with the satellite's index in the input span, so that rows can be
// mapped back after the partition.
struct Entry {
    const gp::GpRecord* record;
    std::size_t position;
};

// Row i of the returned block is entries[i].record, so positions_of on the same vector gives each
// row's batch position.
SGP4Columns columns_of(const std::vector<Entry>& entries) {
    std::vector<const gp::GpRecord*> records;
    records.reserve(entries.size());
    for (const auto& e : entries) records.push_back(e.record);
    return SGP4Columns::from_records(records);
}

std::vector<std::size_t> positions_of(const std::vector<Entry>& entries) {
    std::vector<std::size_t> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(e.position);
    return out;
}

// A work item before it is cut out: rows [start, end) of one group. The worker that
// evaluates it copies the rows itself, so that the copies are made in parallel and
// land in that worker's memory.
struct ItemRange {
    // Points into a BatchSGP4's blocks and index vectors, so an item is only valid while that
    // object lives and is unchanged.
    const SGP4Columns* block;
    const std::vector<std::size_t>* indices;
    std::size_t start, end;
    bool deep_space;

    // Copies rows [start, end) and their batch positions into a chunk that the evaluating worker
    // owns.
    [[nodiscard]] BatchSGP4Chunk cut() const {
        return {block->slice(start, end),
                std::vector<std::size_t>(indices->begin() + static_cast<std::ptrdiff_t>(start),
                                         indices->begin() + static_cast<std::ptrdiff_t>(end)),
                deep_space};
    }
};

// Rows of one group, all of one cost per row over the grid (in near-earth rows).
struct Segment {
    ItemRange rows;
    double row_cost;
};

// Measured on the public catalogue: a non-resonant deep-space row costs about 1.5
// near-earth rows over a grid, a resonant one about 4.
constexpr double deep_space_row_cost = 1.5;
constexpr double resonant_row_cost = 4.0;

// The segments as work items of falling cost, in order: each takes about a quarter of a
// worker's share of the cost not yet cut (whole kernel blocks, or whole SIMD groups of
// eight rows when that is less than a block). Workers taking items in this order start
// on the large ones and end together on small ones, even when other load slows some.
std::vector<ItemRange> cut_items(std::span<const Segment> segments, std::size_t threads) {
    // Total cost of all rows in near-earth row units; each cut subtracts its own cost from it.
    double remaining = 0.0;
    for (const auto& s : segments) remaining += s.row_cost * static_cast<double>(s.rows.end - s.rows.start);
    std::vector<ItemRange> items;
    for (const auto& s : segments) {
        for (std::size_t start = s.rows.start; start < s.rows.end;) {
            // Rows worth a quarter of a thread's share of the remaining cost. Example: 8000
            // near-earth rows on 4 threads gives 8000 / 16 = 500 rows, above 64, so the item is
            // rounded up to 512 rows; later, with 400 units left, 25 rows rounds up to 32 in units
            // of eight.
            const double share = remaining / (4.0 * static_cast<double>(threads)) / s.row_cost;
            const std::size_t rows = static_cast<std::size_t>(std::ceil(share));
            const std::size_t unit = rows > kernel_block_rows ? kernel_block_rows : 8;
            // At least one unit per item, clamped to the segment's end, so an item never spans two
            // segments and only a segment's last item can be a partial unit.
            const std::size_t end =
                std::min(s.rows.end, start + std::max<std::size_t>(1, (rows + unit - 1) / unit) * unit);
            items.push_back({s.rows.block, s.rows.indices, start, end, s.rows.deep_space});
            remaining -= s.row_cost * static_cast<double>(end - start);
            start = end;
        }
    }
    return items;
}

// An epoch count as printed in messages ("1440").
std::string text_count(double count) { return fmt::format("{:.0f}", count); }

// The refusal of a run whose states (satellites x epochs, `bytes_per_state` each) exceed
// the memory available: the run fails cleanly up front instead of in an allocation.
std::optional<PropagationError> refusal_for_memory(std::size_t satellites, std::size_t epochs,
                                                   std::size_t bytes_per_state) {
    // When available memory cannot be determined, the run is never refused here.
    const auto available = memory::available_bytes();
    // Computed in double so that the product cannot wrap: 10000 satellites x 1441 epochs x 48
    // bytes is about 0.64 GiB.
    const double needed = static_cast<double>(satellites) * static_cast<double>(epochs) *
                          static_cast<double>(bytes_per_state);
    if (!available || needed <= static_cast<double>(*available)) return std::nullopt;
    constexpr double gib = 1024.0 * 1024.0 * 1024.0;
    return PropagationError::with_text(
        PropagationErrorKind::Generic,
        fmt::format("BatchSGP4 run of {} satellites x {} epochs needs {:.2f} GiB for its states, more than the "
                    "{:.2f} GiB of memory available; propagate fewer satellites or epochs at a time",
                    satellites, epochs, needed / gib, static_cast<double>(*available) / gib));
}

}  // namespace

// A null propagator gives a null record, a zero epoch and catalogue number 0; the constructor then
// keeps the satellite and logs it as skipped.
BatchSGP4Input BatchSGP4Input::of(std::string id, const SGP4* propagator) {
    if (propagator == nullptr) return {std::move(id), nullptr, {}};
    return {std::move(id), &propagator->satrec(), {propagator->epoch().days, propagator->epoch().nanoseconds},
            propagator->tle().satellite_number};
}

BatchSGP4::BatchSGP4(std::span<const BatchSGP4Input> satellites) {
    TARVELO_INFO(log_target, "Building BatchSGP4 from {} GP satellites", satellites.size());
    std::vector<Entry> near, deep;
    satellite_ids.reserve(satellites.size());
    epochs.reserve(satellites.size());
    catalogue_numbers.reserve(satellites.size());
    // The ids, epochs and catalogue numbers are pushed for every input, including skipped ones, so
    // batch position i indexes all three.
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        const auto& s = satellites[i];
        satellite_ids.push_back(s.id);
        epochs.push_back(s.epoch);
        catalogue_numbers.push_back(s.catalogue_number);
        if (s.record == nullptr) {
            TARVELO_WARN(log_target, "Skipping satellite {}: its propagator has no GP record", s.id);
            continue;
        }
        (s.record->method == 'd' ? deep : near).push_back({s.record, i});
    }
    // Stable, so input order holds within each part; rows [0, non_resonant_count) of the deep
    // block are non-resonant, which the GPU pass and the CPU segments both rely on.
    std::stable_partition(deep.begin(), deep.end(), [](const Entry& e) { return e.record->irez == 0; });
    non_resonant_count = static_cast<std::size_t>(
        std::count_if(deep.begin(), deep.end(), [](const Entry& e) { return e.record->irez == 0; }));
    TARVELO_INFO(log_target, "BatchSGP4 partitioned: {} near-earth, {} deep-space ({} non-resonant)", near.size(),
                 deep.size(), non_resonant_count);
    // Built after the partition, so that row r of each block and entry r of its indices vector
    // name the same satellite.
    near_earth = columns_of(near);
    near_earth_indices = positions_of(near);
    deep_space = columns_of(deep);
    deep_space_indices = positions_of(deep);
}

BatchSGP4::EpochSetup BatchSGP4::prepare_epoch_transforms(std::span<const time::ModifiedJulianDate> grid,
                                                          frames::ReferenceFrame frame) {
    EpochSetup setup{std::vector<UtcTime>(grid.size()),
                     std::vector<std::optional<frames::TEMEFrameTransform>>(grid.size()),
                     std::vector<std::optional<std::string>>(grid.size())};
    // Each task writes only slot k, so the epochs are prepared in parallel without sharing state;
    // a failed epoch keeps zero UTC fields and no transform.
    parallel::parallel_for(grid.size(), [&](std::size_t k) {
        const auto utc = grid[k].to_system(time::TimeSystem::UTC);
        if (!utc) {
            setup.failures[k] = "failed to convert epoch to UTC: " + utc.error().message();
            return;
        }
        auto transform = frames::TEMEFrameTransform::create(grid[k], frame);
        if (!transform) {
            setup.failures[k] = transform.error().message();
            return;
        }
        setup.utc[k] = {utc->days, utc->nanoseconds};
        setup.transforms[k] = std::move(*transform);
    });
    return setup;
}

std::vector<BatchSGP4Ephemeris> BatchSGP4::propagate(const BatchWindow& window) const {
    return propagate_states(window).to_ephemerides();
}

BatchSGP4Run BatchSGP4::propagate_states(const BatchWindow& window) const {
    const auto& [start, end, step, frame, device] = window;
    BatchSGP4Run run{{}, frame, {}, std::nullopt};
    // Gives every satellite the same error and leaves the grid empty.
    auto fail_all = [&](const PropagationError& error) {
        for (const auto& id : satellite_ids) run.results.push_back({id, error});
        return std::move(run);
    };
    const double step_seconds = step.in_seconds();
    // The negated test also refuses a NaN step.
    if (!(step_seconds > 0.0)) return fail_all(PropagationError::invalid_step_size(step_seconds));
    const auto span = end.sub(start);
    if (!span) {
        return fail_all(PropagationError::with_text(PropagationErrorKind::EOPUnavailable, span.error().message()));
    }
    const double span_seconds = span->in_seconds();
    // Steps rounded up; for a span of 86400 s and a 60 s step this gives 1440 steps, so 1441
    // epochs; a negative span gives 0 steps and one epoch.
    const double steps = std::max(0.0, std::ceil(span_seconds / step_seconds));
    TARVELO_INFO(log_target, "BatchSGP4 propagating {} satellites over {:.2f} days ({} epochs, frame={})",
                 satellite_ids.size(), span_seconds / 86400.0, text_count(steps + 1.0), frames::to_string(frame));
    if (const auto count = grid_epoch_count(span_seconds, step_seconds); !count) return fail_all(count.error());

    // The states, which the ephemerides keep, must fit: refused before the grid is built.
    if (auto refusal = refusal_for_memory(satellite_ids.size(), static_cast<std::size_t>(steps + 1.0),
                                          sizeof(BatchSample))) {
        // Recorded separately so that a caller can tell a whole-run refusal from per-satellite
        // failures.
        run.refusal = *refusal;
        return fail_all(*refusal);
    }

    // The walk compares fields, so the end as the same instant in the start's time system.
    const auto last = end.to_system(start.time_system);
    if (!last)
        return fail_all(PropagationError::with_text(PropagationErrorKind::EOPUnavailable, last.error().message()));
    auto& grid = run.grid;
    // Steps from start while before the end, then appends the end unless the walk landed on it: a
    // 100 s span at 60 s gives 0, 60 and 100 s, so the last epoch is always exactly the end.
    for (auto t = start; t < *last; t = t.add_span(step)) grid.push_back(t);
    if (grid.empty() || grid.back() != *last) grid.push_back(*last);

    // Loads the Earth-orientation tables, if the frame needs them, before the pool does.
    (void)frames::TEMEFrameTransform::create(grid.front(), frame);
    // One entry per grid epoch, which propagate_grid requires of its failures and transforms.
    const EpochSetup setup = prepare_epoch_transforms(grid, frame);
    run.results = propagate_grid(setup.utc, device, setup.failures, setup.transforms);
    return run;
}

// Consumes the run: the grid shape is taken before the grid moves into the shared grid that every
// ephemeris keeps.
std::vector<BatchSGP4Ephemeris> BatchSGP4Run::to_ephemerides() && {
    std::vector<BatchSGP4Ephemeris> out(results.size());
    const auto grid_shape = elements::Ephemeris::uniform_grid_of(grid);
    const auto shared_grid = std::make_shared<const elements::SampleGrid>(std::move(grid), frame);
    // Each task writes only out[s] and reads only results[s].
    parallel::parallel_for(results.size(), [&](std::size_t s) {
        auto& result = results[s];
        out[s].satellite_id = std::move(result.id);
        if (auto* error = std::get_if<PropagationError>(&result.outcome)) {
            out[s].outcome = std::unexpected(std::move(*error));
            return;
        }
        // The ephemeris keeps the kernel's samples where they were written.
        const auto list = std::get<BatchStateList>(std::move(result.outcome));
        // Shares the list's buffer instead of copying the states.
        elements::EphemerisStates states(list.share(), shared_grid);
        // CPU rows carry the radius range gathered by the kernel; GPU rows do not, so their bounds
        // are computed from the states.
        const auto bounds = list.radius() ? list.radius()->bounds() : elements::radius_bounds(states);
        out[s].outcome = elements::Ephemeris::on_grid(out[s].satellite_id, std::move(states), grid_shape, bounds);
    });
    return out;
}

std::vector<BatchSGP4Result> BatchSGP4::propagate_grid(
    std::span<const UtcTime> grid, parallel::DevicePreference device,
    std::span<const std::optional<std::string>> setup_failures,
    std::span<const std::optional<frames::TEMEFrameTransform>> transforms, std::size_t extra_bytes_per_state) const {
    const std::size_t count = satellite_ids.size();
    std::vector<std::optional<BatchStateList>> states(count);
    std::vector<std::optional<PropagationError>> errors(count);
    // Without replace the first failure stays; replace overrides it, for failures that cover a
    // whole group or run.
    auto fail = [&](std::size_t position, PropagationError error, bool replace) {
        if (replace || !errors[position]) errors[position] = std::move(error);
    };

    // The GPU takes the near-earth group and the non-resonant deep-space rows when the
    // device asks for it (Auto: from the work threshold on) and the pass does not decline.
    bool near_done = near_earth.rows == 0;
    std::string near_declined = "the GPU pass was not run";  // why the near-earth group stayed off it
    std::size_t deep_open = 0;  // first deep-space row left for the CPU
    if (device != parallel::DevicePreference::CPU) {
        const bool forced = device == parallel::DevicePreference::GPU;
        // A forced GPU run uses threshold 0, so any non-empty group qualifies.
        const std::uint64_t threshold = forced ? 0 : sgp4_gpu_threshold();
        // Row j of the pass belongs to indices[j]; states are kept even for rows with an error,
        // since the error wins when results are built.
        auto take = [&](GpuPass pass, const std::vector<std::size_t>& indices) {
            for (std::size_t j = 0; j < pass.errors.size(); ++j) {
                states[indices[j]].emplace(pass.states.share_row(j), grid.size());
                if (pass.errors[j]) fail(indices[j], std::move(*pass.errors[j]), false);
            }
        };
        if (!near_done && near_earth.rows * grid.size() >= threshold) {
            auto pass = propagate_gpu(false, grid, setup_failures, transforms);
            if (pass) {
                take(std::move(*pass), near_earth_indices);
                near_done = true;
            } else {
                // Kept so that a forced GPU run can report why the near-earth group was not taken.
                near_declined = std::move(pass.error());
            }
        }
        // Only non-resonant rows can go to the GPU; because they come first in the deep block,
        // deep_open marks where the CPU resumes. A declined deep pass leaves deep_open at 0 and
        // records no reason.
        if (non_resonant_count > 0 && non_resonant_count * grid.size() >= threshold) {
            if (auto pass = propagate_gpu(true, grid, setup_failures, transforms)) {
                take(std::move(*pass), deep_space_indices);
                deep_open = non_resonant_count;
            }
        }
    }
    // Forced GPU has no CPU fallback: every row the GPU did not take fails, overriding any earlier
    // error.
    if (device == parallel::DevicePreference::GPU) {
        if (!near_done) {
            for (const std::size_t p : near_earth_indices) {
                fail(p, PropagationError::with_text(PropagationErrorKind::GpuUnavailable, near_declined), true);
            }
        }
        for (std::size_t r = deep_open; r < deep_space_indices.size(); ++r) {
            fail(deep_space_indices[r],
                 PropagationError::with_text(PropagationErrorKind::GpuUnsupportedSetting,
                                             "SGP4 GPU did not handle this satellite subset"),
                 true);
        }
    } else if (auto refusal = refusal_for_memory((near_done ? 0 : near_earth.rows) + deep_space.rows - deep_open,
                                                 grid.size(), sizeof(BatchSample) + extra_bytes_per_state)) {
        // The memory check counts only the rows left for the CPU; when it refuses, every satellite
        // gets the refusal, including those the GPU already took.
        for (std::size_t p = 0; p < count; ++p) fail(p, *refusal, true);
    } else if (!near_done || deep_space.rows > deep_open) {
        const std::size_t threads = std::max<std::size_t>(1, parallel::get_thread_count());
        // Costliest rows first: resonant deep-space rows, the other deep-space rows, near-earth rows.
        std::vector<Segment> segments;
        // deep_open is either 0 or non_resonant_count, so this is non_resonant_count; the
        // non-resonant segment is empty when the GPU took those rows, and an empty segment yields
        // no items.
        const std::size_t resonant_start = std::max(deep_open, non_resonant_count);
        segments.push_back(
            {{&deep_space, &deep_space_indices, resonant_start, deep_space.rows, true}, resonant_row_cost});
        segments.push_back({{&deep_space, &deep_space_indices, deep_open, resonant_start, true}, deep_space_row_cost});
        if (!near_done) segments.push_back({{&near_earth, &near_earth_indices, 0, near_earth.rows, false}, 1.0});
        const std::vector<ItemRange> items = cut_items(segments, threads);
        std::vector<std::optional<std::string>> no_failures;
        // Checked before any worker starts, so a mismatched length throws instead of producing
        // partial results.
        if (!setup_failures.empty() && setup_failures.size() != grid.size()) {
            throw std::invalid_argument("BatchSGP4::propagate_grid: one setup entry per grid epoch is required");
        }
        // An empty span becomes one empty entry per epoch, so the kernel can always index failures
        // by epoch.
        if (setup_failures.empty()) {
            no_failures.resize(grid.size());
            setup_failures = no_failures;
        }
        const BatchSGP4ChunkContext context{grid, setup_failures, epochs, catalogue_numbers, transforms};
        std::vector<BatchSGP4ChunkResult> results(items.size());
        // Bytes rather than std::vector<bool>, so workers writing different items touch separate
        // memory.
        std::vector<char> refused(items.size(), 0);
        // Each worker takes the next item in order until none is left.
        std::atomic<std::size_t> next{0};
        parallel::parallel_for(std::min(threads, items.size()), [&](std::size_t) {
            // fetch_add hands each item index to exactly one worker, in the falling-cost order
            // that cut_items produced.
            for (std::size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < items.size();) {
                const ItemRange& range = items[item];
                // Filled before the call so that a refused item still knows which satellites to
                // fail; on success the chunk's result replaces it.
                results[item].positions.assign(range.indices->begin() + static_cast<std::ptrdiff_t>(range.start),
                                               range.indices->begin() + static_cast<std::ptrdiff_t>(range.end));
                try {
                    results[item] = propagate_chunk(range.cut(), context);
                } catch (const std::bad_alloc&) {
                    // Memory taken by others since the check: this item's satellites fail, the run goes on.
                    refused[item] = 1;
                }
            }
        });
        for (std::size_t item = 0; item < results.size(); ++item) {
            auto& r = results[item];
            if (refused[item]) {
                for (const std::size_t p : r.positions) {
                    fail(p,
                         PropagationError::with_text(PropagationErrorKind::Generic,
                                                     fmt::format("BatchSGP4 could not allocate the states of {} "
                                                                 "epochs: out of memory",
                                                                 grid.size())),
                         false);
                }
                continue;
            }
            // The chunk's errors are ordered epoch by epoch, so without replace each satellite
            // keeps the failure at its earliest epoch.
            for (auto& e : r.errors) fail(e.position, std::move(e).error(), false);
            for (std::size_t k = 0; k < r.positions.size(); ++k) {
                // Each row shares its block; that block is released only when the last list or
                // ephemeris sharing it is gone.
                states[r.positions[k]].emplace(r.states.share_row(k), grid.size(), r.radii[k]);
            }
        }
    }

    std::vector<BatchSGP4Result> out;
    out.reserve(count);
    std::size_t skipped = 0;
    // An error always beats states; a satellite with neither, such as one without a GP record,
    // gets MissingSatelliteState carrying its id.
    for (std::size_t i = 0; i < count; ++i) {
        if (errors[i]) {
            out.push_back({satellite_ids[i], std::move(*errors[i])});
        } else if (!states[i] || states[i]->size() == 0) {
            out.push_back({satellite_ids[i],
                           PropagationError::with_text(PropagationErrorKind::MissingSatelliteState, satellite_ids[i])});
        } else {
            out.push_back({satellite_ids[i], std::move(*states[i])});
            continue;
        }
        // Counts every satellite that ended with an error, whatever its cause.
        ++skipped;
    }
    if (skipped > 0) {
        TARVELO_WARN(log_target, "BatchSGP4 propagation complete: {}/{} satellites succeeded, {} skipped",
                     count - skipped, count, skipped);
    } else {
        TARVELO_INFO(log_target, "BatchSGP4 propagation complete: all {} satellites succeeded", count);
    }
    return out;
}

}  // namespace tarvelo::propagation
