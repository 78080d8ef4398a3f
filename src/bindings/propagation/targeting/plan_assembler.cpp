// ManeuverPlanAssembler: one closed-form targeting problem, solved with the interpreter lock released.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/relative_waypoint_target.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using propagation::ManeuverPlanAssembler;

namespace TARVELO_FILE_LOCAL {
using A = ManeuverPlanAssembler;
using time::ModifiedJulianDate;

// Moves the arguments into the aggregate in declaration order without validating them; ill-posed
// or unreachable problems surface only when solve runs.
A create(propagation::ClohessyWiltshireModel model, elements::CartesianState initial_state,
         std::vector<ModifiedJulianDate> burn_epochs, propagation::RelativeWaypointTarget target,
         ModifiedJulianDate arrival_epoch) {
    return {model, std::move(initial_state), std::move(burn_epochs), std::move(target), arrival_epoch};
}

// Takes the burn epochs and arrival epoch from the schedule, moving the epoch list out of the
// by-value parameter rather than copying it again.
A from_schedule(propagation::ClohessyWiltshireModel model, elements::CartesianState initial_state,
                propagation::BurnSchedule schedule, propagation::RelativeWaypointTarget target) {
    return {model, std::move(initial_state), std::move(schedule.burn_epochs), std::move(target), schedule.arrival_epoch};
}

// The copy is taken while the interpreter lock is still held, so the lambda run without the lock
// touches only native data. A failed solve becomes ValueError or RuntimeError through
// targeting_value.
propagation::ManeuverPlan solve(PyObject* self) {
    const A assembler = copy_of<A>(self);
    return targeting_value(without_gil([&] { return assembler.solve(); }));
}

// Reports the burn count and the target's constraint count, which are the two sizes that decide
// whether the system is square.
std::string repr(const A& a) {
    return fmt::format("ManeuverPlanAssembler(burn_count={}, constraint_count={})", a.burn_epochs.size(),
                       a.target.constraint_count());
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// There is no rich-compare slot, and identity_hash is set, so assemblers compare and hash by
// object identity; every property is read-only.
PyTypeObject* ClassBinding<ManeuverPlanAssembler>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<A>("tarvelo.propagation.ManeuverPlanAssembler",
                            "The impulses at given burn epochs that meet a relative waypoint target at the arrival "
                            "epoch in the Clohessy-Wiltshire model.")
        .constructor<create>({req("model"), req("initial_state"), req("burn_epochs"), req("target"), req("arrival_epoch")})
        .def(static_method<"from_schedule", from_schedule>(
            {req("model"), req("initial_state"), req("schedule"), req("target")},
            "The assembler of a schedule: its burn epochs and its arrival epoch."))
        .property("model", field_getter<A, &A::model>, nullptr, "The relative-motion model.")
        .property("initial_state", field_getter<A, &A::initial_state>, nullptr, "Chaser relative to the chief (RIC).")
        .property("burn_epochs", field_getter<A, &A::burn_epochs>, nullptr, "Burn epochs as supplied.")
        .property("target", field_getter<A, &A::target>, nullptr, "The waypoint target.")
        .property("arrival_epoch", field_getter<A, &A::arrival_epoch>, nullptr, "When the target must be met.")
        .def(method<"solve", solve>({}, "The seed plan; ValueError when the problem is ill-posed or unreachable."))
        .slot(Py_tp_repr, slot_fn(&value_text<A, repr>))
        .slot(Py_tp_str, slot_fn(&value_text<A, repr>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
