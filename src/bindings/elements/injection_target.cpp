// InjectionTarget: built only from suspected elements; read-only numbers.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/launch_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using events::InjectionTarget;

namespace TARVELO_FILE_LOCAL {

// Forwards the elements and mu, taken by value, to InjectionTarget::from_suspected unchanged. No
// checks are made at this layer.
InjectionTarget from_suspected(elements::KeplerianElements elements, double mu) {
    return InjectionTarget::from_suspected(elements, mu);
}

// Reads the target in place and returns the text as a Python string through to_py. The body runs
// inside guard. Speed and flight-path angle are left out of the text.
PyObject* target_repr(PyObject* self) {
    return guard([&] {
        const auto& t = value_of<InjectionTarget>(self);
        return to_py(fmt::format("InjectionTarget(inclination={}, raan={}, injection_radius={})",
                                 text::plain(t.inclination), text::plain(t.raan), text::plain(t.injection_radius)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The type has no constructor, only the from_suspected static factory, and every property has a
// null setter. Targets are therefore read-only numbers once built.
PyTypeObject* ClassBinding<InjectionTarget>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = InjectionTarget;
    return class_builder<T>("tarvelo.elements.InjectionTarget",
                            "The orbit plane and injection radius, speed and flight-path angle that put an ascent "
                            "onto a suspected orbit where the object is.")
        .def(static_method<"from_suspected", from_suspected>(
            {req("elements"), req("mu")},
            "The target at the point the elements describe (true anomaly of their mean anomaly); mu in km^3/s^2."))
        .property("inclination", field_getter<T, &T::inclination>, nullptr, "Target inclination (rad).")
        .property("raan", field_getter<T, &T::raan>, nullptr, "Target right ascension of the ascending node (rad).")
        .property("injection_radius", field_getter<T, &T::injection_radius>, nullptr, "Geocentric radius (km).")
        .property("injection_speed", field_getter<T, &T::injection_speed>, nullptr, "Inertial speed (km/s).")
        .property("flight_path_angle", field_getter<T, &T::flight_path_angle>, nullptr, "Flight-path angle (rad).")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&target_repr))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
