// ManeuverPlan, ManeuverPlanCorrection and AchievableErrorFloor: immutable values.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/relative_waypoint_target.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using propagation::AchievableErrorFloor;
using propagation::ManeuverPlan;
using propagation::ManeuverPlanCorrection;
using elements::CartesianVector;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// Rejects burn epochs and impulses of different lengths with ValueError before anything is built.
// For example, 3 epochs against 2 impulses raises the message "3 epochs against 2 impulses".
ManeuverPlan create_plan(std::vector<ModifiedJulianDate> epochs, std::vector<CartesianVector> delta_vs,
                         std::string dynamics_model, bool determined) {
    if (epochs.size() != delta_vs.size())
        raise(PyExc_ValueError, fmt::format("burn_epochs and delta_vs must be index-aligned: {} epochs against {} impulses",
                                            epochs.size(), delta_vs.size()));
    // Arguments are moved into the aggregate, and the two trailing members are value-initialized,
    // so a new plan carries nothing attached.
    return {std::move(epochs), std::move(delta_vs), std::move(dynamics_model), determined, {}, {}};
}

// Counts the epochs; because create_plan rejects unequal lengths, this also equals the number of
// impulses.
std::uint64_t burn_count(const ManeuverPlan& p) { return p.burn_epochs.size(); }
double total_delta_v(const ManeuverPlan& p) { return p.total_delta_v(); }

// Works on a copy of the native value, so the Python object it was called on keeps its old verdict
// and a new plan is returned.
ManeuverPlan with_feasibility(PyObject* self, propagation::ManeuverPlanFeasibility verdict) {
    return copy_of<ManeuverPlan>(self).with_feasibility(std::move(verdict));
}
// Same copy-then-replace pattern as with_feasibility, but it assigns the record straight onto the
// copy.
ManeuverPlan with_correction(PyObject* self, ManeuverPlanCorrection correction) {
    ManeuverPlan copy = copy_of<ManeuverPlan>(self);
    copy.correction = std::move(correction);
    return copy;
}

// The verdict and the record do not enter: a plan hashes alike before and after either is attached.
void feed_plan(FieldHash& hash, const ManeuverPlan& p) {
    // The leading count marks where the epochs end and the impulses begin. With 2 burns, 8 count
    // bytes come first, then 2×16 epoch bytes and 2×24 impulse bytes, which makes 88 bytes before
    // the model text.
    hash.word(p.burn_epochs.size());
    for (const auto& e : p.burn_epochs) hash.epoch(e);
    // Each component goes through number, so -0.0 and 0.0, which compare equal, also feed
    // identical bytes.
    for (const auto& v : p.delta_vs) hash.number(v.x).number(v.y).number(v.z);
    // The text is closed by 0xFF before the flag byte, so the flag can never be read as part of
    // the model name.
    hash.text(p.dynamics_model).byte(p.determined ? 1 : 0);
}
// Shows only the summary (count, total and model), not the epochs or impulses themselves.
std::string plan_repr(const ManeuverPlan& p) {
    return fmt::format("ManeuverPlan(burn_count={}, total_delta_v={}, dynamics_model='{}')", p.burn_epochs.size(),
                       text::plain(p.total_delta_v()), p.dynamics_model);
}

// The stage enters as its integer value. Residuals, floor, axis, duration fraction and fuel are
// left out, which keeps equal records hashing alike while allowing more collisions.
void feed_correction(FieldHash& hash, const ManeuverPlanCorrection& c) {
    hash.word(static_cast<std::uint64_t>(c.stage)).word(c.iterations).word(c.truth_propagations).number(c.residual_ratio);
}
// str uses the record's native text, while repr uses the compact form below.
std::string correction_text(const ManeuverPlanCorrection& c) { return c.text(); }
std::string correction_repr(const ManeuverPlanCorrection& c) {
    return fmt::format("ManeuverPlanCorrection(stage='{}', iterations={}, residual_ratio={})", to_string(c.stage),
                       c.iterations, text::plain(c.residual_ratio));
}

