/*
 * Checks generate_sigma_points against filterpy's Merwe scaled sigma points and then checks its
 * weights, failures and regularisation. The fixture holds the mean, the seven covariance rows, and
 * then, for α = 1e-3 and α = 1, a row of mean weights, a row of covariance weights and the 2n + 1
 * points. The second test covers a flat-weight case, the default parameters, a zero and a NaN
 * variance, and points pulled back into range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/filters/sigma_points.hpp"

namespace {

using tarvelo::estimation::generate_sigma_points;
using tarvelo::estimation::SigmaPointParameters;

// The rows of numbers of the filterpy fixture (see tests/data/estimation/PROVENANCE.md).
std::vector<std::vector<double>> fixture_rows() {
    // A missing file gives no rows, and the count assertion in the test then fails.
    std::ifstream in(std::string(TARVELO_SOURCE_DIR) + "/tests/data/estimation/merwe_sigma_points.txt");
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines starting with '#' are skipped, so only rows of numbers are
        // counted.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        rows.emplace_back();
        for (double v; fields >> v;) rows.back().push_back(v);
    }
    return rows;
}

// Copies the row into an Eigen vector; Map only views the data and the conversion makes the copy.
Eigen::VectorXd vec(const std::vector<double>& v) { return Eigen::Map<const Eigen::VectorXd>(v.data(), v.size()); }

// Relative tolerance of 1e-15, with a tiny floor so that a zero reference still gets a nonzero
// bound.
void expect_relative(double got, double want, const char* what, std::size_t i) {
    EXPECT_LE(std::abs(got - want), 1e-15 * std::max(std::abs(want), 1e-300)) << what << " " << i;
}

TEST(SigmaPoints, EqualFilterpyMerweScaledSigmaPoints) {
    const auto rows = fixture_rows();
    const std::size_t n = 7;
    // 1 + 7 + 2·(2 + 15) = 42 rows: mean, covariance, then for each alpha the two weight rows and
    // 15 points.
    ASSERT_EQ(rows.size(), 1 + n + 2 * (2 + 2 * n + 1));
    const Eigen::VectorXd x = vec(rows[0]);
    Eigen::MatrixXd p(n, n);
    for (std::size_t i = 0; i < n; ++i) p.row(static_cast<Eigen::Index>(i)) = vec(rows[1 + i]).transpose();
    std::size_t at = 1 + n;
    for (const double alpha : {1e-3, 1.0}) {
        // Parameters are alpha, beta = 2 and kappa = 0 for both fixture cases.
        const auto set = generate_sigma_points(x, p, SigmaPointParameters{alpha, 2.0, 0.0});
        ASSERT_TRUE(set);
        const auto& wm = rows[at++];
        const auto& wc = rows[at++];
        for (std::size_t j = 0; j < 2 * n + 1; ++j) {
            expect_relative(set->mean_weights[j], wm[j], "Wm", j);
            expect_relative(set->covariance_weights[j], wc[j], "Wc", j);
            const auto& want = rows[at++];
            // Each coordinate against the scale of its point's spread: filterpy factors (λ + n)·P,
            // the filter √(λ + n) times the factor of P, so offsets may differ in their last bit.
            for (std::size_t k = 0; k < n; ++k) {
                // Tolerance uses the larger of the coordinate and its offset from the mean, so
                // small coordinates far from the mean are not held to an impossible bound.
                const double offset = std::abs(want[k] - x[static_cast<Eigen::Index>(k)]);
                EXPECT_LE(std::abs(set->points[j][static_cast<Eigen::Index>(k)] - want[k]),
                          1e-15 * std::max(std::abs(want[k]), offset))
                    << "alpha " << alpha << " point " << j << " element " << k;
            }
        }
    }
}

TEST(SigmaPoints, WeightsAndDegenerateCovariances) {
    Eigen::VectorXd x(6);
    x << 7000.0, 0.01, 0.0, 0.1, 0.1, 1.0;
    Eigen::MatrixXd p = Eigen::MatrixXd::Identity(6, 6) * 1e-8;
    // With α = 1 and κ = 0, λ = α²(n + κ) − n = 0, so the centre mean weight λ/(n + λ) is 0, and
    // with β = 0 the centre covariance weight is 0 as well.
    const auto flat = *generate_sigma_points(x, p, SigmaPointParameters{1.0, 0.0, 0.0});
    EXPECT_EQ(flat.mean_weights[0], 0.0);
    EXPECT_EQ(flat.covariance_weights[0], 0.0);
    // Each outer weight is 1/(2(n + λ)) = 1/12 for n = 6.
    EXPECT_DOUBLE_EQ(flat.mean_weights[5], 1.0 / 12.0);
    const auto defaults = *generate_sigma_points(x, p, SigmaPointParameters{});
    // Six states give 2·6 + 1 = 13 points.
    EXPECT_EQ(defaults.points.size(), 13u);
    double sum = 0.0;
    for (const double w : defaults.mean_weights) sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-9);
    // The centre weight λ/(n + λ) comes to −999999 with α = 1e-3 and κ = 0: λ = 6e-6 − 6 and n + λ
    // = 6e-6.
    EXPECT_NEAR(defaults.mean_weights[0], -999999.0, 1e-3);

    p(2, 2) = 0.0;  // one element without uncertainty: the floored factor serves
    EXPECT_TRUE(generate_sigma_points(x, p, SigmaPointParameters{}));
    // A NaN variance makes the factorisation fail, and the error text is checked exactly.
    p(2, 2) = std::nan("");
    EXPECT_EQ(generate_sigma_points(x, p, SigmaPointParameters{}).error(),
              "Cholesky decomposition failed for sigma point generation");

    // Points are regularised: a below 1 km and |e| at 1 are pulled back.
    Eigen::VectorXd small(6);
    small << 1.5, 0.9, 0.0, 0.0, 0.0, 1.0;
    Eigen::MatrixXd wide = Eigen::MatrixXd::Zero(6, 6);
    wide(0, 0) = 1.0;
    wide(1, 1) = 0.01;
    wide.diagonal().tail<4>().setConstant(1e-8);
    // With α = 1 and κ = 0 each offset is √6 times the factor's column: √6 ≈ 2.449 in a and about
    // 0.245 in the first eccentricity element.
    const auto clipped = *generate_sigma_points(small, wide, SigmaPointParameters{1.0, 2.0, 0.0});
    // Point 7 is the first minus point: 1.5 − 2.449 ≈ −0.95 km, clipped to 1 km.
    EXPECT_EQ(clipped.points[7][0], 1.0);
    // Point 2 moves the first eccentricity element to 0.9 + 0.245 ≈ 1.145, and its magnitude is
    // pulled back to 0.999999.
    EXPECT_DOUBLE_EQ(std::hypot(clipped.points[2][1], clipped.points[2][2]), 0.999999);
}

}  // namespace
