/*
 * Builds and composes StateRotation values, deriving each rate term from the rotation and the
 * Earth's spin.
 */
#include "frames/state_rotation.hpp"

namespace tarvelo::frames {
namespace {
// [ω×], the cross-product matrix of ω along z.
Matrix3 omega_matrix() {
    Matrix3 m;
    m << 0, -EARTH_ROTATION_RATE, 0, EARTH_ROTATION_RATE, 0, 0, 0, 0, 0;
    return m;
}
}  // namespace

StateRotation StateRotation::into_rotating(const Matrix3& r) { return {r, -(r * omega_matrix())}; }

StateRotation StateRotation::into_rotating_after(const Matrix3& r) { return {r, -(omega_matrix() * r)}; }

StateRotation StateRotation::inverse() const {
    const Matrix3 back = rotation.transpose();
    // Since d(RᵀR)/dt = 0, the rate of Rᵀ is −Rᵀ Ṙ Rᵀ.
    return {back, -(back * rate * back)};
}

StateRotation StateRotation::then(const StateRotation& next) const {
    // Product rule: d(N R)/dt = N Ṙ + Ṅ R.
    return {next.rotation * rotation, next.rotation * rate + next.rate * rotation};
}

}  // namespace tarvelo::frames
