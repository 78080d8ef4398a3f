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

// The event function at a state and the Newton step that drives it to zero; `flat` when the
// slope is too small to step on.
struct Probe {
    double value;
    double step;
    bool flat;
};

// Radial velocity (r.v)/|r|, with Newton on r.v itself, whose two-body rate is
// |v|^2 - mu/|r|: dividing the radial velocity by that rate would shrink every step by |r|
// and leave the result near the bracket's middle. Zero without velocity or radius.
Probe radial_probe(const CartesianState& state) {
    const Eigen::Vector3d r = state.position.to_eigen();
    if (!state.velocity || r.norm() < 1e-12) return {0.0, 0.0, true};
    const Eigen::Vector3d v = state.velocity->to_eigen();
    const double slope = v.squaredNorm() - MU / r.norm();
    return {r.dot(v) / r.norm(), -r.dot(v) / slope, std::abs(slope) < 1e-30};
}

// Height above the equator plane, z, with its rate v_z (0 without velocity).
Probe z_probe(const CartesianState& state) {
    const double z = state.position.z;
    const double vz = state.velocity ? state.velocity->z : 0.0;
    return {z, -z / vz, std::abs(vz) < 1e-30};
}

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

// The first crossing after the reference state: steps of a 36th of the estimated period for
// at most two orbits, then at most ten Newton steps inside the bracket.
std::expected<ModifiedJulianDate, PropagationError> next_crossing(Satellite& satellite, Crossing kind,
                                                                 Probe (*probe)(const CartesianState&)) {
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
    const auto probe_at = [&](const ModifiedJulianDate& t) -> std::expected<Probe, PropagationError> {
        auto state = satellite.get_state_at_epoch(t, frames::ReferenceFrame::TEME);
        if (!state) return std::unexpected(state.error());
        return probe(*state);
    };

    ModifiedJulianDate t_prev = reference->epoch;
    auto first = probe_at(t_prev);
    if (!first) return std::unexpected(first.error());
    double f_prev = first->value;
    std::optional<ModifiedJulianDate> bracket_end;
    for (int i = 0; i < 72 && !bracket_end; ++i) {
        const auto t = t_prev.add_span(step);
        auto f = probe_at(t);
        if (!f) return std::unexpected(f.error());
        if (crossed(kind, f_prev, f->value)) bracket_end = t;
        else t_prev = t, f_prev = f->value;
    }
    if (!bracket_end)
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::InvalidManeuver,
                                                           "no orbital event found within 2 orbits"));
    const auto length = propagation::seconds_between(t_prev, *bracket_end);
    if (!length) return std::unexpected(length.error());
    double tau = *length / 2.0;
    for (int i = 0; i < 10; ++i) {
        const auto e = offset_epoch(t_prev, std::max(tau, 1e-6));
        auto p = probe_at(e);
        if (!p) return std::unexpected(p.error());
        if (p->flat || std::abs(p->step) < 1e-6) return e;
        tau = std::clamp(tau + p->step, 0.0, *length);
    }
    return offset_epoch(t_prev, std::max(tau, 1e-6));
}

}  // namespace

std::expected<ModifiedJulianDate, PropagationError> get_next_orbital_event_epoch(Satellite& satellite,
                                                                                OrbitalEventKind kind) {
    constexpr Crossing crossings[] = {Crossing::Falling, Crossing::Rising, Crossing::Either};
    return next_crossing(satellite, crossings[static_cast<int>(kind)], radial_probe);
}

std::expected<ModifiedJulianDate, PropagationError> get_next_node_epoch(Satellite& satellite, NodeKind kind) {
    constexpr Crossing crossings[] = {Crossing::Rising, Crossing::Falling, Crossing::Either};
    return next_crossing(satellite, crossings[static_cast<int>(kind)], z_probe);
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
