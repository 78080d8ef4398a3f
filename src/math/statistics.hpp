#pragma once
// Sample statistics over float samples taken in input order.
#include <optional>
#include <span>
#include <utility>

namespace tarvelo::math {

// Σx/n with the sum started at −0.0; nothing for an empty sample.
[[nodiscard]] std::optional<double> mean(std::span<const double> values);

// sqrt(Σx²/n); nothing for an empty sample.
[[nodiscard]] std::optional<double> rms(std::span<const double> values);

// The middle value, or the mean of the two middle values for an even count, found by
// selection on a copy; nothing for an empty sample, NaN when any value is NaN.
[[nodiscard]] std::optional<double> median(std::span<const double> values);

// Least-squares line y = intercept + slope·t as (intercept, slope); nothing when there are
// fewer than two samples, the lengths differ, or every t is (nearly) equal. The sums are taken
// about the means, so absolute abscissae keep their precision.
[[nodiscard]] std::optional<std::pair<double, double>> linear_regression(std::span<const double> t,
                                                                         std::span<const double> y);

// The upper point of chi-square with k degrees of freedom at the standard normal upper quantile z
// (Wilson-Hilferty: 2.3 % above the exact point at k = 2, 0.7 % at k = 8, closer beyond).
[[nodiscard]] double chi_square_wilson_hilferty(double k, double z);

}  // namespace tarvelo::math
