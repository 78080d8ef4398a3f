// CloseApproach, ProximityEvent, ProximityReport, ManeuverEvent and SeparationEvent: the
// read-only records the pair, manoeuvre and separation operations of a satellite return.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using bodies::CloseApproach;
using bodies::ManeuverEvent;
using bodies::ProximityEvent;
using bodies::ProximityReport;
using bodies::SeparationEvent;

elements::CartesianVector maneuver_delta_v(const ManeuverEvent& e) { return {e.delta_v[0], e.delta_v[1], e.delta_v[2]}; }
elements::CartesianVector separation_delta_v(const SeparationEvent& e) {
    return {e.delta_v[0], e.delta_v[1], e.delta_v[2]};
}

ProximityReport make_report(time::ModifiedJulianDate start, time::ModifiedJulianDate end, double threshold) {
    return {{}, start, end, threshold};
}

Py_ssize_t report_length(PyObject* self) {
    SharedBorrow borrowed(borrow_of<ProximityReport>(self));
    return static_cast<Py_ssize_t>(value_of<ProximityReport>(self).events.size());
}

}  // namespace

PyTypeObject* ClassBinding<CloseApproach>::build() {
    using C = CloseApproach;
    return class_builder<C>("tarvelo.events.CloseApproach",
                            "A single close-approach record between two bodies: the refined time of closest "
                            "approach, the two identifiers and the range then.")
        .property("epoch", field_getter<C, &C::epoch>, nullptr, "Time of closest approach.")
        .property("primary_id", field_getter<C, &C::primary_id>, nullptr, "Identifier of the primary body.")
        .property("secondary_id", field_getter<C, &C::secondary_id>, nullptr, "Identifier of the secondary body.")
        .property("distance", field_getter<C, &C::distance>, nullptr, "Range at the time of closest approach (km).")
        .build();
}

PyTypeObject* ClassBinding<ProximityEvent>::build() {
    using E = ProximityEvent;
    return class_builder<E>("tarvelo.events.ProximityEvent",
                            "An interval during which two bodies stay within a distance of each other.")
        .property("primary_id", field_getter<E, &E::primary_id>, nullptr, "Identifier of the primary body.")
        .property("secondary_id", field_getter<E, &E::secondary_id>, nullptr, "Identifier of the secondary body.")
        .property("start_epoch", field_getter<E, &E::start_epoch>, nullptr, "First epoch within the distance.")
        .property("end_epoch", field_getter<E, &E::end_epoch>, nullptr, "Last epoch within the distance.")
        .property("minimum_distance", field_getter<E, &E::minimum_distance>, nullptr, "Smallest range (km).")
        .property("maximum_distance", field_getter<E, &E::maximum_distance>, nullptr, "Largest range (km).")
        .build();
}

PyTypeObject* ClassBinding<ProximityReport>::build() {
    using R = ProximityReport;
    return class_builder<R>("tarvelo.events.ProximityReport",
                            "The proximity intervals found over a search range.")
        .constructor<make_report>({req("start"), req("end"), req("distance_threshold")})
        .property("events", field_getter<R, &R::events>, nullptr, "A new list of the events, in order.")
        .property("start", field_getter<R, &R::start>, nullptr, "Start of the search range.")
        .property("end", field_getter<R, &R::end>, nullptr, "End of the search range.")
        .property("distance_threshold", field_getter<R, &R::distance_threshold>, nullptr,
                  "Range gate of the search (km).")
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length))
        .build();
}

PyTypeObject* ClassBinding<ManeuverEvent>::build() {
    using E = ManeuverEvent;
    return class_builder<E>("tarvelo.events.ManeuverEvent",
                            "A manoeuvre inferred between two versions of one object.")
        .property("satellite_id", field_getter<E, &E::satellite_id>, nullptr, "Identifier of the satellite.")
        .property("epoch", field_getter<E, &E::epoch>, nullptr, "Epoch of the manoeuvre.")
        .property("delta_v", derived_getter<E, maneuver_delta_v>, nullptr,
                  "Velocity after minus velocity before (m/s, TEME).")
        .build();
}

PyTypeObject* ClassBinding<SeparationEvent>::build() {
    using E = SeparationEvent;
    return class_builder<E>("tarvelo.events.SeparationEvent",
                            "The provenance and state transition produced by separating one child object.")
        .property("parent_id", field_getter<E, &E::parent_id>, nullptr, "Identifier of the parent.")
        .property("child_id", field_getter<E, &E::child_id>, nullptr, "Identifier of the child.")
        .property("epoch", field_getter<E, &E::epoch>, nullptr, "Epoch of the separation.")
        .property("delta_v", derived_getter<E, separation_delta_v>, nullptr, "Velocity change of the child (km/s).")
        .property("delta_v_frame", field_getter<E, &E::delta_v_frame>, nullptr, "Frame of `delta_v`.")
        .property("parent_state_at_separation", field_getter<E, &E::parent_state_at_separation>, nullptr,
                  "Parent state right after the separation.")
        .property("child_state_at_separation", field_getter<E, &E::child_state_at_separation>, nullptr,
                  "Child state at the separation.")
        .property("child", field_getter<E, &E::child>, nullptr, "A copy of the child satellite.")
        .build();
}

}  // namespace tarvelo::py
