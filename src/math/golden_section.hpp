#pragma once
// Golden-section search for a maximum of f on [lo, hi] (a minimum: the maximum of -f), one
// evaluation a step. A NaN probe compares false and moves the lower bound, so one bad
// evaluation cannot stop the search.
namespace tarvelo::math {

struct GoldenSectionProbes {
    double x1, f1, x2, f2;  // the last two interior probes, x1 < x2
};

template <typename F>
[[nodiscard]] GoldenSectionProbes golden_section_max(F f, double lo, double hi, int iterations) {
    constexpr double g = 0.6180339887498948;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double f1 = f(x1), f2 = f(x2);
    for (int i = 0; i < iterations; ++i) {
        if (f1 > f2) {
            hi = x2, x2 = x1, f2 = f1;
            x1 = hi - g * (hi - lo), f1 = f(x1);
        } else {
            lo = x1, x1 = x2, f1 = f2;
            x2 = lo + g * (hi - lo), f2 = f(x2);
        }
    }
    return {x1, f1, x2, f2};
}

}  // namespace tarvelo::math
