#pragma once
// Degree-2 solid Earth tides raised by the Sun and the Moon (frequency-independent part,
// IERS Conventions 2010 section 6.2.1, step 1; anelastic Love numbers k20, k21, k22).
#include <Eigen/Core>

namespace tarvelo::bodies {

// Corrections to the fully normalised degree-2 coefficients.
struct TideCorrections {
    double dc20 = 0.0, dc21 = 0.0, ds21 = 0.0, dc22 = 0.0, ds22 = 0.0;
};

// From the inertial Sun and Moon positions (km), the inertial -> body-fixed rotation M, the
// Earth's radius (km) and mu and the two bodies' GM (km^3/s^2). A body at the origin adds nothing.
[[nodiscard]] TideCorrections solid_earth_tide_coefficients(const Eigen::Vector3d& sun, const Eigen::Vector3d& moon,
                                                            const Eigen::Matrix3d& m, double radius, double mu,
                                                            double mu_sun, double mu_moon);

// Gradient of the corrected degree-2 potential at a body-fixed position, rotated back to the
// inertial frame with M^T (km/s^2); zero at the origin.
[[nodiscard]] Eigen::Vector3d solid_earth_tide_acceleration(const Eigen::Vector3d& r_body_fixed,
                                                            const Eigen::Matrix3d& m, const TideCorrections& tide,
                                                            double radius, double mu);

}  // namespace tarvelo::bodies
