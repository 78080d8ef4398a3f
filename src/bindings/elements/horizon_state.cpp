// HorizonElements and HorizonState: azimuth and elevation of a target in the observer's local horizon.
#include <stdexcept>

#include <fmt/format.h>

#include "bindings/elements/access_methods.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using elements::HorizonElements;
using elements::HorizonState;

namespace TARVELO_FILE_LOCAL {

// Only azimuth and elevation are set; range, range rate and the angle rates keep HorizonElements'
// defaults, which the docstrings present as None.
HorizonElements create_elements(double azimuth, double elevation) {
    HorizonElements e;
    e.azimuth = azimuth;
    e.elevation = elevation;
    return e;
}

// Shows only azimuth and elevation, even when range or rates are set.
PyObject* elements_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<HorizonElements>(self));
        const auto& e = value_of<HorizonElements>(self);
        return to_py(fmt::format("HorizonElements(azimuth={}, elevation={})", text::plain(e.azimuth),
                                 text::plain(e.elevation)));
    });
}

// When make refuses, its expected is returned unchanged so the binding raises. On success, the
// state returned is the one produced by with_origin_in_itrf, which may itself fail.
std::expected<HorizonState, elements::ElementsError> create_state(time::ModifiedJulianDate epoch,
                                                                  HorizonElements elements, CartesianState origin) {
    auto state = HorizonState::make(epoch, elements, origin);
    // A mismatched epoch is a caller bug that the type cannot express.
    if (!state) return state;
    return state->with_origin_in_itrf();
}

// Shows only the epoch as ISO text, read under the borrow.
PyObject* state_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<HorizonState>(self));
        return to_py(fmt::format("HorizonState(epoch={})", value_of<HorizonState>(self).epoch.to_iso()));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every field is writable in place. The with_ methods instead return a changed copy and leave the
// original as it was.
PyTypeObject* ClassBinding<HorizonElements>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using E = HorizonElements;
    return class_builder<E>("tarvelo.elements.HorizonElements",
                            "Azimuth (rad, clockwise from north) and elevation (rad) of a target in the observer's "
                            "local horizon, with optional range (km), range rate (km/s) and angle rates (rad/s).")
        .constructor<create_elements>({req("azimuth"), req("elevation")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&elements_repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&elements_repr))
        .property("azimuth", field_getter<E, &E::azimuth>, field_setter<E, &E::azimuth, "azimuth">, "Azimuth (rad).")
        .property("elevation", field_getter<E, &E::elevation>, field_setter<E, &E::elevation, "elevation">,
                  "Elevation (rad).")
        .property("range", field_getter<E, &E::range>, field_setter<E, &E::range, "range">, "Range (km) or None.")
        .property("range_rate", field_getter<E, &E::range_rate>, field_setter<E, &E::range_rate, "range_rate">,
                  "Range rate (km/s) or None.")
        .property("azimuth_rate", field_getter<E, &E::azimuth_rate>, field_setter<E, &E::azimuth_rate, "azimuth_rate">,
                  "Azimuth rate (rad/s) or None.")
        .property("elevation_rate", field_getter<E, &E::elevation_rate>,
                  field_setter<E, &E::elevation_rate, "elevation_rate">, "Elevation rate (rad/s) or None.")
        .def(method<"with_range", with_field<E, &E::range>>({req("range")},
                                                            "A copy with the range replaced (a number or None)."))
        .def(method<"with_range_rate", with_field<E, &E::range_rate>>({req("range_rate")},
                                                                      "A copy with the range rate replaced."))
        .def(method<"with_azimuth_rate", with_field<E, &E::azimuth_rate>>({req("azimuth_rate")},
                                                                          "A copy with the azimuth rate replaced."))
        .def(method<"with_elevation_rate", with_field<E, &E::elevation_rate>>(
            {req("elevation_rate")}, "A copy with the elevation rate replaced."))
        .build();
}

// All fields are read-only, and the getters hand out copies, so elements and origin_state cannot
// be changed through them.
PyTypeObject* ClassBinding<HorizonState>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = HorizonState;
    return class_builder<S>("tarvelo.elements.HorizonState",
                            "HorizonElements at epoch with the observer's state, held in ITRF. The epoch must equal "
                            "origin_state's epoch.")
        .constructor<create_state>({req("epoch"), req("elements"), req("origin_state")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&state_repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&state_repr))
        .property("epoch", field_getter<S, &S::epoch>, nullptr, "Observation epoch.")
        .property("elements", field_getter<S, &S::elements>, nullptr, "The measurements (a copy).")
        .property("origin_state", field_getter<S, &S::origin_state>, nullptr, "Observer state in ITRF (a copy).")
        .def(static_method<"from_topocentric_state", HorizonState::from_topocentric_state>(
            {req("state")}, "The horizon view of a TopocentricState (right ascension and declination required)."))
        .def(static_method<"from_cartesian", HorizonState::from_cartesian>(
            {req("observer_state"), req("target_state")},
            "Azimuth, elevation and range of target_state seen from observer_state (same epoch), with rates when "
            "both carry a velocity."))
        .def(horizon_state_access_methods()[0])
        .def(horizon_state_access_methods()[1])
        .def(horizon_state_access_methods()[2])
        .build();
}

}  // namespace tarvelo::py
