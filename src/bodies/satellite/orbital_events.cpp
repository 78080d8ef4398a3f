#include "bodies/satellite/orbital_events.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bodies/satellite/pair_sampling.hpp"
#include "propagation/tle_state.hpp"

namespace tarvelo::bodies {

using propagation::PropagationErrorKind;

namespace {

// mu of the built-in EGM2008 field, km^3/s^2.
constexpr double MU = 398600.4415;

struct Radial {
    double rate;   // (r.v)/|r|, km/s: the event function
    double rv;     // r.v, km^2/s
    double slope;  // d(r.v)/dt = |v|^2 - mu/|r| under two-body motion, km^2/s^2
};

// All zero without velocity or radius.
Radial radial(const CartesianState& state) {
    const Eigen::Vector3d r = state.position.to_eigen();
    if (!state.velocity || r.norm() < 1e-12) return {0.0, 0.0, 0.0};
    const Eigen::Vector3d v = state.velocity->to_eigen();
    return {r.dot(v) / r.norm(), r.dot(v), v.squaredNorm() - MU / r.norm()};
}

bool crossed(OrbitalEventKind kind, double before, double after) {
    switch (kind) {
        case OrbitalEventKind::Apogee: return before > 0.0 && after <= 0.0;
        case OrbitalEventKind::Perigee: return before < 0.0 && after >= 0.0;
        case OrbitalEventKind::Either:
            return std::signbit(before) != std::signbit(after) || std::isnan(before) || std::isnan(after);
    }
    return false;
}

}  // namespace

std::expected<ModifiedJulianDate, PropagationError> get_next_orbital_event_epoch(Satellite& satellite,
                                                                                OrbitalEventKind kind) {
    const auto missing = [&] {
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::MissingSatelliteState, satellite.id));
    };
    std::optional<CartesianState> reference = satellite.cartesian_state;
    if (!reference && satellite.tle) {
        auto state = propagation::tle_cartesian_state(*satellite.tle);
        if (state) reference = std::move(*state);
    }
    if (!reference) return missing();

    const Eigen::Vector3d r = reference->position.to_eigen();
    double a = r.norm();
    if (reference->velocity) {
        const double energy = reference->velocity->to_eigen().squaredNorm() / 2.0 - MU / r.norm();
        if (std::abs(energy) >= 1e-12) a = -MU / (2.0 * energy);
    }
    const auto step = time::TimeSpan::from_seconds(2.0 * std::numbers::pi * std::sqrt(a * a * a / MU) / 36.0);
    const auto radial_at = [&](const ModifiedJulianDate& t) -> std::expected<Radial, PropagationError> {
        auto state = satellite.get_state_at_epoch(t, frames::ReferenceFrame::TEME);
        if (!state) return std::unexpected(state.error());
        return radial(*state);
    };

    ModifiedJulianDate t_prev = reference->epoch;
    auto first = radial_at(t_prev);
    if (!first) return std::unexpected(first.error());
    double f_prev = first->rate;
    std::optional<ModifiedJulianDate> bracket_end;
    for (int i = 0; i < 72 && !bracket_end; ++i) {
        const auto t = t_prev.add_span(step);
        auto f = radial_at(t);
        if (!f) return std::unexpected(f.error());
        if (crossed(kind, f_prev, f->rate)) bracket_end = t;
        else t_prev = t, f_prev = f->rate;
    }
    if (!bracket_end)
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::InvalidManeuver,
                                                           "no orbital event found within 2 orbits"));
    const auto length = propagation::seconds_between(t_prev, *bracket_end);
    if (!length) return std::unexpected(length.error());
    double tau = *length / 2.0;
    for (int i = 0; i < 10; ++i) {
        const auto e = offset_epoch(t_prev, std::max(tau, 1e-6));
        auto fg = radial_at(e);
        if (!fg) return std::unexpected(fg.error());
        if (std::abs(fg->slope) < 1e-30) return e;
        // Newton on r.v itself: dividing the radial velocity by d(r.v)/dt would shrink every
        // step by |r| and leave the result near the bracket's middle.
        const double delta = -fg->rv / fg->slope;
        if (std::abs(delta) < 1e-6) return e;
        tau = std::clamp(tau + delta, 0.0, *length);
    }
    return offset_epoch(t_prev, std::max(tau, 1e-6));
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
