/*
 * Checks mean, root mean square, median and a least-squares line, each of which returns nothing
 * when its input cannot give a result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/statistics.hpp"

namespace tarvelo::math {
namespace {

TEST(Statistics, EmptySamplesGiveNothing) {
    const std::vector<double> none;
    EXPECT_FALSE(mean(none));
    EXPECT_FALSE(rms(none));
    EXPECT_FALSE(median(none));
}

TEST(Statistics, MeanAndRms) {
    // √((9 + 16) / 2) = √12.5.
    EXPECT_EQ(*rms(std::vector{3.0, 4.0}), std::sqrt(12.5));
    const double negative_zero = *mean(std::vector{-0.0});
    // The sign of a lone negative zero survives the mean.
    EXPECT_TRUE(negative_zero == 0.0 && std::signbit(negative_zero));
    EXPECT_EQ(*mean(std::vector{1.0, 2.0, 6.0}), 3.0);
}

TEST(Statistics, MedianBySelection) {
    struct Case { std::vector<double> values; double expected; };
    const Case cases[] = {
        {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{5}, 5}, {{2, 2, 2, 2}, 2}, {{9, -1, 7, 3, 3, 0, 8, 1}, 3},
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(*median(c.values), c.expected);
}

TEST(Statistics, MedianWithNaNStaysInBounds) {
    // The result is unspecified with NaN, but the selection must not leave the sample.
    const std::vector<double> values{NAN, 1, NAN, 3, 2, NAN, 0};
    EXPECT_TRUE(median(values).has_value());
}

TEST(Statistics, LinearRegression) {
    const auto line = linear_regression(std::vector{0.0, 1.0, 2.0}, std::vector{1.0, 3.0, 5.0});
    ASSERT_TRUE(line);
    // The pair is intercept then slope: y = 1 + 2x.
    EXPECT_DOUBLE_EQ(line->first, 1.0);
    EXPECT_DOUBLE_EQ(line->second, 2.0);
    // Constant abscissae, mismatched lengths and a single sample each give no line.
    EXPECT_FALSE(linear_regression(std::vector{1.0, 1.0, 1.0}, std::vector{1.0, 2.0, 3.0}));
    EXPECT_FALSE(linear_regression(std::vector{1.0, 2.0}, std::vector{1.0, 2.0, 3.0}));
    EXPECT_FALSE(linear_regression(std::vector{1.0}, std::vector{1.0}));
}

}  // namespace
}  // namespace tarvelo::math
