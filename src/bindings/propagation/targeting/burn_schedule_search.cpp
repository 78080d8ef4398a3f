// BurnScheduleSearch and its results: the search runs with the interpreter lock released and
// raises BurnScheduleSearchError, carrying every rejection, when nothing is reachable and feasible.
#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/relative_waypoint_target.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using namespace propagation;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {
using Reason = BurnScheduleRejectionReason;
using Rejection = BurnScheduleRejection;
using Result = BurnScheduleSearchResult;
using Search = BurnScheduleSearch;

// Only two kinds are reported: any reason that is not unreachable is called Infeasible.
std::string reason_kind(const Reason& r) { return r.is_unreachable() ? "Unreachable" : "Infeasible"; }
// Gives the message only when the reason holds a TargetingError, and None for a feasibility
// verdict.
std::optional<std::string> reason_error(const Reason& r) {
    if (const auto* e = std::get_if<TargetingError>(&r.value)) return e->message();
    return std::nullopt;
}
// Returns a copy of the verdict when the reason holds one, and None when it holds a targeting
// error.
std::optional<ManeuverPlanFeasibility> reason_feasibility(const Reason& r) {
    if (const auto* f = std::get_if<ManeuverPlanFeasibility>(&r.value)) return *f;
    return std::nullopt;
}
std::string reason_text(const Reason& r) { return r.text(); }
std::string reason_repr(const Reason& r) { return fmt::format("BurnScheduleRejectionReason('{}')", reason_kind(r)); }
// Only the variant's alternative index is hashed. All reasons of one kind share a hash value,
// which stays consistent with equality whatever the payloads compare on.
void feed_reason(FieldHash& hash, const Reason& r) { hash.word(r.value.index()); }

std::string rejection_text(const Rejection& r) { return r.text(); }
std::string rejection_repr(const Rejection& r) {
    return fmt::format("BurnScheduleRejection(burn_count={}, reason='{}')", r.burn_count, r.reason.text());
}
// Hashes the burn count, the arrival epoch and the reason's alternative, but not the reason's
// payload.
void feed_rejection(FieldHash& hash, const Rejection& r) {
    hash.word(r.burn_count).epoch(r.arrival_epoch).word(r.reason.value.index());
}

std::string result_repr(const Result& r) {
    return fmt::format("BurnScheduleSearchResult(objective='{}', burn_count={}, rejections={})", to_string(r.objective),
                       r.plan.burn_epochs.size(), r.rejections.size());
}
// Hashes the arrival, the objective and the number of rejections. The plan itself is left out, so
// results that differ only in their plan share a hash.
void feed_result(FieldHash& hash, const Result& r) {
    hash.epoch(r.arrival_epoch).word(static_cast<std::uint64_t>(r.objective)).word(r.rejections.size());
}

// Forwards all five arguments to Search::create, moving the state and the target into it.
Search create(ClohessyWiltshireModel model, elements::CartesianState initial_state, RelativeWaypointTarget target,
              ManeuverObjective objective, ModifiedJulianDate latest_arrival) {
    return Search::create(model, std::move(initial_state), std::move(target), objective, latest_arrival);
}
// Works on a copy, so the Python object it is called on keeps its old thruster and mass. This
// binding sets both fields without checking them.
Search with_propulsion(PyObject* self, bodies::Thruster thruster, double vehicle_mass) {
    Search copy = copy_of<Search>(self);
    copy.thruster = std::move(thruster);
    copy.vehicle_mass = vehicle_mass;
    return copy;
}
// The range goes through the library's with_burn_count_range, whose failure (for example a maximum
// over 1000, per the docstring) comes out through targeting_value.
Search with_burn_count_range(PyObject* self, std::uint64_t minimum, std::uint64_t maximum) {
    return targeting_value(copy_of<Search>(self).with_burn_count_range(minimum, maximum));
}
std::pair<std::uint64_t, std::uint64_t> burn_count_range(const Search& s) {
    return {s.minimum_burn_count, s.maximum_burn_count};
}
std::pair<ModifiedJulianDate, ModifiedJulianDate> arrival_window(const Search& s) {
    return {s.earliest_arrival, s.latest_arrival};
}
std::string search_repr(const Search& s) {
    return fmt::format("BurnScheduleSearch(objective='{}', burn_count_range=({}, {}))", to_string(s.objective),
                       s.minimum_burn_count, s.maximum_burn_count);
}

// Joins each rejection's text with "; " after a fixed prefix: two rejections A and B give "no
// feasible schedule: A; B", and none gives the "not even attempted" text. The exception instance
// is made from the message, given a rejections list attribute, and set as the current error before
// PythonError is thrown.
[[noreturn]] void raise_search_error(const std::vector<Rejection>& rejections) {
    std::string message = "no feasible schedule: ";
    if (rejections.empty()) message += "no candidate was even attempted";
    for (std::size_t i = 0; i < rejections.size(); ++i) message += (i ? "; " : "") + rejections[i].text();
    PyObject* type = bindings::burn_schedule_search_error();
    Ref text = Ref::steal(to_py(message));
    Ref error = Ref::steal(PyObject_CallFunctionObjArgs(type, text.get(), nullptr));
    Ref list = Ref::steal(to_py(rejections));
    if (PyObject_SetAttrString(error.get(), "rejections", list.get()) < 0) throw PythonError{};
    PyErr_SetObject(type, error.get());
    throw PythonError{};
}

