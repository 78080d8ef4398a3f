#pragma once
// The shared state vector: an epoch, a position and optional velocity and acceleration,
// expressed in one reference frame.
#include <expected>
#include <optional>

#include "common/performance_priority.hpp"
#include "elements/cartesian_vector.hpp"
#include "frames/frame_error.hpp"
#include "frames/reference_frame.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::elements {

struct CartesianState {
    time::ModifiedJulianDate epoch;
    CartesianVector position;                    // km
    std::optional<CartesianVector> velocity;      // km/s
    std::optional<CartesianVector> acceleration;  // km/s²
    frames::ReferenceFrame reference_frame = frames::ReferenceFrame::TEME;

    // The same state expressed in `target` at the same epoch (see frames/state_transform.hpp).
    [[nodiscard]] std::expected<CartesianState, frames::FrameError> to_reference_frame(
        frames::ReferenceFrame target, PerformancePriority priority = PerformancePriority::Speed) const;
};

}  // namespace tarvelo::elements
