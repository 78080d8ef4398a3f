/*
 * Builds the process-wide coefficient tables, each a function-local static built once on first
 * use. EGM96 and EGM2008 come from lists of fully normalised terms up to degree 36, stored both
 * normalised and unnormalised. WGS 72 comes from its J2 to J4 alone. Coefficients missing from a
 * term list stay zero, apart from C(0,0), which is 1 in both forms.
 */
#include "bodies/gravity/gravity_table.hpp"

#include <cmath>
#include <span>

#include "bodies/tables/coefficient_data.hpp"
#include "common/constants.hpp"

namespace tarvelo::bodies {
namespace {

constexpr int kDegree = 36;

GravityTable empty_table(double mu, double radius, int max_degree) {
    // A row-major square of side max_degree + 1, with stride equal to that side, so index(n, m) is
    // n * stride + m.
    const auto size = static_cast<std::size_t>((max_degree + 1) * (max_degree + 1));
    GravityTable table{mu, radius, max_degree, max_degree + 1, {}, {}, {}, {}};
    table.c.assign(size, 0.0);
    table.s.assign(size, 0.0);
    table.c_normalised.assign(size, 0.0);
    table.s_normalised.assign(size, 0.0);
    table.c[0] = table.c_normalised[0] = 1.0;
    return table;
}

GravityTable from_normalised(std::span<const tables::NormalisedTerm> terms, double mu, double radius) {
    auto table = empty_table(mu, radius, kDegree);
    for (const auto& term : terms) {
        // Term degrees and orders must be at most 36 to stay inside the table.
        const auto i = static_cast<std::size_t>(table.index(term.n, term.m));
        const double factor = normalisation_factor(term.n, term.m);
        table.c_normalised[i] = term.c;
        table.s_normalised[i] = term.s;
        table.c[i] = term.c * factor;
        table.s[i] = term.s * factor;
    }
    return table;
}

}  // namespace

double normalisation_factor(int n, int m) {
    // (n - m)! / (n + m)! as a product of consecutive integers.
    double ratio = 1.0;
    // Example: n = 2, m = 1 divides by 2 and 3, giving a ratio of 1/6 and sqrt(2 * 5 / 6) ≈ 1.29;
    // for m = 0 the loop is empty and N(2, 0) = sqrt(5).
    for (int k = n - m + 1; k <= n + m; ++k) ratio /= k;
    return std::sqrt((m == 0 ? 1.0 : 2.0) * (2 * n + 1) * ratio);
}

const GravityTable& egm96_table() {
    static const GravityTable table = from_normalised(tables::egm96_normalised, constants::EGM96_MU, 6378.1363);
    return table;
}

const GravityTable& egm2008_table() {
    static const GravityTable table = from_normalised(tables::egm2008_normalised, constants::EGM96_MU, 6378.136);
    return table;
}

const GravityTable& wgs72_table() {
    static const GravityTable table = [] {
        auto t = empty_table(constants::WGS72_MU, constants::WGS72_RADIUS, 4);
        const double j[] = {constants::WGS72_J2, constants::WGS72_J3, constants::WGS72_J4};
        for (int n = 2; n <= 4; ++n) {
            const auto i = static_cast<std::size_t>(t.index(n, 0));
            // The normalised value follows from C = N * Cbar; S stays zero because only zonal
            // terms are set.
            t.c[i] = -j[n - 2];
            t.c_normalised[i] = t.c[i] / normalisation_factor(n, 0);
        }
        return t;
    }();
    return table;
}

}  // namespace tarvelo::bodies
