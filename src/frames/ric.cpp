/*
 * Builds the RIC axes of a reference state as an orthonormal row matrix, after rejecting a missing
 * velocity and near-singular geometry. The offending magnitude is formatted into the error text. A
 * 3×3 rotation can also be widened into block-diagonal 6×6 forms that act on whole states.
 */
#include "frames/ric.hpp"

#include <cmath>

#include <fmt/format.h>

#include <Eigen/Geometry>

namespace tarvelo::frames {
namespace {

constexpr double SINGULARITY_TOLERANCE = 1e-12;

// Three decimals in exponent form, exponent without '+' or leading zeros: "5.000e-13", "0.000e0".
std::string scientific(double x) {
    std::string text = fmt::format("{:.3e}", x);
    const auto e = text.find('e');
    if (e == std::string::npos) return text;
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    // The min keeps at least one digit. For "0.000e+00" the exponent is "00", which has no
    // non-zero digit, so find_first_not_of gives npos, one '0' is erased and the text becomes
    // "0.000e0". For "5.000e-13" the digits "13" are kept.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

}  // namespace

std::expected<Matrix3, FrameError> ric_rotation(const Vector3& r, const std::optional<Vector3>& v) {
    if (!v) return std::unexpected(FrameError::degenerate("reference state must carry a velocity to define RIC axes"));
    const double rn = r.norm();
    // The test is a negated >=, so a NaN magnitude, which compares false, is rejected too.
    if (!(rn >= SINGULARITY_TOLERANCE))
        return std::unexpected(FrameError::degenerate(
            fmt::format("reference state position magnitude {} km is below singularity tolerance", scientific(rn))));
    const Vector3 h = r.cross(*v);
    const double hn = h.norm();
    if (!(hn >= SINGULARITY_TOLERANCE))
        return std::unexpected(FrameError::degenerate(
            fmt::format("reference state angular momentum magnitude {} km²/s is below singularity tolerance (r and v "
                        "are nearly parallel)",
                        scientific(hn))));
    const Vector3 radial = r / rn, cross = h / hn;
    Matrix3 m;
    m.row(0) = radial;
    m.row(1) = cross.cross(radial);
    m.row(2) = cross;
    return m;
}

Eigen::Matrix<double, 6, 6> ric_rotation_6(const Matrix3& r) {
    Eigen::Matrix<double, 6, 6> t = Eigen::Matrix<double, 6, 6>::Zero();
    t.topLeftCorner<3, 3>() = r;
    // The same R rotates the velocity, with no rate term for the turning of the RIC axes.
    t.bottomRightCorner<3, 3>() = r;
    return t;
}

// R's rows are orthonormal, so Rᵀ is its inverse.
Eigen::Matrix<double, 6, 6> inertial_rotation_6(const Matrix3& r) { return ric_rotation_6(r.transpose()); }

}  // namespace tarvelo::frames
