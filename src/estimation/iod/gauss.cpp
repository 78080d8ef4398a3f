#include "estimation/iod/gauss.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "eop/time_conversion.hpp"
#include "estimation/iod/sighting_fit.hpp"
#include "estimation/iod/universal_variables.hpp"

namespace tarvelo::estimation {
namespace {

using Eigen::Vector3d;

double gauss_det(const Vector3d& a, const Vector3d& b, const Vector3d& c) { return a.dot(b.cross(c)); }

struct Lagrange {
    double f1, g1, f3, g3;
    [[nodiscard]] double den() const { return f1 * g3 - f3 * g1; }
};

// The geometry of the three sightings, fixed for the whole solve.
struct Sightings {
    std::array<Vector3d, 3> los, site;
    double tau1, tau3, d0;

    // Ranges for Gauss coefficients (c1, c3): the linear system c1 p1 L1 - p2 L2 + c3 p3 L3 = M
    // solved by Cramer's rule for (c1 p1, -p2, c3 p3).
    struct Ranges {
        Vector3d r2;
        double x1, x3;
    };
    [[nodiscard]] Ranges ranges(double c1, double c3) const {
        const Vector3d m = site[1] - c1 * site[0] - c3 * site[2];
        const double x1 = gauss_det(m, los[1], los[2]) / d0;
        const double x2 = gauss_det(los[0], m, los[2]) / d0;
        const double x3 = gauss_det(los[0], los[1], m) / d0;
        return {site[1] - x2 * los[1], x1, x3};
    }
    // The outer positions from the ranges of the same coefficients.
    [[nodiscard]] Vector3d outer(int k, double x, double c) const { return site[k] + (x / c) * los[k]; }
    // The middle velocity from the outer positions of those ranges and the f and g that gave (c1, c3).
    [[nodiscard]] Vector3d velocity(const Lagrange& fg, const Ranges& r, double c1, double c3) const {
        return (fg.f1 * outer(2, r.x3, c3) - fg.f3 * outer(0, r.x1, c1)) / fg.den();
    }
};

// Truncated f and g series at radius r.
Lagrange truncated(double r, double tau1, double tau3, double mu) {
    const double k = mu / (r * r * r);
    return {1.0 - k * tau1 * tau1 / 2.0, tau1 - k * tau1 * tau1 * tau1 / 6.0, 1.0 - k * tau3 * tau3 / 2.0,
            tau3 - k * tau3 * tau3 * tau3 / 6.0};
}

// The middle state implied by an assumed middle radius r: the truncated series at r give the Gauss
// coefficients, those the ranges. Nothing where the series degenerate.
std::optional<MiddleState> state_for_radius(const Sightings& s, double r, double mu) {
    const Lagrange fg = truncated(r, s.tau1, s.tau3, mu);
    const double den = fg.den();
    if (!(std::abs(den) >= 1e-14)) return std::nullopt;
    const double c1 = fg.g3 / den, c3 = -fg.g1 / den;
    const auto ranges = s.ranges(c1, c3);
    return MiddleState{ranges.r2, s.velocity(fg, ranges, c1, c3)};
}

// Every state whose implied middle radius equals the one assumed (the roots of Gauss's
// eighth-degree equation, by a scan over 6400 to 200,000 km and bisection), nearest the Earth first.
std::vector<MiddleState> gauss_roots(const Sightings& s, double mu) {
    const auto gap = [&](double r) {
        const auto state = state_for_radius(s, r, mu);
        return state ? state->first.norm() - r : NAN;
    };
    std::vector<MiddleState> out;
    constexpr int steps = 400;
    const double ratio = std::pow(200'000.0 / 6400.0, 1.0 / steps);
    double lo = 6400.0, gap_lo = gap(lo);
    for (int i = 1; i <= steps; ++i) {
        double hi = lo * ratio;
        const double gap_hi = gap(hi);
        if (std::isfinite(gap_lo) && std::isfinite(gap_hi) && (gap_lo < 0.0) != (gap_hi < 0.0)) {
            double a = lo, b = hi, gap_a = gap_lo;
            for (int pass = 0; pass < 60; ++pass) {
                const double mid = 0.5 * (a + b);
                const double gap_mid = gap(mid);
                if (!std::isfinite(gap_mid)) break;
                if ((gap_mid < 0.0) == (gap_a < 0.0)) {
                    a = mid;
                    gap_a = gap_mid;
                } else {
                    b = mid;
                }
            }
            if (const auto state = state_for_radius(s, 0.5 * (a + b), mu)) out.push_back(*state);
        }
        lo = hi;
        gap_lo = gap_hi;
    }
    return out;
}

}  // namespace

std::expected<elements::CartesianState, std::string> GaussIOD::solve(
    const std::array<AnglesOnlyObservation, 3>& observations, std::uint64_t max_iterations, double mu) {
    if (!(mu > 0.0)) return std::unexpected("gravitational parameter must be positive");
    Sightings s;
    for (int k = 0; k < 3; ++k) {
        s.los[k] = observations[k].line_of_sight();
        s.site[k] = observations[k].observer();
    }
    const auto tau1 = eop::elapsed_seconds(observations[0].epoch, observations[1].epoch);
    if (!tau1) return std::unexpected(tau1.error().message());
    const auto tau3 = eop::elapsed_seconds(observations[2].epoch, observations[1].epoch);
    if (!tau3) return std::unexpected(tau3.error().message());
    s.tau1 = *tau1;
    s.tau3 = *tau3;
    const double tau = s.tau3 - s.tau1;
    if (std::abs(tau) < 1e-6 || std::abs(s.tau1) < 1e-6 || std::abs(s.tau3) < 1e-6)
        return std::unexpected("observation time separations must be non-zero");
    s.d0 = gauss_det(s.los[0], s.los[1], s.los[2]);
    if (std::abs(s.d0) < 1e-14) return std::unexpected("line-of-sight vectors are coplanar (degenerate geometry)");

    // Phase 1: relaxed fixed point c <- c + (c* - c)/2 on the Gauss coefficients.
    double c1 = s.tau3 / tau, c3 = -s.tau1 / tau;
    Sightings::Ranges ranges;
    Lagrange fg;
    double c1_star = 0.0, c3_star = 0.0;
    double c1_used = c1, c3_used = c3;  // the coefficients of the last evaluation
    const auto evaluate = [&]() -> std::optional<std::string> {
        c1_used = c1;
        c3_used = c3;
        ranges = s.ranges(c1, c3);
        const double r = ranges.r2.norm();
        if (r < 1e-10) return "computed position at middle observation is near zero";
        fg = truncated(r, s.tau1, s.tau3, mu);
        const double den = fg.den();
        if (std::abs(den) < 1e-14) return "f and g series denominator is near zero";
        c1_star = fg.g3 / den;
        c3_star = -fg.g1 / den;
        return std::nullopt;
    };
    if (auto e = evaluate()) return std::unexpected(*e);
    std::uint64_t evaluations = 1;
    if (max_iterations >= 2) {
        c1 += 0.5 * (c1_star - c1);
        c3 += 0.5 * (c3_star - c3);
        while (evaluations < max_iterations) {
            if (auto e = evaluate()) return std::unexpected(*e);
            ++evaluations;
            const double n1 = c1 + 0.5 * (c1_star - c1);
            const double n3 = c3 + 0.5 * (c3_star - c3);
            if (std::abs(n1 - c1) < 1e-10 && std::abs(n3 - c3) < 1e-10) break;
            c1 = n1;
            c3 = n3;
        }
    }
    Vector3d r2 = ranges.r2;
    Vector3d v2 = s.velocity(fg, ranges, c1_used, c3_used);
    const double r2_phase1 = r2.norm();
    if (r2_phase1 < 100.0)
        return std::unexpected(
            fmt::format("IOD result has unreasonably small position magnitude: {} km", r2_phase1));
    const Vector3d r2_p1 = r2, v2_p1 = v2;

    // Phase 2: exact f and g from the current state, averaged with the previous ones for damping.
    double change = std::numeric_limits<double>::infinity();
    bool accepted = false;
    for (int pass = 0; pass < 30; ++pass) {
        const auto e1 = lagrange_f_g(r2, v2, s.tau1, mu);
        const auto e3 = lagrange_f_g(r2, v2, s.tau3, mu);
        if (!e1 || !e3) break;
        fg = {0.5 * (fg.f1 + e1->first), 0.5 * (fg.g1 + e1->second), 0.5 * (fg.f3 + e3->first),
              0.5 * (fg.g3 + e3->second)};
        const double den = fg.den();
        if (std::abs(den) < 1e-14) break;
        c1 = fg.g3 / den;
        c3 = -fg.g1 / den;
        const auto next = s.ranges(c1, c3);
        const double new_change = (next.r2 - r2).norm();
        if (accepted && new_change > change) break;
        const double rn = next.r2.norm();
        if (!std::isfinite(rn) || rn < 100.0 || rn > 1'000'000.0) break;
        v2 = s.velocity(fg, next, c1, c3);
        r2 = next.r2;
        change = new_change;
        accepted = true;
        if (change < 1e-6) break;
    }
    // Neither stage need have met the sightings exactly (the series is truncated, the refinement may
    // stall, the fixed point may pick a root of Gauss's equation whose orbit is not the object's):
    // Newton on the lines of sight finishes from the refined state, else from phase 1's, else from
    // each root of Gauss's equation.
    std::vector<MiddleState> seeds{MiddleState{r2, v2}, MiddleState{r2_p1, v2_p1}};
    std::ranges::copy(gauss_roots(s, mu), std::back_inserter(seeds));
    return checked_against_sightings("Gauss IOD", fitted_to_sightings(seeds, observations, mu), observations, mu);
}

}  // namespace tarvelo::estimation
