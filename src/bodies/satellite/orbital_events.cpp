#include "bodies/satellite/orbital_events.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/constants.hpp"
#include "propagation/integrator/integration_state.hpp"
#include "propagation/tle_state.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::bodies {

using propagation::PropagationErrorKind;

namespace {

// mu of the built-in EGM2008 field, km^3/s^2.
constexpr double MU = constants::EGM96_MU;

// The refinement stops once the crossing is bracketed this tightly, in seconds; the midpoint
// then lies within 50 us of it, far inside the millisecond that callers resolve.
constexpr double BRACKET_WIDTH = 1e-4;
// A false-position step may shrink the bracket only a little; after this many such steps in a
// row a bisection follows, so the probes stay within about three times the 25 that plain
// bisection takes on a GEO bracket of 40 minutes.
constexpr int SLOW_STEPS_BEFORE_BISECTION = 2;
constexpr int MAX_PROBES = 200;

// Radial velocity (r.v)/|r|, whose sign is that of r.v; zero without velocity or radius.
double radial_velocity(const CartesianState& state) {
    const Eigen::Vector3d r = state.position.to_eigen();
    if (!state.velocity || r.norm() < 1e-12) return 0.0;
    return r.dot(state.velocity->to_eigen()) / r.norm();
}

// Height above the equator plane, z.
double height_above_equator(const CartesianState& state) { return state.position.z; }

// Falling through zero (apogee, descending node), rising through it (perigee, ascending node)
// or any change of sign bit (NaN counting as a change).
enum class Crossing : std::uint8_t { Falling, Rising, Either };

bool crossed(Crossing kind, double before, double after) {
    switch (kind) {
        case Crossing::Falling: return before > 0.0 && after <= 0.0;
        case Crossing::Rising: return before < 0.0 && after >= 0.0;
        case Crossing::Either:
            return std::signbit(before) != std::signbit(after) || std::isnan(before) || std::isnan(after);
    }
    return false;
}

// The crossing inside [0, width] seconds from `start`, where `value_at` has `before` at 0 and a
// value past the crossing at `width`, by false position with the Illinois modification (the
// end that stays put twice has its value halved, so both ends close in). A probe past the
// crossing moves the upper end, any other the lower; NaN values fall back to bisection. Only
// signs decide, never the slope: near a circular orbit the rate of r.v is small and shaped by
// the perturbations, so Newton steps on its two-body form land tens of seconds off.
template <typename ValueAt>
std::expected<ModifiedJulianDate, PropagationError> refine_crossing(const ModifiedJulianDate& start, double width,
                                                                   Crossing kind, double before, double after,
                                                                   ValueAt&& value_at) {
    double lo = 0.0, hi = width, f_lo = before, f_hi = after;
    int moved_last = 0;  // +1: the upper end moved last, -1: the lower end moved last
    int slow = 0;
    for (int probe = 0; probe < MAX_PROBES && hi - lo > BRACKET_WIDTH; ++probe) {
        const double previous_width = hi - lo;
        double x = hi - f_hi * (hi - lo) / (f_hi - f_lo);
        if (!(x > lo && x < hi) || slow >= SLOW_STEPS_BEFORE_BISECTION) x = lo + (hi - lo) / 2.0;
        const auto epoch = start.add_span(time::TimeSpan::from_seconds(x));
        auto f = value_at(epoch);
        if (!f) return std::unexpected(f.error());
        if (crossed(kind, before, *f)) {
            hi = x, f_hi = *f;
            if (moved_last == 1) f_lo /= 2.0;
            moved_last = 1;
        } else {
            lo = x, f_lo = *f;
            if (moved_last == -1) f_hi /= 2.0;
            moved_last = -1;
        }
        slow = hi - lo > previous_width / 2.0 ? slow + 1 : 0;
    }
    return start.add_span(time::TimeSpan::from_seconds(std::max(lo + (hi - lo) / 2.0, 1e-6)));
}

// The first crossing after the reference state: steps of a 36th of the estimated period for
// at most two orbits, then the refinement of the bracketing step.
std::expected<ModifiedJulianDate, PropagationError> next_crossing(Satellite& satellite, Crossing kind,
                                                                 double (*event)(const CartesianState&)) {
    std::optional<CartesianState> reference = satellite.cartesian_state;
    if (!reference && satellite.tle) {
        auto state = propagation::tle_cartesian_state(*satellite.tle);
        if (state) reference = std::move(*state);
    }
    if (!reference)
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::MissingSatelliteState, satellite.id));

    const Eigen::Vector3d r = reference->position.to_eigen();
    double a = r.norm();
    if (reference->velocity) {
        const double energy = reference->velocity->to_eigen().squaredNorm() / 2.0 - MU / r.norm();
        if (std::abs(energy) >= 1e-12) a = -MU / (2.0 * energy);
    }
    const auto step = time::TimeSpan::from_seconds(2.0 * std::numbers::pi * std::sqrt(a * a * a / MU) / 36.0);
    const auto value_at = [&](const ModifiedJulianDate& t) -> std::expected<double, PropagationError> {
        auto state = satellite.get_state_at_epoch(t, frames::ReferenceFrame::TEME);
        if (!state) return std::unexpected(state.error());
        return event(*state);
    };

    ModifiedJulianDate t_prev = reference->epoch;
    auto first = value_at(t_prev);
    if (!first) return std::unexpected(first.error());
    double f_prev = *first;
    for (int i = 0; i < 72; ++i) {
        const auto t = t_prev.add_span(step);
        auto f = value_at(t);
        if (!f) return std::unexpected(f.error());
        if (crossed(kind, f_prev, *f)) {
            const auto width = eop::elapsed_seconds(t, t_prev);
            if (!width) return std::unexpected(propagation::epoch_difference_error(width.error()));
            return refine_crossing(t_prev, *width, kind, f_prev, *f, value_at);
        }
        t_prev = t, f_prev = *f;
    }
    return std::unexpected(
        PropagationError::with_text(PropagationErrorKind::InvalidManeuver, "no orbital event found within 2 orbits"));
}

}  // namespace

std::expected<ModifiedJulianDate, PropagationError> get_next_orbital_event_epoch(Satellite& satellite,
                                                                                OrbitalEventKind kind) {
    constexpr Crossing crossings[] = {Crossing::Falling, Crossing::Rising, Crossing::Either};
    return next_crossing(satellite, crossings[static_cast<int>(kind)], radial_velocity);
}

std::expected<ModifiedJulianDate, PropagationError> get_next_node_epoch(Satellite& satellite, NodeKind kind) {
    constexpr Crossing crossings[] = {Crossing::Rising, Crossing::Falling, Crossing::Either};
    return next_crossing(satellite, crossings[static_cast<int>(kind)], height_above_equator);
}

std::optional<double> orbital_period(const Satellite& satellite) {
    if (satellite.tle) {
        const double a = satellite.tle->semi_major_axis, e = satellite.tle->eccentricity;
        const double rp = a * (1.0 - e), ra = a * (1.0 + e);
        if (std::isfinite(rp) && std::isfinite(ra) && ra + rp > 0.0 && ra >= rp)
            return 2.0 * std::numbers::pi * std::sqrt(a * a * a / satellite.tle->mu);
    }
    if (satellite.cartesian_state) {
        if (auto period = satellite.cartesian_state->get_period(MU)) return *period;
    }
    return std::nullopt;
}

}  // namespace tarvelo::bodies
