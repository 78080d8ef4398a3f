/*
 * Evaluates one step of Hermite interpolation at the fraction tau. cubic_hermite mixes the
 * endpoint positions and h-scaled velocities with the header's cubic weights, while
 * quintic_hermite also takes the accelerations, scaled by h², with its quintic basis written
 * inline. Both work in u = tau and divide the u-derivative by h to return velocity per second.
 */
#include "math/hermite.hpp"

namespace tarvelo::math {

std::pair<Eigen::Vector3d, Eigen::Vector3d> cubic_hermite(const Eigen::Vector3d& p0, const Eigen::Vector3d& v0,
                                                          const Eigen::Vector3d& p1, const Eigen::Vector3d& v1,
                                                          double h, double tau) {
    const auto w = cubic_hermite_weights(tau);
    const auto d = cubic_hermite_slopes(tau);
    Eigen::Vector3d position, velocity;
    for (int i = 0; i < 3; ++i) {
        // Velocities are multiplied by h because the basis is in u, and dp/du = h·dp/dt.
        position[i] = ((p0[i] * w[0] + v0[i] * (h * w[1])) + p1[i] * w[2]) + v1[i] * (h * w[3]);
        // At tau = 0 the slopes are (0, 1, 0, 0), so the result is (h·v0)/h = v0 exactly.
        velocity[i] = (((p0[i] * d[0] + v0[i] * (h * d[1])) + p1[i] * d[2]) + v1[i] * (h * d[3])) / h;
    }
    return {position, velocity};
}

std::pair<Eigen::Vector3d, Eigen::Vector3d> quintic_hermite(const HermiteEndpoint& start, const HermiteEndpoint& end,
                                                            double h, double tau) {
    const double u = tau, u2 = u * u, u3 = u2 * u, u4 = u3 * u, u5 = u4 * u;
    const double hh = h * h;
    // Basis for (position, velocity, acceleration) of the start, then of the end.
    const double b0 = 1 - 10 * u3 + 15 * u4 - 6 * u5;
    const double b1 = h * (u - 6 * u3 + 8 * u4 - 3 * u5);
    // Accelerations carry h² because d²p/du² = h²·d²p/dt².
    const double b2 = hh * (0.5 * u2 - 1.5 * u3 + 1.5 * u4 - 0.5 * u5);
    const double b3 = 10 * u3 - 15 * u4 + 6 * u5;
    const double b4 = h * (-4 * u3 + 7 * u4 - 3 * u5);
    const double b5 = hh * (0.5 * u3 - u4 + 0.5 * u5);
    // Their derivatives with respect to u.
    const double d0 = -30 * u2 + 60 * u3 - 30 * u4;
    const double d1 = h * (1 - 18 * u2 + 32 * u3 - 15 * u4);
    const double d2 = hh * (u - 4.5 * u2 + 6 * u3 - 2.5 * u4);
    const double d3 = 30 * u2 - 60 * u3 + 30 * u4;
    const double d4 = h * (-12 * u2 + 28 * u3 - 15 * u4);
    const double d5 = hh * (1.5 * u2 - 4 * u3 + 2.5 * u4);
    // At tau = 1, b3 = 1 and the other five basis values are 0, so the position equals
    // end.position.
    const Eigen::Vector3d position = b0 * start.position + b1 * start.velocity + b2 * start.acceleration +
                                     b3 * end.position + b4 * end.velocity + b5 * end.acceleration;
    const Eigen::Vector3d velocity = (d0 * start.position + d1 * start.velocity + d2 * start.acceleration +
                                      d3 * end.position + d4 * end.velocity + d5 * end.acceleration) / h;
    return {position, velocity};
}

}  // namespace tarvelo::math
