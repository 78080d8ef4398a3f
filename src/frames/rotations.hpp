#pragma once
// Rotation matrices of the IAU convention: a positive angle turns the axes, so the matrix
// re-expresses a fixed vector in the turned axes. Matrices are Eigen (column-major) values
// acting on column vectors: r' = M r.
#include <utility>

#include <Eigen/Core>

namespace tarvelo::frames {

using Matrix3 = Eigen::Matrix3d;
using Vector3 = Eigen::Vector3d;

// Elementary rotations about x, y and z.
[[nodiscard]] Matrix3 rx(double angle);
[[nodiscard]] Matrix3 ry(double angle);
[[nodiscard]] Matrix3 rz(double angle);

// Polar motion W = Ry(−xp)·Rx(−yp), PEF to ITRF, in closed form.
[[nodiscard]] Matrix3 pef_to_itrf_matrix(double xp, double yp);

// Rx(−yp)·Ry(−xp)·Rz(sp): the CIP frame to the terrestrial frame, with the TIO locator sp.
[[nodiscard]] Matrix3 polar_motion_matrix(double xp, double yp, double sp);

// IAU 2000 frame bias B, GCRS to J2000 mean equator and equinox.
[[nodiscard]] const Matrix3& gcrs_to_j2000_bias();

// Rx(−ε)·Rz(−ψ)·Rx(φ̄)·Rz(γ̄) from the Fukushima-Williams angles.
[[nodiscard]] Matrix3 fw2m(double gamb, double phib, double psi, double eps);

// CIP X, Y: the elements (2, 0) and (2, 1) of fw2m.
[[nodiscard]] std::pair<double, double> fw2xy(double gamb, double phib, double psi, double eps);

// Celestial-to-intermediate matrix from CIP X, Y and the CIO locator s.
[[nodiscard]] Matrix3 c2ixys(double x, double y, double s);

}  // namespace tarvelo::frames
