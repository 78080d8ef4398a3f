#pragma once
// Calls f on the concrete kind of a trajectory, so that a scan instantiated on it samples
// through direct (devirtualised) calls; an unknown kind goes through the interface.
#include "propagation/rpo/windows/closed_form_trajectory.hpp"
#include "propagation/rpo/windows/propagated_trajectory.hpp"

namespace tarvelo::propagation {

template <typename F>
decltype(auto) on_trajectory_kind(const RelativeTrajectory& trajectory, F&& f) {
    if (const auto* closed = dynamic_cast<const ClosedFormTrajectory*>(&trajectory)) return f(*closed);
    if (const auto* propagated = dynamic_cast<const PropagatedTrajectory*>(&trajectory)) return f(*propagated);
    return f(trajectory);
}

}  // namespace tarvelo::propagation
