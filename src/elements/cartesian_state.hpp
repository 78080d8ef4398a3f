#pragma once
// The shared state vector: an epoch, a position and optional velocity and acceleration,
// expressed in one reference frame.
#include <expected>
#include <optional>

#include "common/performance_priority.hpp"
#include "elements/cartesian_vector.hpp"
#include "elements/error.hpp"
#include "frames/frame_error.hpp"
#include "frames/reference_frame.hpp"
#include "frames/relative_frame.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::elements {

struct CartesianState {
    time::ModifiedJulianDate epoch;
    CartesianVector position;                    // km
    std::optional<CartesianVector> velocity{};      // km/s
    std::optional<CartesianVector> acceleration{};  // km/s²
    frames::ReferenceFrame reference_frame = frames::ReferenceFrame::TEME;

    // The same state expressed in `target` at the same epoch; a state already there is copied
    // unchanged (see elements/state_frame_transform.hpp).
    [[nodiscard]] std::expected<CartesianState, frames::FrameError> to_reference_frame(
        frames::ReferenceFrame target, PerformancePriority priority = PerformancePriority::Speed) const;

    // The Keplerian period 2 pi sqrt(a^3 / mu) of the state's energy; fails without a
    // velocity or for a non-elliptic energy.
    [[nodiscard]] std::expected<double, ElementsError> get_period(double mu) const;

    // This state minus `origin` (same epoch and frame, both with velocity), in the origin's
    // RIC axes (Rotating) or unrotated (Inertial); tagged RIC, no acceleration.
    [[nodiscard]] std::expected<CartesianState, ElementsError> relative_to(const CartesianState& origin,
                                                                           frames::RelativeFrame frame) const;
};

}  // namespace tarvelo::elements
