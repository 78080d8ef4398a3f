// InnovationGateEscalation: the immutable tuning record of a gated filter's bounded recovery.
#include <fmt/format.h>

#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using estimation::InnovationGateEscalation;

namespace TARVELO_FILE_LOCAL {

// Each argument left as None takes the matching field of a default-constructed
// InnovationGateEscalation, so omitting all four gives the struct's own defaults. No range checks
// are made here.
InnovationGateEscalation create(std::optional<std::uint64_t> window, std::optional<double> trigger_fraction,
                                std::optional<double> inflation_factor, std::optional<std::uint64_t> maximum_rungs) {
    const InnovationGateEscalation d;
    return InnovationGateEscalation{window.value_or(d.window), trigger_fraction.value_or(d.trigger_fraction),
                                    inflation_factor.value_or(d.inflation_factor),
                                    maximum_rungs.value_or(d.maximum_rungs)};
}

// The unused first parameter receives the class, because for_short_arc is bound as a class method.
// The window rule lives in the core factory it forwards to.
InnovationGateEscalation for_short_arc(PyObject*, std::uint64_t n_observations) {
    return InnovationGateEscalation::for_short_arc(n_observations);
}

// The repr formats a copy taken with copy_of. escalation_repr has external linkage, so other code
// can reuse the same text.
PyObject* repr(PyObject* self) {
    return guard([&] { return to_py(escalation_repr(copy_of<InnovationGateEscalation>(self))); });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Floats go through text::plain and integers through fmt's default, with the field names as in the
// constructor. The result reads like a constructor call, e.g. InnovationGateEscalation(window=40,
// ...).
std::string escalation_repr(const InnovationGateEscalation& e) {
    return fmt::format(
        "InnovationGateEscalation(window={}, trigger_fraction={}, inflation_factor={}, maximum_rungs={})", e.window,
        text::plain(e.trigger_fraction), text::plain(e.inflation_factor), e.maximum_rungs);
}

PyTypeObject* ClassBinding<InnovationGateEscalation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using E = InnovationGateEscalation;
    PyTypeObject* type =
        class_builder<E>("tarvelo.estimation.InnovationGateEscalation",
                         "Bounded self-recovery for a χ²-gated filter: covariance inflation on a sustained rejection "
                         "streak.")
            .constructor<create>({opt("window", "40"), opt("trigger_fraction", "0.8"), opt("inflation_factor", "16.0"),
                                  opt("maximum_rungs", "4")})
            .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
            .identity_hash()
            .property("window", field_getter<E, &E::window>, nullptr,
                      "Trailing processed-observation window of the rejected fraction.")
            .property("trigger_fraction", field_getter<E, &E::trigger_fraction>, nullptr,
                      "Rejected fraction of a full window that fires one rung.")
            .property("inflation_factor", field_getter<E, &E::inflation_factor>, nullptr,
                      "Covariance multiplier of one rung.")
            .property("maximum_rungs", field_getter<E, &E::maximum_rungs>, nullptr, "Rungs allowed per episode.")
            .def(class_method<"for_short_arc", for_short_arc>(
                {req("n_observations")},
                "Defaults with a window of n_observations // 4 clamped to [MIN_USEFUL_WINDOW, 40]."))
            .build();
    // build returns null on failure, so MIN_USEFUL_WINDOW is attached as a class attribute only to
    // a type that was actually created.
    if (type) {
        // Ref::steal owns the new reference from to_py. PyObject_SetAttrString does not steal it,
        // so Ref releases ours on scope exit while the type keeps its own.
        Ref value = Ref::steal(to_py(E::MIN_USEFUL_WINDOW));
        check_status(PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "MIN_USEFUL_WINDOW", value.get()));
    }
    return type;
}

}  // namespace tarvelo::py
