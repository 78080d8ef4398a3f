// EquinoctialState: an equinoctial element set with its epoch and mu.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"

namespace tarvelo::py {
namespace {

using S = elements::EquinoctialState;

PyObject* create(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("EquinoctialState", {req("epoch"), req("elements"), req("mu")});
        const auto a = parse_call(signature, args, kwargs);
        auto epoch = a.get<time::ModifiedJulianDate>(0);
        auto set = a.get<elements::EquinoctialElements>(1);
        return wrap(S{epoch, set, a.get<double>(2)});
    });
}

PyObject* mean_motion(PyObject* self, void*) {
    return guard([&] { return to_py(value_or_value_error(value_of<S>(self).mean_motion())); });
}

}  // namespace

PyTypeObject* ClassBinding<elements::EquinoctialState>::build() {
    return class_builder<S>("tarvelo.elements.EquinoctialState",
                            "EquinoctialState(epoch, elements, mu)\n--\n\n"
                            "Equinoctial elements with their epoch and the central body's gravitational parameter "
                            "(km^3/s^2).")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create))
        .property("epoch", field_getter<S, &S::epoch>, nullptr, "Epoch of the state.")
        .property("elements", field_getter<S, &S::elements>, nullptr, "The equinoctial elements.")
        .property("mu", field_getter<S, &S::mu>, nullptr, "Gravitational parameter (km^3/s^2).")
        .property("mean_motion", mean_motion, nullptr,
                  "Mean motion (rev/day) from a and mu; raises ValueError when a <= 0.")
        .build();
}

}  // namespace tarvelo::py
