#pragma once
// The frame-transform entry point for states. Pairs joined directly:
//   TEME–PEF (GMST 1982 at UT1), TEME–ITRF (finals.1980), TEME–J2000 (IAU 1976/1980),
//   PEF–ITRF (finals.2000 polar motion), ITRF–GCRS (CIO-based, by priority), GCRS–J2000 (bias).
// Every other pair goes through ITRF (J2000 reaching ITRF through GCRS). RIC is no frame of
// these transforms; RIC axes come from ric_rotation. Accelerations are rotated like positions.
#include <expected>
#include <span>
#include <vector>

#include "common/performance_priority.hpp"
#include "elements/cartesian_state.hpp"
#include "frames/frame_error.hpp"
#include "frames/state_rotation.hpp"

namespace tarvelo::frames {

// The rotation of states from `from` to `to` at the epoch.
[[nodiscard]] std::expected<StateRotation, FrameError> state_rotation(const time::ModifiedJulianDate& epoch,
                                                                      ReferenceFrame from, ReferenceFrame to,
                                                                      PerformancePriority priority);

// The state in `target`; a state already there is copied unchanged.
[[nodiscard]] std::expected<elements::CartesianState, FrameError> to_reference_frame(
    const elements::CartesianState& state, ReferenceFrame target,
    PerformancePriority priority = PerformancePriority::Speed);

// Many states on the worker pool; the rotation of each distinct (epoch, frame) is built once.
// Results are in input order.
[[nodiscard]] std::vector<std::expected<elements::CartesianState, FrameError>> to_reference_frame_batch(
    std::span<const elements::CartesianState> states, ReferenceFrame target,
    PerformancePriority priority = PerformancePriority::Speed);

// The RIC rotation of a reference state (its epoch and frame are not used).
[[nodiscard]] std::expected<Matrix3, FrameError> ric_rotation_from_inertial(const elements::CartesianState& state);

}  // namespace tarvelo::frames
