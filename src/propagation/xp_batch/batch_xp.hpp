#pragma once
// Many SGP4-XP satellites over one grid of epochs on the worker pool: one
// ephemeris, or the one error that stopped it, per satellite in roster order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/ephemeris.hpp"
#include "frames/reference_frame.hpp"
#include "frames/teme_frame_transform.hpp"
#include "parallel/device_preference.hpp"
#include "propagation/batch_outcome.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {


class BatchXP {
public:
    struct Entry {
        std::string satellite_id;
        SGP4 propagator;  // the batch's own copy; shares the XP caches until written
    };

    // Admits every pair as it is; logs the roster size.
    [[nodiscard]] static BatchXP create(std::span<const std::pair<std::string, const SGP4*>> satellites);

    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

    // The ephemerides over [start, end] by `step` in `frame`; never fails as a whole.
    [[nodiscard]] std::vector<XpSatelliteOutcome> propagate(const BatchWindow& window);
    [[nodiscard]] std::vector<XpSatelliteOutcome> propagate(const time::ModifiedJulianDate& start,
                                                            const time::ModifiedJulianDate& end,
                                                            const time::TimeSpan& step, frames::ReferenceFrame frame,
                                                            parallel::DevicePreference device) {
        return propagate(BatchWindow{start, end, step, frame, device});
    }

    // One propagator's state at one epoch in `frame`, with the epoch's transform when given.
    [[nodiscard]] static std::expected<elements::CartesianState, PropagationError> state_at_epoch_in_frame(
        SGP4& propagator, const time::ModifiedJulianDate& epoch, frames::ReferenceFrame frame,
        const frames::TEMEFrameTransform* transform);

    [[nodiscard]] std::vector<XpSatelliteOutcome> fail_every_satellite(PropagationError error) const;

    // The fused GPU path: each satellite is prepared on the host (its own failures
    // become its outcome) and the rest run in one dispatch, or in chunks of satellites
    // when the buffers would exceed `buffer_limit` bytes (the device limits by default).
    // A failure of the whole call (no usable GPU among others) is the error.
    [[nodiscard]] std::expected<std::vector<XpSatelliteOutcome>, PropagationError> propagate_gpu_fused(
        std::span<const time::ModifiedJulianDate> grid, std::optional<std::uint64_t> buffer_limit = std::nullopt) const;

    using Transforms = std::optional<std::vector<frames::TEMEFrameTransform>>;

    // The two CPU strategies, exposed for tests: each satellite walked from its
    // epoch outward, or (nothing when abandoned) integrated once per direction and
    // evaluated in parallel chunks of (satellite, epoch) items.
    [[nodiscard]] std::vector<XpSatelliteOutcome> propagate_per_satellite(std::span<const time::ModifiedJulianDate> grid,
                                                                          frames::ReferenceFrame frame,
                                                                          const Transforms& transforms);
    [[nodiscard]] std::optional<std::vector<XpSatelliteOutcome>> propagate_split_by_epoch(
        std::span<const time::ModifiedJulianDate> grid, frames::ReferenceFrame frame,
        const Transforms& transforms) const;

private:
    std::vector<Entry> entries_;
};

}  // namespace tarvelo::propagation
