/*
 * Builds the resonance table for one resonance type. xp_eccentricity_function_table zeroes 1681
 * slots, stores the type in slot 0, and sums the Hansen series rows into G and dG/de for each (l,
 * p, q) the type lists. xp_inclination_functions then reads the type back from slot 0 and fills F
 * and dF/di for each (l, m, p) from Kaula's closed form. The eccentricity table has to be built
 * first, because the inclination pass depends on slot 0.
 */
#include "propagation/xp/tesseral_table.hpp"

#include <array>
#include <cmath>

namespace tarvelo::propagation::xp {
namespace {

// A row holds count coefficients, and coefficient j multiplies e^(|q|+2j); rows are found by an
// exact (l, p, q) match.
struct SeriesRow {
    int l, p, q, count;
    std::array<double, 14> coefficients;  // of e^|q|, e^(|q|+2), ...
};

// Hansen-coefficient series X_{l-2p+q}^{-(l+1), l-2p}(e), generated with their
// provenance by scripts/xp/hansen_series.py.
constexpr SeriesRow SERIES[] = {
#include "propagation/xp/eccentricity_series.inc"
};

struct Lpq {
    int l, p, q;
};

// These are the (l, p, q) harmonics whose G is stored for each type. A listed triple with no
// SERIES row is skipped, and its slot stays 0.
constexpr Lpq TYPE1[] = {{2, 0, 0},  {2, 1, 2},  {2, 2, 4},  {3, 0, -2}, {3, 0, -1}, {3, 0, 0}, {3, 1, 0},
                         {3, 1, 1},  {3, 1, 2},  {3, 2, 2},  {3, 2, 3},  {3, 2, 4},  {3, 3, 4}, {4, 0, -3},
                         {4, 0, -2}, {4, 0, -1}, {4, 0, 0},  {4, 1, -1}, {4, 1, 0},  {4, 1, 1}, {4, 1, 2},
                         {4, 2, 1},  {4, 2, 2},  {4, 2, 3},  {4, 2, 4},  {4, 3, 3},  {4, 3, 4}};
constexpr Lpq TYPE2[] = {{2, 0, -1}, {2, 1, 1},  {2, 2, 3},  {3, 0, -2}, {3, 1, 0},  {3, 2, 2},  {3, 3, 4}, {4, 0, -3},
                         {4, 0, -2}, {4, 1, -1}, {4, 1, 0},  {4, 2, 1},  {4, 2, 2},  {4, 3, 3},  {4, 3, 4}, {4, 4, 5},
                         {4, 4, 6},  {5, 0, -4}, {5, 0, -3}, {5, 1, -2}, {5, 1, -1}, {5, 2, 0},  {5, 2, 1}, {5, 3, 2},
                         {5, 3, 3},  {5, 4, 4},  {5, 4, 5},  {5, 5, 6},  {5, 5, 7}};
constexpr Lpq TYPE3[] = {{3, 0, -2}, {3, 1, 0}, {3, 2, 2},  {3, 3, 4},  {4, 0, -3}, {4, 1, -1}, {4, 2, 1},
                         {4, 3, 3},  {4, 4, 5}, {5, 0, -4}, {5, 1, -2}, {5, 2, 0},  {5, 3, 2},  {5, 4, 4},
                         {6, 1, -3}, {6, 2, -1}, {6, 3, 1}, {6, 4, 3},  {6, 5, 5}};
constexpr Lpq TYPE4[] = {{3, 0, -1}, {3, 1, 1},  {3, 2, 3},  {3, 3, 5},  {4, 0, -2}, {4, 1, 0}, {4, 2, 2},
                         {4, 3, 4},  {4, 4, 6},  {5, 0, -3}, {5, 1, -1}, {5, 2, 1},  {5, 3, 3}, {5, 4, 5},
                         {6, 0, -4}, {6, 1, -2}, {6, 2, 0},  {6, 3, 2},  {6, 4, 4},  {6, 5, 6}};

// Unknown types give an empty span, so neither pass writes any slot beyond slot 0.
std::span<const Lpq> eccentricity_list(std::uint32_t type) {
    switch (type) {
        case 1: return TYPE1;
        case 2: return TYPE2;
        case 3: return TYPE3;
        case 4: return TYPE4;
        default: return {};
    }
}

// Linear search in which the first matching row wins; no match returns nullptr.
const SeriesRow* find_series(const Lpq& f) {
    for (const auto& row : SERIES)
        if (row.l == f.l && row.p == f.p && row.q == f.q) return &row;
    return nullptr;
}

// (l, m, highest p) of the inclination functions per type.
struct Lmp {
    int l, m, p_max;
};
constexpr Lmp INC1[] = {{2, 2, 2}, {3, 1, 3}, {3, 2, 2}, {3, 3, 2}, {4, 1, 3}, {4, 2, 4}, {4, 3, 2}, {4, 4, 2}};
constexpr Lmp INC2[] = {{2, 2, 2}, {3, 2, 3}, {4, 2, 4}, {4, 4, 4}, {5, 2, 5}, {5, 4, 5}};
constexpr Lmp INC34[] = {{3, 3, 3}, {4, 3, 4}, {5, 3, 4}, {6, 3, 5}};

// Types 3 and 4 share one inclination list.
std::span<const Lmp> inclination_list(std::uint32_t type) {
    switch (type) {
        case 1: return INC1;
        case 2: return INC2;
        case 3:
        case 4: return INC34;
        default: return {};
    }
}

double factorial(int n) {
    double r = 1.0;
    for (int k = 2; k <= n; ++k) r *= k;
    return r;
}

double binomial(int n, int k) {
    // Out-of-range arguments give 0, so the sums below can loop over loose bounds and impossible
    // terms drop out.
    if (k < 0 || n < 0 || k > n) return 0.0;
    return factorial(n) / (factorial(k) * factorial(n - k));
}

}  // namespace

std::pair<double, double> kaula_inclination_function(int l, int m, int p, double inclination) noexcept {
    const double s = std::sin(inclination), c = std::cos(inclination);
    // Each term is coef * sin^a * cos^b; its derivative a sin^(a-1) cos^(b+1) - b sin^(a+1) cos^(b-1).
    const auto power = [](double x, int k) { return k <= 0 ? 1.0 : std::pow(x, k); };
    // k = (l - m) / 2 truncates, so l - m = 3 gives k = 1, and t runs up to min(p, k).
    const int k = (l - m) / 2;
    double f = 0.0, df = 0.0;
    for (int t = 0; t <= std::min(p, k); ++t) {
        const int a = l - m - 2 * t;
        // lead = (2l-2t)! / (t! (l-t)! (l-m-2t)! 2^(2l-2t)), where ldexp supplies the power of
        // two.
        const double lead = factorial(2 * l - 2 * t) /
                            (factorial(t) * factorial(l - t) * factorial(a) * std::ldexp(1.0, 2 * l - 2 * t));
        for (int sidx = 0; sidx <= m; ++sidx) {
            double inner = 0.0;
            for (int cidx = 0; cidx <= a + sidx; ++cidx) {
                const int second = p - t - cidx;
                if (second < 0 || second > m - sidx) continue;
                // The sign (-1)^(cidx - k) times the two binomials collects the coefficient of
                // sin^a cos^sidx; cases where second falls outside 0..m-sidx are skipped.
                const double sign = ((cidx - k) % 2 == 0) ? 1.0 : -1.0;
                inner += binomial(a + sidx, cidx) * binomial(m - sidx, second) * sign;
            }
            const double coef = lead * binomial(m, sidx) * inner;
            if (coef == 0.0) continue;
            // The power lambda returns 1 for exponents of 0 or less, so a = 0 or sidx = 0
            // contributes a constant factor.
            f += coef * power(s, a) * power(c, sidx);
            double d = 0.0;
            if (a > 0) d += a * power(s, a - 1) * power(c, sidx + 1);
            if (sidx > 0) d -= sidx * power(s, a + 1) * power(c, sidx - 1);
            df += coef * d;
        }
    }
    return {f, df};
}

std::vector<double> xp_eccentricity_function_table(std::uint32_t type, double e) {
    std::vector<double> table(TESSERAL_TABLE_LEN, 0.0);
    // The type is stored through int64 so that the inclination pass reads it back as the same
    // integer.
    table[0] = static_cast<double>(static_cast<std::int64_t>(type));
    std::array<double, 28> powers{};
    powers[0] = 1.0;
    // powers[k] holds e^k for k up to 27.
    for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * e;
    for (const Lpq& f : eccentricity_list(type)) {
        const SeriesRow* row = find_series(f);
        if (row == nullptr) continue;
        const int first = f.q < 0 ? -f.q : f.q;
        double g = 0.0, dg = 0.0;
        for (int j = 0; j < row->count; ++j) {
            const int d = first + 2 * j;
            g += row->coefficients[static_cast<std::size_t>(j)] * powers[static_cast<std::size_t>(d)];
            // The derivative of e^d is d e^(d-1); the d = 0 term contributes nothing.
            if (d > 0) dg += d * row->coefficients[static_cast<std::size_t>(j)] * powers[static_cast<std::size_t>(d - 1)];
        }
        // Example: (l, p, q) = (2, 0, -1) goes to 979 + 2 + 0 - 35 = 946, and its derivative goes
        // to 1366.
        const std::size_t slot = eccentricity_slot(f.l, f.p, f.q);
        table[slot] = g;
        table[slot + DERIVATIVE_OFFSET] = dg;
    }
    return table;
}

void xp_inclination_functions(std::span<double> table, double inclination) noexcept {
    if (table.empty()) return;
    const auto type = static_cast<std::uint32_t>(static_cast<std::int64_t>(table[0]));
    for (const Lmp& h : inclination_list(type)) {
        for (int p = 0; p <= h.p_max; ++p) {
            const auto [f, df] = kaula_inclination_function(h.l, h.m, p, inclination);
            // Example: (2, 2, p) with p = 0, 1, 2 fills slots 151, 186 and 221, and their
            // derivatives go to 571, 606 and 641.
            const std::size_t slot = inclination_slot(h.l, h.m, p);
            if (slot < table.size()) table[slot] = f;
            if (slot + DERIVATIVE_OFFSET < table.size()) table[slot + DERIVATIVE_OFFSET] = df;
        }
    }
}

}  // namespace tarvelo::propagation::xp
