// RPOProfile and RPOEffectVerdict: the effect asked for and whether a plan delivered it, under
// the interpreter lock.
#include <fmt/format.h>

#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using propagation::InspectionWaypoint;
using propagation::RPOConstraints;
using propagation::RPOEffectVerdict;
using propagation::RPONavigationSigmas;
using propagation::RPOProfile;
using text::plain;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// Validation is left to RPOProfile::create; its error string is the refusal returned through the
// expected.
std::expected<RPOProfile, std::string> make_profile(double range_boundary, ModifiedJulianDate deadline) {
    return RPOProfile::create(range_boundary, deadline);
}

// Calls the member With on a fresh copy of self and returns that copy's result, so the Python
// object is never written. A is the Python-side argument type and is moved into the call.
template <auto With, typename A>
RPOProfile with(PyObject* self, A value) {
    return (copy_of<RPOProfile>(self).*With)(std::move(value));
}

// Works on a copy of the profile, as the other methods here do, so no borrow of self is held.
ModifiedJulianDate earliest_start(PyObject* self, ModifiedJulianDate plan_epoch) {
    return copy_of<RPOProfile>(self).get_earliest_start(plan_epoch);
}
// Returns the gate set for the phase chosen by proximity_operations, taken from a copy.
RPOConstraints governing(PyObject* self, bool proximity_operations) {
    return copy_of<RPOProfile>(self).get_governing_constraints(proximity_operations);
}
// Only target_period comes from the caller. range_boundary and dwell_ratio come from the profile,
// in the classifier's brace-initialisation order.
propagation::RPOPhaseClassifier classifier(PyObject* self, double target_period) {
    const RPOProfile p = copy_of<RPOProfile>(self);
    return {p.range_boundary, target_period, p.dwell_ratio};
}
// Waypoints are shown as a count, not their contents.
std::string profile_repr(const RPOProfile& p) {
    return fmt::format("RPOProfile(range_boundary={}, waypoints={}, dwell_ratio={})", plain(p.range_boundary),
                       p.waypoints.size(), plain(p.dwell_ratio));
}

