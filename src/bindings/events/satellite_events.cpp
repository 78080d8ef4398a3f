// CloseApproach, ProximityEvent, ProximityReport, ManeuverEvent and SeparationEvent: the
// read-only records the pair, manoeuvre and separation operations of a satellite return.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/pc_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "bodies/satellite/event_json.hpp"

namespace tarvelo::py {
namespace {

using bodies::CloseApproach;
using bodies::CloseApproachReport;
using bodies::ManeuverReport;
using bodies::ManeuverEvent;
using bodies::ProximityEvent;
using bodies::ProximityReport;
using bodies::SeparationEvent;

namespace TARVELO_FILE_LOCAL {

// Copies the three stored components, in array order, into a CartesianVector for the delta_v
// property. No unit conversion happens here, so the value reaches Python in the units the event
// stores.
elements::CartesianVector maneuver_delta_v(const ManeuverEvent& e) { return {e.delta_v[0], e.delta_v[1], e.delta_v[2]}; }
// Same copy for a separation. The property docs give km/s here but m/s for a manoeuvre, and
// neither helper converts, so the two delta_v properties are not in the same units.
elements::CartesianVector separation_delta_v(const SeparationEvent& e) {
    return {e.delta_v[0], e.delta_v[1], e.delta_v[2]};
}

// Serializes a copy of the wrapped event taken by copy_of, so nothing stays borrowed while the
// JSON text is built.
std::string maneuver_to_json(PyObject* self) { return bodies::maneuver_event_json(copy_of<ManeuverEvent>(self)); }
// The parser returns either an event or an error text. On failure the text is raised as
// ValueError, so only a successful result reaches the move below.
ManeuverEvent maneuver_from_json(std::string payload) {
    auto event = bodies::maneuver_event_from_json(payload);
    if (!event) raise(PyExc_ValueError, event.error());
    return std::move(*event);
}
// Unlike maneuver_to_json, this reads the event in place instead of copying it. The shared borrow
// has to be taken before value_of and must live until serialization returns, which is why it is a
// named local and not a temporary.
std::string separation_to_json(PyObject* self) {
    SharedBorrow borrowed(borrow_of<SeparationEvent>(self));
    return bodies::separation_event_json(value_of<SeparationEvent>(self));
}
// Failure handling mirrors maneuver_from_json. Per the docs of from_json, the child satellite is
// rebuilt by the parser from its state and mass.
SeparationEvent separation_from_json(std::string payload) {
    auto event = bodies::separation_event_from_json(payload);
    if (!event) raise(PyExc_ValueError, event.error());
    return std::move(*event);
}

// The braces follow the declaration order of ProximityReport's fields, where the event list comes
// first and starts empty. The Python constructor exposes only the search range and gate, so a
// report built from Python always has zero rows.
ProximityReport make_proximity_report(time::ModifiedJulianDate start, time::ModifiedJulianDate end, double threshold) {
    return {{}, start, end, threshold};
}
// In CloseApproachReport the row list is declared last, so the empty list goes at the end here,
// unlike the other two reports.
CloseApproachReport make_close_approach_report(time::ModifiedJulianDate start, time::ModifiedJulianDate end,
                                               double threshold) {
    return {start, end, threshold, {}};
}
// Both thresholds are doubles, so swapping them in the braces or in the constructor's argument
// list would compile and silently exchange the distance gate and the velocity gate.
ManeuverReport make_maneuver_report(time::ModifiedJulianDate start, time::ModifiedJulianDate end,
                                    double distance_threshold, double velocity_threshold) {
    return {{}, start, end, distance_threshold, velocity_threshold};
}

// Serves as the sq_length slot of each report type, so Python len() is the row count of the member
// named by Rows. For example, a CloseApproachReport holding three close approaches gives len 3.
// The borrow is held while the vector size is read.
template <typename Report, auto Rows>
Py_ssize_t report_length(PyObject* self) {
    SharedBorrow borrowed(borrow_of<Report>(self));
    return static_cast<Py_ssize_t>((value_of<Report>(self).*Rows).size());
}

// Flattens the manoeuvres into one list of three values per row, in row order. For example, two
// manoeuvres give [vx0, vy0, vz0, vx1, vy1, vz1], and an empty report gives an empty list.
// row_column cannot be used because each row contributes three values instead of one.
PyObject* delta_vs(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<ManeuverReport>(self));
        std::vector<double> out;
        for (const auto& m : value_of<ManeuverReport>(self).maneuvers) out.insert(out.end(), m.delta_v.begin(), m.delta_v.end());
        return to_py(out);
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property passes nullptr as its setter, so a CloseApproach is read-only from Python and can
// only come from the native search.
PyTypeObject* ClassBinding<CloseApproach>::build() {
    using C = CloseApproach;
    return class_builder<C>("tarvelo.events.CloseApproach",
                            "A single close-approach record between two bodies: the refined time of closest "
                            "approach, the two identifiers and the range then.")
        .property("epoch", field_getter<C, &C::epoch>, nullptr, "Time of closest approach.")
        .property("primary_id", field_getter<C, &C::primary_id>, nullptr, "Identifier of the primary body.")
        .property("secondary_id", field_getter<C, &C::secondary_id>, nullptr, "Identifier of the secondary body.")
        .property("distance", field_getter<C, &C::distance>, nullptr, "Range at the time of closest approach (km).")
        .identity_hash()
        .build();
}

// Same read-only pattern as CloseApproach. The start and end epochs bound an interval, and the two
// distances are its extremes.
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
        .identity_hash()
        .build();
}

// Holds a row list plus one column property per field. Index i of epochs, distances, primary_ids
// and secondary_ids all refer to the i-th element of close_approaches.
PyTypeObject* ClassBinding<CloseApproachReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = CloseApproachReport;
    using C = CloseApproach;
    auto builder = class_builder<R>("tarvelo.events.CloseApproachReport",
                                    "The close approaches gathered over a search range; only those whose distance "
                                    "is at most `distance_threshold` are retained.");
    // The collision-probability methods are added to the builder first, and the returned builder
    // carries the rest of the chain. The constructor's argument names must stay in step with
    // make_close_approach_report's parameter order.
    return def_collision_probability_methods(builder)
        .constructor<make_close_approach_report>({req("start"), req("end"), req("distance_threshold")})
        .property("close_approaches", field_getter<R, &R::close_approaches>, nullptr,
                  "A new list of the close approaches, in order.")
        .property("start", field_getter<R, &R::start>, nullptr, "Start of the search range.")
        .property("end", field_getter<R, &R::end>, nullptr, "End of the search range.")
        .property("distance_threshold", field_getter<R, &R::distance_threshold>, nullptr,
                  "Largest range retained (km).")
        .property("epochs", row_column<R, &R::close_approaches, &C::epoch>, nullptr, "TCA of each record.")
        .property("distances", row_column<R, &R::close_approaches, &C::distance>, nullptr,
                  "Range of each record (km).")
        .property("primary_ids", row_column<R, &R::close_approaches, &C::primary_id>, nullptr,
                  "Primary id of each record.")
        .property("secondary_ids", row_column<R, &R::close_approaches, &C::secondary_id>, nullptr,
                  "Secondary id of each record.")
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length<R, &R::close_approaches>))
        .identity_hash()
        .build();
}

