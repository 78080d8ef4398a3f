/*
 * Computes degree-2 tidal corrections to the normalised coefficients from the Sun and Moon, and
 * the acceleration they produce. solid_earth_tide_coefficients is called first for an epoch. Its
 * TideCorrections then go to solid_earth_tide_acceleration together with the same rotation, radius
 * and mu.
 */
#include "bodies/gravity/solid_earth_tide.hpp"

#include <cmath>

namespace tarvelo::bodies {
namespace {

// k2m / 5 for m = 0, 1, 2.
constexpr double kFactor20 = 0.06038;
constexpr double kFactor21 = 0.05966;
constexpr double kFactor22 = 0.06020599913279624;

void add_body(TideCorrections& tide, const Eigen::Vector3d& p, double radius, double ratio) {
    const double r2 = p.squaredNorm();
    if (r2 == 0.0) return;
    const double r = std::sqrt(r2);
    const double sin_phi = p.z() / r;
    const double rho_xy = std::hypot(p.x(), p.y());
    const double cos_phi = rho_xy / r;
    const double lambda = std::atan2(p.y(), p.x());
    // This scale is (GM_body / GM)(R / r)^3. For a body on the equator at longitude 0, p21 and
    // sin(2 lambda) vanish, so only dc20 (negative) and dc22 change.
    const double scale = ratio * std::pow(radius / r, 3);
    const double p20 = std::sqrt(5.0) * 0.5 * (3.0 * sin_phi * sin_phi - 1.0);
    const double p21 = std::sqrt(15.0) * sin_phi * cos_phi;
    const double p22 = std::sqrt(15.0) * 0.5 * cos_phi * cos_phi;
    tide.dc20 += kFactor20 * scale * p20;
    tide.dc21 += kFactor21 * scale * p21 * std::cos(lambda);
    tide.ds21 += kFactor21 * scale * p21 * std::sin(lambda);
    tide.dc22 += kFactor22 * scale * p22 * std::cos(2.0 * lambda);
    tide.ds22 += kFactor22 * scale * p22 * std::sin(2.0 * lambda);
}

}  // namespace

TideCorrections solid_earth_tide_coefficients(const Eigen::Vector3d& sun, const Eigen::Vector3d& moon,
                                              const Eigen::Matrix3d& m, double radius, double mu, double mu_sun,
                                              double mu_moon) {
    TideCorrections tide;
    add_body(tide, m * sun, radius, mu_sun / mu);
    add_body(tide, m * moon, radius, mu_moon / mu);
    return tide;
}

Eigen::Vector3d solid_earth_tide_acceleration(const Eigen::Vector3d& r, const Eigen::Matrix3d& m,
                                              const TideCorrections& tide, double radius, double mu) {
    const double r2 = r.squaredNorm();
    if (r2 == 0.0) return Eigen::Vector3d::Zero();
    // Unnormalised coefficients; the potential mu R^2 / r^5 * r^T A r with A symmetric.
    const double c20 = std::sqrt(5.0) * tide.dc20;
    const double c21 = std::sqrt(5.0 / 3.0) * tide.dc21, s21 = std::sqrt(5.0 / 3.0) * tide.ds21;
    const double c22 = std::sqrt(5.0 / 12.0) * tide.dc22, s22 = std::sqrt(5.0 / 12.0) * tide.ds22;
    Eigen::Matrix3d a;
    a << -0.5 * c20 + 3.0 * c22, 3.0 * s22, 1.5 * c21,
         3.0 * s22, -0.5 * c20 - 3.0 * c22, 1.5 * s21,
         1.5 * c21, 1.5 * s21, c20;
    const Eigen::Vector3d ar = a * r;
    const double q = r.dot(ar);
    const double r5 = r2 * r2 * std::sqrt(r2);
    // The gradient of r^T A r / r^5 is 2 A r / r^5 - 5 (r^T A r) r / r^7. A has zero trace: its
    // C20 part is -C20/2 on x and y and C20 on z.
    const Eigen::Vector3d gradient = mu * radius * radius / r5 * (2.0 * ar - 5.0 * q / r2 * r);
    return m.transpose() * gradient;
}

}  // namespace tarvelo::bodies
