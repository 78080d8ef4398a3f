#pragma once
// The CPU kernel of batch SGP4: one work item (a contiguous slice of one satellite
// group) evaluated over every epoch of a run's grid.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frames/teme_frame_transform.hpp"
#include "propagation/sgp4_batch/sgp4_columns.hpp"

namespace tarvelo::propagation {

// An instant as whole days and nanoseconds of the day (UTC modified Julian date fields).
struct UtcTime {
    std::int64_t days = 0;
    std::int64_t nanoseconds = 0;
};

// Minutes from `from` to `to`: the difference as whole days and nanoseconds
// normalised into one day by floor division, the days times 86400 saturating.
[[nodiscard]] double minutes_between(UtcTime from, UtcTime to) noexcept;

// A work item, owned by the worker that evaluates it.
struct BatchSGP4Chunk {
    SGP4Columns columns;
    std::vector<std::size_t> positions;  // batch position of each row
    bool deep_space = false;
};

// Read-only context shared by the work items of one run.
struct BatchSGP4ChunkContext {
    std::span<const UtcTime> grid;                                // each grid epoch in UTC
    std::span<const std::optional<std::string>> setup_failures;  // per grid epoch: set when its setup failed
    std::span<const UtcTime> element_epochs;                      // by batch position
    // Per grid epoch, the transform from TEME to the requested frame; empty: TEME.
    std::span<const std::optional<frames::TEMEFrameTransform>> transforms = {};
};

// One emitted state: the grid epoch's index, position (km) and velocity (km/s) in
// the run's frame.
struct BatchSample {
    std::uint32_t epoch_index;
    std::array<double, 3> position;
    std::array<double, 3> velocity;
};

struct BatchSGP4ChunkError {
    std::size_t position;
    std::string message;
};

struct BatchSGP4ChunkResult {
    std::vector<std::vector<BatchSample>> states;  // per row, grid order
    std::vector<std::size_t> positions;
    std::vector<BatchSGP4ChunkError> errors;  // epoch by epoch, row by row within an epoch
};

// Evaluates every row of the item at every grid epoch. Never fails as a whole:
// a failed satellite-epoch is an error entry and emits no state; a radius below
// one Earth radius still emits its state.
[[nodiscard]] BatchSGP4ChunkResult propagate_chunk(BatchSGP4Chunk chunk, const BatchSGP4ChunkContext& context);

}  // namespace tarvelo::propagation
