#include "estimation/iod/lambert.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>

#include <Eigen/Geometry>
#include <fmt/format.h>

#include "eop/time_conversion.hpp"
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
// The least z the search below the samples tries: cosh(sqrt(-z)) overflows near -504000, where y
// would read as infeasible. Every accepted geometry stops by -262144 (y reaches 0 or the flight
// time is no longer resolved), so this only keeps an overflow from posing as the y = 0 edge.
constexpr double min_z = -490000.0;
// The largest miss of the arrival position, as a fraction of the larger radius, when a solution is
// flown two-body.
constexpr double arrival_tolerance = 1e-8;

// a x b with each component's difference of products rounded once (Kahan's fma form): for nearly
// parallel or opposite vectors the plain products cancel to rounding noise.
double difference_of_products(double a, double b, double c, double d) {
    const double cd = c * d;
    return std::fma(a, b, -cd) + std::fma(-c, d, cd);
}
Eigen::Vector3d accurate_cross(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return {difference_of_products(a.y(), b.z(), a.z(), b.y()), difference_of_products(a.z(), b.x(), a.x(), b.z()),
            difference_of_products(a.x(), b.y(), a.y(), b.x())};
}

std::unexpected<LambertError> fail(Kind kind) { return std::unexpected(LambertError{kind, 0, {}}); }

std::unexpected<LambertError> fail(Kind kind, std::string detail) {
    return std::unexpected(LambertError{kind, 0, std::move(detail)});
}

