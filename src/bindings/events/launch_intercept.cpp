// LaunchIntercept and LaunchInterceptReport: screen records, also built by hand; every setter of
// the record list sorts it, and the columns cross the binding once per column.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/launch_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using events::LaunchIntercept;
using events::LaunchInterceptReport;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// `intercept_velocity` and `pc` start empty. The constructor cannot set them;
// `with_intercept_velocity` fills the velocity later.
LaunchIntercept make_intercept(std::string target_id, events::LaunchInterceptMode mode, double min_delta_v,
                               double time_to_intercept, ModifiedJulianDate intercept_epoch, double delta_v_slack) {
    return {std::move(target_id), mode, min_delta_v, time_to_intercept, intercept_epoch, delta_v_slack, {}, {}};
}

// Returns a copy with the velocity set. Because the argument is a `CartesianVector`, this method
// cannot reset the velocity to `None`.
LaunchIntercept with_intercept_velocity(PyObject* self, elements::CartesianVector velocity) {
    LaunchIntercept copy = copy_of<LaunchIntercept>(self);
    copy.intercept_velocity = velocity;
    return copy;
}

// Only the id, mode and cheapest delta-v appear in the repr, with the delta-v formatted by
// `text::plain`.
std::string intercept_text(const LaunchIntercept& i) {
    return fmt::format("LaunchIntercept(target_id='{}', mode='{}', min_delta_v={})", i.target_id,
                       to_string(i.mode), text::plain(i.min_delta_v));
}

// The report starts with no records. `with_intercepts` is how records are added.
LaunchInterceptReport make_report(ModifiedJulianDate launch_epoch, double max_time_of_flight, double budget,
                                  double reach_tolerance) {
    return {launch_epoch, max_time_of_flight, budget, reach_tolerance, {}};
}

// Delegates to the report's own `with_intercepts` on a copy, which keeps launch epoch, horizon,
// budget and tolerance unchanged.
LaunchInterceptReport with_intercepts(PyObject* self, std::vector<LaunchIntercept> intercepts) {
    return copy_of<LaunchInterceptReport>(self).with_intercepts(std::move(intercepts));
}

// Tests a copy of the report. `length` reads the stored value directly without copying.
bool is_empty(PyObject* self) { return copy_of<LaunchInterceptReport>(self).intercepts.empty(); }

std::string report_text(const LaunchInterceptReport& r) {
    return fmt::format("LaunchInterceptReport(intercepts={}, budget={})", r.intercepts.size(), text::plain(r.budget));
}

// Formats a copy of the stored value. The `guard` wrapper surrounds both the formatting and the
// conversion to a Python string.
template <typename T, std::string (*Text)(const T&)>
PyObject* repr(PyObject* self) {
    return guard([&] { return to_py(Text(copy_of<T>(self))); });
}

// Backs `len(report)` with the record count.
Py_ssize_t length(PyObject* self) {
    return static_cast<Py_ssize_t>(value_of<LaunchInterceptReport>(self).intercepts.size());
}

// One column of the records, in report order.
template <typename Column>
auto column(Column&& pick) {
    // The column's element type is deduced from `pick` applied to a record. `decltype` does not
    // evaluate `front()`, so an empty report simply gives an empty vector.
    return [pick](const LaunchInterceptReport& r) {
        std::vector<std::remove_cvref_t<decltype(pick(r.intercepts.front()))>> out;
        out.reserve(r.intercepts.size());
        // A single pass keeps the report's order, so index k of every column refers to the same
        // record.
        for (const LaunchIntercept& i : r.intercepts) out.push_back(pick(i));
        return out;
    };
}

