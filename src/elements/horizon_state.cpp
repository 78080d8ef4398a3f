/*
 * Converts a target's view from an observer between three forms: the horizon form (azimuth,
 * elevation and range in the observer's east/north/up axes), Cartesian states, and topocentric
 * right ascension and declination. Every conversion goes through ITRF. The observer's geodetic
 * latitude and longitude, from GeodeticPosition::from_earth_fixed, build a LocalAxes rotation that
 * maps ITRF vectors into east/north/up and maps offsets back. in_frame wraps frame conversion and
 * turns a failure into an ElementsError with the same text. Rates come from the relative
 * east/north/up position and velocity through horizon_rates. to_topocentric instead moves fixed
 * states into the requested frame and calls topocentric_rates.
 */
#include "elements/horizon_state.hpp"

#include <algorithm>
#include <cmath>

#include "elements/geodetic_position.hpp"
#include "eop/time_conversion.hpp"
#include "math/angles.hpp"

namespace tarvelo::elements {
namespace {

// An ITRF vector in the east/north/up axes at geodetic latitude phi and longitude lambda.
struct LocalAxes {
    // Sines and cosines of latitude and longitude, computed once so that apply and to_fixed share
    // them.
    double sp, cp, sl, cl;
    LocalAxes(double phi, double lambda) : sp(std::sin(phi)), cp(std::cos(phi)), sl(std::sin(lambda)), cl(std::cos(lambda)) {}
    [[nodiscard]] std::array<double, 3> apply(double x, double y, double z) const {
        // Rows are the east, north and up unit vectors in ITRF. For example, at phi = 0 and lambda
        // = 0 the ITRF vector (1, 0, 0) maps to (0, 0, 1), straight up.
        return {-sl * x + cl * y, -sp * cl * x - sp * sl * y + cp * z, cp * cl * x + cp * sl * y + sp * z};
    }
    // The inverse rotation: east/north/up offsets into ITRF axes.
    [[nodiscard]] CartesianVector to_fixed(double e, double n, double u) const {
        // This is the transpose of apply, which is its inverse because the rotation is
        // orthonormal, so to_fixed(apply(v)) gives v back.
        return {-sl * e - sp * cl * n + cp * cl * u, cl * e - sp * sl * n + cp * sl * u, cp * n + sp * u};
    }
};

// A state already in the target frame is returned as it is. Otherwise it is converted with
// Balanced priority, and the conversion's message becomes the ElementsError text.
std::expected<CartesianState, ElementsError> in_frame(const CartesianState& state, frames::ReferenceFrame target) {
    if (state.reference_frame == target) return state;
    auto converted = state.to_reference_frame(target, PerformancePriority::Balanced);
    if (!converted) return std::unexpected(ElementsError(converted.error().message()));
    return std::move(*converted);
}

// One instant, whatever the time systems it is written in (a conversion rounds to within a
// nanosecond; TDB's series is evaluated once).
bool same_instant(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) {
    // Identical epochs short-circuit. Unequal epochs in one time system are never the same
    // instant. A failed elapsed computation counts as different.
    if (a == b) return true;
    if (a.time_system == b.time_system) return false;
    const auto apart = eop::elapsed(a, b);
    return apart && std::abs(apart->in_seconds()) <= 1e-9;
}

}  // namespace

// Range rate is the dot product of position and velocity over range, and 0 at zero range.
// Elevation rate differentiates atan2(u, s) and azimuth rate differentiates atan2(e, n). For
// example, e = 3, n = 4, u = 0 moving at du = 1 gives range rate 0, elevation rate (5 * 1) / 25 =
// 0.2 and azimuth rate 0. Each angle rate is left unset when its horizontal threshold fails.
HorizonRates horizon_rates(double e, double n, double u, double de, double dn, double du) {
    const double s2 = e * e + n * n;
    const double q2 = s2 + u * u;
    const double s = std::sqrt(s2);
    HorizonRates out;
    out.range_rate = q2 > 0.0 ? (e * de + n * dn + u * du) / std::sqrt(q2) : 0.0;
    if (q2 > 1e-9 && s > 1e-9) out.elevation_rate = (s * du - (e * de + n * dn) * u / s) / q2;
    if (s2 > 1e-9) out.azimuth_rate = (n * de - e * dn) / s2;
    return out;
}

std::expected<HorizonState, ElementsError> HorizonState::make(const time::ModifiedJulianDate& epoch,
                                                              const HorizonElements& elements,
                                                              const CartesianState& origin_state) {
    // The epochs are compared with !=, so the same instant written in another time system is
    // refused here.
    if (epoch != origin_state.epoch)
        return std::unexpected(ElementsError("horizon epoch must match origin_state epoch"));
    return HorizonState{epoch, elements, origin_state};
}

// Only the observer state is converted; the horizon elements are carried over unchanged.
std::expected<HorizonState, ElementsError> HorizonState::with_origin_in_itrf() const {
    auto origin = in_frame(origin_state, frames::ReferenceFrame::ITRF);
    if (!origin) return std::unexpected(origin.error());
    return HorizonState{epoch, elements, std::move(*origin)};
}

std::expected<HorizonState, ElementsError> HorizonState::from_cartesian(const CartesianState& observer_state,
                                                                        const CartesianState& target_state) {
    // Epochs in different time systems are accepted when within a nanosecond. The result carries
    // the observer's epoch.
    if (!same_instant(observer_state.epoch, target_state.epoch))
        return std::unexpected(ElementsError("observer and target must share the same epoch"));
    const auto observer = in_frame(observer_state, frames::ReferenceFrame::ITRF);
    if (!observer) return std::unexpected(observer.error());
    const auto target = in_frame(target_state, frames::ReferenceFrame::ITRF);
    if (!target) return std::unexpected(target.error());
    const auto& p = observer->position;
    // The local axes come from the observer's geodetic latitude and longitude; the height is not
    // used.
    const auto [phi, lambda, height] = GeodeticPosition::from_earth_fixed(p.x, p.y, p.z);
    const LocalAxes axes(phi, lambda);
    const CartesianVector d = target->position - p;
    const auto [e, n, u] = axes.apply(d.x, d.y, d.z);
    const double r2 = u * u + (e * e + n * n);
    // Azimuth and elevation have no meaning for a zero offset, so coincident positions fail rather
    // than yield atan2(0, 0).
    if (r2 == 0.0) return std::unexpected(ElementsError("observer and target positions coincide"));

    HorizonElements out;
    out.range = std::sqrt(r2);
    // atan2(e, n) counts from north toward east, so a target due east (e = 1, n = 0) has azimuth
    // pi/2.
    out.azimuth = math::wrap_angle(std::atan2(e, n));
    // The clamp keeps asin defined when rounding pushes u / range just past plus or minus 1.
    out.elevation = std::asin(std::clamp(u / *out.range, -1.0, 1.0));
    // Rates need both velocities; the relative velocity is rotated with the same axes as the
    // offset.
    if (observer->velocity && target->velocity) {
        const CartesianVector dv = *target->velocity - *observer->velocity;
        const auto [de, dn, du] = axes.apply(dv.x, dv.y, dv.z);
        const HorizonRates rates = horizon_rates(e, n, u, de, dn, du);
        out.range_rate = rates.range_rate;
        out.azimuth_rate = rates.azimuth_rate;
        out.elevation_rate = rates.elevation_rate;
    }
    return HorizonState{observer->epoch, out, *observer};
}

std::expected<TopocentricState, ElementsError> HorizonState::to_topocentric(frames::ReferenceFrame frame) const {
    // The observer position is read as ITRF coordinates without checking origin_state's frame.
    const auto& p = origin_state.position;
    const auto [phi, lambda, height] = GeodeticPosition::from_earth_fixed(p.x, p.y, p.z);
    const LocalAxes axes(phi, lambda);
    const double az = elements.azimuth, el = elements.elevation;
    // Without a range, a point 1 km along the line of sight is used. Its direction still gives
    // right ascension and declination, but its length is not reported.
    const double r = elements.range.value_or(1.0);
    const double sa = std::sin(az), ca = std::cos(az), sh = std::sin(el), ch = std::cos(el);
    // Example: azimuth 0, elevation 0 and range 10 give the offset (0, 10, 0), 10 km north.
    const CartesianVector offset = axes.to_fixed(r * ch * sa, r * ch * ca, r * sh);
    // The target point is a position-only ITRF state at the same epoch, so conversion moves it
    // exactly as it moves the observer. The difference of the two then gives the line of sight in
    // the requested frame.
    const CartesianState point{epoch, p + offset, std::nullopt, std::nullopt, frames::ReferenceFrame::ITRF};

    auto observer = in_frame(origin_state, frame);
    if (!observer) return std::unexpected(observer.error());
    const auto seen = in_frame(point, frame);
    if (!seen) return std::unexpected(seen.error());
    const CartesianVector line = seen->position - observer->position;

    TopocentricElements out;
    // The horizon range rate is kept unless the rates block below replaces it.
    out.range_rate = elements.range_rate;
    const bool rates_given = elements.range_rate && elements.azimuth_rate && elements.elevation_rate;
    // Angle rates need cos elevation away from zero, all three horizon rates, and the observer
    // velocity from which the target's ITRF velocity is built.
    if (std::fabs(ch) > 1e-9 && rates_given && origin_state.velocity) {
        const double dr = *elements.range_rate, daz = *elements.azimuth_rate, del = *elements.elevation_rate;
        // These are the time derivatives of (r ch sa, r ch ca, r sh) in range, azimuth and
        // elevation.
        const double de = sa * ch * dr + r * (ca * ch * daz - sa * sh * del);
        const double dn = ca * ch * dr - r * (ca * sh * del + sa * ch * daz);
        const double du = sh * dr + r * ch * del;
        // The target's ITRF velocity is the observer's velocity plus the relative velocity rotated
        // back from east/north/up.
        const CartesianVector velocity = axes.to_fixed(de, dn, du) + *origin_state.velocity;
        const CartesianState fixed_observer{epoch, p, origin_state.velocity, std::nullopt,
                                            frames::ReferenceFrame::ITRF};
        const CartesianState fixed_target{epoch, point.position, velocity, std::nullopt, frames::ReferenceFrame::ITRF};
        // Both states are converted with velocities, so the frame conversion adds the velocity
        // change between frames before the relative velocity is taken.
        const auto moving_observer = in_frame(fixed_observer, frame);
        if (!moving_observer) return std::unexpected(moving_observer.error());
        const auto moving_target = in_frame(fixed_target, frame);
        if (!moving_target) return std::unexpected(moving_target.error());
        // If either conversion drops the velocity, the horizon range rate stays and the angle
        // rates remain unset.
        if (moving_observer->velocity && moving_target->velocity) {
            const TopocentricRates rates =
                topocentric_rates(line, *moving_target->velocity - *moving_observer->velocity);
            out.range_rate = rates.range_rate;
            out.right_ascension_rate = rates.right_ascension_rate;
            out.declination_rate = rates.declination_rate;
        }
    }
    out.right_ascension = math::wrap_angle(std::atan2(line.y, line.x));
    // atan2 over the horizontal length keeps declination within [-pi/2, pi/2].
    out.declination = std::atan2(line.z, std::sqrt(line.x * line.x + line.y * line.y));
    if (elements.range) out.range = line.magnitude();
    return TopocentricState{epoch, out, frame, std::move(*observer)};
}

std::expected<HorizonState, ElementsError> HorizonState::from_topocentric_state(const TopocentricState& topocentric) {
    auto t = topocentric.to_frame(frames::ReferenceFrame::ITRF);
    if (!t) return std::unexpected(t.error());
    const TopocentricElements& in = t->elements;
    if (!in.right_ascension || !in.declination)
        return std::unexpected(ElementsError("right_ascension and declination are required"));
    // A missing range gives a unit line of sight; u / rho below is still the sine of elevation.
    const double rho = in.range.value_or(1.0);
    const auto site = GeodeticPosition::from_state(t->origin_state);
    if (!site) return std::unexpected(site.error());

    const double ra = *in.right_ascension;
    const double dec = *in.declination;
    const double cd = std::cos(dec), sd = std::sin(dec), ca = std::cos(ra), sa = std::sin(ra);
    const LocalAxes axes(site->latitude, site->longitude);
    // Rotating the ITRF line of sight keeps its length rho.
    const auto [e, n, u] = axes.apply(rho * cd * ca, rho * cd * sa, rho * sd);

    HorizonElements out;
    out.azimuth = math::wrap_angle(std::atan2(e, n));
    out.elevation = std::asin(std::clamp(u / rho, -1.0, 1.0));
    out.range = in.range;
    out.range_rate = in.range_rate;
    // Rates need the range rate, both angle rates and a declination away from the poles.
    if (in.range_rate && in.right_ascension_rate && in.declination_rate && std::fabs(cd) > 1e-9) {
        const double dr = *in.range_rate, dra = *in.right_ascension_rate, ddec = *in.declination_rate;
        // These are the derivatives of rho (cd ca, cd sa, sd) with respect to range, right
        // ascension and declination.
        const double dx = dr * cd * ca + rho * (-ddec * sd * ca - dra * cd * sa);
        const double dy = dr * cd * sa + rho * (-ddec * sd * sa + dra * cd * ca);
        const double dz = dr * sd + rho * ddec * cd;
        const auto [de, dn, du] = axes.apply(dx, dy, dz);
        const HorizonRates rates = horizon_rates(e, n, u, de, dn, du);
        out.range_rate = rates.range_rate;
        out.azimuth_rate = rates.azimuth_rate;
        out.elevation_rate = rates.elevation_rate;
    }
    // make refuses the result if the converted epoch differs from the origin's epoch.
    return make(t->epoch, out, t->origin_state);
}

std::expected<HorizonState, ElementsError> HorizonState::from_states(const CartesianState& target,
                                                                     const CartesianState& origin,
                                                                     const time::ModifiedJulianDate& epoch) {
    if (epoch != origin.epoch)
        return std::unexpected(ElementsError("topocentric epoch must match origin_state epoch"));
    // Unlike in_frame, this lambda calls the conversion even for a state already in TEME.
    const auto teme = [](const CartesianState& s) -> std::expected<CartesianState, ElementsError> {
        auto converted = s.to_reference_frame(frames::ReferenceFrame::TEME, PerformancePriority::Balanced);
        if (!converted) return std::unexpected(ElementsError(converted.error().message()));
        return std::move(*converted);
    };
    auto observer = teme(origin);
    if (!observer) return std::unexpected(observer.error());
    const auto seen = teme(target);
    if (!seen) return std::unexpected(seen.error());
    const CartesianVector d = seen->position - observer->position;
    const double h2 = d.x * d.x + d.y * d.y;
    TopocentricElements elements;
    // The state built here has no rates, so from_topocentric_state returns angles and range only.
    elements.right_ascension = std::atan2(d.y, d.x);
    elements.declination = std::atan2(d.z, std::sqrt(h2));
    elements.range = std::sqrt(d.z * d.z + h2);
    return from_topocentric_state(
        TopocentricState{epoch, elements, frames::ReferenceFrame::TEME, std::move(*observer)});
}

}  // namespace tarvelo::elements
