#pragma once
// The SGP4 propagator of one element set: built once (the theory chosen by the
// ephemeris type, the GP record initialised) and then asked for TEME states at
// any epoch.
#include <cstdint>
#include <optional>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/tle.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/sgp4/gp_record.hpp"
#include "propagation/xp/xp_state.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// Mean motion in rev/day from the semi-major axis; NaN unless a > 0.
[[nodiscard]] double mean_motion_rev_per_day(double semi_major_axis, double mu) noexcept;

// The refusal of an epoch `minutes` from the epoch `element_epoch` of element set
// `catalogue_number` that lies farther from it than the analytic propagators go
// (gp::max_propagation_days; not-a-number too): a failure of `kind` (InvalidSGP4State,
// InvalidXPState or InvalidPPT3State) naming the set. None within the bound.
[[nodiscard]] std::optional<PropagationError> beyond_propagation_bound(double minutes,
                                                                       const time::ModifiedJulianDate& element_epoch,
                                                                       PropagationErrorKind kind,
                                                                       std::uint32_t catalogue_number);

// A TEME position and velocity (km, km/s) as a state at `epoch`.
[[nodiscard]] elements::CartesianState teme_state(const time::ModifiedJulianDate& epoch, const gp::TemeState& state);

class SGP4 {
public:
    // Type 0 (Kozai mean motion) and 2 (Brouwer) run SGP4/SDP4; 3 and 6 are
    // refused; every other type runs SGP4-XP.
    [[nodiscard]] static std::expected<SGP4, PropagationError> create(elements::TLE tle);

    [[nodiscard]] const elements::TLE& tle() const noexcept { return tle_; }
    [[nodiscard]] const gp::GpRecord& satrec() const noexcept { return satrec_; }
    // The element-set epoch in UTC.
    [[nodiscard]] const time::ModifiedJulianDate& epoch() const noexcept { return epoch_; }
    // The SGP4-XP state, for element sets of that theory.
    [[nodiscard]] bool is_xp() const noexcept { return xp_.has_value(); }
    [[nodiscard]] XpState* xp() noexcept { return xp_ ? &*xp_ : nullptr; }
    [[nodiscard]] const XpState* xp() const noexcept { return xp_ ? &*xp_ : nullptr; }

    // The TEME state at `epoch` (any time system; the result carries it unchanged),
    // with velocity. Updates the record's evaluation fields: one caller at a time. An epoch
    // more than gp::max_propagation_days (36525, 100 years) from the element-set epoch is
    // refused (InvalidSGP4State or InvalidXPState naming the limit); a long call stops in
    // the deep-space resonance integration when cancelled.
    [[nodiscard]] std::expected<elements::CartesianState, PropagationError> get_state_at_epoch(
        const time::ModifiedJulianDate& epoch);

    // The states at `epochs` in input order, computed on the worker pool: state for
    // state what get_state_at_epoch gives, or the failure of the first epoch (in
    // input order) that fails. The record is not touched. An XP propagator sweeps
    // the epochs in order on a copy (its results come from its integration cache).
    [[nodiscard]] std::expected<std::vector<elements::CartesianState>, PropagationError> get_states_at_epochs(
        std::span<const time::ModifiedJulianDate> epochs) const;
    // The same states, but an XP propagator sweeps on itself, so that its cache
    // grows exactly as a loop of get_state_at_epoch calls would grow it.
    [[nodiscard]] std::expected<std::vector<elements::CartesianState>, PropagationError> get_states_at_epochs(
        std::span<const time::ModifiedJulianDate> epochs);

private:
    SGP4(elements::TLE tle, const gp::GpRecord& satrec, const time::ModifiedJulianDate& epoch)
        : tle_(std::move(tle)), satrec_(satrec), epoch_(epoch) {}
    SGP4(elements::TLE tle, XpState xp) : tle_(std::move(tle)), epoch_(xp.epoch()), xp_(std::move(xp)) {}

    elements::TLE tle_;
    gp::GpRecord satrec_;
    time::ModifiedJulianDate epoch_;
    std::optional<XpState> xp_;
};

}  // namespace tarvelo::propagation
