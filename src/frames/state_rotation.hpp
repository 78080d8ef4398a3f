#pragma once
// A time-dependent rotation between two frames applied to a state:
//   r' = R r,   v' = R v + Ṙ r.
// A rotation into a frame turning with the Earth has Ṙ = −R [ω×] or −[ω×] R (ω taken along
// the source's or the target's z axis); inverse() gives the way back.
#include <optional>

#include "frames/rotations.hpp"

namespace tarvelo::frames {

// Earth rotation rate (rad/s) about the z axis of the Earth-fixed frames.
inline constexpr double EARTH_ROTATION_RATE = 7.2921158553e-5;

// ω × r for ω along z.
[[nodiscard]] inline Vector3 omega_cross(const Vector3& r) {
    return {-EARTH_ROTATION_RATE * r.y(), EARTH_ROTATION_RATE * r.x(), 0.0};
}

struct StateRotation {
    Matrix3 rotation = Matrix3::Identity();
    Matrix3 rate = Matrix3::Zero();

    // An inertial rotation (no rate term).
    [[nodiscard]] static StateRotation fixed(const Matrix3& r) { return {r, Matrix3::Zero()}; }
    // Into the Earth-rotating frame, ω × r removed before rotating: v' = R (v − ω × r).
    [[nodiscard]] static StateRotation into_rotating(const Matrix3& r);
    // Into the Earth-rotating frame, ω × r' removed after rotating: v' = R v − ω × (R r).
    [[nodiscard]] static StateRotation into_rotating_after(const Matrix3& r);

    [[nodiscard]] StateRotation inverse() const;
    // This rotation followed by `next`.
    [[nodiscard]] StateRotation then(const StateRotation& next) const;

    [[nodiscard]] Vector3 position(const Vector3& r) const { return rotation * r; }
    [[nodiscard]] Vector3 velocity(const Vector3& r, const Vector3& v) const { return rotation * v + rate * r; }
};

}  // namespace tarvelo::frames
