// The shared tables of the GPU Gauss-Jackson 8 integrator, checked without a device.
#include <cmath>

#include <gtest/gtest.h>

#include "bodies/gravity/gravity_table.hpp"
#include "gpu/gj8_gpu.hpp"

namespace tarvelo::gpu {
namespace {

double weight(const std::vector<float>& w, std::size_t first, std::size_t j) {
    return static_cast<double>(w[first + 2 * j]) + static_cast<double>(w[first + 2 * j + 1]);
}

TEST(Gj8Tables, PinesCoefficientsHaveTheirLayoutAndZeros) {
    const auto p = gj8_pines_norm();
    ASSERT_EQ(p.size(), 4103U);
    // alpha(2) = 3/2 sqrt(5/3), beta(2) = 1/2 sqrt(5).
    EXPECT_NEAR(p[0], 1.5 * std::sqrt(5.0 / 3.0), 1e-15);
    EXPECT_NEAR(p[1], 0.5 * std::sqrt(5.0), 1e-15);
    for (std::size_t n = 0; n <= 36; ++n) {
        for (std::size_t m = 0; m < 36; ++m) {
            const double gamma = p[70 + (n * 36 + m) * 2];
            const double delta = p[70 + (n * 36 + m) * 2 + 1];
            if (n < 2 || m + 2 >= n) EXPECT_EQ(gamma, 0.0) << n << " " << m;
            if (n < 2 || m >= n) EXPECT_EQ(delta, 0.0) << n << " " << m;
        }
    }
    // H(n, 0) = sqrt(n(n+1)/2); H(n, m) = sqrt((n+m+1)(n-m)), zero at m = n.
    EXPECT_NEAR(p[2734 + 2 * 37], std::sqrt(3.0), 1e-15);
    EXPECT_EQ(p[2734 + 5 * 37 + 5], 0.0);
    EXPECT_NEAR(p[2734 + 5 * 37 + 2], std::sqrt(8.0 * 3.0), 1e-14);
}

// Each ordinate-form weight set integrates polynomials up to its order exactly:
// sum_j w_j (-j)^k equals the integral of t^k over the step in the method's frame.
TEST(Gj8Tables, WeightsMeetTheirOrderConditions) {
    const auto w = gj8_weights();
    ASSERT_EQ(w.size(), 110U);
    struct Set {
        const char* name;
        std::size_t first, count;
        double shift;   // the newest ordinate sits at t = shift
        bool second;    // double integration (Stormer, Cowell)
    };
    // Adams: v(1) - v(0) = integral_0^1 a; Bashforth uses t = 0, -1, ..; Moulton t = 1, 0, ...
    // Stormer/Cowell: r(1) - 2 r(0) + r(-1) = integral_{-1}^{1} (1 - |t|) a(t) dt.
    const Set sets[] = {{"Stormer", 0, 9, 0.0, true},
                        {"Cowell", 18, 9, 1.0, true},
                        {"Adams-Bashforth", 36, 8, 0.0, false},
                        {"Adams-Moulton", 52, 9, 1.0, false}};
    for (const auto& set : sets) {
        for (int k = 0; k < static_cast<int>(set.count); ++k) {
            double sum = 0.0, scale = 0.0;
            for (std::size_t j = 0; j < set.count; ++j) {
                const double term = weight(w, set.first, j) * std::pow(set.shift - static_cast<double>(j), k);
                sum += term;
                scale += std::abs(term);
            }
            double exact = 0.0;
            if (set.second) {
                // integral_{-1}^{1} (1 - |t|) t^k dt: 0 for odd k, 2/((k+1)(k+2)) for even k.
                exact = k % 2 == 1 ? 0.0 : 2.0 / ((k + 1.0) * (k + 2.0));
            } else {
                exact = 1.0 / (k + 1.0);
            }
            EXPECT_NEAR(sum, exact, 1e-12 * scale) << set.name << " k=" << k;
        }
    }
    // Dormand-Prince: rows of a sum to the nodes, b sums to 1.
    const double c[] = {0.2, 0.3, 0.8, 8.0 / 9.0, 1.0};
    std::size_t at = 0;
    for (std::size_t row = 0; row < 5; ++row) {
        double sum = 0.0;
        for (std::size_t j = 0; j <= row; ++j) sum += weight(w, 70, at++);
        EXPECT_NEAR(sum, c[row], 1e-7) << row;
    }
    double b = 0.0;
    for (std::size_t j = 15; j < 20; ++j) b += weight(w, 70, j);
    EXPECT_NEAR(b, 1.0, 1e-7);
}

TEST(Gj8Tables, GravityGridIsCutAtDegree36AndNormalised) {
    const auto& table = bodies::egm96_table();
    const auto grid = gj8_gravity_grid(table);
    ASSERT_EQ(grid.c.size(), 37U * 37U);
    // EGM96 C(2,0) normalised: -4.84165371736e-4 (NGA EGM96 coefficient file).
    EXPECT_NEAR(grid.c[2 * 37], -4.84165371736e-4, 1e-13);
    EXPECT_NEAR(grid.c[2 * 37 + 2], table.c_normalised[table.index(2, 2)], 1e-18);
    EXPECT_EQ(grid.c[3 * 37 + 4], 0.0);  // m > n stays zero
}

}  // namespace
}  // namespace tarvelo::gpu
