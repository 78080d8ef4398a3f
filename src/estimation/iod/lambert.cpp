#include "estimation/iod/lambert.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "estimation/iod/epoch_difference.hpp"
#include "estimation/iod/universal_variables.hpp"

namespace tarvelo::estimation {
namespace {

using Kind = LambertError::Kind;

// Trial values of z that bracket the single-revolution root; the last stays just under 4 pi^2,
// where the one-revolution ellipse becomes parabolic in the universal variable.
constexpr std::array<double, 20> z_samples{-32.0, -16.0, -8.0, -4.0, -2.0, -1.0, -0.25, 0.0, 0.25, 1.0,
                                           2.0,   4.0,   8.0,  16.0, 24.0, 32.0, 36.0,  38.0, 39.0,
                                           4.0 * std::numbers::pi * std::numbers::pi * (1.0 - 1e-9)};
constexpr double z_tolerance = 1e-12;

std::unexpected<LambertError> fail(Kind kind) { return std::unexpected(LambertError{kind, 0, {}}); }

struct Geometry {
    double r1, r2, a, sqrt_mu, tof;

    // y(z) when z is feasible (c2 > 0 and y > 0).
    [[nodiscard]] std::optional<double> y_of(double z) const {
        const auto [c, s] = stumpff_c2_c3(z);
        if (!(c > 0.0)) return std::nullopt;
        const double y = r1 + r2 + a * (z * s - 1.0) / std::sqrt(c);
        if (!(y > 0.0)) return std::nullopt;
        return y;
    }
    [[nodiscard]] double time_of_flight(double z, double y) const {
        const auto [c, s] = stumpff_c2_c3(z);
        return (s * std::pow(y / c, 1.5) + a * std::sqrt(y)) / sqrt_mu;
    }
    // dT/dz; the limit form near z = 0, where the general one divides by z.
    [[nodiscard]] double derivative(double z, double y) const {
        const auto [c, s] = stumpff_c2_c3(z);
        double scaled;
        if (std::abs(z) > 1e-6)
            scaled = std::pow(y / c, 1.5) * ((c - 3.0 * s / (2.0 * c)) / (2.0 * z) + 3.0 * s * s / (4.0 * c)) +
                     (a / 8.0) * (3.0 * s * std::sqrt(y) / c + a * std::sqrt(c / y));
        else
            scaled = (std::numbers::sqrt2 / 40.0) * std::pow(y, 1.5) +
                     (a / 8.0) * (std::sqrt(y) + a * std::sqrt(1.0 / (2.0 * y)));
        return scaled / sqrt_mu;
    }
};

}  // namespace

std::string LambertError::message() const {
    switch (kind) {
        case Kind::NonPositiveTimeOfFlight: return "time of flight must be positive";
        case Kind::NonPositiveMu: return "gravitational parameter must be positive";
        case Kind::ZeroPosition: return "position vectors must be non-zero";
        case Kind::DegenerateTransferAngle: return "transfer angle is 0 or 180 degrees";
        case Kind::NoSingleRevolutionSolution:
            return "Lambert solver: no single-revolution solution for this geometry and time of flight";
        case Kind::NotConverged:
            return fmt::format(
                "Lambert solver failed to converge: universal variable z did not settle within {} iterations "
                "(tolerance 1.0e-12); increase max_iterations or check the transfer geometry",
                iterations);
        case Kind::NegativeY: return "Lambert solver failed: negative y at solution";
        case Kind::DegenerateG: return "Lambert solver: degenerate g coefficient";
        case Kind::EpochConversion: return detail;
    }
    return detail;
}

std::expected<LambertSolution, LambertError> LambertIOD::solve_core() const {
    const auto tof = seconds_between(state_2.epoch, state_1.epoch);
    if (!tof) return std::unexpected(LambertError{Kind::EpochConversion, 0, tof.error()});
    if (!(*tof > 0.0)) return fail(Kind::NonPositiveTimeOfFlight);
    if (!(mu > 0.0)) return fail(Kind::NonPositiveMu);
    const Eigen::Vector3d p1 = state_1.position.to_eigen();
    const Eigen::Vector3d p2 = state_2.position.to_eigen();
    const double r1 = p1.norm();
    const double r2 = p2.norm();
    if (r1 < 1e-10 || r2 < 1e-10) return fail(Kind::ZeroPosition);

    const double cos_dnu = std::clamp(p1.dot(p2) / (r1 * r2), -1.0, 1.0);
    double dnu = std::acos(cos_dnu);
    const double cross_z = p1.x() * p2.y() - p1.y() * p2.x();
    if (prograde ? cross_z < 0.0 : cross_z >= 0.0) dnu = 2.0 * std::numbers::pi - dnu;
    if (std::abs(std::sin(dnu)) < 1e-14) return fail(Kind::DegenerateTransferAngle);

    const Geometry g{r1, r2, std::sin(dnu) * std::sqrt(r1 * r2 / (1.0 - cos_dnu)), std::sqrt(mu), *tof};

    std::optional<double> lo, hi;
    for (const double z : z_samples) {
        const auto y = g.y_of(z);
        if (!y) continue;
        if (g.time_of_flight(z, *y) - g.tof <= 0.0)
            lo = lo ? std::max(*lo, z) : z;
        else
            hi = hi ? std::min(*hi, z) : z;
    }
    if (!lo || !hi) return fail(Kind::NoSingleRevolutionSolution);

    const std::uint64_t budget = std::max<std::uint64_t>(max_iterations, 1);
    const LambertError not_converged{Kind::NotConverged, budget, {}};
    double z = (*lo + *hi) / 2.0;
    std::optional<double> converged;
    for (std::uint64_t k = 0; k < budget && !converged;) {
        const double mid = (*lo + *hi) / 2.0;
        std::uint64_t next_k = k + 1;
        auto y = g.y_of(z);
        if (!y) {
            // An infeasible Newton point falls back to the bisection point once.
            if (next_k >= max_iterations) return std::unexpected(not_converged);
            z = mid;
            next_k = k + 2;
            y = g.y_of(z);
            if (!y) return std::unexpected(not_converged);
        }
        const double f = g.time_of_flight(z, *y) - g.tof;
        if (f <= 0.0)
            lo = z;
        else
            hi = z;
        const double slope = g.derivative(z, *y);
        const double newton = z - f / slope;
        const double z_next = std::isfinite(slope) && std::abs(slope) > 1e-30 && *lo < newton && newton < *hi
                                  ? newton
                                  : (*lo + *hi) / 2.0;
        if (std::abs(z_next - z) <= z_tolerance * (1.0 + std::abs(z)))
            converged = z_next;
        else
            z = z_next;
        k = next_k;
    }
    if (!converged) return std::unexpected(not_converged);

    const auto [c, s] = stumpff_c2_c3(*converged);
    const double y = r1 + r2 + g.a * (*converged * s - 1.0) / std::sqrt(c);
    if (!(y > 0.0)) return fail(Kind::NegativeY);
    const double lagrange_g = g.a * std::sqrt(y / mu);
    if (std::abs(lagrange_g) < 1e-30) return fail(Kind::DegenerateG);
    const double lagrange_f = 1.0 - y / r1;
    const double lagrange_g_dot = 1.0 - y / r2;
    return LambertSolution{elements::CartesianVector::from_eigen((p2 - lagrange_f * p1) / lagrange_g),
                           elements::CartesianVector::from_eigen((lagrange_g_dot * p2 - p1) / lagrange_g)};
}

std::expected<LambertSolution, std::string> LambertIOD::solve() const {
    auto solution = solve_core();
    if (!solution) return std::unexpected(solution.error().message());
    return *solution;
}

}  // namespace tarvelo::estimation
