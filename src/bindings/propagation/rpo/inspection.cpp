// InspectionWaypoint, WaypointVisit, VisitPlan and the visit and hop-tour functions, under the
// interpreter lock.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianVector;
using propagation::ClohessyWiltshireModel;
using propagation::InspectionWaypoint;
using propagation::VisitPlan;
using propagation::WaypointVisit;
using text::plain;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

// Returns create's expected unchanged, so the constructor binding receives either the waypoint or
// create's error text. Any checking of the viewpoint, and the tolerance and dwell a new waypoint
// starts with, are decided inside InspectionWaypoint::create.
std::expected<InspectionWaypoint, std::string> make_waypoint(CartesianVector viewpoint) {
    return InspectionWaypoint::create(viewpoint);
}
CartesianVector viewpoint_of(const InspectionWaypoint& w) { return w.viewpoint; }
double tolerance_of(const InspectionWaypoint& w) { return w.tolerance; }
TimeSpan dwell_of(const InspectionWaypoint& w) { return w.dwell; }
// Range is not a stored field. It calls w.range() on every read, and waypoint_repr goes through
// the same call, so the property and the repr show the same number.
double range_of(const InspectionWaypoint& w) { return w.range(); }
// Bound as an instance method, so it receives the Python object rather than the value. It works on
// what copy_of returns and hands back an InspectionWaypoint by value. What happens to a bad
// tolerance is left to InspectionWaypoint::with_tolerance.
InspectionWaypoint with_tolerance(PyObject* self, double tolerance) {
    return copy_of<InspectionWaypoint>(self).with_tolerance(tolerance);
}
// Same pattern as with_tolerance. The Duration argument goes straight to
// InspectionWaypoint::with_dwell, which decides what a non-positive span does.
InspectionWaypoint with_dwell(PyObject* self, Duration dwell) { return copy_of<InspectionWaypoint>(self).with_dwell(dwell); }
// The relative position must be in the same frame and units as viewpoint. Following the Python
// docstring's formula, a viewpoint (1, 0, 0) km with tolerance 0.1 km and a position (1.05, 0, 0)
// km gives 0.1 - 0.05 = 0.05 km.
double margin(PyObject* self, CartesianVector relative_position) {
    return copy_of<InspectionWaypoint>(self).margin(relative_position);
}
// Delegates to the core contains instead of testing margin() here, so the rule at exactly zero
// margin is whatever InspectionWaypoint::contains applies.
bool contains(PyObject* self, CartesianVector relative_position) {
    return copy_of<InspectionWaypoint>(self).contains(relative_position);
}
// Shows the range rather than the viewpoint vector, and converts the dwell TimeSpan to seconds.
// plain formats each double.
std::string waypoint_repr(const InspectionWaypoint& w) {
    return fmt::format("InspectionWaypoint(range={}, tolerance={}, dwell={} s)", plain(w.range()), plain(w.tolerance),
                       plain(w.dwell.in_seconds()));
}

InspectionWaypoint visit_waypoint(const WaypointVisit& v) { return v.waypoint; }
ModifiedJulianDate visit_start(const WaypointVisit& v) { return v.start_epoch; }
ModifiedJulianDate visit_end(const WaypointVisit& v) { return v.end_epoch; }
// Recomputed from the two epochs rather than read from the waypoint, so it is the time actually
// spent and can exceed waypoint.dwell. A visit from start to start + 600 s reports 600 s even when
// the waypoint asks for 300 s. value_or_raise turns a failed epoch subtraction into a Python
// exception.
TimeSpan visit_dwell(const WaypointVisit& v) { return value_or_raise(v.end_epoch.sub(v.start_epoch)); }
// Reuses visit_dwell, so a failed epoch subtraction also raises from repr().
std::string visit_repr(const WaypointVisit& v) {
    return fmt::format("WaypointVisit(dwell={} s)", plain(visit_dwell(v).in_seconds()));
}

std::vector<std::uint64_t> plan_order(const VisitPlan& p) { return p.order; }
std::vector<double> plan_costs(const VisitPlan& p) { return p.hop_costs; }
double plan_total(const VisitPlan& p) { return p.total_delta_v; }
// fmt::join separates the indices with commas, so an order {2, 0, 1} prints as order=[2, 0, 1].
// The per-hop costs are not shown.
std::string plan_repr(const VisitPlan& p) {
    return fmt::format("VisitPlan(order=[{}], total_delta_v={})", fmt::join(p.order, ", "), plain(p.total_delta_v));
}

