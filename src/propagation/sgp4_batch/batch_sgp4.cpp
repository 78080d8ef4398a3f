#include "propagation/sgp4_batch/batch_sgp4.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::propagation {
namespace {

constexpr const char* log_target = "tarvelo::propagation::sgp4_batch";

struct Entry {
    const gp::GpRecord* record;
    std::size_t position;
};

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

// Cuts rows [first, rows) of a block into items of `size` rows.
void cut(const SGP4Columns& block, const std::vector<std::size_t>& indices, std::size_t first, std::size_t size,
         bool deep_space, std::vector<BatchSGP4Chunk>& items) {
    for (std::size_t start = first; start < block.rows; start += size) {
        const std::size_t end = std::min<std::size_t>(start + size, block.rows);
        items.push_back({block.slice(start, end),
                         std::vector<std::size_t>(indices.begin() + static_cast<std::ptrdiff_t>(start),
                                                  indices.begin() + static_cast<std::ptrdiff_t>(end)),
                         deep_space});
    }
}

}  // namespace

std::uint64_t default_gpu_threshold(unsigned hardware_threads) noexcept {
    if (hardware_threads == 0) return 50000;
    return 50000 * static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(hardware_threads))));
}

BatchSGP4::BatchSGP4(std::span<const BatchSGP4Input> satellites) {
    TARVELO_INFO(log_target, "Building BatchSGP4 from {} GP satellites", satellites.size());
    std::vector<Entry> near, deep;
    satellite_ids.reserve(satellites.size());
    epochs.reserve(satellites.size());
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        const auto& s = satellites[i];
        satellite_ids.push_back(s.id);
        epochs.push_back(s.epoch);
        if (s.record == nullptr) {
            TARVELO_WARN(log_target, "Skipping satellite {}: its propagator has no GP record", s.id);
            continue;
        }
        (s.record->method == 'd' ? deep : near).push_back({s.record, i});
    }
    std::stable_partition(deep.begin(), deep.end(), [](const Entry& e) { return e.record->irez == 0; });
    non_resonant_count = static_cast<std::size_t>(
        std::count_if(deep.begin(), deep.end(), [](const Entry& e) { return e.record->irez == 0; }));
    TARVELO_INFO(log_target, "BatchSGP4 partitioned: {} near-earth, {} deep-space ({} non-resonant)", near.size(),
                 deep.size(), non_resonant_count);
    near_earth = columns_of(near);
    near_earth_indices = positions_of(near);
    deep_space = columns_of(deep);
    deep_space_indices = positions_of(deep);
}

std::vector<BatchSGP4Result> BatchSGP4::propagate_grid(std::span<const UtcTime> grid,
                                                       parallel::DevicePreference device,
                                                       std::span<const std::optional<std::string>> setup_failures) const {
    const std::size_t count = satellite_ids.size();
    std::vector<std::vector<BatchSample>> states(count);
    std::vector<std::optional<PropagationError>> errors(count);
    auto fail = [&](std::size_t position, PropagationError error, bool replace) {
        if (replace || !errors[position]) errors[position] = std::move(error);
    };

    // No GPU backend exists: Auto stays on the CPU, GPU fails every satellite it would have taken.
    const bool near_done = near_earth.rows == 0;
    if (device == parallel::DevicePreference::GPU) {
        for (const std::size_t p : near_earth_indices) fail(p, PropagationError::plain(PropagationErrorKind::GpuUnavailable), true);
        for (const std::size_t p : deep_space_indices) {
            fail(p,
                 PropagationError::with_text(PropagationErrorKind::GpuUnsupportedSetting,
                                             "SGP4 GPU did not handle this satellite subset"),
                 true);
        }
    } else if (!near_done || deep_space.rows > 0) {
        const std::size_t threads = std::max<std::size_t>(1, parallel::get_thread_count());
        std::vector<BatchSGP4Chunk> items;
        if (!near_done) {
            const std::size_t size = std::max<std::size_t>(1, (near_earth.rows + threads - 1) / threads);
            cut(near_earth, near_earth_indices, 0, size, false, items);
        }
        if (deep_space.rows > 0) {
            const std::size_t size = std::max<std::size_t>(1, (deep_space.rows + 4 * threads - 1) / (4 * threads));
            cut(deep_space, deep_space_indices, 0, size, true, items);
        }
        std::vector<std::optional<std::string>> no_failures;
        if (setup_failures.empty()) {
            no_failures.resize(grid.size());
            setup_failures = no_failures;
        }
        const BatchSGP4ChunkContext context{grid, setup_failures, epochs};
        auto results = parallel::parallel_map<BatchSGP4ChunkResult>(
            items.size(), [&](std::size_t i) { return propagate_chunk(std::move(items[i]), context); });
        for (auto& r : results) {
            for (auto& e : r.errors) fail(e.position, PropagationError::invalid_sgp4_state(std::move(e.message)), false);
            for (std::size_t k = 0; k < r.positions.size(); ++k) states[r.positions[k]] = std::move(r.states[k]);
        }
    }

    std::vector<BatchSGP4Result> out;
    out.reserve(count);
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (errors[i]) {
            out.push_back({satellite_ids[i], std::move(*errors[i])});
        } else if (states[i].empty()) {
            out.push_back({satellite_ids[i],
                           PropagationError::with_text(PropagationErrorKind::MissingSatelliteState, satellite_ids[i])});
        } else {
            out.push_back({satellite_ids[i], std::move(states[i])});
            continue;
        }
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
