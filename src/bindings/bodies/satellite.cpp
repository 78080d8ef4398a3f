// Satellite: one spacecraft that propagates from its element set or Cartesian state, caches
// its ephemeris and answers pair, event and manoeuvre questions. Builders return changed
// copies (sharing the cached ephemeris); properties are set in place.
#include <array>
#include <cmath>

#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/bodies/satellite_covariance.hpp"
#include "bindings/bodies/satellite_stability.hpp"
#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/events/burn_dispersion.hpp"
#include "bindings/schemas/norva_records.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/records.hpp"
#include "bodies/satellite/advanced_state_bundle.hpp"
#include "bodies/satellite/element_set_history.hpp"
#include "bodies/satellite/orbital_events.hpp"
#include "bodies/satellite/satellite_identity.hpp"
#include "bodies/satellite/site_geometry.hpp"
#include "elements/keplerian_state.hpp"
#include "estimation/batch_least_squares/tle_fitting.hpp"

namespace tarvelo::py {
namespace {

using bindings::interruptible;

using bodies::Satellite;
using elements::CartesianState;
using frames::ReferenceFrame;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// Returns a reference into the Python object's own storage, not a copy. Each use in this file
// comes after a SharedBorrow or ExclusiveBorrow taken in the same scope, and the reference is only
// used while that borrow lives.
Satellite& record(PyObject* self) { return value_of<Satellite>(self); }

// Backs the zero-argument Python constructor: a default Satellite with no element set, Cartesian
// state or cache, filled in later through properties or with_* builders.
Satellite make_satellite() { return Satellite{}; }

// ---- Properties ---------------------------------------------------------------------------

std::optional<std::uint32_t> norad_id(const Satellite& s) { return s.catalogue_number(); }

// Read-only in Python (no setter is registered); it is derived from dry_mass and the tanks each
// time it is read.
double wet_mass(const Satellite& s) { return s.wet_mass(); }
// Each of these derived values is None when the satellite lacks the data it needs, and reads only;
// nothing is propagated or cached.
std::optional<double> period(const Satellite& s) { return bodies::orbital_period(s); }
std::optional<double> apoapsis(const Satellite& s) { return s.apoapsis_radius(); }
std::optional<double> periapsis(const Satellite& s) { return s.periapsis_radius(); }
// The handle refers to the same table the satellite holds, so no states are copied; without a
// cache the property is None.
std::optional<EphemerisHandle> ephemeris(const Satellite& s) {
    return s.ephemeris ? std::optional(EphemerisHandle{s.ephemeris, false, s.name}) : std::nullopt;
}

// A column of the cached ephemeris, read in place; None without a cache.
template <auto Column>
PyObject* ephemeris_column(PyObject* self, void*) {
    // The Column template parameter picks which part of the table is converted (epochs, positions
    // or velocities), giving three getters from one body.
    return guard([&] {
        // A shared borrow keeps the record from being changed while the cache is converted, while
        // still allowing other readers.
        SharedBorrow borrowed(borrow_of<Satellite>(self));
        const auto& cache = record(self).ephemeris;
        // Py_NewRef hands back a new reference to None, because a getter must return an owned
        // reference in both branches.
        return cache ? to_py(Column(*cache)) : Py_NewRef(Py_None);
    });
}

PyObject* geodetic_position(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<Satellite>(self));
        // value_or_raise turns a missing result into a Python exception; the docstring says the
        // property reads None when there is neither a Cartesian state nor an element set.
        return to_py(value_or_raise(record(self).geodetic_position()));
    });
}

PyObject* keplerian_state(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<Satellite>(self));
        return to_py(value_or_raise(record(self).keplerian_state()));
    });
}

// Assigning a set rebuilds the record through clone().with_tle, so the property behaves like the
// with_tle builder but writes the result back into this object. Assigning None clears every state
// source, so the satellite then has neither an element set nor a Cartesian state.
void set_tle(Satellite& s, std::optional<elements::TLE> tle) {
    if (tle) s = s.clone().with_tle(std::move(*tle));
    else s.clear_state_sources();
}

