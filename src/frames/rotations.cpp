/*
 * Elementary and composed rotation matrices in the passive IAU sense, plus ERFA wrappers for the
 * Fukushima-Williams and CIP-based matrices, all returned as Eigen values.
 */
#include "frames/rotations.hpp"

#include <cmath>

#include <erfa.h>

#include "frames/erfa_matrix.hpp"

namespace tarvelo::frames {

Matrix3 rx(double a) {
    const double c = std::cos(a), s = std::sin(a);
    Matrix3 m;
    m << 1, 0, 0, 0, c, s, 0, -s, c;
    return m;
}

Matrix3 ry(double a) {
    const double c = std::cos(a), s = std::sin(a);
    Matrix3 m;
    m << c, 0, -s, 0, 1, 0, s, 0, c;
    return m;
}

Matrix3 rz(double a) {
    const double c = std::cos(a), s = std::sin(a);
    Matrix3 m;
    m << c, s, 0, -s, c, 0, 0, 0, 1;
    // Passive: rz(π/2) takes (1, 0, 0) to (0, −1, 0), which is the fixed vector seen from axes
    // turned 90° about z.
    return m;
}

Matrix3 pef_to_itrf_matrix(double xp, double yp) {
    const double cx = std::cos(xp), sx = std::sin(xp), cy = std::cos(yp), sy = std::sin(yp);
    Matrix3 m;
    // This is Ry(−xp)·Rx(−yp) multiplied out. polar_motion_matrix multiplies the two small
    // rotations in the other order.
    m << cx, sx * sy, sx * cy, 0, cy, -sy, -sx, cx * sy, cx * cy;
    return m;
}

Matrix3 polar_motion_matrix(double xp, double yp, double sp) { return rx(-yp) * ry(-xp) * rz(sp); }

const Matrix3& gcrs_to_j2000_bias() {
    // A function-local static, built once on the first call in a thread-safe way. The returned
    // reference stays valid for the life of the program.
    static const Matrix3 bias = [] {
        Matrix3 m;
        m << 0.9999999999999942, -7.078279744199197e-8, 8.056217146976131e-8,  //
            7.078279477857336e-8, 0.9999999999999969, 3.306041454222136e-8,    //
            -8.056217380986969e-8, -3.306040883980551e-8, 0.9999999999999962;
        return m;
    }();
    return bias;
}

Matrix3 fw2m(double gamb, double phib, double psi, double eps) {
    double r[3][3];
    eraFw2m(gamb, phib, psi, eps, r);
    return detail::from_erfa(r);
}

std::pair<double, double> fw2xy(double gamb, double phib, double psi, double eps) {
    const Matrix3 m = fw2m(gamb, phib, psi, eps);
    return {m(2, 0), m(2, 1)};
}

Matrix3 c2ixys(double x, double y, double s) {
    double r[3][3];
    eraC2ixys(x, y, s, r);
    return detail::from_erfa(r);
}

}  // namespace tarvelo::frames