// Copies the search out of self while the interpreter lock is still held, because the Python
// object must not be touched once the lock is released. The solve then runs on the copy with the
// lock released, and a failure is raised only after the lock is taken back.
Result solve(PyObject* self) {
    const Search search = copy_of<Search>(self);
    auto result = without_gil([&] { return search.solve(); });
    if (!result) raise_search_error(result.error());
    return std::move(*result);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<BurnScheduleRejectionReason>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<Reason>("tarvelo.propagation.BurnScheduleRejectionReason",
                                 "Why a candidate schedule was turned down: unreachable (a targeting error) or "
                                 "infeasible (a verdict).")
        .property("kind", derived_getter<Reason, reason_kind>, nullptr, "\"Unreachable\" or \"Infeasible\".")
        .property("error", derived_getter<Reason, reason_error>, nullptr, "The targeting error's text, or None.")
        .property("feasibility", derived_getter<Reason, reason_feasibility>, nullptr, "The verdict, or None.")
        .slot(Py_tp_richcompare, slot_fn(&value_compare<Reason>))
        .slot(Py_tp_hash, slot_fn(&value_hash<Reason, feed_reason>))
        .slot(Py_tp_repr, slot_fn(&value_text<Reason, reason_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<Reason, reason_text>))
        .build();
}

PyTypeObject* ClassBinding<BurnScheduleRejection>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<Rejection>("tarvelo.propagation.BurnScheduleRejection", "One candidate the search turned down.")
        .property("burn_count", field_getter<Rejection, &Rejection::burn_count>, nullptr, "Burns of the candidate.")
        .property("arrival_epoch", field_getter<Rejection, &Rejection::arrival_epoch>, nullptr,
                  "The arrival it was solved against.")
        .property("reason", field_getter<Rejection, &Rejection::reason>, nullptr, "Why it was turned down.")
        .slot(Py_tp_richcompare, slot_fn(&value_compare<Rejection>))
        .slot(Py_tp_hash, slot_fn(&value_hash<Rejection, feed_rejection>))
        .slot(Py_tp_repr, slot_fn(&value_text<Rejection, rejection_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<Rejection, rejection_text>))
        .build();
}

PyTypeObject* ClassBinding<BurnScheduleSearchResult>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<Result>("tarvelo.propagation.BurnScheduleSearchResult",
                                 "The winning plan of a burn-schedule search and what was turned down.")
        .property("plan", field_getter<Result, &Result::plan>, nullptr, "The winning plan with its verdict.")
        .property("arrival_epoch", field_getter<Result, &Result::arrival_epoch>, nullptr, "Its arrival epoch.")
        .property("objective", field_getter<Result, &Result::objective>, nullptr, "The objective that selected it.")
        .property("rejections", field_getter<Result, &Result::rejections>, nullptr, "Candidates turned down, in order.")
        .property("latest_infeasible_arrival", field_getter<Result, &Result::latest_infeasible_arrival>, nullptr,
                  "MINIMUM_TIME only: the latest arrival proved infeasible.")
        .slot(Py_tp_richcompare, slot_fn(&value_compare<Result>))
        .slot(Py_tp_hash, slot_fn(&value_hash<Result, feed_result>))
        .slot(Py_tp_repr, slot_fn(&value_text<Result, result_repr>))
        .build();
}

// Unlike the other types in these files, this one has no rich compare and uses identity hashing.
// Two searches with equal settings stay distinct, and each with_* method returns a new object
// rather than changing self.
PyTypeObject* ClassBinding<BurnScheduleSearch>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<Search>("tarvelo.propagation.BurnScheduleSearch",
                                 "Searches evenly spaced burn schedules for the one that best serves an objective; "
                                 "closed form, nothing propagated.")
        .constructor<create>({req("model"), req("initial_state"), req("target"), req("objective"), req("latest_arrival")})
        .def(method<"with_limits", with_field<Search, &Search::limits>>({req("limits")}, "A copy judged on these limits."))
        .def(method<"with_propulsion", with_propulsion>(
            {req("thruster"), req("vehicle_mass")}, "A copy judging finite burns on `thruster` from `vehicle_mass` (kg)."))
        .def(method<"with_burn_count_range", with_burn_count_range>(
            {req("minimum"), req("maximum")}, "A copy with the burn budget replaced (maximum at most 1000)."))
        .def(method<"with_earliest_arrival", with_field<Search, &Search::earliest_arrival>>(
            {req("earliest_arrival")}, "A copy with the earliest arrival replaced (MINIMUM_TIME)."))
        .def(method<"with_arrival_tolerance", with_field<Search, &Search::arrival_tolerance>>(
            {req("arrival_tolerance")}, "A copy with the bisection tolerance (s) replaced."))
        .property("model", field_getter<Search, &Search::model>, nullptr, "The relative-motion model.")
        .property("objective", field_getter<Search, &Search::objective>, nullptr, "The objective.")
        .property("limits", field_getter<Search, &Search::limits>, nullptr, "The manoeuvre limits.")
        .property("burn_count_range", derived_getter<Search, burn_count_range>, nullptr, "(minimum, maximum).")
        .property("arrival_window", derived_getter<Search, arrival_window>, nullptr, "(earliest, latest).")
        .def(method<"solve", solve>({}, "The winner, or BurnScheduleSearchError listing every rejection."))
        .slot(Py_tp_repr, slot_fn(&value_text<Search, search_repr>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
