#include "estimation/iod/gauss.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "estimation/iod/epoch_difference.hpp"
#include "estimation/iod/universal_variables.hpp"

namespace tarvelo::estimation {
namespace {

using Eigen::Vector3d;

double det(const Vector3d& a, const Vector3d& b, const Vector3d& c) { return a.dot(b.cross(c)); }

// The geometry of the three sightings, fixed for the whole solve.
struct Sightings {
    std::array<Vector3d, 3> los, site;
    double tau1, tau3, d0, mu, sqrt_mu;

    // Ranges for Gauss coefficients (c1, c3): the linear system c1 p1 L1 - p2 L2 + c3 p3 L3 = M
    // solved by Cramer's rule for (c1 p1, -p2, c3 p3).
    struct Ranges {
        Vector3d r2;
        double x1, x3;
    };
    [[nodiscard]] Ranges ranges(double c1, double c3) const {
        const Vector3d m = site[1] - c1 * site[0] - c3 * site[2];
        const double x1 = det(m, los[1], los[2]) / d0;
        const double x2 = det(los[0], m, los[2]) / d0;
        const double x3 = det(los[0], los[1], m) / d0;
        return {site[1] - x2 * los[1], x1, x3};
    }
    // The outer positions from the ranges of the same coefficients.
    [[nodiscard]] Vector3d outer(int k, double x, double c) const { return site[k] + (x / c) * los[k]; }
};

struct Lagrange {
    double f1, g1, f3, g3;
    [[nodiscard]] double den() const { return f1 * g3 - f3 * g1; }
};

// Truncated f and g series at radius r.
Lagrange truncated(double r, double tau1, double tau3, double mu) {
    const double k = mu / (r * r * r);
    return {1.0 - k * tau1 * tau1 / 2.0, tau1 - k * tau1 * tau1 * tau1 / 6.0, 1.0 - k * tau3 * tau3 / 2.0,
            tau3 - k * tau3 * tau3 * tau3 / 6.0};
}

// Exact (f, g) over tau from (r, v), or nothing when the Kepler solve fails.
std::optional<std::pair<double, double>> exact_fg(const Vector3d& r, const Vector3d& v, double tau, double mu,
                                                  double sqrt_mu) {
    const double rn = r.norm();
    const double alpha = 2.0 / rn - v.squaredNorm() / mu;
    const auto chi = solve_universal_kepler(tau, rn, r.dot(v), alpha, sqrt_mu);
    if (!chi) return std::nullopt;
    const double x2 = *chi * *chi;
    const auto [c2, c3] = stumpff_c2_c3(alpha * x2);
    return std::pair{1.0 - x2 * c2 / rn, tau - x2 * *chi * c3 / sqrt_mu};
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
    const auto tau1 = seconds_between(observations[0].epoch, observations[1].epoch);
    if (!tau1) return std::unexpected(tau1.error());
    const auto tau3 = seconds_between(observations[2].epoch, observations[1].epoch);
    if (!tau3) return std::unexpected(tau3.error());
    s.tau1 = *tau1;
    s.tau3 = *tau3;
    const double tau = s.tau3 - s.tau1;
    if (std::abs(tau) < 1e-6 || std::abs(s.tau1) < 1e-6 || std::abs(s.tau3) < 1e-6)
        return std::unexpected("observation time separations must be non-zero");
    s.d0 = det(s.los[0], s.los[1], s.los[2]);
    if (std::abs(s.d0) < 1e-14) return std::unexpected("line-of-sight vectors are coplanar (degenerate geometry)");
    s.mu = mu;
    s.sqrt_mu = std::sqrt(mu);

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
    bool converged = false;
    if (max_iterations >= 2) {
        c1 += 0.5 * (c1_star - c1);
        c3 += 0.5 * (c3_star - c3);
        while (evaluations < max_iterations) {
            if (auto e = evaluate()) return std::unexpected(*e);
            ++evaluations;
            const double n1 = c1 + 0.5 * (c1_star - c1);
            const double n3 = c3 + 0.5 * (c3_star - c3);
            if (std::abs(n1 - c1) < 1e-10 && std::abs(n3 - c3) < 1e-10) {
                converged = true;
                break;
            }
            c1 = n1;
            c3 = n3;
        }
    }
    Vector3d r2 = ranges.r2;
    Vector3d v2 = (fg.f1 * s.outer(2, ranges.x3, c3_used) - fg.f3 * s.outer(0, ranges.x1, c1_used)) / fg.den();
    const double r2_phase1 = r2.norm();
    if (r2_phase1 < 100.0)
        return std::unexpected(
            fmt::format("IOD result has unreasonably small position magnitude: {} km", r2_phase1));
    const Vector3d r2_p1 = r2, v2_p1 = v2;

    // Phase 2: exact f and g from the current state, averaged with the previous ones for damping.
    double change = std::numeric_limits<double>::infinity();
    bool accepted = false;
    for (int pass = 0; pass < 30; ++pass) {
        const auto e1 = exact_fg(r2, v2, s.tau1, mu, s.sqrt_mu);
        const auto e3 = exact_fg(r2, v2, s.tau3, mu, s.sqrt_mu);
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
        v2 = (fg.f1 * s.outer(2, next.x3, c3) - fg.f3 * s.outer(0, next.x1, c1)) / den;
        r2 = next.r2;
        change = new_change;
        accepted = true;
        if (change < 1e-6) break;
    }
    // A refinement that stopped far from a fixed point is less trustworthy than phase 1.
    if (std::isfinite(change) && change / r2_phase1 > std::max(1e-6 / r2_phase1, 1e-5)) {
        r2 = r2_p1;
        v2 = v2_p1;
    }
    if (r2.norm() < 100.0)
        return std::unexpected(
            fmt::format("IOD result has unreasonably small position magnitude after refinement: {} km", r2.norm()));

    for (const int k : {0, 2}) {
        const double t = k == 0 ? s.tau1 : s.tau3;
        const auto e = exact_fg(r2, v2, t, mu, s.sqrt_mu);
        const Vector3d p = e ? Vector3d(e->first * r2 + e->second * v2) : Vector3d::Constant(NAN);
        if (!p.allFinite())
            return std::unexpected(fmt::format(
                "Gauss IOD result is not a valid orbit: Kepler propagation to the endpoint epoch (Δt = {:.1f} s) "
                "diverged{}",
                t, converged ? "" : " (Phase-1 fixed point did not converge)"));
        const Vector3d seen = (p - s.site[k]).normalized();
        const double residual = std::acos(std::clamp(seen.dot(s.los[k]), -1.0, 1.0));
        if (residual > 0.05)
            return std::unexpected(fmt::format(
                "Gauss IOD result does not reproduce the observed line of sight at Δt = {:.1f} s (residual {:.4f} "
                "rad > {:.4f} rad){}",
                t, residual, 0.05, converged ? "" : "; Phase-1 fixed point did not converge"));
    }
    elements::CartesianState out;
    out.epoch = observations[1].epoch;
    out.position = elements::CartesianVector::from_eigen(r2);
    out.velocity = elements::CartesianVector::from_eigen(v2);
    return out;
}

}  // namespace tarvelo::estimation
