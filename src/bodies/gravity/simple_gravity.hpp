#pragma once
// Closed-form gravity terms: point mass, third body (Battin's form) and J2..J4 zonal field.
#include <Eigen/Core>

namespace tarvelo::bodies {

// -mu r / |r|^3 (km/s^2); zero at the origin.
[[nodiscard]] Eigen::Vector3d acceleration_point_mass(const Eigen::Vector3d& r, double mu);

// Perturbation of a body of parameter mu at s on a satellite at r, both relative to the
// central body, in Battin's cancellation-free form; zero when the satellite sits at the body.
[[nodiscard]] Eigen::Vector3d acceleration_third_body(const Eigen::Vector3d& r, const Eigen::Vector3d& s, double mu);

// Point mass plus the unnormalised zonal terms J2, J3, J4 of a field of equatorial radius
// r_eq, in the frame of r (its z along the spin axis); zero at the origin.
[[nodiscard]] Eigen::Vector3d acceleration_zonal(const Eigen::Vector3d& r, double mu, double j2, double j3, double j4,
                                                 double r_eq);

}  // namespace tarvelo::bodies