// The radius of closest approach of the conic through `r` with velocity `v`.
double periapsis_radius(const Eigen::Vector3d& r, const Eigen::Vector3d& v, double mu) {
    const Eigen::Vector3d h = r.cross(v);
    const Eigen::Vector3d e = v.cross(h) / mu - r.normalized();
    return h.squaredNorm() / mu / (1.0 + e.norm());
}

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
    // The least feasible z between an infeasible `below` and a feasible `above`, by bisection down
    // to adjacent doubles (y rises with z wherever it falls to 0).
    [[nodiscard]] double feasible_edge(double below, double above) const {
        for (int pass = 0; pass < 200; ++pass) {
            const double mid = below + (above - below) / 2.0;
            if (mid <= below || mid >= above) break;
            (y_of(mid) ? above : below) = mid;
        }
        return above;
    }
    [[nodiscard]] double time_of_flight(double z, double y) const {
        const auto [c, s] = stumpff_c2_c3(z);
        return (s * std::pow(y / c, 1.5) + a * std::sqrt(y)) / sqrt_mu;
    }
    // Past 180 degrees (a < 0) the two terms of the flight time cancel ever more digits as z falls:
    // the time at z is resolved while the cancelled term is under 1e6 times the result.
    [[nodiscard]] bool resolved(double y, double t) const {
        return std::isfinite(t) && t > 0.0 && !(a < 0.0 && -a * std::sqrt(y) / sqrt_mu > 1e6 * t);
    }
    // The departure velocity of a feasible trial with this y, for the texts that describe its orbit.
    [[nodiscard]] Eigen::Vector3d departure_velocity(double y, const Eigen::Vector3d& p1,
                                                     const Eigen::Vector3d& p2) const {
        return (p2 - (1.0 - y / r1) * p1) / (a * std::sqrt(y) / sqrt_mu);
    }

    // Nothing when the departure state (p1, v1), flown two-body to the universal anomaly `chi` of the
    // solution, arrives at p2 at the time of flight, within arrival_tolerance of the larger radius
    // (the miss in time counted at the arrival speed); else the refusal with the miss. The flight
    // reads only the departure state, so velocities that lost their digits show as a miss.
    [[nodiscard]] std::expected<void, LambertError> arrival_miss(const Eigen::Vector3d& p1, const Eigen::Vector3d& v1,
                                                                 const Eigen::Vector3d& p2, const Eigen::Vector3d& v2,
                                                                 double chi) const {
        const double mu = sqrt_mu * sqrt_mu;
        const double alpha = 2.0 / r1 - v1.squaredNorm() / mu;
        const double sigma = p1.dot(v1) / sqrt_mu;
        const double chi2 = chi * chi;
        const auto [c2, c3] = stumpff_c2_c3(alpha * chi2);
        const double elapsed = (r1 * chi + (1.0 - alpha * r1) * chi2 * chi * c3 + sigma * chi2 * c2) / sqrt_mu;
        const Eigen::Vector3d arrival = (1.0 - chi2 * c2 / r1) * p1 + (elapsed - chi2 * chi * c3 / sqrt_mu) * v1;
        const double miss = (arrival - p2).norm() + v2.norm() * std::abs(elapsed - tof);
        if (miss <= arrival_tolerance * std::max(r1, r2)) return {};
        return fail(Kind::MissesArrival,
                    fmt::format("Lambert solver: the solution misses the arrival position by {:.3g} km when flown "
                                "two-body (departure speed {:.3g} km/s, periapsis {:.3g} km from the centre)",
                                miss, v1.norm(), periapsis_radius(p1, v1, mu)));
    }

    // The refusal of a search stopped at the feasible `above`, below which the time is not resolved.
    [[nodiscard]] std::unexpected<LambertError> unresolved_below(double above, const Eigen::Vector3d& p1,
                                                                 const Eigen::Vector3d& p2) const {
        const double y_above = *y_of(above);
        const double rp = periapsis_radius(p1, departure_velocity(y_above, p1, p2), sqrt_mu * sqrt_mu);
        return fail(Kind::SearchBoundReached,
                    fmt::format("Lambert solver: no single-revolution solution found: the search stopped at z = "
                                "{:.6g}, below which the flight time is not resolved; the transfer there takes {:.6g} "
                                "s, longer than the time of flight {:.6g} s, on an orbit passing within {:.3g} km of "
                                "the centre",
                                above, time_of_flight(above, y_above), tof, rp));
    }

    // The bracket (lo, hi) below `above`, the least sample that flies too long, with `below` the
    // greatest infeasible sample under it if any: z doubles down until the flight time is bracketed,
    // y reaches 0 (below 180 degrees the time falls to 0 there: the edge is found by bisection), or
    // the time is no longer resolved. A refusal names the bound that stopped the search.
    [[nodiscard]] std::expected<std::pair<double, double>, LambertError> extend_below(
        double above, std::optional<double> below, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2) const {
        while (!below) {
            const double z = 2.0 * above;
            if (z < min_z) return unresolved_below(above, p1, p2);
            const auto y = y_of(z);
            if (!y) {
                below = z;
                break;
            }
            const double t = time_of_flight(z, *y);
            if (!resolved(*y, t)) return unresolved_below(above, p1, p2);
            if (t <= tof) return std::pair{z, above};
            above = z;
        }
        const double edge = feasible_edge(*below, above);
        const auto y = y_of(edge);
        const double t = y ? time_of_flight(edge, *y) : INFINITY;
        if (t <= tof) return std::pair{edge, above};
        return fail(Kind::SearchBoundReached,
                    fmt::format("Lambert solver: no single-revolution solution found: at the least feasible z "
                                "({:.6g}, where y reaches 0) the transfer still takes {:.6g} s, longer than the "
                                "time of flight {:.6g} s",
                                edge, t, tof));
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
        case Kind::SearchBoundReached:
        case Kind::MissesArrival:
        case Kind::EpochConversion: return detail;
    }
    return detail;
}

