// UCTRefinementConfig: the immutable estimator settings of the UCT refinement stage.
#include <fmt/format.h>

#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "common/float_text.hpp"
#include "estimation/uct/refinement/uct_refinement_config.hpp"

namespace tarvelo::py {
namespace {

using estimation::UCTRefinementConfig;

namespace TARVELO_FILE_LOCAL {

UCTRefinementConfig create(std::optional<bool> reject_bad_observations, std::optional<std::uint64_t> max_iterations,
                           std::optional<double> innovation_gate_chi_squared,
                           std::optional<estimation::InnovationGateEscalation> innovation_gate_escalation,
                           std::optional<bool> estimate_drag, std::optional<bool> estimate_srp) {
    // Default-constructed only to lend its field values, so any argument omitted from Python takes
    // the C++ default rather than one restated here. The max_iterations signature default
    // therefore shows "..." in place of a number.
    const UCTRefinementConfig d;
    // Four optionals collapse onto d's fields, while the gate and the escalation pass through as
    // optionals, so omitting them leaves the filters ungated and without escalation. For example,
    // create(nullopt, nullopt, nullopt, nullopt, true, nullopt) calls
    // make(d.reject_bad_observations, d.max_iterations, nullopt, nullopt, true, d.estimate_srp).
    auto made = UCTRefinementConfig::make(reject_bad_observations.value_or(d.reject_bad_observations),
                                          max_iterations.value_or(d.max_iterations), innovation_gate_chi_squared,
                                          innovation_gate_escalation, estimate_drag.value_or(d.estimate_drag),
                                          estimate_srp.value_or(d.estimate_srp));
    // A rejected combination reaches Python as ValueError carrying make's message, and no config
    // is returned.
    if (!made) raise(PyExc_ValueError, made.error());
    return *made;
}

// Spells booleans as Python literals, so the repr reads as a valid Python constructor call.
const char* yes_no(bool value) { return value ? "True" : "False"; }

// Builds a string shaped like the constructor call, with every field named in constructor order.
// guard turns a C++ failure into a Python error.
PyObject* repr(PyObject* self) {
    return guard([&] {
        const auto& c = value_of<UCTRefinementConfig>(self);
        // An unset gate prints as None. A set gate goes through text::plain rather than fmt's
        // default float formatting.
        const std::string gate = c.innovation_gate_chi_squared ? text::plain(*c.innovation_gate_chi_squared) : "None";
        // The escalation is rendered by escalation_repr, so it nests its own repr inside this one.
        const std::string escalation =
            c.innovation_gate_escalation ? escalation_repr(*c.innovation_gate_escalation) : "None";
        return to_py(fmt::format("UCTRefinementConfig(reject_bad_observations={}, max_iterations={}, "
                                 "innovation_gate_chi_squared={}, innovation_gate_escalation={}, estimate_drag={}, "
                                 "estimate_srp={})",
                                 yes_no(c.reject_bad_observations), c.max_iterations, gate, escalation,
                                 yes_no(c.estimate_drag), yes_no(c.estimate_srp)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property passes nullptr as its setter, so a config cannot change after construction. A
// different setting means building a new object.
PyTypeObject* ClassBinding<UCTRefinementConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = UCTRefinementConfig;
    return class_builder<C>(
               "tarvelo.estimation.UCTRefinementConfig",
               "Estimator settings of the UCT refinement stage; each applies only to the methods it names. The "
               "defaults suit candidate spans of tens of observations: the batch solver without outlier rejection "
               "and with 50 iterations, and sequential filters with no innovation gate, because a gated filter "
               "seeded from one rough admissible-region hypothesis can reject the rest of the arc after an early "
               "collapse. No escalation is installed unless given: the default InnovationGateEscalation window (40 "
               "processed observations) is longer than many spans, while its for_short_arc constructor sizes the "
               "window to the arc.")
        .constructor<create>({opt("reject_bad_observations", "False"), opt("max_iterations", "..."),
                              opt("innovation_gate_chi_squared", "None"), opt("innovation_gate_escalation", "None"),
                              opt("estimate_drag", "False"), opt("estimate_srp", "False")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .property("reject_bad_observations", field_getter<C, &C::reject_bad_observations>, nullptr,
                  "Iterative outlier rejection of the batch solver (BLS).")
        .property("max_iterations", field_getter<C, &C::max_iterations>, nullptr,
                  "Gauss-Newton iteration cap of the batch solver (BLS).")
        .property("innovation_gate_chi_squared", field_getter<C, &C::innovation_gate_chi_squared>, nullptr,
                  "Innovation-gate chi-squared threshold of the sequential filters (UKF, EKF), or None (ungated).")
        .property("innovation_gate_escalation", field_getter<C, &C::innovation_gate_escalation>, nullptr,
                  "Covariance-inflation escalation of a gated filter (a copy), or None.")
        .property("estimate_drag", field_getter<C, &C::estimate_drag>, nullptr,
                  "Whether the drag coefficient is estimated with the state.")
        .property("estimate_srp", field_getter<C, &C::estimate_srp>, nullptr,
                  "Whether the solar-radiation-pressure coefficient is estimated with the state.")
        .build();
}

}  // namespace tarvelo::py
