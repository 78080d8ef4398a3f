// ChiefArc and ManeuverPlanCorrector: the chief propagated once per session, and plans corrected
// against the chaser's numerical propagator, both with the interpreter lock released.
#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using propagation::ChiefArc;
using propagation::ManeuverPlanCorrector;

namespace TARVELO_FILE_LOCAL {
using C = ManeuverPlanCorrector;
using time::ModifiedJulianDate;

// The chief is propagated with the lock released; a failure becomes a Python exception through
// targeting_value instead of returning an arc.
ChiefArc build_arc(bodies::Satellite chief, std::vector<ModifiedJulianDate> epochs) {
    return targeting_value(without_gil([&] { return ChiefArc::build(chief, std::move(epochs)); }));
}
// Reads the arc in place through value_of instead of copying all its states; an epoch that find
// does not locate returns None.
std::optional<elements::CartesianState> arc_state(PyObject* self, ModifiedJulianDate epoch) {
    const ChiefArc& arc = value_of<ChiefArc>(self);
    const auto index = arc.find(epoch);
    if (!index) return std::nullopt;
    return arc.states[*index];
}
// Forwards to the native rotation; a nullopt result, as for an epoch the arc cannot resolve,
// reaches Python as None.
std::optional<elements::CartesianVector> to_inertial(PyObject* self, ModifiedJulianDate epoch, elements::CartesianVector ric) {
    return value_of<ChiefArc>(self).to_inertial(epoch, ric);
}
std::string arc_repr(const ChiefArc& a) {
    return fmt::format("ChiefArc(epochs={}, propagation_count={})", a.epochs.size(), a.propagation_count);
}

// Creation already runs native work, so it runs without the lock, and it can fail with a targeting
// error like correct can.
C create(propagation::ManeuverPlanAssembler assembler, bodies::Satellite chaser, bodies::Satellite chief) {
    return targeting_value(without_gil([&] { return C::create(std::move(assembler), chaser, chief); }));
}
// Validation of the thruster name runs with the lock held and may raise. On success it returns a
// new corrector, leaving self unchanged.
C with_thruster(PyObject* self, std::string thruster) { return targeting_value(copy_of<C>(self).with_thruster(thruster)); }
// Same pattern as the assembler's solve: the corrector is copied under the lock, and then both
// correction stages run without it.
propagation::ManeuverPlan correct(PyObject* self) {
    const C corrector = copy_of<C>(self);
    return targeting_value(without_gil([&] { return corrector.correct(); }));
}
// Shows how many chief state queries the session has made, taken from the arc's propagation count.
std::string corrector_repr(const C& c) {
    return fmt::format("ManeuverPlanCorrector(burn_count={}, chief_propagations={})", c.assembler.burn_epochs.size(),
                       c.chief_arc.propagation_count);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The only way to create an arc is the static build, and its hash is by identity since no compare
// slot is set.
PyTypeObject* ClassBinding<ChiefArc>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<ChiefArc>("tarvelo.propagation.ChiefArc",
                                   "The chief's TEME states and RIC-to-TEME rotations at the epochs of a targeting "
                                   "session, propagated once.")
        .def(static_method<"build", build_arc>({req("chief"), req("epochs")},
                                               "The arc over these epochs (order and duplicates do not matter)."))
        .property("epochs", field_getter<ChiefArc, &ChiefArc::epochs>, nullptr, "Distinct epochs, ascending.")
        .property("propagation_count", field_getter<ChiefArc, &ChiefArc::propagation_count>, nullptr,
                  "State queries made on the chief.")
        .def(method<"get_state_at_epoch", arc_state>({req("epoch")}, "The chief's TEME state there, or None."))
        .def(method<"to_inertial", to_inertial>({req("epoch"), req("ric")},
                                                "An RIC vector of that epoch in TEME components, or None."))
        .slot(Py_tp_repr, slot_fn(&value_text<ChiefArc, arc_repr>))
        .identity_hash()
        .build();
}

// The execution-fraction and iteration-budget methods each come from with_field on one named
// member, returning a modified copy. The corrector compares and hashes by identity.
PyTypeObject* ClassBinding<ManeuverPlanCorrector>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<C>("tarvelo.propagation.ManeuverPlanCorrector",
                            "Corrects an assembler's seed plan against the chaser's numerical propagator, impulsive "
                            "then, on a named thruster, finite.")
        .constructor<create>({req("assembler"), req("chaser"), req("chief")})
        .property("assembler", field_getter<C, &C::assembler>, nullptr, "The seed solver and Jacobian.")
        .property("chief_arc", field_getter<C, &C::chief_arc>, nullptr, "The chief's arc over the session.")
        .def(method<"with_thruster", with_thruster>({req("thruster")}, "A copy flying the finite stage on this thruster."))
        .def(method<"with_execution_error_fraction", with_field<C, &C::execution_fraction>>(
            {req("execution_fraction")}, "A copy with the execution error fraction replaced."))
        .def(method<"with_maximum_iterations", with_field<C, &C::maximum_iterations>>(
            {req("maximum_iterations")}, "A copy with the per-stage budget of trial flights replaced."))
        .def(method<"correct", correct>({}, "The corrected plan with its correction record."))
        .slot(Py_tp_repr, slot_fn(&value_text<C, corrector_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<C, corrector_repr>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
