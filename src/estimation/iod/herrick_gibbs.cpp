/*
 * Estimates the velocity at the middle of three timed positions with the Herrick-Gibbs series.
 * herrick_gibbs_state validates the inputs and returns the middle position together with that
 * velocity at the middle epoch. HerrickGibbsIOD first refuses position sets whose consecutive
 * angular separations exceed the small-angle bound, then calls the same function.
 */
#include "estimation/iod/herrick_gibbs.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "eop/time_conversion.hpp"

namespace tarvelo::estimation {
namespace {

double separation(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    // Clamping the cosine keeps rounding from pushing acos outside [-1, 1], which would give NaN.
    return std::acos(std::clamp(a.dot(b) / (a.norm() * b.norm()), -1.0, 1.0));
}

}  // namespace

std::expected<elements::CartesianState, std::string> herrick_gibbs_state(
    const Eigen::Vector3d& r1, const Eigen::Vector3d& r2, const Eigen::Vector3d& r3, const time::ModifiedJulianDate& t1,
    const time::ModifiedJulianDate& t2, double mu, const time::ModifiedJulianDate& t3) {
    if (!(mu > 0.0)) return std::unexpected("gravitational parameter must be positive");
    const double n1 = r1.norm(), n2 = r2.norm(), n3 = r3.norm();
    if (n1 < 1e-10 || n2 < 1e-10 || n3 < 1e-10) return std::unexpected("position vectors must be non-zero");
    // This is the triple product divided by the three radii: 0 for coplanar vectors, and refused
    // above 0.1 in magnitude.
    const double w = r3.dot(r1.cross(r2)) / (n1 * n2 * n3);
    if (std::abs(w) > 0.1)
        return std::unexpected(fmt::format("position vectors are not sufficiently coplanar (test = {})", w));
    const auto dt21 = eop::elapsed_seconds(t2, t1);
    if (!dt21) return std::unexpected(dt21.error().message());
    const auto dt32 = eop::elapsed_seconds(t3, t2);
    if (!dt32) return std::unexpected(dt32.error().message());
    const auto dt31 = eop::elapsed_seconds(t3, t1);
    if (!dt31) return std::unexpected(dt31.error().message());
    const double a = *dt21, b = *dt32, c = *dt31;
    // Each interval is a divisor in the series, so intervals under a microsecond are refused.
    if (std::abs(a) < 1e-6 || std::abs(b) < 1e-6 || std::abs(c) < 1e-6)
        return std::unexpected("observation epochs must be distinct");
    // With equal spacing the middle term vanishes. For example, a = b = 60 s and c = 120 s give v2
    // = (r3 - r1)/120 + 5 mu (r3/n3^3 - r1/n1^3).
    const Eigen::Vector3d v2 = -b * (1.0 / (a * c) + mu / (12.0 * n1 * n1 * n1)) * r1 +
                               (b - a) * (1.0 / (a * b) + mu / (12.0 * n2 * n2 * n2)) * r2 +
                               a * (1.0 / (b * c) + mu / (12.0 * n3 * n3 * n3)) * r3;
    elements::CartesianState out;
    out.epoch = t2;
    out.position = elements::CartesianVector::from_eigen(r2);
    out.velocity = elements::CartesianVector::from_eigen(v2);
    return out;
}

std::expected<elements::CartesianState, std::string> HerrickGibbsIOD::solve() const {
    const Eigen::Vector3d r1 = states[0].position.to_eigen();
    const Eigen::Vector3d r2 = states[1].position.to_eigen();
    const Eigen::Vector3d r3 = states[2].position.to_eigen();
    // When a position is zero the separation check is skipped, so herrick_gibbs_state reports the
    // zero position instead of acos yielding NaN.
    if (r1.norm() >= 1e-10 && r2.norm() >= 1e-10 && r3.norm() >= 1e-10) {
        const double s12 = separation(r1, r2);
        const double s23 = separation(r2, r3);
        // Only the consecutive separations are tested; r1 to r3 may span up to twice the bound.
        if (s12 > herrick_gibbs_max_separation || s23 > herrick_gibbs_max_separation)
            return std::unexpected(fmt::format(
                "inter-observation separation exceeds the Herrick-Gibbs small-angle validity bound ({} rad): "
                "separation12 = {} rad, separation23 = {} rad",
                herrick_gibbs_max_separation, s12, s23));
    }
    return herrick_gibbs_state(r1, r2, r3, states[0].epoch, states[1].epoch, mu, states[2].epoch);
}

}  // namespace tarvelo::estimation
