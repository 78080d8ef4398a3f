/*
 * Estimates the middle-epoch state from three angles-only sightings. Lagrange interpolation gives
 * the derivatives of the line of sight and of the observer, and triple products turn them into an
 * eighth-degree polynomial in the geocentric radius. Its smallest root in [6400, 200000] km gives
 * the slant range and its rate, and the resulting state is refitted and checked by the
 * sighting_fit routines.
 */
#include "estimation/iod/laplace.hpp"

#include <cmath>
#include <optional>

#include <Eigen/Geometry>

#include "eop/time_conversion.hpp"
#include "estimation/iod/sighting_fit.hpp"

namespace tarvelo::estimation {
namespace {

using Eigen::Vector3d;

double det(const Vector3d& a, const Vector3d& b, const Vector3d& c) { return a.dot(b.cross(c)); }

}  // namespace

std::expected<elements::CartesianState, std::string> LaplaceIOD::solve() const {
    if (!(mu > 0.0)) return std::unexpected("gravitational parameter must be positive");
    const auto t1 = eop::elapsed_seconds(observations[0].epoch, observations[1].epoch);
    if (!t1) return std::unexpected(t1.error().message());
    const auto t3 = eop::elapsed_seconds(observations[2].epoch, observations[1].epoch);
    if (!t3) return std::unexpected(t3.error().message());
    // tau1 = t1 - t2, tau3 = t3 - t2 and tau = t3 - t1 [s]; every weight divides by these three,
    // so they only need to be distinct, not ordered.
    const double tau1 = *t1, tau3 = *t3, tau = tau3 - tau1;
    if (std::abs(tau1) < 1e-6 || std::abs(tau3) < 1e-6 || std::abs(tau) < 1e-6)
        return std::unexpected("observation epochs must be distinct");

    // Lagrange weights of the first and second derivatives at the middle epoch.
    const std::array<double, 3> w{tau3 / (tau1 * tau), -(tau1 + tau3) / (tau1 * tau3), -tau1 / (tau3 * tau)};
    // Second-derivative weights: for nodes tau1, 0, tau3, each Lagrange basis polynomial has a
    // constant second derivative, e.g. 2 / ((tau1 - 0)(tau1 - tau3)) for the first.
    const std::array<double, 3> s{2.0 / (tau1 * (tau1 - tau3)), 2.0 / (tau1 * tau3), 2.0 / (tau3 * tau)};
    Vector3d l_dot = Vector3d::Zero(), l_ddot = Vector3d::Zero(), r_dot = Vector3d::Zero(), r_ddot = Vector3d::Zero();
    for (int k = 0; k < 3; ++k) {
        l_dot += w[k] * observations[k].line_of_sight();
        l_ddot += s[k] * observations[k].line_of_sight();
        r_dot += w[k] * observations[k].observer();
        r_ddot += s[k] * observations[k].observer();
    }
    const Vector3d l = observations[1].line_of_sight();
    const Vector3d site = observations[1].observer();
    // D divides a, b and the range rate, so l, l' and l'' lying in one plane leave them undefined.
    const double d = 2.0 * det(l, l_dot, l_ddot);
    if (std::abs(d) < 1e-18) return std::unexpected("Laplace determinant D is degenerate (coplanar derivatives)");
    const double d1 = det(l, l_dot, r_ddot), d2 = det(l, l_dot, site), d3 = det(l, r_ddot, l_ddot),
                 d4 = det(l, site, l_ddot);
    // The slant range is rho = a + b / r^3, and c = l . R feeds the law of cosines r^2 = rho^2 + 2
    // rho c + |R|^2.
    const double a = -2.0 * d1 / d, b = -2.0 * mu * d2 / d, c = l.dot(site);
    // Substituting rho into that law and multiplying by r^6 gives r^8 - k6 r^6 - k3 r^3 - k0 = 0.
    const double k6 = a * a + 2.0 * a * c + site.squaredNorm(), k3 = 2.0 * b * (c + a), k0 = b * b;
    const auto poly = [&](double r) {
        const double r3 = r * r * r;
        return r3 * r3 * r * r - k6 * r3 * r3 - k3 * r3 - k0;
    };
    const auto slope = [&](double r) {
        const double r2 = r * r;
        return 8.0 * r2 * r2 * r2 * r - 6.0 * k6 * r2 * r2 * r - 3.0 * k3 * r2;
    };

    // The smallest root in [6400, 200000] km: a coarse grid, bisection, then Newton.
    std::optional<double> root;
    double previous_r = 6400.0, previous_p = poly(previous_r);
    for (int j = 0; j <= 1024 && !root; ++j) {
        // The grid has 1025 points 189.0625 km apart, so j = 1024 lands exactly on 200000 km.
        const double r = 6400.0 + 189.0625 * j;
        const double p = poly(r);
        if (p == 0.0) {
            root = r;
            break;
        }
        // A strict sign change between neighbouring grid points brackets a root; the loop stops at
        // the first, so the smallest bracketed root wins.
        if (j > 0 && ((previous_p < 0.0 && p > 0.0) || (previous_p > 0.0 && p < 0.0))) {
            double lo = previous_r, hi = r, p_lo = previous_p;
            for (int i = 0; i < 50 && hi - lo >= 1e-6; ++i) {
                const double mid = 0.5 * (lo + hi);
                const double p_mid = poly(mid);
                if ((p_lo < 0.0) == (p_mid < 0.0)) {
                    lo = mid;
                    p_lo = p_mid;
                } else {
                    hi = mid;
                }
            }
            double x = 0.5 * (lo + hi);
            // Newton from the bisected midpoint may leave the bracket; only a non-finite result or
            // one below 6400 km is refused.
            for (int i = 0; i < 50; ++i) {
                const double dp = slope(x);
                if (std::abs(dp) < 1e-18) break;
                const double step = poly(x) / dp;
                x -= step;
                if (std::abs(step) < 1e-6) break;
            }
            if (!std::isfinite(x) || x < 6400.0) return std::unexpected("Newton refinement produced non-physical root");
            root = x;
        }
        previous_r = r;
        previous_p = p;
    }
    if (!root) return std::unexpected("Laplace polynomial has no real root in [6400, 200000] km");
    const double r = *root, r3 = r * r * r;
    // Example: a = 1000 km, b = 2e14 km^4 and r = 10000 km give rho = 200 + 1000 = 1200 km.
    const double rho = b / r3 + a;
    if (!std::isfinite(rho)) return std::unexpected("recovered slant range is non-finite");
    const double rho_dot = -d3 / d - mu * d4 / (r3 * d);
    // Three-point derivatives leave an error that grows with the arc: finish on the lines of sight.
    const std::array<MiddleState, 1> seed{MiddleState{site + rho * l, rho_dot * l + rho * l_dot + r_dot}};
    // The velocity is d/dt (R + rho l) = R' + rho' l + rho l'. This single seed is refit to the
    // sightings and then checked against them.
    return checked_against_sightings("Laplace", fitted_to_sightings(seed, observations, mu), observations, mu);
}

}  // namespace tarvelo::estimation
