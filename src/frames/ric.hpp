#pragma once
// Rotation into the radial / in-track / cross-track axes of a reference state.
#include <expected>
#include <optional>

#include "frames/frame_error.hpp"
#include "frames/rotations.hpp"

namespace tarvelo::frames {

// Rows R̂ = r/|r|, Î = Ĉ × R̂, Ĉ = (r × v)/|r × v|, so that v_ric = R v. Fails without a velocity,
// or when |r| or |r × v| is below 1e-12.
[[nodiscard]] std::expected<Matrix3, FrameError> ric_rotation(const Vector3& position,
                                                              const std::optional<Vector3>& velocity);

// diag(R, R), and diag(Rᵀ, Rᵀ) for the way back.
[[nodiscard]] Eigen::Matrix<double, 6, 6> ric_rotation_6(const Matrix3& r);
[[nodiscard]] Eigen::Matrix<double, 6, 6> inertial_rotation_6(const Matrix3& r);

}  // namespace tarvelo::frames
