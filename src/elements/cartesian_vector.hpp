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
};

}  // namespace tarvelo::elements
