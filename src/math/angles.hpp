#pragma once
// Angle reduction and the two-argument arctangent in [0, 2π).
#include <cmath>

#include "common/constants.hpp"

namespace tarvelo::math {

// a − b·trunc(a/b): the remainder with the sign of a; b = 0 gives NaN.
[[nodiscard]] double get_fractional_modulo(double a, double b);

// angle reduced into [0, 2π): the remainder by 2π with the sign of the angle, plus 2π when negative.
[[nodiscard]] double wrap_angle(double angle);

// x − 2π·floor(x/2π), the reduction of the SGP4-family theories: into [0, 2π), where a
// hair below 0 may round to 2π itself. Inline: it sits in the propagators' inner loops.
[[nodiscard]] inline double reduce_angle(double x) noexcept {
    return x - constants::TWO_PI * std::floor(x / constants::TWO_PI);
}

// angle in degrees reduced into [0, 360).
[[nodiscard]] double wrap_degrees(double angle);

// delta reduced into [−π, π); π itself maps to −π.
[[nodiscard]] double wrap_delta_angle(double delta);

// delta reduced into (−π, π]; −π maps to π. A delta already in that range comes back
// unchanged, so a difference wrapped once is not rounded again.
[[nodiscard]] double wrap_delta_angle_upper(double delta);

// atan2(y, x) moved into [0, 2π).
[[nodiscard]] double actan(double y, double x);

}  // namespace tarvelo::math
