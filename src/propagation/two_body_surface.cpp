#include "propagation/two_body_surface.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Eigen/Dense>

#include "common/constants.hpp"
#include "elements/geodetic_position.hpp"
#include "math/golden_section.hpp"

namespace tarvelo::propagation {
namespace {

using Point = Eigen::Vector3d;

constexpr double equatorial_radius = constants::WGS84_RADIUS;
constexpr double polar_radius = equatorial_radius * (1.0 - elements::WGS84_FLATTENING);
// One metre below the surface on the ellipsoid's level function, which near the surface is twice
// the height over the radius.
constexpr double metre_below_surface = -2.0 * 0.001 / equatorial_radius;

// (x^2 + y^2) / a^2 + z^2 / b^2 - 1: negative inside the ellipsoid.
double ellipsoid_level(const Point& x) {
    return (x.x() * x.x() + x.y() * x.y()) / (equatorial_radius * equatorial_radius) + x.z() * x.z() / (polar_radius * polar_radius) - 1.0;
}

// A conic by its semi-latus rectum, eccentricity and perifocal axes (P to perigee, Q a quarter
// turn on in the direction of motion).
struct SurfaceConic {
    double p, e;
    Point P, Q;

    [[nodiscard]] Point at(double nu) const {
        return p / (1.0 + e * std::cos(nu)) * (std::cos(nu) * P + std::sin(nu) * Q);
    }
    [[nodiscard]] double anomaly(const Point& x) const { return std::atan2(x.dot(Q), x.dot(P)); }
};

// The least level over the true anomalies [lo, hi]: the least of 65 samples, then a golden-section
// search between that sample's neighbours.
double least_ellipsoid_level(const SurfaceConic& c, double lo, double hi) {
    constexpr int samples = 64;
    const double step = (hi - lo) / samples;
    int best = 0;
    double least = ellipsoid_level(c.at(lo));
    for (int k = 1; k <= samples; ++k) {
        if (const double l = ellipsoid_level(c.at(lo + k * step)); l < least) {
            least = l;
            best = k;
        }
    }
    const auto probes = math::golden_section_max([&](double x) { return -ellipsoid_level(c.at(x)); },
                                                 lo + std::max(0, best - 1) * step,
                                                 lo + std::min(samples, best + 1) * step, 80);
    return std::min({least, -probes.f1, -probes.f2});
}

}  // namespace

bool two_body_arc_meets_surface(const std::array<double, 3>& r0_in, const std::array<double, 3>& v0_in,
                                const std::array<double, 3>& r1_in, double dt, double mu) {
    const Point r0(r0_in[0], r0_in[1], r0_in[2]), v0(v0_in[0], v0_in[1], v0_in[2]), r1(r1_in[0], r1_in[1], r1_in[2]);
    const Point h = r0.cross(v0);
    const double radius = r0.norm();
    // A straight rise or fall along r0: its radius is least at one end, and a fall from the start
    // ends lower still.
    if (!(h.norm() > 1e-12 * radius * v0.norm())) return ellipsoid_level(r1) < metre_below_surface;
    const Point e_vec = ((v0.squaredNorm() - mu / radius) * r0 - r0.dot(v0) * v0) / mu;
    SurfaceConic c{h.squaredNorm() / mu, e_vec.norm(), {}, {}};
    // The ellipsoid lies within the equatorial_radius radius, which a conic whose perigee is above it never reaches.
    if (c.p / (1.0 + c.e) >= equatorial_radius) return false;
    c.P = c.e > 1e-12 ? Point(e_vec / c.e) : Point(r0 / radius);
    c.Q = h.normalized().cross(c.P);

    // Below the equatorial_radius radius the true anomaly is within `reach` of perigee (anywhere when the
    // whole orbit is).
    const double cos_reach = c.e > 1e-12 ? (c.p / equatorial_radius - 1.0) / c.e : -1.0;
    const double reach = cos_reach <= -1.0 ? std::numbers::pi : std::acos(cos_reach);

    // The arc as unwrapped true anomalies [lo, hi]; a closed orbit over a period or more is whole.
    const double nu0 = c.anomaly(r0);
    double lo = nu0, hi = nu0;
    if (c.e < 1.0) {
        const double a = c.p / (1.0 - c.e * c.e);
        double turn = std::remainder(c.anomaly(r1) - nu0, constants::TWO_PI);  // in [-pi, pi]
        if (dt >= 0.0 && turn < 0.0) turn += constants::TWO_PI;
        if (dt < 0.0 && turn > 0.0) turn -= constants::TWO_PI;
        if (std::abs(dt) >= constants::TWO_PI * std::sqrt(a * a * a / mu)) turn = constants::TWO_PI;
        (turn >= 0.0 ? hi : lo) += turn;
    } else {
        const double nu1 = c.anomaly(r1);
        (nu1 >= nu0 ? hi : lo) = nu1;
    }
    // Each perigee passage on the arc: true anomalies within `reach` of 2 pi k.
    for (double k = std::ceil((lo - reach) / constants::TWO_PI); k * constants::TWO_PI - reach <= hi; k += 1.0) {
        const double from = std::max(lo, k * constants::TWO_PI - reach), to = std::min(hi, k * constants::TWO_PI + reach);
        if (from <= to && least_ellipsoid_level(c, from, to) < metre_below_surface) return true;
    }
    return false;
}

}  // namespace tarvelo::propagation
