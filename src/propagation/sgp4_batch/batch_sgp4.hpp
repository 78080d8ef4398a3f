#pragma once
// Many GP element sets propagated over one common time grid: the satellites split
// into a near-earth and a deep-space column block (the deep-space block with its
// non-resonant rows first), evaluated by the CPU kernel on the worker pool.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "elements/ephemeris.hpp"
#include "frames/reference_frame.hpp"
#include "frames/teme_frame_transform.hpp"
#include "parallel/device_preference.hpp"
#include "propagation/batch_outcome.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/sgp4_batch/batch_kernel.hpp"
#include "propagation/sgp4_batch/sgp4_columns.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

// One input satellite: its identifier, its GP record (null when the propagator
// has none) and its element-set epoch in UTC.
struct BatchSGP4Input {
    std::string id;
    const gp::GpRecord* record = nullptr;
    UtcTime epoch;
    std::uint32_t catalogue_number = 0;  // of the element set, which a far-epoch refusal names

    // The input of a GP propagator (a null propagator is skipped).
    [[nodiscard]] static BatchSGP4Input of(std::string id, const SGP4* propagator);
};

// The outcome of one satellite: its states over the grid, or the failure that stopped it.
using BatchSGP4Outcome = std::variant<BatchStateList, PropagationError>;

struct BatchSGP4Result {
    std::string id;
    BatchSGP4Outcome outcome;
};

// The states of one run, before they become ephemerides: the grid, the frame and one
// outcome per satellite in input order.
struct BatchSGP4Run {
    std::vector<time::ModifiedJulianDate> grid;
    frames::ReferenceFrame frame = frames::ReferenceFrame::TEME;
    std::vector<BatchSGP4Result> results;
    // Set when the run was refused as a whole before anything was allocated (its states would
    // not fit in memory); every result then carries the same error.
    std::optional<PropagationError> refusal;

    // Each successful outcome as an ephemeris on the grid and in the frame, keeping its states
    // where the kernel wrote them (a work item's buffer goes with the last ephemeris of its
    // satellites); the run's grid moves into them.
    [[nodiscard]] std::vector<BatchSGP4Ephemeris> to_ephemerides() &&;
};

class BatchSGP4 {
public:
    // Copies the records into the column blocks. A satellite without a GP record
    // is kept (its outcome is MissingSatelliteState) and logged as skipped.
    explicit BatchSGP4(std::span<const BatchSGP4Input> satellites);

    std::vector<std::string> satellite_ids;
    SGP4Columns near_earth;
    std::vector<std::size_t> near_earth_indices;
    SGP4Columns deep_space;
    std::vector<std::size_t> deep_space_indices;
    std::vector<UtcTime> epochs;
    std::vector<std::uint32_t> catalogue_numbers;  // by position, as epochs
    std::size_t non_resonant_count = 0;

    // Runs every satellite over the grid start, start + step, ... before end, then
    // end, into ephemerides in `frame` (one per satellite, in input order). A
    // non-positive step, or a grid that grid_epoch_count refuses, fails every satellite
    // with InvalidStepSize.
    [[nodiscard]] std::vector<BatchSGP4Ephemeris> propagate(const BatchWindow& window) const;
    [[nodiscard]] std::vector<BatchSGP4Ephemeris> propagate(const time::ModifiedJulianDate& start,
                                                            const time::ModifiedJulianDate& end,
                                                            const time::TimeSpan& step,
                                                            parallel::DevicePreference device,
                                                            frames::ReferenceFrame frame) const {
        return propagate(BatchWindow{start, end, step, frame, device});
    }
    // The same run, its states not yet made ephemerides (a caller may free memory in between).
    [[nodiscard]] BatchSGP4Run propagate_states(const BatchWindow& window) const;

    // Per grid epoch, the epoch in UTC and the transform from TEME to `frame`, or
    // the reason its setup failed; computed on the pool.
    struct EpochSetup {
        std::vector<UtcTime> utc;
        std::vector<std::optional<frames::TEMEFrameTransform>> transforms;
        std::vector<std::optional<std::string>> failures;
    };
    [[nodiscard]] static EpochSetup prepare_epoch_transforms(std::span<const time::ModifiedJulianDate> grid,
                                                             frames::ReferenceFrame frame);

    // Runs every satellite over the UTC grid. `setup_failures` (empty, or one entry
    // per grid epoch) marks epochs whose setup failed with their message; states are
    // turned by `transforms` (empty: TEME). Never fails as a whole; each satellite
    // gets its states or its first failure. A run whose states (48 bytes each, plus
    // `extra_bytes_per_state` that the caller will add) cannot fit in the memory
    // available fails every satellite with Generic before anything is allocated.
    [[nodiscard]] std::vector<BatchSGP4Result> propagate_grid(
        std::span<const UtcTime> grid, parallel::DevicePreference device,
        std::span<const std::optional<std::string>> setup_failures = {},
        std::span<const std::optional<frames::TEMEFrameTransform>> transforms = {},
        std::size_t extra_bytes_per_state = 0) const;

    // One GPU pass over the near-earth group, or over the non-resonant deep-space
    // rows 0 to non_resonant_count - 1: one state per row and grid epoch (not-a-number
    // where that satellite-epoch failed) and each row's first failure. The reason when
    // the pass declines: no GPU, an epoch whose setup failed, a frame the GPU cannot
    // rotate into, a batch whose buffers cannot fit `buffer_limit` bytes (the
    // device limits by default; longer grids go in several submissions), or any GPU
    // error (logged); the rows then stay for the CPU.
    struct GpuPass {
        BatchStates states;
        std::vector<std::optional<PropagationError>> errors;
    };
    [[nodiscard]] std::expected<GpuPass, std::string> propagate_gpu(
        bool deep_space, std::span<const UtcTime> grid, std::span<const std::optional<std::string>> setup_failures,
        std::span<const std::optional<frames::TEMEFrameTransform>> transforms,
        std::optional<std::uint64_t> buffer_limit = std::nullopt) const;
};

// The work size (satellites x epochs) from which device Auto takes the GPU: the
// configured gpu.sgp4_work_items, else 50000 x ceil(sqrt(hardware threads)).
[[nodiscard]] std::uint64_t sgp4_gpu_threshold();

}  // namespace tarvelo::propagation
