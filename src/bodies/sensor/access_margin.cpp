/*
 * Computes a signed access margin for an observer and a target. Each constraint gives a term that
 * is non-negative when it is met, and sensor_access_margin keeps the smallest, so the pair has
 * access where the result is non-negative. Angles come from acos, so they are in radians. Earth's
 * shadow is a cylinder of the WGS-84 radius along the Sun direction, and the bistatic gate takes
 * its best transmitter. Degenerate geometry or a NaN term turns the margin into negative infinity,
 * which means no access.
 */
#include "bodies/sensor/access_margin.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/constants.hpp"
#include "elements/ephemeris.hpp"
#include "math/hermite.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::bodies {
namespace {

constexpr double MARGIN_INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double HALF_PI = constants::PI / 2.0;

// NaN when either vector has no usable length.
double margin_angle(const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
    const double norms = u.norm() * v.norm();
    if (norms == 0.0 || !std::isfinite(norms)) return NaN;
    // The clamp stops rounding on a nearly parallel pair, such as a cosine of 1.0000000000000002,
    // from making acos return NaN.
    return std::acos(std::clamp(u.dot(v) / norms, -1.0, 1.0));
}

// A NaN gate poisons the running minimum, which then ends as negative infinity.
void fold(double& margin, double gate) {
    margin = (std::isnan(margin) || std::isnan(gate)) ? NaN : std::min(margin, gate);
}

// Any one transmitter that illuminates the target within its range-product limit detects it.
double bistatic_gate(const Eigen::Vector3d& target, double range, const BistaticInput& input) {
    double best = -MARGIN_INF;
    const std::size_t n = input.inertial_positions.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector3d& x = input.inertial_positions[i];
        const Eigen::Vector3d v = target - x;
        const double elevation =
            (HALF_PI - margin_angle(x, v)) - input.gate.transmitters.at(i).minimum_elevation;
        const double product = input.gate.maximum_range_products.at(i) - range * v.norm();
        // If one test is NaN, the other test decides; a transmitter whose tests are both NaN is
        // skipped, and with none left the gate stays at negative infinity.
        double m = std::isnan(elevation) ? product : std::isnan(product) ? elevation : std::min(elevation, product);
        if (!std::isnan(m)) best = std::max(best, m);
    }
    return best;
}

}  // namespace

double earth_shadow_margin(const Eigen::Vector3d& position, const Eigen::Vector3d& sun) {
    const double s = sun.norm();
    // Without a usable Sun direction there is no shadow test, because positive infinity never
    // lowers the minimum.
    if (sun.dot(sun) == 0.0 || !std::isfinite(s)) return MARGIN_INF;
    constexpr double R = constants::WGS84_RADIUS;
    const Eigen::Vector3d u = sun / s;
    // l is the distance along the Sun direction and d the distance from the Earth-Sun axis; the
    // shadow is d < R on the anti-Sun side.
    const double l = position.dot(u);
    const double d = (position - l * u).norm();
    // On the day side the margin is l within the cylinder's radius, or otherwise the distance to
    // the cylinder's rim circle.
    if (l >= 0.0) return d < R ? l : std::hypot(l, d - R);
    if (d >= R) return d - R;
    // In shadow the margin is minus the distance to the nearer exit: with the Sun along +x,
    // position (-2R, 0.5R, 0) gives -min(0.5R, 2R) = -0.5R.
    return std::isnan(-l) ? -(R - d) : -std::min(R - d, -l);
}

double sensor_access_margin(const Eigen::Vector3d& observer, const Eigen::Vector3d& target,
                            const Eigen::Vector3d& sun, const Eigen::Vector3d& moon, const Eigen::Vector3d& boresight,
                            const SensorConstraints& constraints, SuppliedShadow observer_shadow,
                            const std::optional<BistaticInput>& bistatic) {
    const Eigen::Vector3d los = target - observer;
    const double range = los.norm();
    // A target at the observer, or at an infinite range, has no line of sight.
    if (range == 0.0 || !std::isfinite(range)) return -MARGIN_INF;
    if (boresight.dot(boresight) == 0.0 || !std::isfinite(boresight.norm())) return -MARGIN_INF;

    double m = MARGIN_INF;
    fold(m, constraints.maximum_target_angle - margin_angle(los, boresight));
    // With a bistatic gate, the transmitters' range products take the place of this range limit.
    if (!bistatic) fold(m, constraints.maximum_range - range);
    fold(m, margin_angle(los, sun - observer) - constraints.minimum_sun_angle);
    fold(m, margin_angle(los, moon - observer) - constraints.minimum_moon_angle);
    // -observer points at Earth's centre, so the line of sight must stay at least
    // minimum_earth_angle away from that direction.
    fold(m, margin_angle(los, -observer) - constraints.minimum_earth_angle);
    if (!constraints.allow_target_eclipse) fold(m, earth_shadow_margin(target, sun));
    if (!constraints.allow_sensor_eclipse)
        fold(m, observer_shadow.supplied ? observer_shadow.margin : earth_shadow_margin(observer, sun));
    if (bistatic) fold(m, bistatic_gate(target, range, *bistatic));
    return std::isnan(m) ? -MARGIN_INF : m;
}

std::optional<Eigen::Vector3d> interpolate_vector_track(std::span<const time::ModifiedJulianDate> epochs,
                                                        std::span<const std::optional<Eigen::Vector3d>> values,
                                                        const time::ModifiedJulianDate& epoch) {
    const std::size_t n = epochs.size();
    if (n < 2 || values.size() != n) return std::nullopt;
    // e is the first sample that is not before the query; a query after the last sample finds
    // none.
    const std::size_t e = static_cast<std::size_t>(std::lower_bound(epochs.begin(), epochs.end(), epoch) - epochs.begin());
    if (e == n) return std::nullopt;
    if (epochs[e] == epoch) return values[e];
    // Hermite needs samples e-2 through e+1, so the first interval, the last interval and any gap
    // give nothing.
    if (e < 2 || e + 1 >= n || !values[e - 2] || !values[e - 1] || !values[e] || !values[e + 1]) return std::nullopt;
    const auto seconds = [](const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) {
        return eop::elapsed_seconds(b, a).value_or(NaN);
    };
    const double h = seconds(epochs[e - 1], epochs[e]);
    if (!(h > 0.0) || !std::isfinite(h)) return std::nullopt;
    // Central differences over the neighbouring intervals give the tangents; scaling them by h
    // fits unit-interval weights. For example, samples at 0, 60, 120 and 180 s with a query at 90
    // s give e = 2, h = 60 and t = 0.5.
    const Eigen::Vector3d m0 = (*values[e] - *values[e - 2]) / seconds(epochs[e - 2], epochs[e]);
    const Eigen::Vector3d m1 = (*values[e + 1] - *values[e - 1]) / seconds(epochs[e - 1], epochs[e + 1]);
    const auto w = math::cubic_hermite_weights(seconds(epochs[e - 1], epoch) / h);
    return w[0] * *values[e - 1] + w[1] * h * m0 + w[2] * *values[e] + w[3] * h * m1;
}

std::vector<Eigen::Vector3d> rotate_vectors(std::span<const Eigen::Vector3d> vectors,
                                            const std::pair<Eigen::Matrix3d, Eigen::Matrix3d>& rotation) {
    // The transpose inverts the product when both factors are rotations.
    const Eigen::Matrix3d to_inertial = (rotation.first * rotation.second).transpose();
    std::vector<Eigen::Vector3d> out;
    out.reserve(vectors.size());
    for (const auto& v : vectors) out.emplace_back(to_inertial * v);
    return out;
}

}  // namespace tarvelo::bodies