void set_ephemeris(Satellite& s, std::optional<EphemerisHandle> handle) {
    // Stores the handle's table pointer, sharing it with the handle and any other satellite that
    // uses it; None drops this satellite's cache.
    s.ephemeris = handle ? handle->table : nullptr;
}

// ---- Builders -----------------------------------------------------------------------------

template <typename Fn>
Satellite changed_copy(PyObject* self, Fn&& change) {
    // Copies the satellite out of the Python object and applies `change` to that copy only, so the
    // caller's object is unchanged. Per the class docstring the copy shares the cached ephemeris
    // with the original.
    Satellite copy = copy_of<Satellite>(self);
    change(copy);
    return copy;
}

Satellite with_tank(PyObject* self, bodies::Tank tank) {
    // The tank is appended to the copy; compare add_tank, which appends to this object in place
    // and returns nothing.
    return changed_copy(self, [&](Satellite& s) { s.tanks.push_back(std::move(tank)); });
}
Satellite with_thruster(PyObject* self, bodies::Thruster thruster) {
    return changed_copy(self, [&](Satellite& s) { s.thrusters.push_back(std::move(thruster)); });
}
Satellite with_maneuver_limits(PyObject* self, bodies::ManeuverLimits limits) {
    // The limits replace any earlier ones on the copy rather than being merged with them.
    return changed_copy(self, [&](Satellite& s) { s.maneuver_limits = limits; });
}
Satellite with_covariance(PyObject* self, elements::CovarianceMatrix covariance) {
    return changed_copy(self, [&](Satellite& s) { s.covariance = std::move(covariance); });
}
// Goes through Satellite::with_tle rather than a field write, so the copy drops its caches as the
// method docstring states.
Satellite with_tle(PyObject* self, elements::TLE tle) { return copy_of<Satellite>(self).with_tle(std::move(tle)); }
Satellite with_cartesian_state(PyObject* self, CartesianState state) {
    // Like with_tle, this uses the Satellite method, which per the docstring also drops the
    // element set and caches on the copy.
    return copy_of<Satellite>(self).with_cartesian_state(std::move(state));
}
Satellite with_ephemeris(PyObject* self, EphemerisHandle handle) {
    // Only the copy's table pointer changes; the original keeps whatever cache it had.
    return changed_copy(self, [&](Satellite& s) { s.ephemeris = handle.table; });
}
Satellite clear_ephemeris_cache(PyObject* self) {
    // The reset affects the copy alone; the table it shared stays alive for the original and any
    // other holder.
    return changed_copy(self, [](Satellite& s) { s.ephemeris.reset(); });
}

void add_tank(PyObject* self, bodies::Tank tank) {
    // An exclusive borrow is needed because the record is changed in place; a concurrent reader
    // would see the vector while it grows.
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    record(self).tanks.push_back(std::move(tank));
}
void add_thruster(PyObject* self, bodies::Thruster thruster) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    record(self).thrusters.push_back(std::move(thruster));
}
// The sensor is appended after any existing ones, which keeps the `sensors` property in insertion
// order.
void add_sensor(PyObject* self, bodies::Sensor sensor) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    record(self).sensors.push_back(std::move(sensor));
}

// ---- Element sets -------------------------------------------------------------------------

Satellite from_tle(elements::TLE tle) { return Satellite::from_tle(std::move(tle)); }

// The optional frame becomes TEME when None. The whole build, including the cache over [start,
// end], runs inside without_gil, so other Python threads can run while it propagates.
std::expected<Satellite, propagation::PropagationError> from_tles(std::string id, std::vector<elements::TLE> tles,
                                                                  ModifiedJulianDate start, ModifiedJulianDate end,
                                                                  time::TimeSpan step,
                                                                  std::optional<ReferenceFrame> frame) {
    return without_gil([&] {
        return bodies::satellite_from_tles(id, std::move(tles), start, end, step, frame.value_or(ReferenceFrame::TEME));
    });
}

