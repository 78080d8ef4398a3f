// RPOStay, RPOPhaseClassifier and the planner: its plans, reports, rejections and plan sets. The
// solve runs without the interpreter lock on the planner's own copies.
#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/borrow.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using propagation::RPOFamilyRejection;
using propagation::RPOPhaseClassifier;
using propagation::RPOPlan;
using propagation::RPOPlanner;
using propagation::RPOPlanSet;
using propagation::RPOReport;
using propagation::RPOStay;
using text::plain;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

// Spelled as Python's literals so the reprs read like constructor arguments.
const char* flag(bool value) { return value ? "True" : "False"; }

// --- RPOStay ---
RPOStay make_stay(ModifiedJulianDate start_epoch, ModifiedJulianDate end_epoch, bool proximity_operations) {
    // The aggregate order is start, end, then the flag. The flag is stored as given rather than
    // derived from the dwell, and the two epochs are not compared here.
    return {start_epoch, end_epoch, proximity_operations};
}
// Both the dwell property and the repr go through here. value_or_raise turns a failed epoch
// subtraction into a Python exception.
TimeSpan stay_dwell(const RPOStay& s) { return value_or_raise(s.end_epoch.sub(s.start_epoch)); }
bool stay_proximity(const RPOStay& s) { return s.is_proximity_operations; }
// This is the exact negation of the stored flag, so each stay reports exactly one of rendezvous or
// proximity operations.
bool stay_rendezvous(const RPOStay& s) { return !s.is_proximity_operations; }
std::string stay_repr(const RPOStay& s) {
    return fmt::format("RPOStay(dwell={} s, proximity_operations={})", plain(stay_dwell(s).in_seconds()),
                       flag(s.is_proximity_operations));
}

// --- RPOPhaseClassifier ---
RPOPhaseClassifier make_classifier(double range_boundary, double target_period) {
    // The ratio starts at DEFAULT_DWELL_RATIO. The constructor does not take it, so a different
    // ratio needs with_dwell_ratio.
    return {range_boundary, target_period, propagation::DEFAULT_DWELL_RATIO};
}
// c is a local value, so assigning the ratio leaves self unchanged. The ratio is stored as given,
// with no range check in this binding.
RPOPhaseClassifier with_dwell_ratio(PyObject* self, double dwell_ratio) {
    RPOPhaseClassifier c = copy_of<RPOPhaseClassifier>(self);
    c.dwell_ratio = dwell_ratio;
    return c;
}
double classifier_boundary(const RPOPhaseClassifier& c) { return c.range_boundary; }
double classifier_period(const RPOPhaseClassifier& c) { return c.target_period; }
double classifier_ratio(const RPOPhaseClassifier& c) { return c.dwell_ratio; }
// The threshold in seconds is ratio times period. For example, a ratio of 0.5 with a 5400 s period
// gives 2700 s. Per the RPOStay docstring, stays whose dwell reaches it are the
// proximity-operations ones.
TimeSpan classifier_threshold(const RPOPhaseClassifier& c) { return TimeSpan::from_seconds(c.dwell_ratio * c.target_period); }
std::vector<RPOStay> classify(PyObject* self, TrajectoryArg trajectory, EphemerisHandle chief, Duration step) {
    // The classifier is taken out of self before the call so the lambda captures a local.
    const RPOPhaseClassifier c = copy_of<RPOPhaseClassifier>(self);
    return trajectory.with([&](const propagation::RelativeTrajectory& t) {
        // The trailing true is fixed in this binding, so Python callers cannot pass a different
        // value.
        return c.classify(t, *chief.table, step, true);
    });
}
std::string classifier_repr(const RPOPhaseClassifier& c) {
    // target_period is left out of the repr; only the boundary and the ratio show.
    return fmt::format("RPOPhaseClassifier(range_boundary={}, dwell_ratio={})", plain(c.range_boundary),
                       plain(c.dwell_ratio));
}