// TrajectoryArg::with calls the lambda with the RelativeTrajectory it holds and returns the
// lambda's result. Everything is captured by reference, which is sound because the call finishes
// before this frame returns. chief.table is dereferenced to give the chief's ephemeris table.
std::vector<WaypointVisit> find_visits(InspectionWaypoint waypoint, TrajectoryArg trajectory, EphemerisHandle chief,
                                       propagation::RPOConstraints constraints, Duration step) {
    return trajectory.with([&](const propagation::RelativeTrajectory& t) {
        return propagation::find_visits(waypoint, t, *chief.table, constraints, step);
    });
}
// The core returns an optional, which reaches Python as None when not every waypoint is covered.
// The waypoint vector arrives here by value and is passed into the lambda by reference.
std::optional<std::vector<WaypointVisit>> covers_naturally(std::vector<InspectionWaypoint> waypoints,
                                                           TrajectoryArg trajectory, EphemerisHandle chief,
                                                           propagation::RPOConstraints constraints, Duration step) {
    return trajectory.with([&](const propagation::RelativeTrajectory& t) {
        return propagation::covers_naturally(waypoints, t, *chief.table, constraints, step);
    });
}
// order holds indices into waypoints. targeting_value unwraps the core result, so a targeting
// failure leaves this function as an error instead of a number.
double tour_delta_v(std::vector<InspectionWaypoint> waypoints, std::vector<std::uint64_t> order,
                    ClohessyWiltshireModel model, CartesianVector start_position, Duration leg_duration) {
    return targeting_value(propagation::tour_delta_v(waypoints, order, model, start_position, leg_duration));
}
// Same unwrapping as tour_delta_v. The VisitPlan carries the order, the per-hop costs and their
// total.
VisitPlan plan_hop_order(std::vector<InspectionWaypoint> waypoints, ClohessyWiltshireModel model,
                         CartesianVector start_position, Duration leg_duration) {
    return targeting_value(propagation::plan_hop_order(waypoints, model, start_position, leg_duration));
}
// The core result is returned as it is, with no targeting_value unwrapping, unlike the calls
// around it.
TimeSpan default_hop_duration(ClohessyWiltshireModel model) { return propagation::default_hop_duration(model); }
// span is the length of the coast from epoch. The result is unwrapped with targeting_value like
// the other model-based calls.
propagation::ClosedFormTrajectory dwell_coast(ClohessyWiltshireModel model, CartesianVector viewpoint,
                                              ModifiedJulianDate epoch, Duration span) {
    return targeting_value(propagation::dwell_coast(model, viewpoint, epoch, span));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<InspectionWaypoint>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using W = InspectionWaypoint;
    TypeBuilder builder = class_builder<W>(
        "tarvelo.propagation.InspectionWaypoint",
        "A viewpoint in the chief's RIC axes (km) to occupy on a coast: a tolerance sphere about it (default a tenth "
        "of its range) and a dwell inside it (default 300 s). Immutable; with_ methods return changed copies.");
    // Only viewpoint is required. Every property below passes nullptr as its setter, so Python
    // sees them read-only, and changed waypoints come only from the with_ methods.
    builder.constructor<make_waypoint>({req("viewpoint")})
        .property("viewpoint", derived_getter<W, viewpoint_of>, nullptr, "The position to occupy (km, RIC).")
        .property("tolerance", derived_getter<W, tolerance_of>, nullptr, "Radius of the sphere that counts (km).")
        .property("dwell", derived_getter<W, dwell_of>, nullptr, "Time to stay inside the sphere (TimeSpan).")
        .property("range", derived_getter<W, range_of>, nullptr, "|viewpoint| (km).")
        .def(method<"with_tolerance", with_tolerance>(
            {req("tolerance")}, "A copy with the tolerance; a value not finite and positive is ignored."))
        .def(method<"with_dwell", with_dwell>({req("dwell")}, "A copy with the dwell; a span not positive is ignored."))
        .def(method<"margin", margin>({req("relative_position")},
                                      "tolerance - |relative_position - viewpoint| (km): positive inside."))
        .def(method<"contains", contains>({req("relative_position")}, "The margin is at least 0."));
    // value_slots installs waypoint_repr as the repr along with its other value slots. The
    // classifier, plan, plan-set and planner types in planner.cpp instead set Py_tp_repr directly
    // and use identity_hash.
    return value_slots<W, waypoint_repr>(builder).build();
}

