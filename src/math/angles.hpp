#pragma once
// Angle reduction and the two-argument arctangent in [0, 2π).
namespace tarvelo::math {

// a − b·trunc(a/b): the remainder with the sign of a; b = 0 gives NaN.
[[nodiscard]] double get_fractional_modulo(double a, double b);

// angle reduced into [0, 2π).
[[nodiscard]] double wrap_angle(double angle);

// angle in degrees reduced into [0, 360).
[[nodiscard]] double wrap_degrees(double angle);

// delta reduced into [−π, π); π itself maps to −π.
[[nodiscard]] double wrap_delta_angle(double delta);

// atan2(y, x) moved into [0, 2π).
[[nodiscard]] double actan(double y, double x);

}  // namespace tarvelo::math
