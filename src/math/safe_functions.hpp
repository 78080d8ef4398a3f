#pragma once
// Logarithm and inverse trigonometric functions that never leave their domain.
namespace tarvelo::math {

// ln(1e-300), the floor that safe_ln returns for non-positive arguments.
inline constexpr double SAFE_LN_FLOOR = -690.7755278982137;

// ln x for x > 0, SAFE_LN_FLOOR for x ≤ 0; NaN stays NaN.
[[nodiscard]] double safe_ln(double x);

// acos and asin of x clamped to [−1, 1].
[[nodiscard]] double safe_acos(double x);
[[nodiscard]] double safe_asin(double x);

}  // namespace tarvelo::math