// --- RPOReport ---
propagation::RelativeOrbitFamily report_family(const RPOReport& r) { return r.family; }
bool report_proximity(const RPOReport& r) { return r.is_proximity_operations; }
std::string report_phase(const RPOReport& r) { return r.governing_phase(); }
// These getters return the report's vectors and optionals by value, so each Python read converts a
// fresh copy.
std::vector<propagation::RPOWindow> report_windows(const RPOReport& r) { return r.windows; }
// longest_window and binding_gate are computed by the report on every read rather than stored.
std::optional<propagation::RPOWindow> report_longest(const RPOReport& r) { return r.longest_window(); }
std::vector<propagation::WaypointVisit> report_visits(const RPOReport& r) { return r.visits; }
std::vector<std::uint64_t> report_order(const RPOReport& r) { return r.visit_order; }
std::vector<propagation::RPOGateMargin> report_margins(const RPOReport& r) { return r.gate_margins; }
std::optional<propagation::RPOGateMargin> report_binding(const RPOReport& r) { return r.binding_gate(); }
double report_probability(const RPOReport& r) { return r.success_probability; }
std::optional<ModifiedJulianDate> report_completion(const RPOReport& r) { return r.effect_completion; }
propagation::RPOEffectVerdict report_verdict(const RPOReport& r) { return r.verdict; }
bool report_satisfied(const RPOReport& r) { return r.is_satisfied(); }
std::optional<propagation::ManeuverPlanCorrection> report_correction(const RPOReport& r) { return r.correction; }
std::optional<TimeSpan> report_agreement(const RPOReport& r) { return r.truth_agreement; }
std::string report_str(const RPOReport& r) {
    const auto longest = r.longest_window();
    // With no window the hours fall back to 0.0 instead of raising. A 2.5 h longest window prints
    // as 2.50 h.
    const double hours = longest ? value_or_raise(longest->end_epoch.sub(longest->start_epoch)).in_hours() : 0.0;
    // The probability gets three decimals, so 0.8 shows as 0.800, and the verdict text follows an
    // em dash.
    return fmt::format("{} under {}: {:.2f} h window, {} visits, P(success) {:.3f} \u2014 {}", to_string(r.family),
                       r.governing_phase(), hours, r.visits.size(), r.success_probability, r.verdict.text());
}
// The repr wraps the whole str() summary in RPOReport('...').
std::string report_repr(const RPOReport& r) { return fmt::format("RPOReport('{}')", report_str(r)); }

// --- RPOFamilyRejection ---
propagation::RelativeOrbitFamily rejection_family(const RPOFamilyRejection& r) { return r.family; }
std::string rejection_reason(const RPOFamilyRejection& r) { return r.reason; }
// Serves as str() and, quoted, inside the repr: the family name, a colon, then the reason.
std::string rejection_str(const RPOFamilyRejection& r) { return fmt::format("{}: {}", to_string(r.family), r.reason); }
std::string rejection_repr(const RPOFamilyRejection& r) { return fmt::format("RPOFamilyRejection('{}')", rejection_str(r)); }

// --- RPOPlan ---
propagation::RelativeOrbitFamily plan_family(const RPOPlan& p) { return p.family; }
elements::CartesianState plan_insertion(const RPOPlan& p) { return p.insertion_state; }
std::optional<propagation::ManeuverPlan> plan_transfer(const RPOPlan& p) { return p.transfer; }
std::vector<ModifiedJulianDate> plan_family_epochs(const RPOPlan& p) { return p.family_burn_epochs; }
std::vector<elements::CartesianVector> plan_family_dvs(const RPOPlan& p) { return p.family_delta_vs; }
std::vector<ModifiedJulianDate> plan_hop_epochs(const RPOPlan& p) { return p.hop_burn_epochs; }
std::vector<elements::CartesianVector> plan_hop_dvs(const RPOPlan& p) { return p.hop_delta_vs; }
std::vector<bodies::TrialBurn> plan_far_field(const RPOPlan& p) { return p.far_field_burns; }
std::optional<propagation::Handoff> plan_handoff(const RPOPlan& p) { return p.handoff; }
RPOReport plan_report(const RPOPlan& p) { return p.report; }
// The last four plan getters call RPOPlan methods rather than reading fields, so their values are
// computed on each read.
double plan_total(const RPOPlan& p) { return p.total_delta_v(); }
std::uint64_t plan_burns(const RPOPlan& p) { return p.burn_count(); }
std::optional<ModifiedJulianDate> plan_completion(const RPOPlan& p) { return p.effect_completion(); }
double plan_probability(const RPOPlan& p) { return p.success_probability(); }
std::string plan_repr(const RPOPlan& p) {
    return fmt::format("RPOPlan(family={}, total_delta_v={}, burns={})", to_string(p.family), plain(p.total_delta_v()),
                       p.burn_count());
}

