// KeplerianState: an element set with its epoch, element theory and mu (no constructor).
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using S = elements::KeplerianState;

// Both forward to the KeplerianState member functions. The Python properties add no computation of
// their own.
double mean_motion(const S& s) { return s.mean_motion(); }
double period(const S& s) { return s.period(); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// No constructor is registered, so instances come only from C++ code that hands them out.
// to_cartesian reads the stored state in place through value_of, without copying it first.
PyTypeObject* ClassBinding<elements::KeplerianState>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<S>("tarvelo.elements.KeplerianState",
                            "Keplerian elements with their epoch, element theory and the central body's "
                            "gravitational parameter. Handed out by element-set sources; not constructible.")
        .property("epoch", field_getter<S, &S::epoch>, nullptr, "Epoch of the state.")
        .property("keplerian_elements", field_getter<S, &S::elements>, nullptr, "The six elements.")
        .property("keplerian_type", field_getter<S, &S::keplerian_type>, nullptr, "Element theory.")
        .property("mu", field_getter<S, &S::mu>, nullptr, "Gravitational parameter (km^3/s^2).")
        .property("mean_motion", derived_getter<S, mean_motion>, nullptr,
                  "Mean motion (rev/day) from a and mu; NaN when a <= 0.")
        .property("period", derived_getter<S, period>, nullptr, "Period (s) from a and mu; NaN when a <= 0.")
        .def(method<"to_cartesian", [](PyObject* self) { return value_of<S>(self).to_cartesian(); }>(
            {},
            "Two-body CartesianState of the stored numbers at the epoch, tagged TEME (mean elements are used as they "
            "are)."))
        .build();
}

}  // namespace tarvelo::py
