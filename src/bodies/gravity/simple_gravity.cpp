/*
 * Closed-form gravity accelerations in km/s^2: a central point mass, the perturbation of a third
 * body, and a field with zonal terms J2 to J4. The functions share no state, and each returns zero
 * when the distance it divides by is zero.
 */
#include "bodies/gravity/simple_gravity.hpp"

#include <cmath>

namespace tarvelo::bodies {

Eigen::Vector3d acceleration_point_mass(const Eigen::Vector3d& r, double mu) {
    const double r2 = r.squaredNorm();
    if (r2 == 0.0) return Eigen::Vector3d::Zero();
    return (-mu / (r2 * std::sqrt(r2))) * r;
}

Eigen::Vector3d acceleration_third_body(const Eigen::Vector3d& r, const Eigen::Vector3d& s, double mu) {
    const double d2 = (s - r).squaredNorm();
    if (d2 == 0.0) return Eigen::Vector3d::Zero();
    // q = (|r|^2 - 2 r.s) / |s|^2, so 1 + q = |s - r|^2 / |s|^2. Then f equals (1 + q)^1.5 - 1,
    // written without subtracting two nearly equal numbers when r is small beside s. At r = 0, q
    // and f are both 0.
    const double q = r.dot(r - 2.0 * s) / s.squaredNorm();
    const double f = q * (q * q + 3.0 * q + 3.0) / ((1.0 + q) * std::sqrt(1.0 + q) + 1.0);
    return (-mu / (d2 * std::sqrt(d2))) * (r + f * s);
}

Eigen::Vector3d acceleration_zonal(const Eigen::Vector3d& r, double mu, double j2, double j3, double j4,
                                   double r_eq) {
    const double r2 = r.squaredNorm();
    if (r2 == 0.0) return Eigen::Vector3d::Zero();
    const double x = r.x(), y = r.y(), z = r.z();
    const double rn = std::sqrt(r2);
    const double r3 = r2 * rn, r5 = r3 * r2, r7 = r5 * r2;
    const double z2 = z * z, zr2 = z2 / r2, zr4 = zr2 * zr2;

    const Eigen::Vector3d a0 = (-mu / r3) * r;

    const double k2 = -1.5 * j2 * mu * r_eq * r_eq / r5;
    const double s2 = 1.0 - 5.0 * zr2;
    const Eigen::Vector3d a2 = k2 * Eigen::Vector3d(x * s2, y * s2, z * (3.0 - 5.0 * zr2));

    const double k3 = -2.5 * j3 * mu * r_eq * r_eq * r_eq / r7;
    const double s3 = 3.0 * z - 7.0 * z2 * z / r2;
    const Eigen::Vector3d a3 = k3 * Eigen::Vector3d(x * s3, y * s3, 6.0 * z2 - 7.0 * z2 * z2 / r2 - 0.6 * r2);

    const double k4 = 1.875 * j4 * mu * r_eq * r_eq * r_eq * r_eq / r7;
    const double s4 = 1.0 - 14.0 * zr2 + 21.0 * zr4;
    const Eigen::Vector3d a4 = k4 * Eigen::Vector3d(x * s4, y * s4, z * (5.0 - (70.0 / 3.0) * zr2 + 21.0 * zr4));

    return a0 + a2 + a3 + a4;
}

}  // namespace tarvelo::bodies