// --- RPOPlanSet ---
RPOPlan set_best(const RPOPlanSet& s) { return s.best; }
std::vector<RPOPlan> set_alternatives(const RPOPlanSet& s) { return s.alternatives; }
std::vector<RPOFamilyRejection> set_rejections(const RPOPlanSet& s) { return s.rejections; }
// plans() is assembled by the set itself. Its Python docstring gives the order as best first, then
// the alternatives.
std::vector<RPOPlan> set_plans(const RPOPlanSet& s) { return s.plans(); }
std::string set_repr(const RPOPlanSet& s) {
    // best is a plain plan, not an optional, so the count is the alternatives plus one. With two
    // alternatives the repr shows plans=3.
    return fmt::format("RPOPlanSet(plans={}, rejections={})", s.alternatives.size() + 1, s.rejections.size());
}

// --- RPOPlanner ---
RPOPlanner make_planner(bodies::Satellite chaser, bodies::Satellite target, propagation::RPOProfile profile,
                        propagation::ManeuverObjective objective) {
    // The satellites and the profile are moved into the planner, and the objective is passed as
    // is. scan_step, arc_step and truth_verification keep RPOPlanner's own initial values until a
    // with_ method replaces them.
    return {std::move(chaser), std::move(target), std::move(profile), objective};
}
propagation::RPOProfile planner_profile(const RPOPlanner& p) { return p.profile; }
propagation::ManeuverObjective planner_objective(const RPOPlanner& p) { return p.objective; }
// Field is a pointer to an RPOPlanner member, and A is the argument type Python converts to. One
// template serves the two Duration steps and the boolean flag, and A must be assignable to the
// member's type.
template <auto Field, typename A>
RPOPlanner with_field(PyObject* self, A value) {
    RPOPlanner copy = copy_of<RPOPlanner>(self);
    // copy is a local value, so the assignment changes only the returned planner, never self.
    copy.*Field = value;
    return copy;
}
[[noreturn]] void raise_plan_error(const propagation::RPOPlanError& error) {
    // Targeting errors take raise_targeting_error's own mapping to Python exceptions.
    if (const auto* targeting = std::get_if<propagation::TargetingError>(&error.value))
        raise_targeting_error(*targeting);
    // Every other error becomes ValueError when is_value_error() holds and RuntimeError otherwise,
    // with error.text() as the message. [[noreturn]] lets solve go on without a return after
    // calling this.
    raise(error.is_value_error() ? PyExc_ValueError : PyExc_RuntimeError, error.text());
}
RPOPlanSet solve(PyObject* self) {
    // The shared borrow is taken before value_of and lives to the end of the function. It spans
    // the lock-free call that reads the planner through a reference into self.
    SharedBorrow borrowed(borrow_of<RPOPlanner>(self));
    const RPOPlanner& planner = value_of<RPOPlanner>(self);
    auto result = without_gil([&] { return planner.solve(); });
    // The error is looked at only after without_gil returns, so raise_plan_error runs with the
    // interpreter lock held.
    if (!result) raise_plan_error(result.error());
    // The plan set is moved out of the expected rather than copied.
    return std::move(*result);
}
std::string planner_repr(const RPOPlanner& p) {
    // Shows only the objective and the profile's range boundary.
    return fmt::format("RPOPlanner(objective={}, range_boundary={})", to_string(p.objective),
                       plain(p.profile.range_boundary));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<RPOStay>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = RPOStay;
    TypeBuilder builder = class_builder<S>("tarvelo.propagation.RPOStay",
                                           "One stay inside the range boundary and the phase its dwell gives it.");
    // Unlike the types only the planner produces, RPOStay has a constructor, so Python code can
    // build stays directly. Its flag argument is not checked against any dwell threshold.
    builder.constructor<make_stay>({req("start_epoch"), req("end_epoch"), req("proximity_operations")})
        .property("start_epoch", field_getter<S, &S::start_epoch>, nullptr, "When the chaser entered the boundary.")
        .property("end_epoch", field_getter<S, &S::end_epoch>, nullptr, "When it left, or the span's end.")
        .property("dwell", derived_getter<S, stay_dwell>, nullptr, "end_epoch - start_epoch.")
        .property("is_proximity_operations", derived_getter<S, stay_proximity>, nullptr,
                  "The dwell reached the threshold: the proximity-operations gate set governs.")
        .property("is_rendezvous", derived_getter<S, stay_rendezvous>, nullptr, "The complement.");
    return value_slots<S, stay_repr>(builder).build();
}

