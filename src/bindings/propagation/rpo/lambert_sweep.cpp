// DriftOrbit, LambertLeg and sweep_lambert_legs; the sweep runs without the interpreter lock on
// tables and values copied out of its arguments.
#include <cmath>

#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/borrow.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using propagation::DriftOrbit;
using propagation::LambertLeg;
using text::plain;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

// Both values must be finite and non-zero, and either sign is accepted. For example, (2.0, -40.0)
// builds, while (0.0, 50.0) and (NaN, 50.0) raise ValueError with both values in the message.
DriftOrbit make_drift_orbit(double semi_major_axis_offset, double in_track_gap) {
    const auto usable = [](double v) { return std::isfinite(v) && v != 0.0; };
    if (!usable(semi_major_axis_offset) || !usable(in_track_gap))
        raise(PyExc_ValueError, fmt::format("a drift orbit needs a finite non-zero offset and gap, got {} and {} km",
                                            plain(semi_major_axis_offset), plain(in_track_gap)));
    // The aggregate order is offset then gap, matching the DriftOrbit fields the getters and the
    // repr read.
    return {semi_major_axis_offset, in_track_gap};
}

std::string drift_repr(const DriftOrbit& d) {
    return fmt::format("DriftOrbit(semi_major_axis_offset={}, in_track_gap={})", plain(d.semi_major_axis_offset),
                       plain(d.in_track_gap));
}
double seconds_of(const TimeSpan& span) { return span.in_seconds(); }
// The repr does not raise here. When time_of_flight() yields nothing it prints nan, unlike the
// time_of_flight property.
std::string leg_repr(const LambertLeg& leg) {
    const auto flight = leg.time_of_flight();
    return fmt::format("LambertLeg(time_of_flight={} s, total_delta_v={})",
                       plain(flight ? seconds_of(*flight) : std::nan("")), plain(leg.total_delta_v()));
}
// This is the property path for the same value. targeting_value unwraps it, so reading
// time_of_flight on a leg whose flight time cannot be formed ends in an error rather than nan.
TimeSpan leg_flight(const LambertLeg& leg) { return targeting_value(leg.time_of_flight()); }
double leg_total(const LambertLeg& leg) { return leg.total_delta_v(); }

// The lambda captures every argument by reference, and they stay alive in this frame until
// without_gil returns. targeting_value is applied only after that, so any Python error is raised
// with the interpreter lock held again, as the C API requires.
LambertLeg sweep(EphemerisHandle chaser, EphemerisHandle target, DriftOrbit drift, ModifiedJulianDate earliest_departure,
                 ModifiedJulianDate deadline, Duration departure_step, Duration time_of_flight_step, double mean_motion,
                 double mu) {
    // The tables are shared and never changed in place, so reading them without the lock is safe.
    return targeting_value(without_gil([&] {
        // The chaser and target tables are reached through the handles. The drift orbit, epochs,
        // steps, mean_motion and mu are the values this function received.
        return propagation::sweep_lambert_legs(*chaser.table, *target.table, drift, earliest_departure, deadline,
                                               departure_step, time_of_flight_step, mean_motion, mu);
    }));
}


}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<DriftOrbit>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using D = DriftOrbit;
    TypeBuilder builder = class_builder<D>(
        "tarvelo.propagation.DriftOrbit",
        "The far field's arrival target: the target's orbit offset by semi_major_axis_offset (km; positive is higher "
        "and falls behind), reached at a signed in_track_gap (km; positive ahead) that the drift then closes.");
    // The properties registered below have nullptr setters, so from Python the two fields keep the
    // values make_drift_orbit accepted.
    builder.constructor<make_drift_orbit>({req("semi_major_axis_offset"), req("in_track_gap")})
        .def(method<"get_drift_rate", [](PyObject* self, double mean_motion) {
            return copy_of<D>(self).get_drift_rate(mean_motion);
        }>({req("mean_motion")}, "-1.5 n semi_major_axis_offset (km/s)."))
        .def(method<"get_gap_closure_duration", [](PyObject* self, double mean_motion) {
            return copy_of<D>(self).get_gap_closure_duration(mean_motion);
        }>({req("mean_motion")}, "The coast that closes the gap (TimeSpan), or None when the drift never closes it."))
        .def(method<"arrival_state", [](PyObject* self, CartesianState target_state, double mu) {
            return targeting_value(copy_of<D>(self).arrival_state(target_state, mu));
        }>({req("target_state"), req("mu")},
           "The chaser's circular drift-orbit state at the target state's epoch, in its frame (CartesianState)."));
    // field_getter reads the stored member directly. The LambertLeg time_of_flight and
    // total_delta_v below are instead derived_getter calls computed on each read.
    builder.property("semi_major_axis_offset", field_getter<D, &D::semi_major_axis_offset>, nullptr, "km.")
        .property("in_track_gap", field_getter<D, &D::in_track_gap>, nullptr, "km, positive ahead of the target.");
    return value_slots<D, drift_repr>(builder).build();
}

PyTypeObject* ClassBinding<LambertLeg>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using L = LambertLeg;
    TypeBuilder builder = class_builder<L>(
        "tarvelo.propagation.LambertLeg",
        "A single-revolution two-impulse transfer into a drift orbit; vectors inertial, km and km/s.");
    builder.property("departure_epoch", field_getter<L, &L::departure_epoch>, nullptr, "First impulse.")
        .property("arrival_epoch", field_getter<L, &L::arrival_epoch>, nullptr, "Second impulse.")
        .property("departure_delta_v", field_getter<L, &L::departure_delta_v>, nullptr, "km/s.")
        .property("arrival_delta_v", field_getter<L, &L::arrival_delta_v>, nullptr, "km/s.")
        .property("aim_point", field_getter<L, &L::aim_point>, nullptr, "The position the transfer was solved against (km).")
        .property("arrival_velocity", field_getter<L, &L::arrival_velocity>, nullptr,
                  "The velocity the drift orbit wants at arrival (km/s).")
        .property("time_of_flight", derived_getter<L, leg_flight>, nullptr, "arrival_epoch - departure_epoch.")
        .property("total_delta_v", derived_getter<L, leg_total>, nullptr, "Sum of the two impulse magnitudes (km/s).")
        .def(method<"get_trial_burns", [](PyObject* self) { return copy_of<L>(self).get_trial_burns(); }>(
            {}, "The two impulsive TrialBurn values, in the order they are flown."));
    // No constructor is registered. sweep_lambert_legs is what yields a LambertLeg in this file.
    return value_slots<L, leg_repr>(builder).build();
}

}  // namespace tarvelo::py

namespace tarvelo::bindings {

void add_lambert_sweep_functions(PyObject* module) {
    using namespace tarvelo::py::TARVELO_FILE_LOCAL;
    using py::req;
    // Static so that each PyMethodDef outlives registration: one entry plus the null sentinel.
    static PyMethodDef defs[] = {
        py::function<"sweep_lambert_legs", sweep>(
            {req("chaser"), req("target"), req("drift"), req("earliest_departure"), req("deadline"),
             req("departure_step"), req("time_of_flight_step"), req("mean_motion"), req("mu")},
            "The cheapest single-revolution Lambert leg onto the drift orbit over the departure and time-of-flight "
            "grids (LambertLeg)."),
        {nullptr, nullptr, 0, nullptr}};
    for (PyMethodDef* def = defs; def->ml_name; ++def) py::add_function(module, def);
}

}  // namespace tarvelo::bindings
