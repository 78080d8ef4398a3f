#pragma once
// Positions with optional velocities, single and batched, and applying a StateRotation to them.
#include <optional>
#include <span>
#include <vector>

#include "frames/state_rotation.hpp"

namespace tarvelo::frames {

struct FrameVectors {
    Vector3 position;
    std::optional<Vector3> velocity;
};

// Parallel arrays; velocities, when present, have the positions' count.
struct FrameBatch {
    std::vector<Vector3> positions;
    std::optional<std::vector<Vector3>> velocities;
};

using OptionalVelocities = std::optional<std::span<const Vector3>>;

[[nodiscard]] FrameVectors apply(const StateRotation& rotation, const Vector3& r, const std::optional<Vector3>& v);

// Element by element on the calling thread; velocities must match the positions in count.
[[nodiscard]] FrameBatch apply(const StateRotation& rotation, std::span<const Vector3> positions,
                               OptionalVelocities velocities);

}  // namespace tarvelo::frames
