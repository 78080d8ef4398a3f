// TopocentricElements and TopocentricState: angles and range of a target seen from an observer.
#include <stdexcept>

#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/records.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::TopocentricElements;
using elements::TopocentricState;

std::string optional_text(const std::optional<double>& v) { return v ? text::plain(*v) : std::string("None"); }

PyObject* create_elements(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("TopocentricElements", {req("right_ascension"), req("declination")});
        const auto a = parse_call(signature, args, kwargs);
        TopocentricElements e;
        e.right_ascension = a.get<std::optional<double>>(0);
        e.declination = a.get<std::optional<double>>(1);
        return wrap(e);
    });
}

PyObject* observed_direction(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        SharedBorrow borrowed(borrow_of<TopocentricElements>(self));
        const auto direction = value_of<TopocentricElements>(self).observed_direction();
        if (!direction) Py_RETURN_NONE;
        return wrap(*direction);
    });
}

PyObject* elements_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TopocentricElements>(self));
        const auto& e = value_of<TopocentricElements>(self);
        return to_py(fmt::format("TopocentricElements(right_ascension={}, declination={})",
                                 optional_text(e.right_ascension), optional_text(e.declination)));
    });
}

PyObject* create_state(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("TopocentricState",
                                         {req("epoch"), req("elements"), req("reference_frame"), req("origin_state")});
        const auto a = parse_call(signature, args, kwargs);
        const auto epoch = a.get<time::ModifiedJulianDate>(0);
        const auto elements = a.get<TopocentricElements>(1);
        const auto frame = a.get<frames::ReferenceFrame>(2);
        const auto origin = a.get<elements::CartesianState>(3);
        auto state = TopocentricState::make(epoch, elements, frame, origin);
        // A mismatched epoch is a caller bug that the type cannot express.
        if (!state) py::raise_value_error(state.error());
        return wrap(value_or_value_error(state->with_origin_in_frame()));
    });
}

PyObject* to_frame(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("to_frame", {req("reference_frame")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto frame = a.get<frames::ReferenceFrame>(0);
        SharedBorrow borrowed(borrow_of<TopocentricState>(self));
        return wrap(value_or_value_error(value_of<TopocentricState>(self).to_frame(frame)));
    });
}

PyObject* from_horizon_state(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("from_horizon_state", {req("state"), req("reference_frame")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto state = a.get<elements::HorizonState>(0);
        const auto frame = a.get<frames::ReferenceFrame>(1);
        return wrap(value_or_value_error(state.to_topocentric(frame)));
    });
}

PyObject* state_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TopocentricState>(self));
        const auto& s = value_of<TopocentricState>(self);
        return to_py(fmt::format("TopocentricState(epoch={}, reference_frame={})", s.epoch.to_iso(),
                                 frames::to_string(s.reference_frame)));
    });
}

}  // namespace

PyTypeObject* ClassBinding<TopocentricElements>::build() {
    using E = TopocentricElements;
    return class_builder<E>("tarvelo.elements.TopocentricElements",
                            "TopocentricElements(right_ascension, declination)\n--\n\n"
                            "Right ascension and declination (rad) of a target seen from an observer, each a number "
                            "or None, with optional range (km), range rate (km/s) and angle rates (rad/s).")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create_elements))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&elements_repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&elements_repr))
        .property("range", field_getter<E, &E::range>, field_setter<E, &E::range, "range">, "Range (km) or None.")
        .property("range_rate", field_getter<E, &E::range_rate>, field_setter<E, &E::range_rate, "range_rate">,
                  "Range rate (km/s) or None.")
        .property("right_ascension", field_getter<E, &E::right_ascension>,
                  field_setter<E, &E::right_ascension, "right_ascension">, "Right ascension (rad) or None.")
        .property("declination", field_getter<E, &E::declination>, field_setter<E, &E::declination, "declination">,
                  "Declination (rad) or None.")
        .property("right_ascension_rate", field_getter<E, &E::right_ascension_rate>,
                  field_setter<E, &E::right_ascension_rate, "right_ascension_rate">,
                  "Right ascension rate (rad/s) or None.")
        .property("declination_rate", field_getter<E, &E::declination_rate>,
                  field_setter<E, &E::declination_rate, "declination_rate">, "Declination rate (rad/s) or None.")
        .property("observed_direction", observed_direction, nullptr,
                  "Unit line of sight (CartesianVector) from the two angles, or None when either is absent.")
        .method("with_range", with_field<E, &E::range, "with_range", "range">,
                "with_range($self, range)\n--\n\nA copy with the range replaced (a number or None).")
        .method("with_range_rate", with_field<E, &E::range_rate, "with_range_rate", "range_rate">,
                "with_range_rate($self, range_rate)\n--\n\nA copy with the range rate replaced.")
        .method("with_right_ascension_rate",
                with_field<E, &E::right_ascension_rate, "with_right_ascension_rate", "right_ascension_rate">,
                "with_right_ascension_rate($self, right_ascension_rate)\n--\n\n"
                "A copy with the right ascension rate replaced.")
        .method("with_declination_rate",
                with_field<E, &E::declination_rate, "with_declination_rate", "declination_rate">,
                "with_declination_rate($self, declination_rate)\n--\n\nA copy with the declination rate replaced.")
        .build();
}

PyTypeObject* ClassBinding<TopocentricState>::build() {
    using S = TopocentricState;
    return class_builder<S>("tarvelo.elements.TopocentricState",
                            "TopocentricState(epoch, elements, reference_frame, origin_state)\n--\n\n"
                            "TopocentricElements expressed in reference_frame at epoch, with the observer's state "
                            "(converted into reference_frame). The epoch must equal origin_state's epoch.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create_state))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&state_repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&state_repr))
        .property("epoch", field_getter<S, &S::epoch>, nullptr, "Observation epoch.")
        .property("elements", field_getter<S, &S::elements>, nullptr, "The measurements (a copy).")
        .property("reference_frame", field_getter<S, &S::reference_frame>, nullptr,
                  "Frame of the angles and of the observer state.")
        .property("origin_state", field_getter<S, &S::origin_state>, nullptr, "Observer state (a copy).")
        .method("to_frame", to_frame,
                "to_frame($self, reference_frame)\n--\n\n"
                "This observation re-expressed in reference_frame (angles and range recomputed).")
        .static_method("from_horizon_state", from_horizon_state,
                       "from_horizon_state(state, reference_frame)\n--\n\n"
                       "Right ascension in [0, 2 pi) and declination in reference_frame of a HorizonState's line of "
                       "sight, with angle rates when the horizon rates and the observer velocity allow.")
        .build();
}

}  // namespace tarvelo::py