std::expected<LambertSolution, LambertError> LambertIOD::solve_core() const {
    const auto tof = eop::elapsed_seconds(state_2.epoch, state_1.epoch);
    if (!tof) return std::unexpected(LambertError{Kind::EpochConversion, 0, tof.error().message()});
    if (!(*tof > 0.0)) return fail(Kind::NonPositiveTimeOfFlight);
    if (!(mu > 0.0)) return fail(Kind::NonPositiveMu);
    const Eigen::Vector3d p1 = state_1.position.to_eigen();
    const Eigen::Vector3d p2 = state_2.position.to_eigen();
    const double r1 = p1.norm();
    const double r2 = p2.norm();
    if (r1 < 1e-10 || r2 < 1e-10) return fail(Kind::ZeroPosition);

    // The sine comes from the cross product, the cosine from the dot product: near 0 and 180
    // degrees an arccosine of the cosine loses the angle's small offset, and with it the solution.
    const Eigen::Vector3d cross = accurate_cross(p1, p2);
    const double sin_abs = cross.norm() / (r1 * r2);
    const double cos_dnu = std::clamp(p1.dot(p2) / (r1 * r2), -1.0, 1.0);
    if (sin_abs < 1e-14) return fail(Kind::DegenerateTransferAngle);
    const double cross_z = p1.x() * p2.y() - p1.y() * p2.x();
    // The long way round (past 180 degrees) when the branch's sense disagrees with r1 x r2.
    const double sense = (prograde ? cross_z < 0.0 : cross_z >= 0.0) ? -1.0 : 1.0;
    const double sin_dnu = sense * sin_abs;
    // 1 - cos and 1 + cos, each in the form that keeps its digits.
    const double one_minus_cos = cos_dnu <= 0.0 ? 1.0 - cos_dnu : sin_abs * sin_abs / (1.0 + cos_dnu);
    const double one_plus_cos = cos_dnu >= 0.0 ? 1.0 + cos_dnu : sin_abs * sin_abs / (1.0 - cos_dnu);

    const Geometry g{r1, r2, sin_dnu * std::sqrt(r1 * r2 / one_minus_cos), std::sqrt(mu), *tof};

    std::optional<double> lo, hi, infeasible;
    for (const double z : z_samples) {
        const auto y = g.y_of(z);
        if (!y) {
            if (!lo && !hi) infeasible = z;
            continue;
        }
        if (g.time_of_flight(z, *y) - g.tof <= 0.0)
            lo = lo ? std::max(*lo, z) : z;
        else
            hi = hi ? std::min(*hi, z) : z;
    }
    // Every feasible sample flies too long: the root lies below them, where the flight time keeps
    // falling as z falls.
    if (!lo && hi) {
        auto extended = g.extend_below(*hi, infeasible, p1, p2);
        if (!extended) return std::unexpected(std::move(extended.error()));
        std::tie(lo, hi) = *extended;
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
    const double y_excess = g.a * (*converged * s - 1.0) / std::sqrt(c);  // y - r1 - r2
    const double y = r1 + r2 + y_excess;
    if (!(y > 0.0)) return fail(Kind::NegativeY);
    const double lagrange_g = g.a * std::sqrt(y / mu);
    if (std::abs(lagrange_g) < 1e-30) return fail(Kind::DegenerateG);
    // v1 = (r2 - f r1)/g and v2 = (g' r2 - r1)/g, f = 1 - y/r1, g' = 1 - y/r2, written on the
    // in-plane axes of each end with y - r1 - r2 kept apart: near 180 degrees the radial parts are
    // small differences of large terms, and r2's offset from the line of r1 is only the cross product.
    const Eigen::Vector3d normal = sense * cross.normalized();
    const Eigen::Vector3d u1 = p1 / r1, u2 = p2 / r2;
    const Eigen::Vector3d v1 = ((r2 * one_plus_cos + y_excess) * u1 + r2 * sin_dnu * normal.cross(u1)) / lagrange_g;
    const Eigen::Vector3d v2 = (-(r1 * one_plus_cos + y_excess) * u2 + r1 * sin_dnu * normal.cross(u2)) / lagrange_g;
    if (auto flown = g.arrival_miss(p1, v1, p2, v2, std::sqrt(y / c)); !flown)
        return std::unexpected(std::move(flown.error()));
    return LambertSolution{elements::CartesianVector::from_eigen(v1), elements::CartesianVector::from_eigen(v2)};
}

std::expected<LambertSolution, std::string> LambertIOD::solve() const {
    auto solution = solve_core();
    if (!solution) return std::unexpected(solution.error().message());
    return *solution;
}

}  // namespace tarvelo::estimation
