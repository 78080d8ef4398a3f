// EquinoctialState: an equinoctial element set with its epoch and mu.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using S = elements::EquinoctialState;

// Builds the state with no checks; a bad semi-major axis is reported only when mean_motion is
// read.
S create(time::ModifiedJulianDate epoch, elements::EquinoctialElements set, double mu) { return S{epoch, set, mu}; }

// The core result is an expected: value_or_raise throws on an error, and guard turns any throw
// into a Python exception and a null return, as a getter must.
PyObject* mean_motion(PyObject* self, void*) {
    return guard([&] { return to_py(value_or_raise(value_of<S>(self).mean_motion())); });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Epoch, elements and mu have null setters, so a state is fixed once constructed.
PyTypeObject* ClassBinding<elements::EquinoctialState>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<S>("tarvelo.elements.EquinoctialState",
                            "Equinoctial elements with their epoch and the central body's gravitational parameter "
                            "(km^3/s^2).")
        .constructor<create>({req("epoch"), req("elements"), req("mu")})
        .property("epoch", field_getter<S, &S::epoch>, nullptr, "Epoch of the state.")
        .property("elements", field_getter<S, &S::elements>, nullptr, "The equinoctial elements.")
        .property("mu", field_getter<S, &S::mu>, nullptr, "Gravitational parameter (km^3/s^2).")
        .property("mean_motion", mean_motion, nullptr,
                  "Mean motion (rev/day) from a and mu; raises ValueError when a <= 0.")
        .build();
}

}  // namespace tarvelo::py
