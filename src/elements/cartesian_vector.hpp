#pragma once
// A Cartesian 3-vector (km, km/s or km/s² as the holder says).
#include <Eigen/Core>

namespace tarvelo::elements {

struct CartesianVector {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    [[nodiscard]] Eigen::Vector3d to_eigen() const { return {x, y, z}; }
    [[nodiscard]] static CartesianVector from_eigen(const Eigen::Vector3d& v) { return {v.x(), v.y(), v.z()}; }
    friend bool operator==(const CartesianVector&, const CartesianVector&) = default;

    // Sums run in the order x, y, z.
    [[nodiscard]] double dot(const CartesianVector& other) const { return x * other.x + y * other.y + z * other.z; }
    [[nodiscard]] double magnitude() const;
    [[nodiscard]] double distance(const CartesianVector& other) const;
    // The angle in [0, pi]; NaN when either vector has zero length.
    [[nodiscard]] double get_angle(const CartesianVector& other) const;
    // Cylindrical Earth-shadow test of this geocentric position with the Sun at
    // `sun_position` (same frame, km): behind the Earth and closer than the WGS-84
    // equatorial radius to the Earth-Sun line. False for a zero or non-finite Sun vector.
    [[nodiscard]] bool in_earth_shadow(const CartesianVector& sun_position) const;

    friend CartesianVector operator+(const CartesianVector& a, const CartesianVector& b) {
        return {a.x + b.x, a.y + b.y, a.z + b.z};
    }
    friend CartesianVector operator-(const CartesianVector& a, const CartesianVector& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z};
    }
    friend CartesianVector operator-(const CartesianVector& a) { return {-a.x, -a.y, -a.z}; }
    friend CartesianVector operator*(double s, const CartesianVector& a) { return {s * a.x, s * a.y, s * a.z}; }
};

}  // namespace tarvelo::elements
