#pragma once
// Dynamic Eigen values as the plain lists the estimation classes return: a vector as a list of
// floats, a matrix as a list of rows.
#include <vector>

#include <Eigen/Core>

namespace tarvelo::py {

[[nodiscard]] inline std::vector<std::vector<double>> matrix_rows(const Eigen::MatrixXd& m) {
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(m.rows()));
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j) rows[static_cast<std::size_t>(i)].push_back(m(i, j));
    return rows;
}

[[nodiscard]] inline std::vector<double> vector_values(const Eigen::VectorXd& v) {
    return std::vector<double>(v.data(), v.data() + v.size());
}

}  // namespace tarvelo::py