PyTypeObject* ClassBinding<WaypointVisit>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using V = WaypointVisit;
    TypeBuilder builder = class_builder<V>(
        "tarvelo.propagation.WaypointVisit",
        "One qualifying visit: inside the waypoint's sphere, inside a condition window and on a coast, for at least "
        "the waypoint's dwell.");
    // No constructor is registered here. Instances reach Python from find_visits, covers_naturally
    // and RPOReport.visits.
    builder.property("waypoint", derived_getter<V, visit_waypoint>, nullptr, "The visited InspectionWaypoint.")
        .property("start_epoch", derived_getter<V, visit_start>, nullptr, "When the qualifying dwell began.")
        .property("end_epoch", derived_getter<V, visit_end>, nullptr, "When it ended.")
        .property("dwell", derived_getter<V, visit_dwell>, nullptr, "end_epoch - start_epoch (TimeSpan).");
    return value_slots<V, visit_repr>(builder).build();
}

PyTypeObject* ClassBinding<VisitPlan>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = VisitPlan;
    TypeBuilder builder = class_builder<P>("tarvelo.propagation.VisitPlan",
                                           "The cheapest order of rest-to-rest hops through a waypoint set.");
    // Also built without a constructor. plan_hop_order is the function in this file that returns
    // one.
    builder.property("order", derived_getter<P, plan_order>, nullptr, "Indices into the waypoint list, in visit order.")
        .property("hop_costs", derived_getter<P, plan_costs>, nullptr, "Delta-v of each hop (km/s), aligned with order.")
        .property("total_delta_v", derived_getter<P, plan_total>, nullptr, "The sum of hop_costs (km/s).");
    return value_slots<P, plan_repr>(builder).build();
}

}  // namespace tarvelo::py

namespace tarvelo::bindings {

void add_inspection_functions(PyObject* module) {
    using namespace tarvelo::py::TARVELO_FILE_LOCAL;
    using py::req;
    // The table is static because CPython keeps pointers to each PyMethodDef in the function
    // objects it creates, so the entries must outlive this call. The final all-null entry is the
    // sentinel.
    static PyMethodDef defs[] = {
        py::function<"find_visits", find_visits>(
            {req("waypoint"), req("trajectory"), req("chief"), req("constraints"), req("step")},
            "The qualifying visits to the waypoint, ascending; the gate set's minimum_duration does not apply."),
        py::function<"covers_naturally", covers_naturally>(
            {req("waypoints"), req("trajectory"), req("chief"), req("constraints"), req("step")},
            "The earliest visit of every waypoint sorted by start, or None when any is not visited."),
        py::function<"tour_delta_v", tour_delta_v>(
            {req("waypoints"), req("order"), req("model"), req("start_position"), req("leg_duration")},
            "Total delta-v (km/s) of rest-to-rest hops through the waypoints in the given order."),
        py::function<"plan_hop_order", plan_hop_order>(
            {req("waypoints"), req("model"), req("start_position"), req("leg_duration")},
            "The cheapest visiting order of at most 8 waypoints; ties go to the lexicographically earlier order."),
        py::function<"default_hop_duration", default_hop_duration>(
            {req("model")}, "A quarter of the relative period, never a singular leg duration."),
        py::function<"dwell_coast", dwell_coast>(
            {req("model"), req("viewpoint"), req("epoch"), req("span")},
            "The coast of a chaser that arrived at the viewpoint at rest in the rotating frame."),
        {nullptr, nullptr, 0, nullptr}};
    // Walks until the sentinel's null ml_name and registers each entry separately through
    // py::add_function.
    for (PyMethodDef* def = defs; def->ml_name; ++def) py::add_function(module, def);
}

}  // namespace tarvelo::bindings
