#pragma once
// ERFA keeps matrices as row-major double[3][3].
#include <Eigen/Core>

namespace tarvelo::frames::detail {

[[nodiscard]] inline Eigen::Matrix3d from_erfa(const double (&r)[3][3]) {
    Eigen::Matrix3d m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = r[i][j];
    return m;
}

}  // namespace tarvelo::frames::detail
