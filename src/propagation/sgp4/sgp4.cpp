/*
 * Builds the SGP4 propagator of one TLE and evaluates it at epochs. create picks the theory from
 * the ephemeris type: types 0 and 2 convert the TLE into GpElements and initialise a GP record; 3
 * and 6 are refused; any other type builds an XpState. A single evaluation converts the target
 * epoch to UTC, takes the minutes since the element epoch, refuses spans beyond the propagation
 * bound, and then runs gp::propagate on the member record or the XP state. The const batch call
 * gives each worker its own copy of the record, while the non-const call lets an XP state sweep on
 * itself.
 */
#include "propagation/sgp4/sgp4.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "propagation/epoch_sweep.hpp"
#include "propagation/sgp4/gp_constants.hpp"

namespace tarvelo::propagation {
namespace {

// The TEME state at `epoch` from `record` of element set `catalogue_number`, whose element epoch
// is `element_epoch` (UTC).
std::expected<elements::CartesianState, PropagationError> state_at(gp::GpRecord& record, std::uint32_t catalogue_number,
                                                                   const time::ModifiedJulianDate& element_epoch,
                                                                   const time::ModifiedJulianDate& epoch) {
    // Minutes are taken in UTC because the element epoch is held in UTC.
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc)
        return std::unexpected(PropagationError::invalid_sgp4_state(
            "failed to convert the target epoch to UTC: " + utc.error().message()));
    // One time system: the subtraction cannot fail.
    const double minutes = utc->sub(element_epoch)->in_minutes();
    // Refused before propagating, so the deep-space resonance integration never steps across
    // centuries.
    if (auto refusal = beyond_propagation_bound(minutes, element_epoch, PropagationErrorKind::InvalidSGP4State,
                                                catalogue_number))
        return std::unexpected(std::move(*refusal));
    auto state = gp::propagate(record, minutes);
    if (!state) return std::unexpected(std::move(state.error()));
    // The state carries the caller's epoch in its own time system, not the UTC conversion.
    return teme_state(epoch, *state);
}

// The TEME state at `epoch` from an XP state of element set `catalogue_number`, whose element
// epoch is UTC.
std::expected<elements::CartesianState, PropagationError> xp_state_at(XpState& xp, std::uint32_t catalogue_number,
                                                                      const time::ModifiedJulianDate& epoch) {
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc)
        return std::unexpected(
            PropagationError::with_text(PropagationErrorKind::InvalidXPState,
                                        "failed to convert the target epoch to UTC: " + utc.error().message()));
    const double minutes = utc->sub(xp.epoch())->in_minutes();
    if (auto refusal = beyond_propagation_bound(minutes, xp.epoch(), PropagationErrorKind::InvalidXPState,
                                                catalogue_number))
        return std::unexpected(std::move(*refusal));
    auto out = xp.state_at_offset(minutes);
    if (!out) return std::unexpected(std::move(out.error()));
    // All three components are tested, and any non-finite value fails the call.
    for (std::size_t k = 0; k < 3; ++k)
        if (!std::isfinite(out->position[k]) || !std::isfinite(out->velocity[k]))
            return std::unexpected(
                PropagationError::with_text(PropagationErrorKind::InvalidXPState, "produced a non-finite state"));
    return teme_state(epoch, gp::TemeState{out->position, out->velocity});
}

// The states at `epochs` one after the other on one XP state of element set `catalogue_number`.
std::expected<std::vector<elements::CartesianState>, PropagationError> sweep_in_order(
    XpState& xp, std::uint32_t catalogue_number, std::span<const time::ModifiedJulianDate> epochs) {
    std::vector<elements::CartesianState> states;
    states.reserve(epochs.size());
    for (const auto& epoch : epochs) {
        auto state = xp_state_at(xp, catalogue_number, epoch);
        if (!state) return std::unexpected(std::move(state.error()));
        states.push_back(std::move(*state));
    }
    return states;
}

}  // namespace

std::optional<PropagationError> beyond_propagation_bound(double minutes, const time::ModifiedJulianDate& element_epoch,
                                                         PropagationErrorKind kind, std::uint32_t catalogue_number) {
    // The absolute value bounds both directions. A NaN fails the comparison, so it is refused as
    // well.
    if (std::abs(minutes) <= gp::max_propagation_minutes) return std::nullopt;
    return PropagationError::of_element_set(
        kind, catalogue_number,
        fmt::format("is limited to {} days (100 years) from the element-set epoch {}; the epoch asked for is {} days "
                    "from it",
                    text::plain(gp::max_propagation_days), element_epoch.to_iso(), text::plain(minutes / 1440.0)));
}