// Reads the payload positionally from Args and checks its type by hand, rather than through a
// typed parameter, so a wrong type gets a TypeError that names it.
Satellite from_norva_elset(const Args& a) {
    PyObject* payload = a[0];
    // For example, passing a list gives "argument 'payload': 'list' object cannot be converted to
    // 'PyDict'" before any field is read.
    if (!PyDict_Check(payload))
        raise(PyExc_TypeError, fmt::format("argument 'payload': '{}' object cannot be converted to 'PyDict'",
                                           type_name(payload)));
    bodies::NorvaElset r = read_norva_elset_fields(payload);
    auto satellite = bodies::satellite_from_norva_elset(std::move(r));
    // A record that cannot form a satellite raises ValueError carrying the converter's error text;
    // nothing partial is returned.
    if (!satellite) raise(PyExc_ValueError, satellite.error());
    return std::move(*satellite);
}

// ---- State queries and cache ----------------------------------------------------------------

std::expected<CartesianState, propagation::PropagationError> get_state_at_epoch(PyObject* self, const Args& a) {
    // The borrow is exclusive and the record is reached through a non-const reference for the
    // whole GIL-free call, so no other access to this satellite overlaps the propagation.
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    const auto epoch = a.get<ModifiedJulianDate>(0);
    // An omitted or None frame argument means TEME, the same default as cache_ephemeris and
    // from_tles.
    const auto frame = a.get_optional<ReferenceFrame>(1, ReferenceFrame::TEME);
    Satellite& s = record(self);
    return without_gil([&] { return s.get_state_at_epoch(epoch, frame); });
}

// Arguments are read before entering interruptible, so a bad argument raises before any
// propagation starts.
std::expected<EphemerisHandle, propagation::PropagationError> cache_ephemeris(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    const auto start = a.get<ModifiedJulianDate>(0);
    const auto end = a.get<ModifiedJulianDate>(1);
    const auto step = a.get<time::TimeSpan>(2);
    const auto frame = a.get_optional<ReferenceFrame>(3, ReferenceFrame::TEME);
    Satellite& s = record(self);
    // The label names the operation being interrupted. The new cache is held by the satellite, and
    // the returned handle points at the same table.
    return interruptible("Satellite.cache_ephemeris", [&]() -> std::expected<EphemerisHandle, propagation::PropagationError> {
        auto cache = s.cache_ephemeris(start, end, step, frame);
        if (!cache) return std::unexpected(cache.error());
        return EphemerisHandle{*cache, false, s.name};  // shared: a change to it copies first
    });
}

// The fit may run batch least squares over a stretch of trajectory, as the method docstring says,
// so it runs without the GIL under an exclusive borrow. Failure comes back as an error string
// rather than a raised exception.
std::expected<elements::TLE, std::string> to_tle(PyObject* self, elements::KeplerianType type) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    Satellite& s = record(self);
    return without_gil([&] { return estimation::fit_satellite_tle(s, type); });
}

std::expected<elements::AdvancedStateBundle, std::string> to_advanced_state_bundle(PyObject* self) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    Satellite& s = record(self);
    // Passes fit_satellite_tle itself as the fitting function, so the bundle's element sets come
    // from the same fitter as to_tle.
    return without_gil([&] { return bodies::advanced_state_bundle(s, estimation::fit_satellite_tle); });
}

// ---- Pair analysis ----------------------------------------------------------------------------

// Runs `fn(self's record)` without the GIL under a shared borrow.
template <typename Fn>
auto read_shared(PyObject* self, Fn&& fn) {
    // The shared borrow is taken before the GIL is released and held until the call returns, so
    // the record cannot be changed or moved while `fn` reads it without the lock.
    SharedBorrow borrowed(borrow_of<Satellite>(self));
    const Satellite& s = record(self);
    return without_gil([&] { return fn(s); });
}

// The same for a search over a window, which may take seconds: interruptible.
template <typename Fn>
auto search_shared(PyObject* self, const char* label, Fn&& fn) {
    // Same borrow rule as read_shared, but the work runs through interruptible with `label`, for
    // window searches that can be stopped from Python.
    SharedBorrow borrowed(borrow_of<Satellite>(self));
    const Satellite& s = record(self);
    return interruptible(label, [&] { return fn(s); });
}

