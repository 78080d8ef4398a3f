#pragma once
// Four-point barycentric (Lagrange) interpolation.
#include <array>

namespace tarvelo::math {

using Quad = std::array<double, 4>;

// Barycentric weights of four nodes; coincident nodes give infinite weights.
[[nodiscard]] Quad get_4pt_barycentric_weights(const Quad& xs);

// Normalised coefficients at x (summing to one); a unit vector when x is a node.
[[nodiscard]] Quad get_4pt_barycentric_coefficients(double x, const Quad& xs, const Quad& weights);

// ((c0·y0 + c1·y1) + c2·y2) + c3·y3.
[[nodiscard]] double apply_4pt_coefficients(const Quad& coeffs, const Quad& ys);

}  // namespace tarvelo::math
