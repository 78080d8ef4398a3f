#pragma once
// The CPU kernel of batch SGP4: one work item (a contiguous slice of one satellite
// group) evaluated over every epoch of a run's grid.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "elements/ephemeris.hpp"
#include "frames/teme_frame_transform.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/sgp4/gp_constants.hpp"
#include "propagation/sgp4_batch/sgp4_columns.hpp"

namespace tarvelo::propagation {

// An instant as whole days and nanoseconds of the day (UTC modified Julian date fields).
struct UtcTime {
    std::int64_t days = 0;
    std::int64_t nanoseconds = 0;
};

// Minutes from `from` to `to`: the difference as whole days and nanoseconds
// normalised into one day by floor division, the days times 86400 saturating.
// The kernel calls it once per row and epoch: fields within one day (all UTC dates)
// need no integer division.
[[nodiscard]] inline double minutes_between(UtcTime from, UtcTime to) noexcept {
    constexpr std::int64_t ns_per_day = 86'400'000'000'000;
    std::int64_t days = to.days - from.days;
    std::int64_t ns = to.nanoseconds - from.nanoseconds;
    if (ns <= -ns_per_day || ns >= ns_per_day) {
        days += ns / ns_per_day;
        ns %= ns_per_day;
    }
    if (ns < 0) {
        ns += ns_per_day;
        days -= 1;
    }
    std::int64_t seconds = 0;
    if (__builtin_mul_overflow(days, std::int64_t{86400}, &seconds)) {
        seconds = days < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return (static_cast<double>(seconds) + static_cast<double>(ns) * 1e-9) / 60.0;
}

// Whether a row `minutes` from its element epoch lies farther than SGP4 propagates (NaN too).
// Such a row is refused with far_epoch_refusal(its catalogue number), on the CPU and on the GPU alike.
[[nodiscard]] inline bool beyond_sgp4_reach(double minutes) noexcept {
    return !(std::abs(minutes) <= gp::max_propagation_minutes);
}
[[nodiscard]] PropagationError far_epoch_refusal(std::uint32_t catalogue_number);

// Rows the kernel evaluates together; work items of whole blocks keep its SIMD lanes full.
inline constexpr std::size_t kernel_block_rows = 64;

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
    std::span<const std::uint32_t> catalogue_numbers;             // by batch position
    // Per grid epoch, the transform from TEME to the requested frame; empty: TEME.
    std::span<const std::optional<frames::TEMEFrameTransform>> transforms = {};
};

// One state: position (km) and velocity (km/s) in the run's frame; an ephemeris keeps these
// as they are.
using BatchSample = elements::StateSample;

// The states of a work item's rows: one state per grid epoch for each row, row
// after row in page-backed buffers of kernel_block_rows rows each, written by the worker
// that evaluates the item. Ephemerides keep these states, so a buffer lives as long as any
// of its rows is kept: one block, not the whole item. Rows start on 64-byte boundaries
// (their stride is rounded up to whole groups of four states), so that groups of four are
// written as whole cache lines. A state whose satellite-epoch failed is not-a-number.
class BatchStates {
public:
    static constexpr std::size_t group = 4;  // states per 192 bytes, three cache lines

    BatchStates() = default;
    // Room for rows x epochs states; throws std::bad_alloc when refused.
    BatchStates(std::size_t rows, std::size_t epochs);

    [[nodiscard]] std::size_t epochs() const noexcept { return epochs_; }
    [[nodiscard]] BatchSample* row(std::size_t r) noexcept {
        return blocks_[r / kernel_block_rows].get() + r % kernel_block_rows * stride_;
    }
    // The states of row r, sharing its block: the block is released with the last such share.
    [[nodiscard]] std::shared_ptr<const BatchSample> share_row(std::size_t r) const noexcept {
        const auto& block = blocks_[r / kernel_block_rows];
        return {block, block.get() + r % kernel_block_rows * stride_};
    }

private:
    std::vector<std::shared_ptr<BatchSample>> blocks_;
    std::size_t epochs_ = 0;
    std::size_t stride_ = 0;
};

// One satellite's states, one per grid epoch in grid order, with the range of their radii
// when the kernel gathered it as it wrote them.
class BatchStateList {
public:
    BatchStateList(std::shared_ptr<const BatchSample> first, std::size_t count,
                   std::optional<elements::RadiusRange> radius = std::nullopt) noexcept
        : first_(std::move(first)), count_(count), radius_(radius) {}

    [[nodiscard]] std::size_t size() const noexcept { return count_; }
    [[nodiscard]] const BatchSample& operator[](std::size_t k) const noexcept { return first_.get()[k]; }
    [[nodiscard]] const BatchSample* begin() const noexcept { return first_.get(); }
    [[nodiscard]] const BatchSample* end() const noexcept { return first_.get() + count_; }
    // The first state, sharing the buffer.
    [[nodiscard]] const std::shared_ptr<const BatchSample>& share() const noexcept { return first_; }
    [[nodiscard]] const std::optional<elements::RadiusRange>& radius() const noexcept { return radius_; }

private:
    std::shared_ptr<const BatchSample> first_;
    std::size_t count_ = 0;
    std::optional<elements::RadiusRange> radius_;
};

struct BatchSGP4ChunkError {
    std::size_t position;
    std::string message;
    PropagationErrorKind kind = PropagationErrorKind::InvalidSGP4State;
    std::optional<std::uint32_t> element_set;  // the catalogue number a far-epoch refusal names

    [[nodiscard]] PropagationError error() && {
        if (element_set) return PropagationError::of_element_set(kind, *element_set, std::move(message));
        return PropagationError::with_text(kind, std::move(message));
    }
};

// The failure of a satellite-epoch whose model code is `code` (not 0): the decay of code 6, else
// InvalidSGP4State with the model's text for the code (`message` for a code without one).
[[nodiscard]] PropagationError batch_code_error(std::int32_t code, const std::string& message);

struct BatchSGP4ChunkResult {
    BatchStates states;  // per row, one state per grid epoch
    std::vector<elements::RadiusRange> radii;  // per row, over its states
    std::vector<std::size_t> positions;
    std::vector<BatchSGP4ChunkError> errors;  // epoch by epoch, row by row within an epoch
};

// Evaluates every row of the item at every grid epoch. Never fails as a whole
// (except std::bad_alloc for its states): a failed satellite-epoch is an error
// entry and leaves its state not-a-number. A radius below one Earth radius is such a
// failure (SatelliteDecayed), as it is for one element set: a decayed state is never emitted.
[[nodiscard]] BatchSGP4ChunkResult propagate_chunk(BatchSGP4Chunk chunk, const BatchSGP4ChunkContext& context);

}  // namespace tarvelo::propagation
