#pragma once
// The satellite: identity, hardware, physical properties and one state source (an element set
// with its SGP4 or PPT3 propagator, or a Cartesian state integrated numerically), with the
// cached ephemeris that answers state queries before any source is asked.
//
// Copies never carry the integrator's run context or Gauss-Jackson 8 history (they start
// afresh) and share the cached ephemeris by reference count; a copy that rebuilds or drops its
// cache only replaces its own reference.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/hardware.hpp"
#include "bodies/sensor/sensor.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/ephemeris.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/keplerian_state.hpp"
#include "elements/tle.hpp"
#include "frames/reference_frame.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::bodies {

using elements::CartesianState;
using propagation::PropagationError;
using time::ModifiedJulianDate;

// The catalogue identity of an element set that a new Cartesian state replaced (a manoeuvre, an
// orbit redefined): the object is still the same, so element sets fitted later keep it.
struct CatalogueIdentity {
    std::uint32_t satellite_number = 0;
    std::string international_designator;
};

// The settings of a new satellite's integrator: the Balanced preset.
[[nodiscard]] propagation::IntegratorSettings default_satellite_integrator_settings();

class Satellite {
public:
    std::string id;
    std::optional<std::string> name;
    std::optional<std::uint32_t> norad_id;  // overrides the element set's number
    std::optional<ManeuverLimits> maneuver_limits;
    std::optional<elements::CovarianceMatrix> covariance;  // of cartesian_state; no part in propagation
    std::optional<elements::TLE> tle;
    std::optional<CatalogueIdentity> former_identity;  // of the last element set dropped for a state
    std::optional<propagation::SGP4> sgp4;  // SGP4/SDP4 or SGP4-XP of `tle`
    std::optional<propagation::PPT3> ppt3;
    std::optional<CartesianState> cartesian_state;  // initial state of numerical propagation
    propagation::Integrator integrator{default_satellite_integrator_settings()};
    std::optional<CartesianState> last_integrated_state;
    std::shared_ptr<const elements::Ephemeris> ephemeris;
    std::vector<Tank> tanks;
    std::vector<Thruster> thrusters;
    std::vector<Sensor> sensors;  // hosted sensors, in insertion order
    double drag_area = 10.0;  // m^2
    double drag_coefficient = 2.2;
    double srp_area = 10.0;  // m^2
    double srp_coefficient = 1.2;
    double mass = 1000.0;  // kg
    double dry_mass = 0.0;  // kg

    Satellite() = default;
    // A copy is clone(): the integrator's run context and history are never copied.
    Satellite(const Satellite& other);
    Satellite& operator=(const Satellite& other);
    Satellite(Satellite&&) noexcept = default;
    Satellite& operator=(Satellite&&) noexcept = default;

    // ---- Builders ----------------------------------------------------------------------
    // Installs a Cartesian state as the only source (element set, caches dropped).
    [[nodiscard]] Satellite with_cartesian_state(CartesianState state) &&;
    // Installs an element set and builds its propagator; a propagator that fails to build is
    // left absent (state queries then fail with MissingSatelliteState).
    [[nodiscard]] Satellite with_tle(elements::TLE tle) &&;
    // A new satellite named after the element set (its name when not blank, else its number).
    [[nodiscard]] static Satellite from_tle(elements::TLE tle);
    // Makes this satellite fly like `source` while keeping its own identity and hardware.
    void assign_state_from(const Satellite& source);

    // ---- Copies ------------------------------------------------------------------------
    [[nodiscard]] Satellite clone() const { return *this; }
    [[nodiscard]] Satellite clone_without_caches() const;
    // Keeps the element set record but no propagator, so a Cartesian state drives it.
    [[nodiscard]] Satellite clone_numerical() const;
    [[nodiscard]] Satellite clone_cartesian_only() const;
    // The copy a worker caches [start, end] in TEME with: without a stale numerical cache.
    [[nodiscard]] Satellite clone_for_window(const ModifiedJulianDate& start, const ModifiedJulianDate& end) const;