// A pair report names both satellites by id: two different satellites under one id would read as one.
void refuse_one_id_for_two(PyObject* self, const Satellite& other) {
    // The borrow covers only the identity read and ends before the search, which takes its own
    // borrow.
    SharedBorrow borrowed(borrow_of<Satellite>(self));
    const bodies::SatelliteIdentity pair[] = {bodies::SatelliteIdentity::of(record(self)),
                                              bodies::SatelliteIdentity::of(other)};
    // When check_distinct_identities reports the pair as two satellites under one id,
    // value_or_raise raises here and no search runs.
    value_or_raise(bodies::check_distinct_identities(pair));
}

auto get_close_approach(PyObject* self, Satellite other, ModifiedJulianDate start, ModifiedJulianDate end,
                        double threshold) {
    // The id check comes first so a clash fails at once instead of after a long search.
    refuse_one_id_for_two(self, other);
    return search_shared(self, "Satellite.get_close_approach", [&](const Satellite& s) {
        return bodies::get_close_approach(s, other, start, end, threshold);
    });
}

std::expected<std::optional<bodies::ProximityReport>, propagation::PropagationError> get_proximity_report(
    PyObject* self, Satellite other, ModifiedJulianDate start, ModifiedJulianDate end, double threshold) {
    // Same id check as get_close_approach, since the report also names both satellites by id.
    refuse_one_id_for_two(self, other);
    auto report = search_shared(self, "Satellite.get_proximity_report", [&](const Satellite& s) {
        return bodies::get_proximity_report(s, other, start, end, threshold);
    });
    if (!report) return std::unexpected(report.error());
    // A report with no events becomes None, so Python gets None rather than an empty report.
    if (report->events.empty()) return std::nullopt;
    return std::move(*report);
}

// No identity check here: `future` is a later version of the same satellite and may share its id.
auto get_maneuver_event(PyObject* self, Satellite future, ModifiedJulianDate start, ModifiedJulianDate end,
                        double distance_threshold, double velocity_threshold) {
    return search_shared(self, "Satellite.get_maneuver_event", [&](const Satellite& s) {
        return bodies::get_maneuver_event(s, future, start, end, distance_threshold, velocity_threshold);
    });
}

// `origin` is taken by value, so the Python object passed in is not borrowed during the GIL-free
// computation.
auto relative_to(PyObject* self, Satellite origin, ModifiedJulianDate epoch, frames::RelativeFrame frame) {
    return read_shared(self, [&](const Satellite& s) { return bodies::get_relative_state_at_epoch(s, origin, epoch, frame); });
}
auto get_relative_state_at_epoch(PyObject* self, Satellite other, ModifiedJulianDate epoch) {
    // The same computation as relative_to with the frame fixed to RelativeFrame::Rotating; the
    // method docstring calls these the RIC axes.
    return relative_to(self, std::move(other), epoch, frames::RelativeFrame::Rotating);
}

std::optional<elements::BoreToBodyAngles> get_body_angles_at_epoch(PyObject* self, Satellite other,
                                                                   ModifiedJulianDate epoch) {
    // A failed computation raises ValueError carrying the error text instead of returning it as a
    // value.
    auto angles = read_shared(self, [&](const Satellite& s) { return bodies::get_body_angles_at_epoch(s, other, epoch); });
    if (!angles) raise(PyExc_ValueError, angles.error());
    return *angles;
}

// ---- Orbital events ------------------------------------------------------------------------------

template <bodies::OrbitalEventKind Kind>
std::expected<ModifiedJulianDate, propagation::PropagationError> next_event(PyObject* self) {
    // One template serves three methods, get_next_apogee_epoch, get_next_perigee_epoch and
    // get_next_tangent_epoch, chosen by the Kind argument. The borrow is exclusive because the
    // record is used through a non-const reference.
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    Satellite& s = record(self);
    return without_gil([&] { return bodies::get_next_orbital_event_epoch(s, Kind); });
}

