/*
 * Applies one StateRotation to a single state or to a batch. Positions are always rotated, and
 * velocities only when given.
 */
#include "frames/frame_vectors.hpp"

namespace tarvelo::frames {

FrameVectors apply(const StateRotation& rotation, const Vector3& r, const std::optional<Vector3>& v) {
    FrameVectors out{rotation.position(r), std::nullopt};
    // The velocity map takes the position as well as the velocity.
    if (v) out.velocity = rotation.velocity(r, *v);
    return out;
}

FrameBatch apply(const StateRotation& rotation, std::span<const Vector3> positions, OptionalVelocities velocities) {
    FrameBatch out;
    out.positions.reserve(positions.size());
    for (const Vector3& r : positions) out.positions.push_back(rotation.position(r));
    if (velocities) {
        // Emplaced before the loop, so an empty batch given velocities still returns a present,
        // empty list.
        out.velocities.emplace();
        out.velocities->reserve(positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i)
            out.velocities->push_back(rotation.velocity(positions[i], (*velocities)[i]));
    }
    return out;
}

}  // namespace tarvelo::frames
