// HorizonElements and HorizonState: azimuth and elevation of a target in the observer's local horizon.
#include <stdexcept>

#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/records.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using elements::HorizonElements;
using elements::HorizonState;

PyObject* create_elements(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("HorizonElements", {req("azimuth"), req("elevation")});
        const auto a = parse_call(signature, args, kwargs);
        HorizonElements e;
        e.azimuth = a.get<double>(0);
        e.elevation = a.get<double>(1);
        return wrap(e);
    });
}

PyObject* elements_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<HorizonElements>(self));
        const auto& e = value_of<HorizonElements>(self);
        return to_py(fmt::format("HorizonElements(azimuth={}, elevation={})", text::plain(e.azimuth),
                                 text::plain(e.elevation)));
    });
}

PyObject* create_state(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("HorizonState", {req("epoch"), req("elements"), req("origin_state")});
        const auto a = parse_call(signature, args, kwargs);
        const auto epoch = a.get<time::ModifiedJulianDate>(0);
        const auto elements = a.get<HorizonElements>(1);
        const auto origin = a.get<CartesianState>(2);
        auto state = HorizonState::make(epoch, elements, origin);
        // A mismatched epoch is a caller bug that the type cannot express.
        if (!state) py::raise_value_error(state.error());
        return wrap(value_or_value_error(state->with_origin_in_itrf()));
    });
}

PyObject* from_topocentric_state(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("from_topocentric_state", {req("state")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto state = a.get<elements::TopocentricState>(0);
        return wrap(value_or_value_error(HorizonState::from_topocentric_state(state)));
    });
}

PyObject* from_cartesian(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("from_cartesian", {req("observer_state"), req("target_state")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto observer = a.get<CartesianState>(0);
        const auto target = a.get<CartesianState>(1);
        return wrap(value_or_value_error(HorizonState::from_cartesian(observer, target)));
    });
}

PyObject* state_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<HorizonState>(self));
        return to_py(fmt::format("HorizonState(epoch={})", value_of<HorizonState>(self).epoch.to_iso()));
    });
}

}  // namespace

PyTypeObject* ClassBinding<HorizonElements>::build() {
    using E = HorizonElements;
    return class_builder<E>("tarvelo.elements.HorizonElements",
                            "HorizonElements(azimuth, elevation)\n--\n\n"
                            "Azimuth (rad, clockwise from north) and elevation (rad) of a target in the observer's "
                            "local horizon, with optional range (km), range rate (km/s) and angle rates (rad/s).")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create_elements))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&elements_repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&elements_repr))
        .property("azimuth", field_getter<E, &E::azimuth>, field_setter<E, &E::azimuth, "azimuth">, "Azimuth (rad).")
        .property("elevation", field_getter<E, &E::elevation>, field_setter<E, &E::elevation, "elevation">,
                  "Elevation (rad).")
        .property("range", field_getter<E, &E::range>, field_setter<E, &E::range, "range">, "Range (km) or None.")
        .property("range_rate", field_getter<E, &E::range_rate>, field_setter<E, &E::range_rate, "range_rate">,
                  "Range rate (km/s) or None.")
        .property("azimuth_rate", field_getter<E, &E::azimuth_rate>,
                  field_setter<E, &E::azimuth_rate, "azimuth_rate">, "Azimuth rate (rad/s) or None.")
        .property("elevation_rate", field_getter<E, &E::elevation_rate>,
                  field_setter<E, &E::elevation_rate, "elevation_rate">, "Elevation rate (rad/s) or None.")
        .method("with_range", with_field<E, &E::range, "with_range", "range">,
                "with_range($self, range)\n--\n\nA copy with the range replaced (a number or None).")
        .method("with_range_rate", with_field<E, &E::range_rate, "with_range_rate", "range_rate">,
                "with_range_rate($self, range_rate)\n--\n\nA copy with the range rate replaced.")
        .method("with_azimuth_rate", with_field<E, &E::azimuth_rate, "with_azimuth_rate", "azimuth_rate">,
                "with_azimuth_rate($self, azimuth_rate)\n--\n\nA copy with the azimuth rate replaced.")
        .method("with_elevation_rate", with_field<E, &E::elevation_rate, "with_elevation_rate", "elevation_rate">,
                "with_elevation_rate($self, elevation_rate)\n--\n\nA copy with the elevation rate replaced.")
        .build();
}

PyTypeObject* ClassBinding<HorizonState>::build() {
    using S = HorizonState;
    return class_builder<S>("tarvelo.elements.HorizonState",
                            "HorizonState(epoch, elements, origin_state)\n--\n\n"
                            "HorizonElements at epoch with the observer's state, held in ITRF. The epoch must equal "
                            "origin_state's epoch.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create_state))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&state_repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&state_repr))
        .property("epoch", field_getter<S, &S::epoch>, nullptr, "Observation epoch.")
        .property("elements", field_getter<S, &S::elements>, nullptr, "The measurements (a copy).")
        .property("origin_state", field_getter<S, &S::origin_state>, nullptr, "Observer state in ITRF (a copy).")
        .static_method("from_topocentric_state", from_topocentric_state,
                       "from_topocentric_state(state)\n--\n\n"
                       "The horizon view of a TopocentricState (right ascension and declination required).")
        .static_method("from_cartesian", from_cartesian,
                       "from_cartesian(observer_state, target_state)\n--\n\n"
                       "Azimuth, elevation and range of target_state seen from observer_state (same epoch), with "
                       "rates when both carry a velocity.")
        .build();
}

}  // namespace tarvelo::py
