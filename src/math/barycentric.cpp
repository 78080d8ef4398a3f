/*
 * Interpolates through four nodes in three steps: weights from the nodes alone, normalised
 * coefficients at x, then the dot product with the ordinates, so one set of weights can serve many
 * x.
 */
#include "math/barycentric.hpp"

namespace tarvelo::math {

Quad get_4pt_barycentric_weights(const Quad& x) {
    return {1.0 / ((x[0] - x[3]) * ((x[0] - x[1]) * (x[0] - x[2]))),
            1.0 / ((x[1] - x[3]) * ((x[1] - x[0]) * (x[1] - x[2]))),
            1.0 / ((x[2] - x[3]) * ((x[2] - x[1]) * (x[2] - x[0]))),
            1.0 / ((x[3] - x[2]) * ((x[3] - x[0]) * (x[3] - x[1])))};
}

Quad get_4pt_barycentric_coefficients(double x, const Quad& xs, const Quad& w) {
    for (int i = 0; i < 4; ++i) {
        // An exact hit on a node returns a unit vector before x - xs[i] would become zero in the
        // division below.
        if (x == xs[i]) {
            Quad unit{};
            unit[i] = 1.0;
            return unit;
        }
    }
    Quad q;
    for (int i = 0; i < 4; ++i) q[i] = w[i] / (x - xs[i]);
    const double s = ((q[0] + q[1]) + q[2]) + q[3];
    return {q[0] / s, q[1] / s, q[2] / s, q[3] / s};
}

double apply_4pt_coefficients(const Quad& c, const Quad& y) {
    return ((c[0] * y[0] + c[1] * y[1]) + c[2] * y[2]) + c[3] * y[3];
}

}  // namespace tarvelo::math