// The node counterpart of next_event, instantiated for Either, Ascending and Descending nodes,
// under the same exclusive-borrow rule.
template <bodies::NodeKind Kind>
std::expected<ModifiedJulianDate, propagation::PropagationError> next_node(PyObject* self) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    Satellite& s = record(self);
    return without_gil([&] { return bodies::get_next_node_epoch(s, Kind); });
}

// ---- Manoeuvres -------------------------------------------------------------------------------------

std::expected<bodies::ManeuverResult, propagation::PropagationError> execute_maneuver(PyObject* self, const Args& a) {
    // The thruster name defaults to None, which per the method docstring makes the manoeuvre
    // impulsive. The record is changed in place under the exclusive borrow, and afterwards the
    // satellite is defined by its new Cartesian state.
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    const auto maneuver = a.get<bodies::Maneuver>(0);
    const auto thruster = a.get_optional<std::optional<std::string>>(1, std::nullopt);
    Satellite& s = record(self);
    return without_gil([&] { return bodies::execute_maneuver(s, maneuver, thruster, false); });
}

// Flown on a copy: the satellite itself is left unchanged.
std::expected<bodies::TrialFlight, propagation::PropagationError> trial_flight(
    PyObject* self, std::vector<bodies::TrialBurn> burns, ModifiedJulianDate arrival, ReferenceFrame frame) {
    // Only the copy goes into the GIL-free run, so no borrow on self is held while the burns fly
    // and the caller's satellite keeps its state.
    Satellite scratch = copy_of<Satellite>(self);
    return without_gil([&] { return bodies::trial_flight(scratch, burns, arrival, frame, false); });
}

std::expected<bodies::SeparationEvent, propagation::PropagationError> separate(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    const auto epoch = a.get<ModifiedJulianDate>(0);
    const auto dv = a.get<elements::CartesianVector>(1);
    const auto mass = a.get<double>(2);
    const auto child_id = a.get<std::string>(3);
    // Unlike the other propagating calls, this runs with the GIL held. bodies::separate takes the
    // child id before the mass, the reverse of the Python argument order, and the velocity change
    // is passed as its three components.
    return bodies::separate(record(self), epoch, {dv.x, dv.y, dv.z}, child_id, mass);
}

