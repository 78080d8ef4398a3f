// ManeuverPlanFeasibility and ManeuverLimitViolation: verdicts against a satellite's limits.
#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using propagation::ManeuverLimitViolation;
using propagation::ManeuverPlanFeasibility;
using propagation::ViolationKind;

namespace TARVELO_FILE_LOCAL {
using V = ManeuverLimitViolation;

// A BurnSpacing violation keeps its earlier burn in index, so for spacing this property gives None
// and earlier_index gives the value instead.
std::optional<std::uint64_t> index(const V& v) {
    return v.kind == ViolationKind::BurnSpacing ? std::nullopt : std::optional(v.index);
}
std::optional<std::uint64_t> earlier_index(const V& v) {
    return v.kind == ViolationKind::BurnSpacing ? std::optional(v.index) : std::nullopt;
}
std::optional<std::uint64_t> later_index(const V& v) {
    return v.kind == ViolationKind::BurnSpacing ? std::optional(v.later_index) : std::nullopt;
}
// A violation has a single quantity field. It is shown as delta_v, duration or spacing according
// to the kind, and as None under the other two names.
template <ViolationKind K>
std::optional<double> quantity_of(const V& v) {
    return v.kind == K ? std::optional(v.quantity) : std::nullopt;
}
std::string kind(const V& v) { return v.kind_text(); }
double overage(const V& v) { return v.overage(); }
std::string violation_text(const V& v) { return v.text(); }
std::string violation_repr(const V& v) {
    return fmt::format("ManeuverLimitViolation('{}', overage={})", v.kind_text(), text::plain(v.overage()));
}
// later_index is hashed only for spacing violations, the only kind that reports it.
void feed_violation(FieldHash& hash, const V& v) {
    hash.word(static_cast<std::uint64_t>(v.kind)).word(v.index);
    if (v.kind == ViolationKind::BurnSpacing) hash.word(v.later_index);
    hash.number(v.quantity).number(v.limit);
}

using F = ManeuverPlanFeasibility;

// thruster and initial_mass are optional and default to None. A thruster without a mass raises
// ValueError. With no mass, 0.0 goes to F::evaluate, which can only happen with no thruster; a
// mass given without a thruster is passed on as it is.
F evaluate(const Args& a) {
    auto plan = a.get<propagation::ManeuverPlan>(0);
    auto limits = a.get<bodies::ManeuverLimits>(1);
    auto thruster = a.has(2) ? a.get<std::optional<bodies::Thruster>>(2) : std::nullopt;
    auto mass = a.has(3) ? a.get<std::optional<double>>(3) : std::nullopt;
    if (thruster && !mass)
        raise(PyExc_ValueError,
              "initial_mass is required when thruster is given: pass the vehicle's total mass at the first burn [kg]");
    return F::evaluate(plan, limits, thruster, mass.value_or(0.0));
}
bool is_feasible(const F& f) { return f.is_feasible(); }
double delta_v_overage(const F& f) { return f.delta_v_overage(); }
std::string verdict_text(const F& f) { return f.text(); }
std::string verdict_repr(const F& f) {
    return fmt::format("ManeuverPlanFeasibility(is_feasible={}, violations={})", f.is_feasible() ? "True" : "False",
                       f.violations.size());
}
// Hashes the verdict flag, every burn duration in order and the number of violations, but not the
// violations themselves.
void feed_verdict(FieldHash& hash, const F& f) {
    hash.byte(f.is_feasible() ? 1 : 0).word(f.burn_durations.size());
    for (const double d : f.burn_durations) hash.number(d);
    hash.word(f.violations.size());
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<ManeuverLimitViolation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<V>("tarvelo.propagation.ManeuverLimitViolation", "One way a plan misses a manoeuvre limit.")
        .property("kind", derived_getter<V, kind>, nullptr, "\"DeltaVPerBurn\", \"BurnDuration\" or \"BurnSpacing\".")
        .property("index", derived_getter<V, index>, nullptr, "The burn's index, None for a spacing.")
        .property("earlier_index", derived_getter<V, earlier_index>, nullptr, "Spacing only: the earlier burn.")
        .property("later_index", derived_getter<V, later_index>, nullptr, "Spacing only: the later burn.")
        .property("delta_v", derived_getter<V, quantity_of<ViolationKind::DeltaVPerBurn>>, nullptr,
                  "Commanded impulse (km/s), per-burn impulse only.")
        .property("duration", derived_getter<V, quantity_of<ViolationKind::BurnDuration>>, nullptr,
                  "Burn duration (s), duration only.")
        .property("spacing", derived_getter<V, quantity_of<ViolationKind::BurnSpacing>>, nullptr,
                  "End-to-start gap (s), spacing only.")
        .property("limit", field_getter<V, &V::limit>, nullptr, "The limit missed.")
        .property("overage", derived_getter<V, overage>, nullptr, "How far the limit was missed.")
        .slot(Py_tp_richcompare, slot_fn(&value_compare<V>))
        .slot(Py_tp_hash, slot_fn(&value_hash<V, feed_violation>))
        .slot(Py_tp_repr, slot_fn(&value_text<V, violation_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<V, violation_text>))
        .build();
}

// evaluate is the only way Python makes a verdict, as no constructor is registered. Every property
// is read-only.
PyTypeObject* ClassBinding<ManeuverPlanFeasibility>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<F>("tarvelo.propagation.ManeuverPlanFeasibility",
                            "Every manoeuvre limit a plan misses, with the burn durations it was judged on.")
        .def(static_method<"evaluate", evaluate>(
            {req("plan"), req("limits"), opt("thruster", "None"), opt("initial_mass", "None")},
            "The verdict of a plan against limits, with finite burns on `thruster` from `initial_mass` (kg)."))
        .property("is_feasible", derived_getter<F, is_feasible>, nullptr, "No violation.")
        .property("violations", field_getter<F, &F::violations>, nullptr, "Violations in check order.")
        .property("burn_durations", field_getter<F, &F::burn_durations>, nullptr, "Duration per burn (s).")
        .property("delta_v_overage", derived_getter<F, delta_v_overage>, nullptr,
                  "Sum of per-burn impulse overages (km/s).")
        .slot(Py_tp_richcompare, slot_fn(&value_compare<F>))
        .slot(Py_tp_hash, slot_fn(&value_hash<F, feed_verdict>))
        .slot(Py_tp_repr, slot_fn(&value_text<F, verdict_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<F, verdict_text>))
        .build();
}

}  // namespace tarvelo::py