// The four flags are forwarded in this order to the verdict's brace initialiser. No keep-out entry
// is passed, so this constructor cannot set one.
RPOEffectVerdict make_verdict(bool window_satisfied, bool visits_satisfied, bool deadline_satisfied,
                              bool success_floor_satisfied) {
    return {window_satisfied, visits_satisfied, deadline_satisfied, success_floor_satisfied};
}
// Parameterised by a pointer to a bool member, so one function serves all four flag properties.
template <bool RPOEffectVerdict::*Flag>
bool verdict_flag(const RPOEffectVerdict& v) {
    return v.*Flag;
}
// Delegates to is_satisfied, which per its property doc below also needs the keep-out to have
// held, not just the four flags.
bool satisfied(const RPOEffectVerdict& v) { return v.is_satisfied(); }
// The entry is flattened to an (epoch, range) pair for Python; an absent entry gives None.
std::optional<std::pair<time::ModifiedJulianDate, double>> keep_out_entry(const RPOEffectVerdict& v) {
    if (!v.keep_out_entry) return std::nullopt;
    return std::pair{v.keep_out_entry->epoch, v.keep_out_entry->range};
}
std::string verdict_text(const RPOEffectVerdict& v) { return v.text(); }
// repr wraps the verdict text in quotes inside the class name, while str (set below) is the bare
// text.
std::string verdict_repr(const RPOEffectVerdict& v) { return fmt::format("RPOEffectVerdict('{}')", v.text()); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<RPOProfile>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = RPOProfile;
    // Every property has a null setter, so a profile changes only through the with_ methods, each
    // of which returns a copy.
    TypeBuilder builder = class_builder<P>(
        "tarvelo.propagation.RPOProfile",
        "The effect asked of a proximity operation: one range boundary, a deadline, the waypoints to occupy, three "
        "gate sets, the dispersion sources and a success floor. Immutable; with_ methods return changed copies "
        "and ignore or clamp out-of-range values.");
    // range_boundary and deadline are the only constructor arguments. The other fields start as
    // RPOProfile::create leaves them and change only through with_ copies.
    builder.constructor<make_profile>({req("range_boundary"), req("deadline")})
        .property("range_boundary", field_getter<P, &P::range_boundary>, nullptr,
                  "Km: rendezvous outside, proximity operations inside.")
        .property("deadline", field_getter<P, &P::deadline>, nullptr, "Latest epoch of every requirement.")
        .property("declared_earliest_start", field_getter<P, &P::declared_earliest_start>, nullptr,
                  "The earliest start as declared, or None.")
        .property("dwell_ratio", field_getter<P, &P::dwell_ratio>, nullptr,
                  "Target periods of dwell that make a stay proximity operations.")
        .property("waypoints", field_getter<P, &P::waypoints>, nullptr, "InspectionWaypoint list (a set).")
        .property("phasing_constraints", field_getter<P, &P::phasing_constraints>, nullptr,
                  "Gates of the approach from outside the neighbourhood.")
        .property("rendezvous_constraints", field_getter<P, &P::rendezvous_constraints>, nullptr,
                  "Gates of stays shorter than the dwell threshold.")
        .property("proximity_operations_constraints", field_getter<P, &P::proximity_operations_constraints>,
                  nullptr, "Gates of stays at or past the dwell threshold.")
        .property("navigation_sigmas", field_getter<P, &P::navigation_sigmas>, nullptr,
                  "RPONavigationSigmas at plan start, or None.")
        .property("execution_error_fraction", field_getter<P, &P::execution_error_fraction>, nullptr,
                  "Fraction of each commanded delta-v delivered wrongly.")
        .property("minimum_success_probability", field_getter<P, &P::minimum_success_probability>, nullptr,
                  "Floor on a plan's success probability, in [0, 1].")
        .def(method<"with_earliest_start", with<&P::with_earliest_start, ModifiedJulianDate>>(
            {req("earliest_start")}, "A copy with the declared earliest start."))
        .def(method<"with_dwell_ratio", with<&P::with_dwell_ratio, double>>(
            {req("dwell_ratio")}, "A copy with the ratio when finite and at least 0."))
        .def(method<"with_waypoints", with<&P::with_waypoints, std::vector<InspectionWaypoint>>>(
            {req("waypoints")}, "A copy with this waypoint set, replacing the old one."))
        .def(method<"with_phasing_constraints", with<&P::with_phasing_constraints, RPOConstraints>>(
            {req("phasing")}, "A copy with the phasing gate set."))
        .def(method<"with_rendezvous_constraints", with<&P::with_rendezvous_constraints, RPOConstraints>>(
            {req("rendezvous")}, "A copy with the rendezvous gate set."))
        .def(method<"with_proximity_operations_constraints",
                    with<&P::with_proximity_operations_constraints, RPOConstraints>>(
            {req("proximity_operations")}, "A copy with the proximity-operations gate set."))
        .def(method<"with_navigation_sigmas", with<&P::with_navigation_sigmas, RPONavigationSigmas>>(
            {req("navigation_sigmas")}, "A copy with the navigation sigmas."))
        .def(method<"with_execution_error_fraction", with<&P::with_execution_error_fraction, double>>(
            {req("execution_error_fraction")}, "A copy with the fraction when finite and at least 0."))
        .def(method<"with_minimum_success_probability", with<&P::with_minimum_success_probability, double>>(
            {req("minimum_success_probability")}, "A copy with the floor clamped into [0, 1]; NaN is ignored."))
        .def(method<"get_earliest_start", earliest_start>(
            {req("plan_epoch")}, "The later of the declared earliest start and plan_epoch."))
        .def(method<"get_governing_constraints", governing>(
            {req("proximity_operations")}, "A copy of the gate set governing a stay of that phase."))
        .def(method<"get_classifier", classifier>(
            {req("target_period")}, "The phase classifier of this range boundary and dwell ratio for that period."));
    // value_slots attaches the shared value-type slots, with profile_repr as the text, before the
    // type is built.
    return value_slots<P, profile_repr>(builder).build();
}

PyTypeObject* ClassBinding<RPOEffectVerdict>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using V = RPOEffectVerdict;
    TypeBuilder builder = class_builder<V>(
        "tarvelo.propagation.RPOEffectVerdict",
        "Which of an effect's four requirements a plan met (window, visits, deadline and success floor), and "
        "where its verified flight entered the keep-out sphere, if it did.");
    // All four flags are required arguments. keep_out_entry is read-only and has no constructor
    // argument.
    builder
        .constructor<make_verdict>({req("window_satisfied"), req("visits_satisfied"), req("deadline_satisfied"),
                                    req("success_floor_satisfied")})
        .property("is_window_satisfied", derived_getter<V, verdict_flag<&V::window_satisfied>>, nullptr,
                  "A condition window of the required length was achieved.")
        .property("are_visits_satisfied", derived_getter<V, verdict_flag<&V::visits_satisfied>>, nullptr,
                  "Every waypoint was visited for its dwell.")
        .property("is_deadline_satisfied", derived_getter<V, verdict_flag<&V::deadline_satisfied>>, nullptr,
                  "Every requirement completed by the deadline.")
        .property("is_success_floor_satisfied", derived_getter<V, verdict_flag<&V::success_floor_satisfied>>, nullptr,
                  "The success probability cleared the floor.")
        .property("keep_out_entry", derived_getter<V, keep_out_entry>, nullptr,
                  "(epoch, range km) where the verified flight comes closest to the target inside the governing "
                  "keep-out sphere (minimum_range), between windows and visits too; None when it holds it or was "
                  "not flown.")
        .property("is_satisfied", derived_getter<V, satisfied>, nullptr,
                  "All four hold and the verified flight held the keep-out.");
    // After value_slots sets the repr, tp_str is replaced so that str() yields verdict_text alone.
    return value_slots<V, verdict_repr>(builder).slot(Py_tp_str, slot_fn(&value_text<V, verdict_text>)).build();
}

}  // namespace tarvelo::py