std::expected<bodies::SeparationEvent, propagation::PropagationError> separate_with_dispersion(PyObject* self,
                                                                                               const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    const auto epoch = a.get<ModifiedJulianDate>(0);
    const auto dv = a.get<elements::CartesianVector>(1);
    const auto mass = a.get<double>(2);
    const auto child_id = a.get<std::string>(3);
    // The dispersion is optional; per the method docstring, None flies the separation as planned.
    const auto dispersion = a.get<std::optional<events::BurnDispersion>>(4);
    return events::separate_with_dispersion(record(self), epoch, {dv.x, dv.y, dv.z}, child_id, mass, dispersion);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Builds the Python type for Satellite in one chain: the no-argument constructor, then properties,
// then methods. Properties backed by a field read and write it in place. Derived properties have
// no setter, except tle and ephemeris, which go through set_tle and set_ephemeris. Method rows
// defined in other files are added after the chain, before the type is built.
PyTypeObject* ClassBinding<Satellite>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = Satellite;
    TypeBuilder builder = class_builder<S>(
        "tarvelo.bodies.Satellite",
        "A spacecraft that can be propagated, analysed and used for event detection. The with_* methods "
        "return a changed copy (sharing the cached ephemeris); plain properties such as id and dry_mass are "
        "assigned in place.");
    // The empty argument list makes the constructor take no arguments; every other field is set
    // afterwards.
    builder.constructor<make_satellite>({})
        .property("id", field_getter<S, &S::id>, field_setter<S, &S::id, "id">, "Identifier.")
        .property("name", field_getter<S, &S::name>, field_setter<S, &S::name, "name">, "Name, or None.")
        .property("norad_id", derived_getter<S, norad_id>, field_setter<S, &S::norad_id, "norad_id">,
                  "Catalogue number: the override, else the element set's, else None.")
        .property("mass", field_getter<S, &S::mass>, field_setter<S, &S::mass, "mass">, "Mass (kg).")
        .property("dry_mass", field_getter<S, &S::dry_mass>, field_setter<S, &S::dry_mass, "mass">,
                  "Structure mass (kg).")
        .property("wet_mass", derived_getter<S, wet_mass>, nullptr,
                  "dry_mass plus the tanks' propellant; mass without tanks (kg).")
        .property("drag_area", field_getter<S, &S::drag_area>, field_setter<S, &S::drag_area, "area">, "Drag area (m^2).")
        .property("drag_coefficient", field_getter<S, &S::drag_coefficient>,
                  field_setter<S, &S::drag_coefficient, "coefficient">, "Drag coefficient.")
        .property("srp_area", field_getter<S, &S::srp_area>, field_setter<S, &S::srp_area, "area">,
                  "Radiation-pressure area (m^2).")
        .property("srp_coefficient", field_getter<S, &S::srp_coefficient>,
                  field_setter<S, &S::srp_coefficient, "coefficient">, "Radiation-pressure coefficient.")
        .property("tanks", field_getter<S, &S::tanks>, nullptr, "A new list of copies of the tanks.")
        .property("thrusters", field_getter<S, &S::thrusters>, nullptr, "A new list of copies of the thrusters.")
        .property("sensors", field_getter<S, &S::sensors>, nullptr,
                  "A new list of copies of the hosted sensors, in insertion order.")
        .property("maneuver_limits", field_getter<S, &S::maneuver_limits>, nullptr, "Declared limits, or None.")
        .property("covariance", field_getter<S, &S::covariance>, nullptr,
                  "A copy of the covariance of the Cartesian state, or None.")
        .property("tle", field_getter<S, &S::tle>, apply_setter<S, std::optional<elements::TLE>, "tle", set_tle>,
                  "The element set, or None. Assigning a set installs it as with_tle does; None removes every "
                  "state source.")
        .property("cartesian_state", field_getter<S, &S::cartesian_state>,
                  field_setter<S, &S::cartesian_state, "state">,
                  "The initial Cartesian state (not a propagated one), or None. Assigning keeps the element set.")
        .property("ephemeris", derived_getter<S, ephemeris>,
                  apply_setter<S, std::optional<EphemerisHandle>, "ephemeris", set_ephemeris>,
                  "The cached ephemeris (shared, not copied), or None.")
        .property("keplerian_state", keplerian_state, nullptr,
                  "The element set's mean state, else the osculating state of the Cartesian state, else None.")
        .property("geodetic_position", geodetic_position, nullptr,
                  "The point under the initial Cartesian state (else the element set's state at its epoch), "
                  "with a new identifier; None without either.")
        .property("ephemeris_epochs", ephemeris_column<state_epochs>, nullptr, "Epochs of the cached states, or None.")
        .property("ephemeris_positions", ephemeris_column<position_columns>, nullptr,
                  "x, y, z of every cached position (km), or None.")
        .property("ephemeris_velocities", ephemeris_column<velocity_columns>, nullptr,
                  "vx, vy, vz of every cached state (km/s; NaN where missing), or None.")
        .property("period", derived_getter<S, period>, nullptr, "Orbital period (s), or None.")
        .property("apoapsis", derived_getter<S, apoapsis>, nullptr, "a(1 + e) of the element set (km), or None.")
        .property("periapsis", derived_getter<S, periapsis>, nullptr, "a(1 - e) of the element set (km), or None.")
        .def(method<"with_id", with_field<S, &S::id>>({req("id")}, "A copy with this id."))
        .def(method<"with_name", with_field<S, &S::name>>({req("name")}, "A copy with this name (None clears it)."))
        .def(method<"with_dry_mass", with_field<S, &S::dry_mass>>({req("kg")}, "A copy with this dry mass."))
        .def(method<"with_tank", with_tank>({req("tank")}, "A copy with a copy of `tank` appended."))
        .def(method<"with_thruster", with_thruster>({req("thruster")}, "A copy with a copy of `thruster` appended."))
        .def(method<"with_maneuver_limits", with_maneuver_limits>({req("maneuver_limits")},
                                                                  "A copy declaring these limits."))
        .def(method<"with_covariance", with_covariance>({req("covariance")},
                                                        "A copy carrying a copy of `covariance`."))
        .def(satellite_covariance_at_epoch_method())
        .def(method<"add_tank", add_tank>({req("tank")}, "Appends a copy of `tank`."))
        .def(method<"add_thruster", add_thruster>({req("thruster")}, "Appends a copy of `thruster`."))
        .def(method<"add_sensor", add_sensor>({req("sensor")},
                                              "Appends a copy of `sensor` (every field, its id included)."))
        .def(static_method<"from_tle", from_tle>(
            {req("tle")},
            "A satellite flying the element set, named by it: its id is the set's name (its catalogue number when "
            "the name is blank). Names repeat in a real catalogue (every 'DELTA 1 DEB'), and lists keep results by "
            "id and refuse two different satellites under one id, so give each its own id with "
            "`Satellite.from_tle(tle).with_id(str(tle.satellite_number))` or by setting `id`. "
            "Constellation.from_tle_catalog keys its members by catalogue number."))
        .def(static_method<"from_tles", from_tles>(
            {req("satellite_id"), req("tles"), req("start"), req("end"), req("step"), opt("reference_frame", "None")},
            "A satellite carrying the newest element set, whose cached ephemeris over [start, end] follows the "
            "set current at each time."))
        .def(static_method<"from_norva_elset", from_norva_elset>(
            {req("payload")}, "A satellite from an element-set record (a dict) of the catalogue service."))
        .def(method<"with_tle", with_tle>({req("tle")}, "A copy flying the element set (caches dropped)."))
        .def(method<"to_tle", to_tle>({req("keplerian_type")},
                                      "An element set of that theory: the satellite's own, an osculating set of its "
                                      "state, or a batch least-squares fit to a week of its trajectory."))
        .def(method<"to_advanced_state_bundle", to_advanced_state_bundle>(
            {}, "The osculating Cartesian and Keplerian states with MeanKozaiGP and MeanBrouwerXP element sets "
                "fitted at the state's epoch."))
        .def(method<"with_cartesian_state", with_cartesian_state>(
            {req("cartesian_state")}, "A copy propagated numerically from the state (element set and caches dropped)."))
        .def(method<"with_ephemeris", with_ephemeris>({req("ephemeris")}, "A copy whose cache is `ephemeris` (shared)."))
        .def(method<"clear_ephemeris_cache", clear_ephemeris_cache>({}, "A copy without a cached ephemeris."))
        .def(method<"get_state_at_epoch", get_state_at_epoch>(
            {req("epoch"), opt("reference_frame", "None")},
            "The state at `epoch` in `reference_frame` (TEME when None): from the cached ephemeris when it spans "
            "the epoch, else SGP4, PPT3 or numerical integration. An element set is propagated at most 36525 days "
            "(100 years) from its epoch: a farther epoch is a ValueError naming the limit; so is a state of SGP4 or "
            "PPT3 below one Earth radius (a decayed orbit), with the decay text."))
        .def(method<"cache_ephemeris", cache_ephemeris>(
            {req("start"), req("end"), req("step"), opt("reference_frame", "None")},
            "Caches the ephemeris over [start, end] and returns a copy of it. Releases the interpreter lock; "
            "Ctrl-C raises KeyboardInterrupt, and stops a propagation of element sets between grid epochs with "
            "the previous cache kept."))
        .def(method<"get_close_approach", get_close_approach>(
            {req("other"), req("start"), req("end"), req("distance_threshold")},
            "The closest approach to `other` in [start, end] when within the threshold (km), else None. Every "
            "local minimum of the range counts: when both caches cover the window in TEME they are read "
            "(interpolated between their states), else both satellites are propagated and sampled every 60 s, "
            "over at most 2912 days (4194304 samples, the epoch bound of cache_ephemeris): a longer window raises "
            "ValueError, as does `other` being a different satellite under this one's id. Releases the interpreter "
            "lock and stops within a second on Ctrl-C (KeyboardInterrupt)."))
        .def(method<"get_proximity_report", get_proximity_report>(
            {req("other"), req("start"), req("end"), req("distance_threshold")},
            "A report of the window when `other` stays within the threshold (km) throughout, else None. ValueError "
            "when `other` is a different satellite under this one's id."))
        .def(method<"get_maneuver_event", get_maneuver_event>(
            {req("future_sat"), req("start"), req("end"), req("distance_threshold"), req("velocity_threshold")},
            "The manoeuvre between this satellite and its later version, or None: the epoch where they meet and the "
            "delta-v there (m/s, TEME), found on their own propagators whatever either has cached."))
        .def(method<"relative_to", relative_to>({req("origin"), req("epoch"), req("frame")},
                                                "This satellite's state relative to `origin`, or None."))
        .def(method<"get_relative_state_at_epoch", get_relative_state_at_epoch>(
            {req("other"), req("epoch")}, "The state relative to `other` in its RIC axes, or None."))
        .def(method<"get_body_angles_at_epoch", get_body_angles_at_epoch>(
            {req("other"), req("epoch")},
            "Angles (rad) between the line of sight to `other` and the directions to the Earth, Sun and Moon, "
            "or None."))
        .def(method<"get_next_apogee_epoch", next_event<bodies::OrbitalEventKind::Apogee>>(
            {}, "The next apogee after the reference state."))
        .def(method<"get_next_perigee_epoch", next_event<bodies::OrbitalEventKind::Perigee>>(
            {}, "The next perigee after the reference state."))
        .def(method<"get_next_tangent_epoch", next_event<bodies::OrbitalEventKind::Either>>(
            {}, "The next apsis of either kind after the reference state."))
        .def(method<"get_next_node_epoch", next_node<bodies::NodeKind::Either>>(
            {}, "The next equator crossing of either direction after the reference state."))
        .def(method<"get_next_ascending_node_epoch", next_node<bodies::NodeKind::Ascending>>(
            {}, "The next ascending node after the reference state."))
        .def(method<"get_next_descending_node_epoch", next_node<bodies::NodeKind::Descending>>(
            {}, "The next descending node after the reference state."))
        .def(method<"execute_maneuver", execute_maneuver>(
            {req("maneuver"), opt("thruster", "None")},
            "Executes the manoeuvre (impulsive, or a finite burn of `thruster`); the satellite is then defined "
            "by its new Cartesian state. The burn starts from the satellite's own propagator at the burn epoch, "
            "not from a cached ephemeris built from it."))
        .def(method<"trial_flight", trial_flight>(
            {req("burns"), req("arrival_epoch"), req("target_frame")},
            "Flies the burns, earliest first, on a copy and returns the state at `arrival_epoch` with the "
            "per-burn results."))
        .def(method<"separate", separate>(
            {req("epoch"), req("child_delta_v"), req("child_mass"), req("child_id")},
            "Splits off a child satellite; the parent recoils and loses the child's mass."))
        .def(method<"separate_with_dispersion", separate_with_dispersion>(
            {req("epoch"), req("child_delta_v"), req("child_mass"), req("child_id"), req("dispersion")},
            "As separate, with the impulse perturbed by seeded execution errors (None: as planned)."));
    // The stability, access and coverage method tables are added row by row after the chain; each
    // row is one method defined in another file.
    for (const PyMethodDef& row : satellite_stability_methods()) builder.def(row);
    for (const PyMethodDef& row : satellite_access_methods()) builder.def(row);
    for (const PyMethodDef& row : satellite_coverage_methods()) builder.def(row);
    // build() runs only after every row is added, so all methods above are part of the finished
    // type.
    return builder.identity_hash().build();
}

}  // namespace tarvelo::py