// Only the model's mean motion reaches the native estimate; the plan and model are taken by value
// from Python.
AchievableErrorFloor estimate(ManeuverPlan plan, propagation::ClohessyWiltshireModel model, ModifiedJulianDate arrival,
                              double fraction) {
    return AchievableErrorFloor::estimate(plan, model.mean_motion, arrival, fraction);
}
// Runs on a copy of the floor; a nullopt result becomes None in Python.
std::optional<propagation::TargetDirection> find_unachievable_axis(PyObject* self,
                                                                    propagation::RelativeWaypointTarget target) {
    return copy_of<AchievableErrorFloor>(self).find_unachievable_axis(target);
}
// All three fields enter as numbers, so a floor computed with fraction -0.0 hashes like one with
// 0.0.
void feed_floor(FieldHash& hash, const AchievableErrorFloor& f) {
    hash.number(f.position).number(f.velocity).number(f.execution_fraction);
}
std::string floor_repr(const AchievableErrorFloor& f) {
    return fmt::format("AchievableErrorFloor(position={}, velocity={}, execution_fraction={})", text::plain(f.position),
                       text::plain(f.velocity), text::plain(f.execution_fraction));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Properties have no setters, so the plan is read-only; the with_ methods are the only way to
// derive a changed plan. Equality uses the native ==, hash feeds feed_plan, and repr and str give
// the same text.
PyTypeObject* ClassBinding<ManeuverPlan>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = ManeuverPlan;
    return class_builder<P>("tarvelo.propagation.ManeuverPlan",
                            "Impulses (km/s, the chief's RIC axes at each burn's own epoch) at burn epochs, with the "
                            "model that produced them and, once attached, a feasibility verdict and a correction record.")
        .constructor<create_plan>({req("burn_epochs"), req("delta_vs"), req("dynamics_model"), req("determined")})
        .property("burn_epochs", field_getter<P, &P::burn_epochs>, nullptr, "Burn epochs in schedule order.")
        .property("delta_vs", field_getter<P, &P::delta_vs>, nullptr, "Impulse per burn (km/s, RIC).")
        .property("dynamics_model", field_getter<P, &P::dynamics_model>, nullptr, "Name of the producing model.")
        .property("burn_count", derived_getter<P, burn_count>, nullptr, "Number of burns.")
        .property("total_delta_v", derived_getter<P, total_delta_v>, nullptr, "Sum of impulse magnitudes (km/s).")
        .property("is_determined", field_getter<P, &P::determined>, nullptr, "Whether the system was square.")
        .property("feasibility", field_getter<P, &P::feasibility>, nullptr, "The attached verdict, or None.")
        .property("correction", field_getter<P, &P::correction>, nullptr, "The attached correction record, or None.")
        .def(method<"with_feasibility", with_feasibility>({req("feasibility")}, "A copy carrying this verdict."))
        .def(method<"with_correction", with_correction>({req("correction")}, "A copy carrying this record."))
        .slot(Py_tp_richcompare, slot_fn(&value_compare<P>))
        .slot(Py_tp_hash, slot_fn(&value_hash<P, feed_plan>))
        .slot(Py_tp_repr, slot_fn(&value_text<P, plan_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<P, plan_repr>))
        .build();
}

// No constructor is declared in this builder, so Python code reads records but does not create
// them here; str and repr differ, using correction_text and correction_repr.
PyTypeObject* ClassBinding<ManeuverPlanCorrection>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = ManeuverPlanCorrection;
    return class_builder<C>("tarvelo.propagation.ManeuverPlanCorrection",
                            "How a plan was corrected to truth: stage, truth propagations, arrival miss and the "
                            "accuracy the plan can deliver.")
        .property("stage", field_getter<C, &C::stage>, nullptr, "The stage that produced the plan.")
        .property("iterations", field_getter<C, &C::iterations>, nullptr, "Trial flights of the reporting stage.")
        .property("truth_propagations", field_getter<C, &C::truth_propagations>, nullptr, "Trial flights of both stages.")
        .property("position_residual", field_getter<C, &C::position_residual>, nullptr,
                  "Target centre minus achieved position (km, RIC).")
        .property("velocity_residual", field_getter<C, &C::velocity_residual>, nullptr,
                  "Target velocity minus achieved (km/s), or None when velocity is unconstrained.")
        .property("residual_ratio", field_getter<C, &C::residual_ratio>, nullptr, "Miss in units of the tolerance.")
        .property("achievable_error", field_getter<C, &C::achievable_error>, nullptr, "Floor of the corrected plan.")
        .property("unachievable_axis", field_getter<C, &C::unachievable_axis>, nullptr,
                  "First axis whose tolerance is under the seed's floor, or None.")
        .property("burn_duration_fraction", field_getter<C, &C::burn_duration_fraction>, nullptr,
                  "Longest burn over the relative period.")
        .property("fuel_consumed", field_getter<C, &C::fuel_consumed>, nullptr, "Propellant of the final flight (kg).")
        .slot(Py_tp_richcompare, slot_fn(&value_compare<C>))
        .slot(Py_tp_hash, slot_fn(&value_hash<C, feed_correction>))
        .slot(Py_tp_repr, slot_fn(&value_text<C, correction_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<C, correction_text>))
        .build();
}

// Instances come from the static estimate. No str slot is set, so Python's default str falls back
// to this repr.
PyTypeObject* ClassBinding<AchievableErrorFloor>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using F = AchievableErrorFloor;
    return class_builder<F>("tarvelo.propagation.AchievableErrorFloor",
                            "Arrival error bounds when each impulse is executed wrongly by a fraction of its size.")
        .def(static_method<"estimate", estimate>(
            {req("plan"), req("model"), req("arrival_epoch"), req("execution_fraction")},
            "The floor of a plan at the arrival epoch."))
        .property("position", field_getter<F, &F::position>, nullptr, "Position bound (km).")
        .property("velocity", field_getter<F, &F::velocity>, nullptr, "Velocity bound (km/s, static convention).")
        .property("execution_fraction", field_getter<F, &F::execution_fraction>, nullptr, "|fraction| used.")
        .def(method<"find_unachievable_axis", find_unachievable_axis>(
            {req("target")}, "The first constrained axis whose tolerance sits under the floor, or None."))
        .slot(Py_tp_richcompare, slot_fn(&value_compare<F>))
        .slot(Py_tp_hash, slot_fn(&value_hash<F, feed_floor>))
        .slot(Py_tp_repr, slot_fn(&value_text<F, floor_repr>))
        .build();
}

}  // namespace tarvelo::py