// The delta_vs column uses the hand-written getter because each row spans three values, while the
// single-valued columns use row_column.
PyTypeObject* ClassBinding<ManeuverReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = ManeuverReport;
    using M = ManeuverEvent;
    // The four constructor arguments map positionally onto make_maneuver_report. Keep distance
    // before velocity in both places.
    return class_builder<R>("tarvelo.events.ManeuverReport", "The manoeuvres detected over a search range.")
        .constructor<make_maneuver_report>(
            {req("start"), req("end"), req("distance_threshold"), req("velocity_threshold")})
        .property("maneuvers", field_getter<R, &R::maneuvers>, nullptr, "A new list of the manoeuvres, in order.")
        .property("start", field_getter<R, &R::start>, nullptr, "Start of the search range.")
        .property("end", field_getter<R, &R::end>, nullptr, "End of the search range.")
        .property("distance_threshold", field_getter<R, &R::distance_threshold>, nullptr, "Range gate (km).")
        .property("velocity_threshold", field_getter<R, &R::velocity_threshold>, nullptr,
                  "Smallest velocity change admitted (m/s).")
        .property("satellite_ids", row_column<R, &R::maneuvers, &M::satellite_id>, nullptr,
                  "Satellite of each manoeuvre.")
        .property("epochs", row_column<R, &R::maneuvers, &M::epoch>, nullptr, "Epoch of each manoeuvre.")
        .property("delta_vs", delta_vs, nullptr, "vx, vy, vz of each manoeuvre's velocity change (m/s), 3 per row.")
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length<R, &R::maneuvers>))
        .identity_hash()
        .build();
}