PyTypeObject* ClassBinding<RPOPhaseClassifier>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = RPOPhaseClassifier;
    // Built as a single chain that sets Py_tp_repr directly and calls identity_hash, instead of
    // going through value_slots as the waypoint, visit and report types do.
    return class_builder<C>("tarvelo.propagation.RPOPhaseClassifier",
                            "Rendezvous or proximity operations: each stay inside the range boundary, classified by "
                            "its dwell against dwell_ratio target periods.")
        .constructor<make_classifier>({req("range_boundary"), req("target_period")})
        .def(method<"with_dwell_ratio", with_dwell_ratio>({req("dwell_ratio")}, "A copy with the ratio replaced."))
        .property("range_boundary", derived_getter<C, classifier_boundary>, nullptr, "Km.")
        .property("target_period", derived_getter<C, classifier_period>, nullptr, "Seconds.")
        .property("dwell_ratio", derived_getter<C, classifier_ratio>, nullptr, "Target periods.")
        .property("dwell_threshold", derived_getter<C, classifier_threshold>, nullptr,
                  "dwell_ratio x target_period as a TimeSpan.")
        .def(method<"classify", classify>({req("trajectory"), req("chief"), req("step")},
                                          "The stays inside the boundary, ascending."))
        .slot(Py_tp_repr, slot_fn(&value_text<C, classifier_repr>))
        .identity_hash()
        .build();
}

PyTypeObject* ClassBinding<RPOReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = RPOReport;
    TypeBuilder builder = class_builder<R>("tarvelo.propagation.RPOReport",
                                           "What a plan achieves and the evidence for it.");
    builder.property("family", derived_getter<R, report_family>, nullptr, "The family of the geometry.")
        .property("is_proximity_operations", derived_getter<R, report_proximity>, nullptr,
                  "The proximity-operations gate set governed.")
        .property("governing_phase", derived_getter<R, report_phase>, nullptr,
                  "\"proximity operations\" or \"rendezvous\".")
        .property("windows", derived_getter<R, report_windows>, nullptr, "The condition windows, ascending.")
        .property("longest_window", derived_getter<R, report_longest>, nullptr,
                  "The longest window (the later on ties), or None.")
        .property("visits", derived_getter<R, report_visits>, nullptr, "The visits in the order taken.")
        .property("visit_order", derived_getter<R, report_order>, nullptr, "Waypoint indices, aligned with visits.")
        .property("gate_margins", derived_getter<R, report_margins>, nullptr, "Ascending by z-score.")
        .property("binding_gate", derived_getter<R, report_binding>, nullptr, "The first gate margin, or None.")
        .property("success_probability", derived_getter<R, report_probability>, nullptr, "0..1.")
        .property("effect_completion", derived_getter<R, report_completion>, nullptr,
                  "When every requirement is met, or None.")
        .property("verdict", derived_getter<R, report_verdict>, nullptr, "The RPOEffectVerdict.")
        .property("is_satisfied", derived_getter<R, report_satisfied>, nullptr,
                  "All four verdict flags hold and the verified flight held the keep-out.")
        .property("correction", derived_getter<R, report_correction>, nullptr,
                  "The transfer's correction against truth, or None when never corrected.")
        .property("truth_agreement", derived_getter<R, report_agreement>, nullptr,
                  "Largest window-edge movement under truth, or None when never flown.");
    // RPOReport gets both slots: the repr from value_slots and a separate Py_tp_str with
    // report_str's one-line summary.
    return value_slots<R, report_repr>(builder).slot(Py_tp_str, slot_fn(&value_text<R, report_str>)).build();
}

PyTypeObject* ClassBinding<RPOFamilyRejection>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = RPOFamilyRejection;
    TypeBuilder builder = class_builder<R>("tarvelo.propagation.RPOFamilyRejection",
                                           "A family that produced no plan, and why.");
    builder.property("family", derived_getter<R, rejection_family>, nullptr, "The family.")
        .property("reason", derived_getter<R, rejection_reason>, nullptr, "Why, in the operator's terms.");
    // Same pairing as RPOReport: str gives family and reason, and the repr quotes that text.
    return value_slots<R, rejection_repr>(builder).slot(Py_tp_str, slot_fn(&value_text<R, rejection_str>)).build();
}