    // ---- State at an epoch ---------------------------------------------------------------
    // From the cache when it covers the epoch, else from the first source present (SGP4, PPT3,
    // numerical integration from the nearer of the initial and last integrated states). Stores
    // the integrated state for the next call.
    [[nodiscard]] std::expected<CartesianState, PropagationError> get_state_at_epoch(
        const ModifiedJulianDate& epoch, frames::ReferenceFrame frame);
    // The same answer without writing anything: propagators are copied for the call and
    // integration always starts from the initial state. Safe on many threads at once.
    [[nodiscard]] std::expected<CartesianState, PropagationError> get_state_at_epoch_shared(
        const ModifiedJulianDate& epoch, frames::ReferenceFrame frame) const;
    // A copy without caches that moves as the satellite's own source does, when its cache follows
    // that source near `epoch` (the knot nearest it lies on the source's motion to rounding): the
    // states between knots are then the source's own, not the cubic's, which is off by metres and
    // up to a m/s in low orbit. None without a cache or a source, or when the cache follows
    // something else there (the sets of an element-set history, an ephemeris file, a spliced
    // launch arc), which then stands for the satellite's motion. The source's errors pass through.
    [[nodiscard]] std::expected<std::optional<Satellite>, PropagationError> own_source_copy(
        const ModifiedJulianDate& epoch) const;

    // ---- Ephemeris cache -------------------------------------------------------------------
    // Makes the cache cover [start, end] in `frame` (reused when it already does); on failure
    // the previous cache stays.
    [[nodiscard]] std::expected<std::shared_ptr<const elements::Ephemeris>, PropagationError> cache_ephemeris(
        const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step,
        frames::ReferenceFrame frame);
    // The same, except that a decay inside the window (or any other failure of an element set's
    // theory there) ends the arc instead of failing: the states before it are cached with
    // ends_at_decay set, when there are at least two, and the failure is put in `ended_by` (a
    // screen of a whole fleet keeps a re-entering member's approaches before its re-entry).
    [[nodiscard]] std::expected<std::shared_ptr<const elements::Ephemeris>, PropagationError>
    cache_ephemeris_until_decay(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                const time::TimeSpan& step, frames::ReferenceFrame frame,
                                std::optional<PropagationError>* ended_by = nullptr);
    // Whether the cache holds a state and spans [start, end] (epochs compared as stored).
    [[nodiscard]] bool cache_covers(const ModifiedJulianDate& start, const ModifiedJulianDate& end) const;

    // The catalogue number: the override, else the element set's, else the former element
    // set's, else none.
    [[nodiscard]] std::optional<std::uint32_t> catalogue_number() const;
    // The element set's international designator, else the former element set's, else none.
    [[nodiscard]] std::optional<std::string> international_designator() const;
    // dry_mass plus the tanks' propellant; mass when there are no tanks (kg).
    [[nodiscard]] double wet_mass() const;
    // The element set's apoapsis and periapsis radii (km); none without an element set.
    [[nodiscard]] std::optional<double> apoapsis_radius() const;
    [[nodiscard]] std::optional<double> periapsis_radius() const;
    // The element set's mean state, else the osculating state of the Cartesian state (EGM96
    // mu), else none; fails when the Cartesian state has no Keplerian form.
    [[nodiscard]] std::expected<std::optional<elements::KeplerianState>, std::string> keplerian_state() const;
    // The point under the initial Cartesian state, else under the element set's state at its
    // epoch, else none.
    [[nodiscard]] std::expected<std::optional<elements::GeodeticPosition>, std::string> geodetic_position() const;
    // Drops the element set, its propagators, the Cartesian state and the cache.
    void clear_state_sources();
    [[nodiscard]] propagation::SatelliteProperties properties() const {
        return {drag_area, drag_coefficient, srp_area, srp_coefficient, mass};
    }
    [[nodiscard]] PerformancePriority performance_priority() const {
        return integrator.settings().performance_priority;
    }
    // Drops every state source and cache and installs `state` as the only one: the orbit after
    // a manoeuvre or a separation.
    void redefine_orbit(CartesianState state);

private:
    std::expected<std::shared_ptr<const elements::Ephemeris>, PropagationError> build_cache(
        const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step,
        frames::ReferenceFrame frame, std::optional<PropagationError>* stop);
    void drop_caches();
    // Drops the element set and its propagators, keeping its catalogue identity.
    void drop_element_set();
};

// Whether `ephemeris` holds a state and spans [start, end], epochs compared as stored.
[[nodiscard]] bool ephemeris_covers(const elements::Ephemeris* ephemeris, const ModifiedJulianDate& start,
                                    const ModifiedJulianDate& end);

// `state` in `frame` at `priority`; a failed conversion is StateConversion.
[[nodiscard]] std::expected<CartesianState, PropagationError> state_in_frame(CartesianState state,
                                                                             frames::ReferenceFrame frame,
                                                                             PerformancePriority priority);

}  // namespace tarvelo::bodies
