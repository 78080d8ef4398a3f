/*
 * Checks the Chebyshev least-squares fit and its Clenshaw evaluation: known series, recovery from
 * many samples, multi-column fits matching single fits bit for bit, exact interpolation, and the
 * order in which input faults are reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/chebyshev.hpp"

namespace tarvelo::math {
namespace {

TEST(Chebyshev, FitsKnownSeries) {
    // x² = (T0 + T2) / 2, since T2 = 2x² − 1, so three samples of x² at degree 2 give coefficients
    // 0.5, 0, 0.5.
    const auto c = fit_chebyshev(std::vector{-1.0, 0.0, 1.0}, std::vector{1.0, 0.0, 1.0}, 2);
    ASSERT_TRUE(c);
    EXPECT_NEAR((*c)[0], 0.5, 1e-15);
    EXPECT_NEAR((*c)[1], 0.0, 1e-15);
    EXPECT_NEAR((*c)[2], 0.5, 1e-15);
    const std::vector ys{1.0, 4.0, 2.5, -3.0};
    // A degree-0 fit is the sample mean: (1 + 4 + 2.5 − 3) / 4 = 1.125.
    const auto mean_fit = fit_chebyshev(std::vector{-0.9, -0.1, 0.3, 0.8}, ys, 0);
    EXPECT_NEAR((*mean_fit)[0], 1.125, 1e-15);
}

TEST(Chebyshev, LeastSquaresOnManySamplesRecoversTheSeries) {
    const std::vector truth{0.3, -1.2, 0.7, 0.05, -0.4};
    std::vector<double> xs, ys;
    for (int i = 0; i < 40; ++i) {
        // The 40 Chebyshev nodes cos(π(i + ½)/40) of [−1, 1], sampled from a known degree-4
        // series.
        xs.push_back(std::cos(M_PI * (i + 0.5) / 40));
        ys.push_back(eval_chebyshev(truth, xs.back()));
    }
    const auto c = fit_chebyshev(xs, ys, 4);
    ASSERT_TRUE(c);
    for (std::size_t j = 0; j < truth.size(); ++j) EXPECT_NEAR((*c)[j], truth[j], 1e-13);
}

TEST(Chebyshev, MultiColumnEqualsSingleFits) {
    const std::vector xs{-1.0, -0.4, 0.1, 0.5, 0.9};
    const std::vector<std::vector<double>> columns{{1, 2, 0, -1, 3}, {0.5, 0.1, -0.2, 0.3, 0.0}};
    const auto multi = fit_chebyshev_multi(xs, columns, 3);
    ASSERT_TRUE(multi);
    ASSERT_EQ(multi->size(), 2u);
    // Exact equality: fitting several columns at once gives each column the same bits as its own
    // single fit.
    for (std::size_t j = 0; j < 2; ++j) EXPECT_EQ((*multi)[j], *fit_chebyshev(xs, columns[j], 3));
    // Exact interpolation when the sample count is degree + 1.
    const auto c = fit_chebyshev(std::vector{-0.7, 0.0, 0.6}, std::vector{2.0, -1.0, 0.5}, 2);
    EXPECT_NEAR(eval_chebyshev(*c, 0.6), 0.5, 1e-14);
}

TEST(Chebyshev, ErrorsInCheckOrder) {
    struct Case { std::vector<double> xs; std::vector<std::vector<double>> columns; std::uint64_t degree; const char* text; };
    const Case cases[] = {
        {{1, 2, 3}, {{1, 2, 3, 4}}, 9, "Chebyshev fit requires equal-length samples but got 3 abscissae and 4 ordinates"},
        {{1, 2, 3}, {{1, 2, 3}, {1, 2}}, 1, "Chebyshev fit requires equal-length samples but got 3 abscissae and 2 ordinates"},
        {{0.1, 0.2}, {{1, 2}}, 2, "Chebyshev fit of degree 2 needs at least 3 samples but only 2 were supplied"},
        {{0.1, 0.2}, {{1, 2}}, UINT64_MAX,
         "Chebyshev fit of degree 18446744073709551615 needs at least 18446744073709551616 samples but only 2 were "
         "supplied"},
        {{0.5, 0.5, 0.5}, {{1, 2, 3}}, 1,
         "Chebyshev fit of degree 1 is rank-deficient (design-matrix rank 1 < 2 required); the abscissae do not span "
         "enough distinct points"},
    };
    for (const auto& c : cases) {
        const auto fit = fit_chebyshev_multi(c.xs, c.columns, c.degree);
        ASSERT_FALSE(fit);
        EXPECT_EQ(fit.error().message(), c.text);
    }
}

TEST(Chebyshev, ClenshawEvaluation) {
    EXPECT_EQ(eval_chebyshev(std::vector<double>{}, 0.3), 0.0);
    EXPECT_EQ(eval_chebyshev(std::vector{2.5}, 0.3), 2.5);
    // T2(0.5) = 2·0.25 − 1 = −0.5; an empty series gives 0 and a single coefficient is returned as
    // is.
    EXPECT_DOUBLE_EQ(eval_chebyshev(std::vector{0.0, 0.0, 1.0}, 0.5), -0.5);
    EXPECT_NEAR(eval_chebyshev(std::vector{0.0, 0.0, 0.0, 1.0}, 0.3), std::cos(3 * std::acos(0.3)), 1e-15);
}

}  // namespace
}  // namespace tarvelo::math