std::vector<std::string> target_ids(const LaunchInterceptReport& r) {
    return column([](const LaunchIntercept& i) { return i.target_id; })(r);
}
std::vector<events::LaunchInterceptMode> modes(const LaunchInterceptReport& r) {
    return column([](const LaunchIntercept& i) { return i.mode; })(r);
}
std::vector<double> min_delta_vs(const LaunchInterceptReport& r) {
    return column([](const LaunchIntercept& i) { return i.min_delta_v; })(r);
}
std::vector<double> times_to_intercept(const LaunchInterceptReport& r) {
    return column([](const LaunchIntercept& i) { return i.time_to_intercept; })(r);
}
std::vector<ModifiedJulianDate> intercept_epochs(const LaunchInterceptReport& r) {
    return column([](const LaunchIntercept& i) { return i.intercept_epoch; })(r);
}
std::vector<double> delta_v_slacks(const LaunchInterceptReport& r) {
    return column([](const LaunchIntercept& i) { return i.delta_v_slack; })(r);
}
// Keeps the optional, so an unrefined record gives an empty entry rather than a zero probability.
std::vector<std::optional<double>> pcs(const LaunchInterceptReport& r) {
    return column([](const LaunchIntercept& i) { return i.pc; })(r);
}
// vx0, vy0, vz0, vx1, ...; a record without a velocity gives three NaN.
std::vector<double> intercept_velocities(const LaunchInterceptReport& r) {
    // The NaN fill keeps exactly three entries per record, so record k's velocity sits at indices
    // 3k, 3k+1 and 3k+2. For example, two records where the second has no velocity give `[vx, vy,
    // vz, NaN, NaN, NaN]`.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> out;
    out.reserve(3 * r.intercepts.size());
    for (const LaunchIntercept& i : r.intercepts) {
        const elements::CartesianVector v = i.intercept_velocity.value_or(elements::CartesianVector{nan, nan, nan});
        out.insert(out.end(), {v.x, v.y, v.z});
    }
    return out;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The six required constructor arguments cover every field except `intercept_velocity` and `pc`.
// All properties are read-only.
PyTypeObject* ClassBinding<LaunchIntercept>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using I = LaunchIntercept;
    return class_builder<I>("tarvelo.events.LaunchIntercept",
                            "One cataloged object an intercept-intent launch can reach: the cheapest delta-v, when, "
                            "by which geometry, and after refinement its probability. Values are stored unchecked.")
        .constructor<make_intercept>({req("target_id"), req("mode"), req("min_delta_v"), req("time_to_intercept"),
                                      req("intercept_epoch"), req("delta_v_slack")})
        .identity_hash()
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr<I, intercept_text>))
        .property("target_id", field_getter<I, &I::target_id>, nullptr, "Constellation key of the target.")
        .property("mode", field_getter<I, &I::mode>, nullptr, "The intercept geometry that flagged the target.")
        .property("min_delta_v", field_getter<I, &I::min_delta_v>, nullptr,
                  "Cheapest delta-v to reach the target over the swept crossings (km/s).")
        .property("time_to_intercept", field_getter<I, &I::time_to_intercept>, nullptr,
                  "Time from liftoff to the cheapest crossing (s).")
        .property("intercept_epoch", field_getter<I, &I::intercept_epoch>, nullptr, "Epoch of the cheapest crossing.")
        .property("delta_v_slack", field_getter<I, &I::delta_v_slack>, nullptr,
                  "The mode's budget minus min_delta_v (km/s).")
        .property("intercept_velocity", field_getter<I, &I::intercept_velocity>, nullptr,
                  "Interceptor velocity at the crossing (km/s, TEME), or None.")
        .property("pc", field_getter<I, &I::pc>, nullptr, "Intercept probability after refinement, or None.")
        .def(method<"with_intercept_velocity", with_intercept_velocity>(
            {req("intercept_velocity")}, "A copy with the interceptor velocity (km/s, TEME) set."))
        .build();
}

// Each column property rebuilds its list from the records on every read. `len()` is served by the
// sequence-length slot.
PyTypeObject* ClassBinding<LaunchInterceptReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = LaunchInterceptReport;
    return class_builder<R>("tarvelo.events.LaunchInterceptReport",
                            "The targets a launch can reach, easiest first (min_delta_v, then time_to_intercept, "
                            "then target_id), with the liftoff epoch, horizon (s), budget (km/s) and reach "
                            "tolerance (km) that scope them.")
        .constructor<make_report>({req("launch_epoch"), req("max_time_of_flight"), req("budget"),
                                   req("reach_tolerance")})
        .identity_hash()
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr<R, report_text>))
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .property("launch_epoch", field_getter<R, &R::launch_epoch>, nullptr, "Liftoff epoch.")
        .property("max_time_of_flight", field_getter<R, &R::max_time_of_flight>, nullptr, "Swept horizon (s).")
        .property("budget", field_getter<R, &R::budget>, nullptr, "The vehicle's ideal delta-v (km/s).")
        .property("reach_tolerance", field_getter<R, &R::reach_tolerance>, nullptr,
                  "Lethal miss distance (km); the refinement's hard-body radius.")
        .property("intercepts", field_getter<R, &R::intercepts>, nullptr, "The records, in report order.")
        .property("target_ids", derived_getter<R, target_ids>, nullptr, "Target ids, in report order.")
        .property("modes", derived_getter<R, modes>, nullptr, "Intercept modes, in report order.")
        .property("min_delta_vs", derived_getter<R, min_delta_vs>, nullptr, "Minimum delta-v (km/s) per record.")
        .property("times_to_intercept", derived_getter<R, times_to_intercept>, nullptr,
                  "Time to intercept (s) per record.")
        .property("intercept_epochs", derived_getter<R, intercept_epochs>, nullptr, "Crossing epoch per record.")
        .property("delta_v_slacks", derived_getter<R, delta_v_slacks>, nullptr, "Delta-v slack (km/s) per record.")
        .property("intercept_velocities", derived_getter<R, intercept_velocities>, nullptr,
                  "Flat vx, vy, vz per record (km/s, TEME); NaN for a record without a velocity.")
        .property("pcs", derived_getter<R, pcs>, nullptr, "Probability per record, None where not refined.")
        .def(method<"with_intercepts", with_intercepts>(
            {req("intercepts")}, "A report with the same scope holding copies of the given records, sorted."))
        .def(method<"is_empty", is_empty>({}, "True when the report holds no records."))
        .build();
}

}  // namespace tarvelo::py