double mean_motion_rev_per_day(double semi_major_axis, double mu) noexcept {
    // Written as !(a > 0) so that a NaN semi-major axis yields NaN, just as zero or a negative
    // value does.
    if (!(semi_major_axis > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    // n = sqrt(mu/a³) in rad/s, times 86400 and divided by 2π to give rev/day. With a = 6778 km
    // and mu = 398600.4418 km³/s², n is about 1.1314e-3 rad/s, or about 15.56 rev/day.
    return std::sqrt(mu / (semi_major_axis * semi_major_axis * semi_major_axis)) * 86400.0 / constants::TWO_PI;
}

elements::CartesianState teme_state(const time::ModifiedJulianDate& epoch, const gp::TemeState& state) {
    // Position and velocity are copied component by component and tagged with the TEME frame; the
    // optional field is left empty.
    return {epoch,
            {state.position[0], state.position[1], state.position[2]},
            elements::CartesianVector{state.velocity[0], state.velocity[1], state.velocity[2]},
            std::nullopt,
            frames::ReferenceFrame::TEME};
}

std::expected<SGP4, PropagationError> SGP4::create(elements::TLE tle) {
    switch (tle.ephemeris_type) {
        case 0:
        case 2:
            break;
        case 3:
            return std::unexpected(PropagationError::unsupported_tle_ephemeris_type(3));
        case 6:
            return std::unexpected(PropagationError::invalid_sgp4_state(
                "ephemeris type 6 (osculating) is not propagated by SGP4; use the numerical integrator"));
        // Every type other than 0, 2, 3 and 6 goes to SGP4-XP, with no GP record built.
        default: {
            auto xp = XpState::create(tle);
            if (!xp) return std::unexpected(std::move(xp.error()));
            return SGP4(std::move(tle), std::move(*xp));
        }
    }
    const auto utc = tle.epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return std::unexpected(PropagationError::invalid_sgp4_state("failed to convert the epoch to UTC"));

    gp::GpElements el;
    // Days since 1949 December 31, 0 h: the whole days subtracted as integers so
    // that the fraction keeps its nanoseconds (a five-digit MJD in a double would not).
    el.epoch = static_cast<double>(utc->days - 33281) + static_cast<double>(utc->nanoseconds) / 8.64e13;
    el.bstar = tle.force_terms.b_term;
    // The TLE's rates are divided by xpdotp and by 1440 per order of the derivative, giving the
    // per-minute units that the record carries.
    el.ndot = tle.force_terms.mean_motion_dot / (gp::xpdotp * 1440.0);
    el.nddot = tle.force_terms.mean_motion_dot_dot / (gp::xpdotp * 1440.0 * 1440.0);
    el.ecco = tle.eccentricity;
    el.inclo = tle.inclination;
    el.nodeo = tle.raan;
    el.argpo = tle.argument_of_perigee;
    el.mo = tle.mean_anomaly;
    // The mean motion is rebuilt from the TLE's semi-major axis and mu, not read as a stored
    // rev/day value.
    el.no_kozai = mean_motion_rev_per_day(tle.semi_major_axis, tle.mu) / gp::xpdotp;
    // Only type 0 asks initialize to recover Brouwer's mean motion from Kozai's.
    el.kozai = tle.ephemeris_type == 0;
    auto record = gp::initialize(el);
    if (!record) return std::unexpected(std::move(record.error()));
    return SGP4(std::move(tle), *record, *utc);
}

std::expected<elements::CartesianState, PropagationError> SGP4::get_state_at_epoch(const time::ModifiedJulianDate& epoch) {
    // An XP propagator never touches satrec_; only the GP path updates the record's evaluation
    // fields.
    if (xp_) return xp_state_at(*xp_, tle_.satellite_number, epoch);
    return state_at(satrec_, tle_.satellite_number, epoch_, epoch);
}

std::expected<std::vector<elements::CartesianState>, PropagationError> SGP4::get_states_at_epochs(
    std::span<const time::ModifiedJulianDate> epochs) const {
    if (xp_) {
        // Works on a copy, so the const overload leaves the XP state's integration cache
        // unchanged.
        XpState xp = *xp_;
        return sweep_in_order(xp, tle_.satellite_number, epochs);
    }
    // sweep_epochs receives a factory. Each evaluator it makes holds its own copy of satrec_, and
    // the lambda is mutable because propagate writes into that copy, so workers never share a
    // record.
    return detail::sweep_epochs(epochs, [this] {
        return [this, record = satrec_](const time::ModifiedJulianDate& epoch) mutable {
            return state_at(record, tle_.satellite_number, epoch_, epoch);
        };
    });
}

}  // namespace tarvelo::propagation

namespace tarvelo::propagation {

std::expected<std::vector<elements::CartesianState>, PropagationError> SGP4::get_states_at_epochs(
    std::span<const time::ModifiedJulianDate> epochs) {
    // Without XP, both overloads behave the same, so the call forwards to the const one.
    if (!xp_) return std::as_const(*this).get_states_at_epochs(epochs);
    return sweep_in_order(*xp_, tle_.satellite_number, epochs);
}

}  // namespace tarvelo::propagation
