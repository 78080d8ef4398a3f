#pragma once
// States carried between reference frames: the epoch-level rotations of
// frames/state_transform.hpp applied to position, velocity and acceleration
// (accelerations are rotated like positions). CartesianState::to_reference_frame
// is defined here too.
#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "common/performance_priority.hpp"
#include "elements/cartesian_state.hpp"
#include "frames/frame_error.hpp"
#include "frames/rotations.hpp"
#include "parallel/worker_array.hpp"

namespace tarvelo::elements {

// Many states on the worker pool; the rotation of each distinct (epoch, frame) is built once.
// Results are in input order, built by the workers in place.
[[nodiscard]] parallel::WorkerArray<std::expected<CartesianState, frames::FrameError>> to_reference_frame_batch(
    std::span<const CartesianState> states, frames::ReferenceFrame target,
    PerformancePriority priority = PerformancePriority::Speed);

// A state that to_reference_frame_in_place could not turn: its index and the failure.
struct BatchFrameFailure {
    std::size_t index;
    frames::FrameError error;
};

// to_reference_frame_batch written over the states themselves, so that no result per state
// is allocated: a state whose rotation fails is left as it was and listed, in input order.
[[nodiscard]] std::vector<BatchFrameFailure> to_reference_frame_in_place(
    std::span<CartesianState> states, frames::ReferenceFrame target,
    PerformancePriority priority = PerformancePriority::Speed);

// The RIC rotation of a reference state (its epoch and frame are not used).
[[nodiscard]] std::expected<frames::Matrix3, frames::FrameError> ric_rotation_from_inertial(
    const CartesianState& state);

}  // namespace tarvelo::elements
