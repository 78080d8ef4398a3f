/*
 * Every retry of normal() draws both uniforms, so each deviate consumes an even number of draws.
 */
#include "math/split_mix64.hpp"

#include <cmath>

#include "common/constants.hpp"

namespace tarvelo::math {

double SplitMix64::normal() {
    double u = 0.0, w = 0.0;
    do {
        u = uniform();
        w = uniform();
    } while (u <= 1e-300);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(constants::TWO_PI * w);
}

}  // namespace tarvelo::math