// Columns are parallel to events, as in CloseApproachReport. len() counts events.
PyTypeObject* ClassBinding<ProximityReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = ProximityReport;
    using E = ProximityEvent;
    // The constructor can only make an empty report, so the row and column properties of a
    // Python-built report are empty lists.
    return class_builder<R>("tarvelo.events.ProximityReport",
                            "The proximity intervals found over a search range.")
        .constructor<make_proximity_report>({req("start"), req("end"), req("distance_threshold")})
        .property("events", field_getter<R, &R::events>, nullptr, "A new list of the events, in order.")
        .property("primary_ids", row_column<R, &R::events, &E::primary_id>, nullptr, "Primary id of each event.")
        .property("secondary_ids", row_column<R, &R::events, &E::secondary_id>, nullptr, "Secondary id of each event.")
        .property("start_epochs", row_column<R, &R::events, &E::start_epoch>, nullptr, "Start of each event.")
        .property("end_epochs", row_column<R, &R::events, &E::end_epoch>, nullptr, "End of each event.")
        .property("minimum_distances", row_column<R, &R::events, &E::minimum_distance>, nullptr,
                  "Smallest range of each event (km).")
        .property("maximum_distances", row_column<R, &R::events, &E::maximum_distance>, nullptr,
                  "Largest range of each event (km).")
        .property("start", field_getter<R, &R::start>, nullptr, "Start of the search range.")
        .property("end", field_getter<R, &R::end>, nullptr, "End of the search range.")
        .property("distance_threshold", field_getter<R, &R::distance_threshold>, nullptr,
                  "Range gate of the search (km).")
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length<R, &R::events>))
        .identity_hash()
        .build();
}

// to_json and from_json form a round trip through the native event JSON. from_json is static, so
// it is called on the class without an instance.
PyTypeObject* ClassBinding<ManeuverEvent>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using E = ManeuverEvent;
    // delta_v is derived rather than a plain field getter because the stored value is a
    // three-element array, not a CartesianVector.
    return class_builder<E>("tarvelo.events.ManeuverEvent",
                            "A manoeuvre inferred between two versions of one object.")
        .property("satellite_id", field_getter<E, &E::satellite_id>, nullptr, "Identifier of the satellite.")
        .property("epoch", field_getter<E, &E::epoch>, nullptr, "Epoch of the manoeuvre.")
        .property("delta_v", derived_getter<E, maneuver_delta_v>, nullptr,
                  "Velocity after minus velocity before (m/s, TEME).")
        .def(method<"to_json", maneuver_to_json>({}, "The compact JSON text of the event."))
        .def(static_method<"from_json", maneuver_from_json>({req("payload")}, "An event read from its JSON text."))
        .identity_hash()
        .build();
}

// The velocity change here is paired with delta_v_frame, which names its frame, while
// ManeuverEvent's docs fix TEME. The parent and child states are taken at the separation.
PyTypeObject* ClassBinding<SeparationEvent>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using E = SeparationEvent;
    // child is a field getter over the stored satellite. Per its docs, reading it yields a copy,
    // so changing it from Python leaves the event unchanged.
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
        .def(method<"to_json", separation_to_json>({}, "The compact JSON text of the event."))
        .def(static_method<"from_json", separation_from_json>(
            {req("payload")}, "An event read from its JSON text; the child is rebuilt from its state and mass."))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
