/*
 * Propagates a two-body state by the universal variable chi. propagate_two_body refuses non-finite
 * and zero-radius inputs first. It then picks a starting chi by the sign of alpha (the inverse
 * semi-major axis) and runs Newton's method on the universal Kepler equation, with Stumpff
 * functions from stumpff. The new position and velocity come from the Lagrange coefficients at the
 * converged chi.
 */
#include "propagation/two_body.hpp"

#include <algorithm>
#include <cmath>

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"

namespace tarvelo::propagation {
namespace {

using Vec = std::array<double, 3>;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct Stumpff {
    double c2, c3;
};

// Stumpff c2 and c3 of psi, with trigonometric forms for psi above zero and hyperbolic forms
// below. Within 1e-12 of zero the closed forms would divide near zero, so truncated power series
// are used; at psi = 0 they give 1/2 and 1/6.
Stumpff stumpff(double psi) {
    if (psi > 1e-12) {
        const double s = std::sqrt(psi);
        return {(1.0 - std::cos(s)) / psi, (s - std::sin(s)) / (psi * s)};
    }
    if (psi < -1e-12) {
        const double s = std::sqrt(-psi);
        return {(std::cosh(s) - 1.0) / -psi, (std::sinh(s) - s) / (s * -psi)};
    }
    return {0.5 - psi / 24.0 + psi * psi / 720.0, 1.0 / 6.0 - psi / 120.0 + psi * psi / 5040.0};
}

// The first non-finite input, named, or nothing: such an input would only run out the
// iterations (or return itself for dt = 0) before failing.
std::optional<std::string> non_finite_input(const Vec& r0, const Vec& v0, double dt, double mu) {
    const auto refuse = [](std::string_view name, std::string_view value) {
        return fmt::format("two-body propagation requires a finite {}, got {}", name, value);
    };
    const auto vector_text = [](const Vec& x) {
        return fmt::format("({}, {}, {})", text::plain(x[0]), text::plain(x[1]), text::plain(x[2]));
    };
    const auto finite = [](const Vec& x) { return std::ranges::all_of(x, [](double c) { return std::isfinite(c); }); };
    // The checks run in the order dt, mu, position, velocity, and only the first failing input is
    // named.
    if (!std::isfinite(dt)) return refuse("dt", text::plain(dt));
    if (!std::isfinite(mu)) return refuse("mu", text::plain(mu));
    if (!finite(r0)) return refuse("position", vector_text(r0));
    if (!finite(v0)) return refuse("velocity", vector_text(v0));
    return std::nullopt;
}

std::string no_convergence(std::uint64_t iterations) {
    return fmt::format("two-body propagation: χ iteration failed to converge within {} iterations", iterations);
}

}  // namespace

std::expected<TwoBodyState, std::string> propagate_two_body(const Vec& r0v, const Vec& v0v, double dt, double mu,
                                                            std::uint64_t max_iterations) {
    if (auto refused = non_finite_input(r0v, v0v, dt, mu)) return std::unexpected(std::move(*refused));
    const double r0 = norm(r0v);
    // This check comes before the dt = 0 return, so a zero radius is refused even when no time
    // passes.
    if (r0 < 1e-9) return std::unexpected(std::string("two-body propagation requires non-zero initial radius"));
    if (dt == 0.0) return TwoBodyState{r0v, v0v};

    const double sqrt_mu = std::sqrt(mu);
    const double rdotv = dot(r0v, v0v);
    const double sigma0 = rdotv / sqrt_mu;
    // alpha is 2/r0 - v^2/mu, the inverse semi-major axis: above zero the orbit is elliptic, below
    // it hyperbolic. Within 1e-12 of zero it is treated as parabolic.
    const double alpha = 2.0 / r0 - dot(v0v, v0v) / mu;

    double chi;
    if (alpha > 1e-12) {
        // Elliptic start: the mean motion times dt, scaled into chi.
        chi = sqrt_mu * dt * alpha;
    } else if (alpha < -1e-12) {
        const double a = 1.0 / alpha;
        // Sign of dt; NaN cannot reach here because non_finite_input refuses it.
        const double s = std::isnan(dt) ? dt : (dt > 0.0 ? 1.0 : (dt < 0.0 ? -1.0 : 0.0));
        chi = s * std::sqrt(-a) *
              std::log(-2.0 * mu * alpha * dt / (rdotv + s * std::sqrt(-mu * a) * (1.0 - r0 * alpha)));
    } else {
        // Parabolic start from the semi-latus rectum p = |h|^2 / mu.
        const Vec h = cross(r0v, v0v);
        const double p = dot(h, h) / mu;
        const double t = std::tan(constants::PI / 2.0 - std::atan(3.0 * std::sqrt(mu / (p * p * p)) * dt));
        const double c = std::cbrt(t);
        const double y = std::tan(std::atan(c / 2.0));
        const double z = std::atan(2.0 * y);
        chi = 2.0 * std::sqrt(p / 3.0) / std::tan(z / 2.0);
    }

    // The tolerance scales with sqrt(mu)·|dt| but never falls below 1e-12. Example: dt = 3600 and
    // mu = 398600.4418 give about 631.35 × 3600 ≈ 2.27e6, so tol ≈ 2.27e-6.
    const double tol = std::max(std::fabs(dt) * sqrt_mu, 1.0) * 1e-12;
    // Radius at chi, which is also the derivative of residual with respect to chi; so each Newton
    // step is chi -= residual / radius.
    auto radius = [&](double x, const Stumpff& s) {
        const double psi = alpha * x * x;
        return r0 + (1.0 - r0 * alpha) * x * x * s.c2 + sigma0 * x * (1.0 - psi * s.c3);
    };
    auto residual = [&](double x, const Stumpff& s) {
        return r0 * x + (1.0 - r0 * alpha) * x * x * x * s.c3 + sigma0 * x * x * s.c2 - sqrt_mu * dt;
    };

    // max_iterations counts chi iterates, including the initial guess. Zero or one leaves no
    // residual check, so both fail at once.
    if (max_iterations == 0) return std::unexpected(no_convergence(max_iterations));
    Stumpff s = stumpff(alpha * chi * chi);
    double r = radius(chi, s);
    if (std::fabs(r) < 1e-12) return std::unexpected(std::string("two-body propagation: r → 0 during χ iteration"));
    if (max_iterations == 1) return std::unexpected(no_convergence(max_iterations));
    chi = chi - residual(chi, s) / r;
    bool converged = false;
    // Each pass checks the residual of the current chi before stepping. On the last allowed pass
    // it breaks instead of stepping, so an unchecked iterate is never accepted.
    for (std::uint64_t k = 1; k < max_iterations; ++k) {
        s = stumpff(alpha * chi * chi);
        const double f = residual(chi, s);
        if (std::fabs(f) < tol) {
            converged = true;
            break;
        }
        // Stepping here would produce an iterate that could never be checked.
        if (k + 1 == max_iterations) break;
        r = radius(chi, s);
        if (std::fabs(r) < 1e-12) {
            return std::unexpected(std::string("two-body propagation: r → 0 during χ iteration"));
        }
        chi = chi - f / r;
    }
    if (!converged) return std::unexpected(no_convergence(max_iterations));

    // s still holds the Stumpff values of the converged chi, computed just before the convergence
    // test.
    const double chi2 = chi * chi;
    const double chi3 = chi2 * chi;
    const double f = 1.0 - chi2 * s.c2 / r0;
    const double g = dt - chi3 * s.c3 / sqrt_mu;
    const Vec rv{f * r0v[0] + g * v0v[0], f * r0v[1] + g * v0v[1], f * r0v[2] + g * v0v[2]};
    const double rn = norm(rv);
    if (rn < 1e-9) return std::unexpected(std::string("two-body propagation: new position has zero magnitude"));
    // fdot needs the new radius rn as well as r0; gdot needs only rn.
    const double fdot = sqrt_mu / (rn * r0) * (alpha * chi3 * s.c3 - chi);
    const double gdot = 1.0 - chi2 * s.c2 / rn;
    return TwoBodyState{rv, {fdot * r0v[0] + gdot * v0v[0], fdot * r0v[1] + gdot * v0v[1], fdot * r0v[2] + gdot * v0v[2]}};
}

}  // namespace tarvelo::propagation
