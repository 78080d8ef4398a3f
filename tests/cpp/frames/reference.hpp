/*
 * Shared helpers that load the frames reference JSON and turn its entries into Eigen values for
 * comparison. The file is parsed once per process and kept in a function-local static, and every
 * caller gets a reference to that same object.
 */
#pragma once
// Reference values computed by independent libraries (tests/data/frames/make_reference.py).
#include <fstream>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

namespace tarvelo::frames::test {

inline const nlohmann::json& reference() {
    // The lambda runs once on first use; later calls return the stored object.
    static const nlohmann::json data = [] {
        std::ifstream in(TARVELO_TEST_DATA "/frames/reference.json");
        return nlohmann::json::parse(in);
    }();
    return data;
}

// Reads a 3×3 matrix given as three rows of three numbers.
inline Eigen::Matrix3d matrix(const nlohmann::json& rows) {
    Eigen::Matrix3d m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = rows[i][j].get<double>();
    return m;
}

inline Eigen::Vector3d vector(const nlohmann::json& v) { return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()}; }

// Largest element difference.
inline double max_diff(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) { return (a - b).cwiseAbs().maxCoeff(); }

}  // namespace tarvelo::frames::test
