// ReAimedLeg, Handoff and reaim_leg: the correction runs without the interpreter lock on a copy
// of the chaser and the leg's values.
#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/borrow.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using propagation::Handoff;
using propagation::LambertLeg;
using propagation::ReAimedLeg;
using text::plain;

namespace TARVELO_FILE_LOCAL {

// The text form shows only the iteration count and the final miss, the latter through plain(); the
// corrected leg and the full miss list are left out.
std::string reaimed_repr(const ReAimedLeg& r) {
    return fmt::format("ReAimedLeg(iterations={}, final_miss={})", r.iterations(), plain(r.final_miss()));
}
std::string handoff_repr(const Handoff& h) { return fmt::format("Handoff(separation_ratio={})", plain(h.separation_ratio)); }

// Each getter returns by value, so Python receives its own copy of the leg or of the miss vector
// rather than a view into the stored ReAimedLeg.
LambertLeg leg_of(const ReAimedLeg& r) { return r.leg; }
std::vector<double> misses_of(const ReAimedLeg& r) { return r.misses; }
std::uint64_t iterations_of(const ReAimedLeg& r) { return r.iterations(); }
double final_miss_of(const ReAimedLeg& r) { return r.final_miss(); }

// The chaser and leg arrive by value, and the lambda captures these locals by reference, so the
// correction under without_gil works only on data owned by this frame. targeting_value unwraps the
// outcome only after without_gil has returned.
ReAimedLeg reaim(bodies::Satellite chaser, LambertLeg leg, CartesianVector desired_arrival, double mu,
                 std::uint64_t maximum_iterations, double tolerance) {
    return targeting_value(without_gil([&] {
        return propagation::reaim_leg(chaser, leg, desired_arrival, mu, maximum_iterations, tolerance);
    }));
}

// Serves as the Python constructor: Handoff::create builds the relative state from the two
// Cartesian states, and a failed create is turned by targeting_value into an error instead of an
// instance.
Handoff make_handoff(CartesianState target_state, CartesianState chaser_state) {
    return targeting_value(Handoff::create(target_state, chaser_state));
}


}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<ReAimedLeg>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = ReAimedLeg;
    TypeBuilder builder = class_builder<R>(
        "tarvelo.propagation.ReAimedLeg",
        "A Lambert leg corrected against truth, with the arrival miss (km) after every truth flight.");
    // Every property passes nullptr as its setter, so all four are read-only from Python.
    builder.property("leg", derived_getter<R, leg_of>, nullptr, "The corrected LambertLeg.")
        .property("misses", derived_getter<R, misses_of>, nullptr, "km, oldest (the uncorrected leg's) first.")
        .property("iterations", derived_getter<R, iterations_of>, nullptr, "Re-solves that ran.")
        .property("final_miss", derived_getter<R, final_miss_of>, nullptr, "The last miss (km).");
    // With value_slots, two ReAimedLeg objects compare equal when their fields match, and neither
    // can be used as a dict key.
    return value_slots<R, reaimed_repr>(builder).build();
}

PyTypeObject* ClassBinding<Handoff>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using H = Handoff;
    TypeBuilder builder = class_builder<H>(
        "tarvelo.propagation.Handoff",
        "The far-field-to-near-field contract: the chaser relative to the target (RIC, static convention) and the "
        "separation ratio |rho| / |r|.");
    builder.constructor<make_handoff>({req("target_state"), req("chaser_state")})
        .def(method<"is_within_envelope", [](PyObject* self, double maximum_ratio) {
            // copy_of takes a snapshot of the Handoff out of self, and the envelope check runs on
            // that copy.
            return copy_of<H>(self).is_within_envelope(maximum_ratio);
        }>({req("maximum_ratio")}, "True only when separation_ratio <= maximum_ratio (NaN is outside)."));
    // These properties read the struct fields directly through field_getter; no derived helper is
    // needed.
    builder.property("epoch", field_getter<H, &H::epoch>, nullptr, "When control passes to the near field.")
        .property("relative_state", field_getter<H, &H::relative_state>, nullptr, "CartesianState, RIC.")
        .property("separation_ratio", field_getter<H, &H::separation_ratio>, nullptr, "|rho| / |r|.");
    return value_slots<H, handoff_repr>(builder).build();
}

}  // namespace tarvelo::py

namespace tarvelo::bindings {

void add_reaim_functions(PyObject* module) {
    using namespace tarvelo::py::TARVELO_FILE_LOCAL;
    using py::req;
    // The table has static storage, so its entries stay valid after this function returns; the
    // all-null entry at the end is the sentinel the loop below stops on.
    static PyMethodDef defs[] = {
        py::function<"reaim_leg", reaim>(
            {req("chaser"), req("leg"), req("desired_arrival"), req("mu"), req("maximum_iterations"), req("tolerance")},
            "The leg corrected against the chaser's own force model by displacing its aim point by each miss "
            "(ReAimedLeg)."),
        {nullptr, nullptr, 0, nullptr}};
    // Registers each entry in turn and stops at the first one whose ml_name is null.
    for (PyMethodDef* def = defs; def->ml_name; ++def) py::add_function(module, def);
}

}  // namespace tarvelo::bindings