PyTypeObject* ClassBinding<RPOPlan>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = RPOPlan;
    // No constructor is registered; plans reach Python inside the RPOPlanSet that solve returns.
    return class_builder<P>("tarvelo.propagation.RPOPlan",
                            "One plan: the geometry's family, the transfer into it, its own, hop and far-field "
                            "burns, and the report of what it achieves.")
        .property("family", derived_getter<P, plan_family>, nullptr, "The family of the geometry.")
        .property("insertion_state", derived_getter<P, plan_insertion>, nullptr,
                  "The relative state the transfer targets (RIC, static convention).")
        .property("transfer", derived_getter<P, plan_transfer>, nullptr, "The ManeuverPlan, or None.")
        .property("family_burn_epochs", derived_getter<P, plan_family_epochs>, nullptr, "The geometry's impulses.")
        .property("family_delta_vs", derived_getter<P, plan_family_dvs>, nullptr, "Km/s, RIC.")
        .property("hop_burn_epochs", derived_getter<P, plan_hop_epochs>, nullptr, "The hop-tour impulses.")
        .property("hop_delta_vs", derived_getter<P, plan_hop_dvs>, nullptr, "Km/s, RIC.")
        .property("far_field_burns", derived_getter<P, plan_far_field>, nullptr,
                  "The Lambert departure and arrival (TEME km/s); empty without a far field.")
        .property("handoff", derived_getter<P, plan_handoff>, nullptr, "The far-field handoff, or None.")
        .property("report", derived_getter<P, plan_report>, nullptr, "What the plan achieves.")
        .property("total_delta_v", derived_getter<P, plan_total>, nullptr, "Km/s over every impulse.")
        .property("burn_count", derived_getter<P, plan_burns>, nullptr, "Every impulse flown.")
        .property("effect_completion", derived_getter<P, plan_completion>, nullptr, "The report's.")
        .property("success_probability", derived_getter<P, plan_probability>, nullptr, "The report's.")
        .slot(Py_tp_repr, slot_fn(&value_text<P, plan_repr>))
        .identity_hash()
        .build();
}

PyTypeObject* ClassBinding<RPOPlanSet>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = RPOPlanSet;
    // Like RPOPlan, built without a constructor. solve is the only function in this file that
    // produces one.
    return class_builder<S>("tarvelo.propagation.RPOPlanSet",
                            "The planner's answer: the best plan, every other family's best, and why the rest "
                            "produced nothing.")
        .property("best", derived_getter<S, set_best>, nullptr, "The plan the objective selected.")
        .property("alternatives", derived_getter<S, set_alternatives>, nullptr, "Other families' bests, ranked.")
        .property("rejections", derived_getter<S, set_rejections>, nullptr, "Families that produced nothing.")
        .property("plans", derived_getter<S, set_plans>, nullptr, "best, then the alternatives.")
        .slot(Py_tp_repr, slot_fn(&value_text<S, set_repr>))
        .identity_hash()
        .build();
}

PyTypeObject* ClassBinding<RPOPlanner>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = RPOPlanner;
    // Each with_ method builds on with_field and returns a new planner, so several configurations
    // can be derived from one planner before calling solve. verify_with_truth is the Python name
    // for the truth_verification field. solve takes no arguments and reads everything from the
    // planner's fields.
    return class_builder<P>("tarvelo.propagation.RPOPlanner",
                            "Plans an effect: prunes, composes, searches, verifies, and reports.")
        .constructor<make_planner>({req("chaser"), req("target"), req("profile"), req("objective")})
        .property("profile", derived_getter<P, planner_profile>, nullptr, "The effect being planned.")
        .property("objective", derived_getter<P, planner_objective>, nullptr, "The objective being optimized.")
        .def(method<"with_scan_step", with_field<&P::scan_step, Duration>>(
            {req("scan_step")}, "A copy with the step of every window, visit and crossing search replaced."))
        .def(method<"with_arc_step", with_field<&P::arc_step, Duration>>(
            {req("arc_step")}, "A copy with the sampling step of every propagated arc replaced."))
        .def(method<"with_truth_verification", with_field<&P::truth_verification, bool>>(
            {req("verify_with_truth")},
            "A copy that flies and corrects the selected plans, judging the keep-out along each whole flight, or not."))
        .def(method<"solve", solve>({}, "Seeds are searched; truth is verified. Returns an RPOPlanSet."))
        .slot(Py_tp_repr, slot_fn(&value_text<P, planner_repr>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
