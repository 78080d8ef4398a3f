#include "math/statistics.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace tarvelo::math {
namespace {

// The selection below keeps every index inside the range whatever the comparisons answer.
bool less(double a, double b) { return a < b; }

// Moves the element of rank k (0-based) to position k, smaller ones before it.
void select(std::vector<double>& v, std::size_t k) {
    std::size_t lo = 0;
    std::size_t hi = v.size() - 1;
    while (lo < hi) {
        std::swap(v[(lo + hi) / 2], v[hi]);
        const double pivot = v[hi];
        std::size_t store = lo;
        for (std::size_t i = lo; i < hi; ++i)
            if (less(v[i], pivot)) std::swap(v[i], v[store++]);
        std::swap(v[store], v[hi]);
        if (store == k) return;
        if (store < k) lo = store + 1;
        else hi = store - 1;
    }
}

}  // namespace

std::optional<double> mean(std::span<const double> values) {
    if (values.empty()) return std::nullopt;
    double sum = -0.0;
    for (double x : values) sum += x;
    return sum / static_cast<double>(values.size());
}

std::optional<double> rms(std::span<const double> values) {
    if (values.empty()) return std::nullopt;
    double sum = 0.0;
    for (double x : values) sum += x * x;
    return std::sqrt(sum / static_cast<double>(values.size()));
}

std::optional<double> median(std::span<const double> values) {
    if (values.empty()) return std::nullopt;
    // NaN has no rank: the selection would return whichever value the unordered comparisons left in place.
    for (double x : values)
        if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> v(values.begin(), values.end());
    const std::size_t k = v.size() / 2;
    select(v, k);
    if (v.size() % 2 == 1) return v[k];
    double below = v[0];
    for (std::size_t i = 1; i < k; ++i)
        if (less(below, v[i])) below = v[i];
    return (below + v[k]) * 0.5;
}

std::optional<std::pair<double, double>> linear_regression(std::span<const double> t, std::span<const double> y) {
    if (t.size() < 2 || y.size() != t.size()) return std::nullopt;
    const double n = static_cast<double>(t.size());
    // The sums are taken about the means: on absolute abscissae (Unix seconds, MJD days) the raw
    // sums of t and t^2 cancel catastrophically in the determinant and the slope loses every digit.
    const double t0 = *mean(t);
    const double y0 = *mean(y);
    double su = 0.0, sv = 0.0, suv = 0.0, suu = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double u = t[i] - t0;
        const double v = y[i] - y0;
        su += u;
        sv += v;
        suv += u * v;
        suu += u * u;
    }
    // The determinant is unchanged by the shift of origin, so the threshold keeps its meaning.
    const double d = suu * n - su * su;
    if (std::fabs(d) < 1e-18) return std::nullopt;
    const double slope = (suv * n - su * sv) / d;
    const double intercept_at_mean = y0 + (sv - su * slope) / n;
    return std::pair{intercept_at_mean - slope * t0, slope};
}

double chi_square_wilson_hilferty(double k, double z) {
    const double c = 2.0 / (9.0 * k);
    return k * std::pow(1.0 - c + z * std::sqrt(c), 3);
}

}  // namespace tarvelo::math
