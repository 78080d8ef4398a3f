/*
 * Finds the time windows in which a sensor on an observer can see a target. A SensorAccessGrid
 * holds per-sample observer positions, Sun and Moon positions, optional transmitter positions and
 * optional shadow margins; these are either built and owned here or viewed as spans into a shared
 * context. evaluate_sensor_access_pair clips the grid window to the target's ephemeris span and
 * walks the samples through SampleMargin. At each change of sign of the access margin it refines
 * the crossing with the continuous EpochMargin, and between two negative samples it first probes
 * for narrow-cone transits. Accesses shorter than the minimum duration are dropped at the end.
 */
#include "bodies/sensor/access_grid.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include <Eigen/Geometry>
#include <fmt/format.h>

#include "bodies/body_position.hpp"
#include "bodies/window_end.hpp"
#include "common/float_text.hpp"
#include "common/log.hpp"
#include "elements/geodetic_position.hpp"
#include "frames/teme.hpp"

namespace tarvelo::bodies {
namespace {

// Used as -GRID_INF for an unusable margin, which counts as outside, and as +GRID_INF for a shadow
// margin when there is no Sun position.
constexpr double GRID_INF = std::numeric_limits<double>::infinity();
constexpr std::string_view GRID_LOG_TARGET = "tarvelo::elements::ephemeris";

using time::ModifiedJulianDate;

// t + step, not past end.
ModifiedJulianDate next_sample(const ModifiedJulianDate& t, const time::TimeSpan& step, const ModifiedJulianDate& end) {
    // Clamping puts the last sample exactly on end: start 0 s, step 60 s and end 150 s give
    // samples at 0, 60, 120 and 150 s.
    const ModifiedJulianDate next = t.add_span(step);
    return end < next ? end : next;
}

// Seconds from a to b; the failure of a subtraction across time systems as text.
std::expected<double, std::string> seconds(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    // Positive when b is after a.
    auto span = b.sub(a);
    if (!span) return std::unexpected(span.error().message());
    return span->in_seconds();
}

std::expected<ModifiedJulianDate, std::string> midpoint(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    auto m = ModifiedJulianDate::midpoint(a, b);
    if (!m) return std::unexpected(m.error().message());
    return *m;
}

// The transmitters' inertial positions at a sample; the UTC form and the Earth orientation of
// the epoch must both exist.
std::expected<std::vector<Eigen::Vector3d>, std::string> inertial_transmitters(const BistaticGate& gate,
                                                                               const ModifiedJulianDate& t) {
    auto utc = t.to_system(time::TimeSystem::UTC);
    if (!utc) return std::unexpected("UTC conversion failed: " + utc.error().message());
    // The rotation is looked up with the epoch's UTC value and applied to the gate's Earth-fixed
    // positions, giving one vector per transmitter.
    const auto rotation = frames::teme::teme_to_itrf_rotation(utc->as_float());
    if (!rotation)
        return std::unexpected("Earth orientation unavailable at " + utc->to_iso() + ": " + rotation.error().message());
    return rotate_vectors(gate.earth_fixed_positions, *rotation);
}

// An upper bound on how fast the direction of rho turns over [0, dt] when it moves from rho_a
// to rho_b: the chord's speed over its least distance from the origin, with room for the
// curvature of an orbit over one grid interval. Infinite where the chord passes through the
// origin.
double turn_rate_bound(const Eigen::Vector3d& rho_a, const Eigen::Vector3d& rho_b, double dt) {
    constexpr double CURVATURE_ALLOWANCE = 1.5;
    // The point of the segment from rho_a to rho_b nearest the origin sets the bound, and s is its
    // clamped position along the chord. Example: rho_a (7000, 0, 0) km, rho_b (7000, 600, 0) km
    // and dt 60 s give s 0, nearest 7000 km and 1.5 * 600 / 60 / 7000 ≈ 0.00214 rad/s.
    const Eigen::Vector3d chord = rho_b - rho_a;
    const double length2 = chord.squaredNorm();
    // A zero chord leaves s at 0, so nearest is |rho_a| and the bound comes out as 0.
    const double s = length2 > 0.0 ? std::clamp(-rho_a.dot(chord) / length2, 0.0, 1.0) : 0.0;
    const double nearest = (rho_a + s * chord).norm();
    // Catches a zero or NaN distance, which would otherwise make the bound infinite or NaN.
    if (!(nearest > 0.0)) return GRID_INF;
    return CURVATURE_ALLOWANCE * std::sqrt(length2) / dt / nearest;
}

double direction_angle(const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
    // atan2 of |u x v| and u·v gives an angle in [0, pi] that stays accurate near 0 and pi, where
    // acos of a cosine loses precision; neither vector needs unit length.
    return std::atan2(u.cross(v).norm(), u.dot(v));
}

// Epochs inside (a, b), where the margin is negative at both ends, at which to look again so that
// a target crossing a narrow field of view between two samples is not lost. The target's angle
// from the boresight changes no faster than the two directions turn, so a crossing needs
// (theta_a - cone) + (theta_b - cone) <= rate * (b - a); where it may happen, the interval is
// probed at the time the target takes to move by the cone's half-angle. Nothing for an open cone
// or where a position is unavailable.
std::vector<ModifiedJulianDate> transit_probes(const EpochMargin& margin, const ModifiedJulianDate& a,
                                               const ModifiedJulianDate& b) {
    // Caps the count, including the case of the infinite rate that turn_rate_bound gives for a
    // chord through the origin.
    constexpr std::size_t MAX_PROBES = 600;  // 0.1 s over a 60 s interval
    const double cone = margin.constraints.maximum_target_angle;
    // A cone that is zero, negative, NaN, or pi and wider has nothing narrow enough to slip
    // between samples, so no probes are made.
    if (!(cone > 0.0 && cone < std::numbers::pi)) return {};
    const auto dt = seconds(a, b);
    // Needs a positive interval; a failed subtraction also gives no probes.
    if (!dt || !(*dt > 0.0)) return {};
    const auto oa = margin.observer.get_position_at_epoch(a), ob = margin.observer.get_position_at_epoch(b);
    const auto pa = margin.target.get_position_at_epoch(a), pb = margin.target.get_position_at_epoch(b);
    if (!oa || !ob || !pa || !pb) return {};
    const Eigen::Vector3d o_a = oa->to_eigen(), o_b = ob->to_eigen();
    const Eigen::Vector3d rho_a = pa->to_eigen() - o_a, rho_b = pb->to_eigen() - o_b;
    const auto bore_a = margin.boresight_at(a, o_a), bore_b = margin.boresight_at(b, o_b);
    if (!bore_a || !bore_b) return {};
    double bore_rate = 0.0;
    // A tracked boresight turns like a line of sight and gets the same chord bound. An inertial
    // one does not turn. Any other kind, horizon or the default radial, is bounded by 1.5 times
    // its mean turn rate over the interval.
    if (std::holds_alternative<TrackedBoresight>(margin.boresight)) {
        bore_rate = turn_rate_bound(*bore_a, *bore_b, *dt);
    } else if (!std::holds_alternative<InertialBoresight>(margin.boresight)) {
        bore_rate = 1.5 * direction_angle(*bore_a, *bore_b) / *dt;  // turns with the observer, evenly
    }
    const double rate = turn_rate_bound(rho_a, rho_b, *dt) + bore_rate;
    // The sum of how far outside the cone the target lies at both ends; a crossing is possible
    // only when rate * dt can close it, and a NaN also yields nothing through the negated test.
    const double gap = (direction_angle(rho_a, *bore_a) - cone) + (direction_angle(rho_b, *bore_b) - cone);
    if (!(gap <= rate * *dt)) return {};
    // One probe per cone half-angle of possible motion: 0.00214 rad/s over 60 s is 0.128 rad, and
    // a 0.01 rad cone gives ceil(12.8) = 13 probes.
    const double wanted = std::ceil(rate * *dt / cone);
    const std::size_t count = std::isfinite(wanted) ? std::min<std::size_t>(static_cast<std::size_t>(wanted), MAX_PROBES)
                                                    : MAX_PROBES;
    std::vector<ModifiedJulianDate> probes;
    probes.reserve(count);
    for (std::size_t i = 1; i <= count; ++i)
        probes.push_back(a.add_span(time::TimeSpan::from_seconds(*dt * static_cast<double>(i) / (count + 1.0))));
    return probes;
}

std::string grid_elapsed_since(std::chrono::steady_clock::time_point t0) {
    return fmt::format("{:.6f}s", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

std::optional<Eigen::Vector3d> body_at(CelestialBody body, std::span<const ModifiedJulianDate> epochs,
                                       std::span<const std::optional<Eigen::Vector3d>> track,
                                       const ModifiedJulianDate& t) {
    // Interpolates the grid's stored track first, and computes the body position directly only
    // when interpolation gives nothing.
    if (auto v = interpolate_vector_track(epochs, track, t)) return v;
    return body_position_at_epoch(body, t, PerformancePriority::Speed);
}

}  // namespace

std::expected<std::size_t, std::string> access_sample_count(const ModifiedJulianDate& start,
                                                           const ModifiedJulianDate& end, double step_seconds) {
    // window_end validates the pair of epochs, and its result is discarded here; the count uses
    // end as given.
    if (auto last = window_end(start, end); !last) return std::unexpected(last.error());
    auto span = seconds(start, end);
    if (!span) return std::unexpected(span.error());
    // steps = ceil(span / step), never below 0. 150 s at 60 s gives 3 steps and 4 samples, one per
    // grid epoch with both ends included; an end equal to start gives 1 sample.
    const double steps = std::max(0.0, std::ceil(*span / step_seconds));
    // The negated test also refuses NaN, as from a zero span over a zero step, and the infinity
    // from a positive span over a zero step.
    if (!(steps < static_cast<double>(MAX_ACCESS_SAMPLES)))
        return std::unexpected(fmt::format("end: a window of {} s needs more than {} samples at {} s",
                                           text::plain(*span), MAX_ACCESS_SAMPLES,
                                           text::plain(step_seconds)));
    return static_cast<std::size_t>(steps) + 1;
}

std::expected<SensorAccessGrid, std::string> SensorAccessGrid::build_owned(const elements::Ephemeris& observer,
                                                                          const ModifiedJulianDate& start,
                                                                          const ModifiedJulianDate& end_epoch,
                                                                          const BistaticGate* gate,
                                                                          bool compute_observer_shadow,
                                                                          double step_seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = window_end(start, end_epoch);  // the walk below compares fields
    if (!end) return std::unexpected(end.error());
    auto count = access_sample_count(start, *end, step_seconds);
    if (!count) return std::unexpected(count.error());
    const std::size_t n = *count + 1;
    SensorAccessGrid grid;
    grid.observer_positions.reserve(n);
    grid.owned_epochs_.reserve(n);
    grid.owned_sun_.reserve(n);
    grid.owned_moon_.reserve(n);
    if (compute_observer_shadow) grid.observer_shadow_margins.reserve(n);
    if (gate) grid.owned_transmitters_.reserve(n);

    const auto step = time::TimeSpan::from_seconds(step_seconds);
    // Samples run from start to exactly end. The loop also stops early at the first epoch the
    // observer ephemeris cannot give, which leaves a shorter grid whose filled arrays all have one
    // length.
    for (ModifiedJulianDate t = start;; t = next_sample(t, step, *end)) {
        const auto o = observer.get_position_at_epoch(t);
        if (!o) break;
        const Eigen::Vector3d position = o->to_eigen();
        const auto sun = sun_position_at_epoch(t, PerformancePriority::Speed);
        const auto moon = moon_position_at_epoch(t, PerformancePriority::Speed);
        // +GRID_INF when the Sun position failed. Sun and Moon are stored as optionals, so a
        // failed body leaves an empty entry that SampleMargin treats as unusable.
        if (compute_observer_shadow) grid.observer_shadow_margins.push_back(sun ? earth_shadow_margin(position, *sun) : GRID_INF);
        grid.owned_epochs_.push_back(t);
        grid.observer_positions.push_back(position);
        grid.owned_sun_.push_back(sun);
        grid.owned_moon_.push_back(moon);
        if (gate) {
            auto positions = inertial_transmitters(*gate, t);
            // A transmitter rotation failure ends the build with an error instead of shortening
            // the grid.
            if (!positions) return std::unexpected(positions.error());
            grid.owned_transmitters_.push_back(std::move(*positions));
        }
        // Tested after the sample is stored, so the end epoch itself is sampled.
        if (!(t < *end)) break;
    }
    // The public spans view the grid's own vectors, and moving the grid keeps those buffers.
    // Nothing may be appended to the owned vectors after this point, since a reallocation would
    // leave the spans behind.
    grid.epochs = grid.owned_epochs_;
    grid.sun_positions = grid.owned_sun_;
    grid.moon_positions = grid.owned_moon_;
    grid.transmitter_positions = grid.owned_transmitters_;
    grid.start = start;
    grid.end = *end;
    TARVELO_INFO(GRID_LOG_TARGET, "SensorAccessGrid::build_owned: observer={} epochs={} step_seconds={} elapsed={}",
                 observer.satellite_id, grid.epochs.size(), step_seconds, grid_elapsed_since(t0));
    return grid;
}

// Shares the context's epochs and body tracks instead of computing them; only the observer
// positions and shadow margins are owned. Every span is cut to the samples the observer ephemeris
// could give, so index k means the same epoch in each.
SensorAccessGrid SensorAccessGrid::build(const elements::Ephemeris& observer, const SharedAccessContext& context,
                                         bool include_transmitter_positions, bool compute_observer_shadow) {
    SensorAccessGrid grid;
    const std::size_t n = context.grid_epochs.size();
    grid.observer_positions.reserve(n);
    if (compute_observer_shadow) grid.observer_shadow_margins.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto o = observer.get_position_at_epoch(context.grid_epochs[i]);
        if (!o) break;
        const Eigen::Vector3d position = o->to_eigen();
        if (compute_observer_shadow) {
            const auto& sun = context.sun_positions[i];
            grid.observer_shadow_margins.push_back(sun ? earth_shadow_margin(position, *sun) : GRID_INF);
        }
        grid.observer_positions.push_back(position);
    }
    const std::size_t c = grid.observer_positions.size();
    grid.epochs = std::span(context.grid_epochs).first(c);
    grid.sun_positions = std::span(context.sun_positions).first(c);
    grid.moon_positions = std::span(context.moon_positions).first(c);
    // Transmitter positions are exposed only when asked for, and the context must then hold at
    // least c of them.
    if (include_transmitter_positions) grid.transmitter_positions = std::span(context.transmitter_positions).first(c);
    // start and end stay those of the context even when the observer's track ends early;
    // evaluation stops at the last sample present.
    grid.start = context.start;
    grid.end = context.end;
    return grid;
}

std::optional<Eigen::Vector3d> horizon_boresight(const Eigen::Vector3d& observer, const Eigen::Vector3d& enu) {
    const double r = observer.norm();
    // None at the origin or for a non-finite position.
    if (r == 0.0 || !std::isfinite(r)) return std::nullopt;
    const double p = std::hypot(observer.x(), observer.y());
    // Also none on or within rounding of the polar axis, where the east direction is undefined.
    if (p <= 2.220446049250313e-16 * r) return std::nullopt;
    // The ellipsoid's normal, as horizon states measure azimuth and elevation: the geocentric
    // radial tilts up to 0.19 degrees from it at mid-latitudes. The frame's third axis stands for
    // the Earth's, which polar motion moves by well under a microradian here.
    const double latitude =
        elements::GeodeticPosition::from_earth_fixed(observer.x(), observer.y(), observer.z())[0];
    // East is horizontal and perpendicular to the meridian plane, up is the ellipsoid normal from
    // the geodetic latitude, and north completes a right-handed east, north, up set.
    const Eigen::Vector3d east(-observer.y() / p, observer.x() / p, 0.0);
    const Eigen::Vector3d up(std::cos(latitude) * observer.x() / p, std::cos(latitude) * observer.y() / p,
                             std::sin(latitude));
    const Eigen::Vector3d north = up.cross(east);
    // The ENU components weight the three local axes, which gives the boresight in the position's
    // frame.
    return enu.x() * east + enu.y() * north + enu.z() * up;
}

// An inertial boresight gives its fixed direction. A tracked one points from the observer to the
// tracked object's position at t, unnormalised, and is none when that state is missing. When no
// kind matches, the boresight is the observer's own position, pointing away from the Earth's
// centre.
std::optional<Eigen::Vector3d> EpochMargin::boresight_at(const ModifiedJulianDate& t,
                                                         const Eigen::Vector3d& observer_position) const {
    if (const auto* inertial = std::get_if<InertialBoresight>(&boresight)) return inertial->direction;
    if (const auto* horizon = std::get_if<HorizonBoresight>(&boresight))
        return horizon_boresight(observer_position, horizon->east_north_up);
    if (const auto* tracked = std::get_if<TrackedBoresight>(&boresight)) {
        if (const auto s = tracked->tracked->get_state_at_epoch(t)) return s->position.to_eigen() - observer_position;
        return std::nullopt;
    }
    return observer_position;
}

// Gives the margin at any epoch, not only at a grid sample. Positions come from the ephemerides,
// the Sun and Moon from the grid tracks or a fresh computation, and the transmitters are rotated
// again for t. Any missing input gives none, which callers turn into -GRID_INF.
std::optional<double> EpochMargin::operator()(const ModifiedJulianDate& t) const {
    const auto o = observer.get_position_at_epoch(t);
    if (!o) return std::nullopt;
    const auto p = target.get_position_at_epoch(t);
    if (!p) return std::nullopt;
    const auto sun = body_at(CelestialBody::Sun, grid.epochs, grid.sun_positions, t);
    if (!sun) return std::nullopt;
    const auto moon = body_at(CelestialBody::Moon, grid.epochs, grid.moon_positions, t);
    if (!moon) return std::nullopt;
    const Eigen::Vector3d op = o->to_eigen();
    const auto bore = boresight_at(t, op);
    if (!bore) return std::nullopt;
    std::vector<Eigen::Vector3d> transmitters;
    std::optional<BistaticInput> bistatic;
    if (gate) {
        auto positions = inertial_transmitters(*gate, t);
        if (!positions) return std::nullopt;
        transmitters = std::move(*positions);
        bistatic.emplace(BistaticInput{*gate, transmitters});
    }
    // The empty SuppliedShadow hands on no precomputed shadow margin, unlike SampleMargin.
    return sensor_access_margin(op, p->to_eigen(), *sun, *moon, *bore, constraints, {}, bistatic);
}

// Gives the margin at grid sample k from stored values. A precomputed target track, when present,
// is read by index, and a NaN x marks a sample without a target position; otherwise the target
// ephemeris is queried at the grid epoch. Any missing input yields -GRID_INF, which is treated as
// outside.
double SampleMargin::operator()(std::size_t k) const {
    Eigen::Vector3d target_position;
    if (!target_positions.empty()) {
        if (k >= target_positions.size() || std::isnan(target_positions[k].x())) return -GRID_INF;
        target_position = target_positions[k];
    } else {
        const auto p = target.get_position_at_epoch(grid.epochs[k]);
        if (!p) return -GRID_INF;
        target_position = p->to_eigen();
    }
    const auto& sun = grid.sun_positions[k];
    const auto& moon = grid.moon_positions[k];
    if (!sun || !moon) return -GRID_INF;
    const auto& bore = boresight_track[k];
    if (!bore) return -GRID_INF;
    std::optional<BistaticInput> bistatic;
    if (gate) bistatic.emplace(BistaticInput{*gate, grid.transmitter_positions[k]});
    SuppliedShadow shadow;
    // The stored shadow margin is passed on only when the grid computed one for this sample.
    if (k < grid.observer_shadow_margins.size()) shadow = {grid.observer_shadow_margins[k], true};
    return sensor_access_margin(grid.observer_positions[k], target_position, *sun, *moon, *bore, constraints, shadow,
                                bistatic);
}

// Finds where the margin crosses zero between a0 and b0 by a secant step kept inside the bracket,
// with bisection as the fallback. Example: f(0 s) = -2 and f(60 s) = 1 give x = -1 * 60 / 3 = -20,
// so the first trial lies 40 s after a.
std::expected<ModifiedJulianDate, std::string> refine_epoch_crossing(const ModifiedJulianDate& a0,
                                                                     const ModifiedJulianDate& b0, double fa,
                                                                     double fb, const EpochMargin& margin) {
    // A non-finite or same-sign pair of end values gives no bracket, so the midpoint is returned;
    // an exact zero at an end returns that end.
    if (!std::isfinite(fa) || !std::isfinite(fb)) return midpoint(a0, b0);
    if (fa == 0.0) return a0;
    if (fb == 0.0) return b0;
    if ((fa < 0.0) == (fb < 0.0)) return midpoint(a0, b0);
    ModifiedJulianDate a = a0, b = b0;
    ModifiedJulianDate p0 = a, p1 = b;
    // p0 and p1 are the last two trial points for the secant, and a and b are the bracket. f_lo
    // holds the margin at a, so each trial replaces the end whose sign it shares.
    double f0 = fa, f1 = fb, f_lo = fa;
    for (int iteration = 0; iteration < 10; ++iteration) {
        auto w = seconds(a, b);
        if (!w) return std::unexpected(w.error());
        // Stops once the bracket is within 1 microsecond.
        if (*w <= 1e-6) return midpoint(a, b);
        double x = std::numeric_limits<double>::quiet_NaN();
        // With equal values at the last two points, x stays NaN and the step falls back to the
        // midpoint.
        if (std::abs(f1 - f0) > 2.220446049250313e-16) {
            auto dp = seconds(p0, p1);
            if (!dp) return std::unexpected(dp.error());
            x = -f1 * *dp / (f1 - f0);
        }
        auto from_a = seconds(a, p1);
        if (!from_a) return std::unexpected(from_a.error());
        // s places the secant root relative to a; the root is used only when it lies strictly
        // inside (a, b).
        const double s = *from_a + x;
        ModifiedJulianDate t;
        if (std::isfinite(x) && 0.0 < s && s < *w) {
            t = a.add_span(time::TimeSpan::from_seconds(s));
        } else {
            auto m = midpoint(a, b);
            if (!m) return m;
            t = *m;
        }
        auto d = seconds(p1, t);
        if (!d) return std::unexpected(d.error());
        const auto ft = margin(t);
        // A failed or non-finite margin at the trial ends refinement at the current bracket's
        // midpoint.
        if (!ft || !std::isfinite(*ft)) return midpoint(a, b);
        if (*ft == 0.0) return t;
        if ((*ft < 0.0) == (f_lo < 0.0)) {
            a = t;
            f_lo = *ft;
        } else {
            b = t;
        }
        p0 = p1;
        f0 = f1;
        p1 = t;
        f1 = *ft;
        // Also stops when the trial moved less than 1 microsecond from the previous one; after 10
        // iterations the bracket midpoint is returned.
        if (std::abs(*d) < 1e-6) return t;
    }
    return midpoint(a, b);
}

std::expected<SensorAccessReport, std::string> evaluate_sensor_access_pair(const EpochMargin& margin,
                                                                           const SampleMargin& sample_margin) {
    const SensorAccessGrid& grid = margin.grid;
    const elements::Ephemeris& target = margin.target;
    SensorAccessReport report{{}, margin.constraints, grid.start, grid.end};
    // An empty target ephemeris gives an empty report over the grid window.
    if (target.states.empty()) return report;
    // The target's ends as instants in the grid's time system.
    const auto target_first = end_in_start_system(grid.start, target.states.front().epoch);
    const auto target_last = end_in_start_system(grid.start, target.states.back().epoch);
    if (!target_first) return std::unexpected(target_first.error().message());
    if (!target_last) return std::unexpected(target_last.error().message());
    // The window is the overlap of the grid window and the target's span, and the report's start
    // and end are set to it even when it is empty.
    const ModifiedJulianDate ws = std::max(grid.start, *target_first);
    const ModifiedJulianDate we = std::min(grid.end, *target_last);
    report.start = ws;
    report.end = we;
    if (!(ws < we) || grid.sample_count() == 0) return report;
    // Finds the first sample at or after the window start; if there is none, no access can be
    // found.
    std::size_t v = static_cast<std::size_t>(std::lower_bound(grid.epochs.begin(), grid.epochs.end(), ws) -
                                             grid.epochs.begin());
    if (v == grid.sample_count()) return report;

    double opening;
    // When a sample sits on the window start, it supplies the opening margin and is consumed;
    // otherwise the margin is evaluated at the start itself.
    if (grid.epochs[v] == ws) {
        opening = sample_margin(v++);
    } else {
        opening = margin(ws).value_or(-GRID_INF);
    }
    ModifiedJulianDate previous = ws;
    double f_previous = opening;
    // A margin of exactly zero counts as inside, here and in step. An access open at the start
    // begins at ws, not at a refined crossing.
    bool inside = opening >= 0.0;
    std::optional<ModifiedJulianDate> open_start;
    if (inside) open_start = ws;

    const auto step = [&](const ModifiedJulianDate& t, double m) -> std::expected<void, std::string> {
        const bool now_inside = m >= 0.0;
        if (inside != now_inside) {
            // Each change of side is refined between the previous point and t. Leaving closes the
            // open access at the crossing, and entering opens one there.
            auto c = refine_epoch_crossing(previous, t, f_previous, m, margin);
            if (!c) return std::unexpected(c.error());
            if (inside) {
                if (open_start) report.accesses.push_back({margin.observer.satellite_id, target.satellite_id, *open_start, *c});
                open_start.reset();
            } else {
                open_start = *c;
            }
        }
        inside = now_inside;
        f_previous = m;
        previous = t;
        return {};
    };

    // Between two samples outside the field of view a fast target may cross a narrow cone: look
    // again inside such an interval before taking the sample that ends it.
    const auto sample = [&](const ModifiedJulianDate& t, double m) -> std::expected<void, std::string> {
        // Probes run only between two outside points, and each goes through step, so a transit
        // found between them opens and closes an access before the sample itself is taken.
        if (f_previous < 0.0 && m < 0.0)
            for (const auto& probe : transit_probes(margin, previous, t))
                if (auto r = step(probe, margin(probe).value_or(-GRID_INF)); !r) return r;
        return step(t, m);
    };
    // Samples at or after the window end are not used; the end is evaluated below with the
    // continuous margin.
    for (std::size_t k = v; k < grid.sample_count() && grid.epochs[k] < we; ++k) {
        if (auto r = sample(grid.epochs[k], sample_margin(k)); !r) return std::unexpected(r.error());
    }
    // The window end is sampled only if the walk has not already reached it.
    if (previous < we) {
        if (auto r = sample(we, margin(we).value_or(-GRID_INF)); !r) return std::unexpected(r.error());
    }
    // An access still open at the end is closed at we, without refinement.
    if (open_start && inside) report.accesses.push_back({margin.observer.satellite_id, target.satellite_id, *open_start, we});

    // A non-positive minimum duration keeps every access; otherwise each access is measured and
    // kept when it lasts at least the minimum.
    const double minimum = margin.constraints.minimum_duration.in_seconds();
    if (minimum > 0.0) {
        std::vector<SensorAccess> kept;
        kept.reserve(report.accesses.size());
        for (auto& access : report.accesses) {
            auto length = seconds(access.start_epoch, access.end_epoch);
            if (!length) return std::unexpected(length.error());
            if (*length >= minimum) kept.push_back(std::move(access));
        }
        report.accesses = std::move(kept);
    }
    return report;
}

}  // namespace tarvelo::bodies
