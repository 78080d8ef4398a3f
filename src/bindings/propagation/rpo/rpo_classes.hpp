#pragma once
// The Python classes of proximity operations.
#include <memory>
#include <vector>

#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/toolkit/ref.hpp"
#include "bindings/toolkit/type_builder.hpp"
#include "elements/ephemeris.hpp"
#include "propagation/rpo/families/family_judgement.hpp"
#include "propagation/rpo/families/family_parameters.hpp"
#include "propagation/rpo/far_field/drift_orbit.hpp"
#include "propagation/rpo/far_field/handoff.hpp"
#include "propagation/rpo/far_field/lambert_leg.hpp"
#include "propagation/rpo/far_field/lambert_sweep.hpp"
#include "propagation/rpo/far_field/reaim.hpp"
#include "propagation/rpo/inspection/hop_tour.hpp"
#include "propagation/rpo/inspection/waypoint_visits.hpp"
#include "propagation/rpo/planner/rpo_phase_classifier.hpp"
#include "propagation/rpo/planner/rpo_plan.hpp"
#include "propagation/rpo/planner/rpo_planner.hpp"
#include "propagation/rpo/rpo_effect_verdict.hpp"
#include "propagation/rpo/rpo_profile.hpp"
#include "propagation/rpo/success/rpo_success_model.hpp"
#include "propagation/rpo/windows/closed_form_trajectory.hpp"
#include "propagation/rpo/windows/condition_windows.hpp"
#include "propagation/rpo/windows/propagated_trajectory.hpp"
#include "propagation/rpo/windows/rpo_constraints.hpp"

namespace tarvelo::py {

// A propagated trajectory as Python holds it: the two arcs (shared tables, which nothing
// changes in place) and the span and burn epochs exactly as given; each call rebuilds the view.
struct PropagatedTrajectoryRecord {
    std::shared_ptr<const elements::Ephemeris> chief;
    std::shared_ptr<const elements::Ephemeris> chaser;
    time::ModifiedJulianDate start_epoch;
    time::ModifiedJulianDate end_epoch;
    std::vector<time::ModifiedJulianDate> burn_epochs;

    // Cannot fail for a constructed record: the same inputs passed at construction.
    [[nodiscard]] propagation::PropagatedTrajectory view() const;
};

// The `trajectory` argument: the caller's ClosedFormTrajectory or PropagatedTrajectory itself.
struct TrajectoryArg {
    Ref object;

    // Calls f with a relative trajectory read in place: the closed form under a shared borrow, the
    // propagated kind as its view rebuilt from the stored arcs.
    template <typename F>
    decltype(auto) with(F&& f) const;
};

template <>
struct Converter<TrajectoryArg> {
    static TrajectoryArg from(PyObject* object);
};

template <> struct ClassBinding<propagation::NMCParameters> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::FMCParameters> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::DriftParameters> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::PerchParameters> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::FamilyInsertion> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::FamilyRejection> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOWindow> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::ClosedFormTrajectory> { static PyTypeObject* build(); };
template <> struct ClassBinding<PropagatedTrajectoryRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOConstraints> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOIllumination> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::InspectionWaypoint> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::WaypointVisit> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::VisitPlan> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::DriftOrbit> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::LambertLeg> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::ReAimedLeg> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::Handoff> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPONavigationSigmas> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOProfile> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPODispersion> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOGateMargin> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPORequirement> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOSuccess> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOSuccessModel> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOEffectVerdict> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOStay> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOPhaseClassifier> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOFamilyRejection> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOPlan> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOPlanSet> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RPOPlanner> { static PyTypeObject* build(); };

// The slots of an immutable value class: equality by every field, no hash, the text form as repr.
template <typename T, std::string (*Text)(const T&)>
TypeBuilder& value_slots(TypeBuilder& builder) {
    return builder.slot(Py_tp_richcompare, slot_fn(&value_compare<T>))
        .slot(Py_tp_hash, slot_fn(&PyObject_HashNotImplemented))
        .slot(Py_tp_repr, slot_fn(&value_text<T, Text>));
}

template <typename F>
decltype(auto) TrajectoryArg::with(F&& f) const {
    if (is_instance<propagation::ClosedFormTrajectory>(object.get())) {
        SharedBorrow borrowed(borrow_of<propagation::ClosedFormTrajectory>(object.get()));
        return f(static_cast<const propagation::RelativeTrajectory&>(
            value_of<propagation::ClosedFormTrajectory>(object.get())));
    }
    const PropagatedTrajectoryRecord record = copy_of<PropagatedTrajectoryRecord>(object.get());
    const propagation::PropagatedTrajectory view = record.view();
    return f(static_cast<const propagation::RelativeTrajectory&>(view));
}

}  // namespace tarvelo::py

namespace tarvelo::bindings {
// evaluate_rpo_margin.
void add_rpo_functions(PyObject* module);
// reachable_families and judge_insertion.
void add_family_functions(PyObject* module);
// find_condition_windows, the axis-crossing scans and the crossing-permission predicates.
void add_window_functions(PyObject* module);
// find_visits, covers_naturally, tour_delta_v, plan_hop_order, default_hop_duration, dwell_coast.
void add_inspection_functions(PyObject* module);
// sweep_lambert_legs.
void add_lambert_sweep_functions(PyObject* module);
// reaim_leg.
void add_reaim_functions(PyObject* module);
}  // namespace tarvelo::bindings
