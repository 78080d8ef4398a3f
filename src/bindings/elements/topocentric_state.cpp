// TopocentricElements and TopocentricState: angles and range of a target seen from an observer.
#include <stdexcept>

#include <fmt/format.h>

#include "bindings/elements/access_methods.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::TopocentricElements;
using elements::TopocentricState;

namespace TARVELO_FILE_LOCAL {

// Renders an absent value as the bare word None and a present one through text::plain.
std::string optional_text(const std::optional<double>& v) { return v ? text::plain(*v) : std::string("None"); }

// Starts from a default-constructed value and sets only the two angles, so range, range rate and
// both angle rates keep their defaults.
TopocentricElements create_elements(std::optional<double> right_ascension, std::optional<double> declination) {
    TopocentricElements e;
    e.right_ascension = right_ascension;
    e.declination = declination;
    return e;
}

// A getter run under a shared borrow. When observed_direction() is empty, Py_RETURN_NONE returns a
// new reference to None from the lambda. Otherwise the CartesianVector is wrapped as a new Python
// object.
PyObject* observed_direction(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        SharedBorrow borrowed(borrow_of<TopocentricElements>(self));
        const auto direction = value_of<TopocentricElements>(self).observed_direction();
        if (!direction) Py_RETURN_NONE;
        return wrap(*direction);
    });
}

// Shows only the two angles; range, range rate and the angle rates are left out of the text.
PyObject* elements_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TopocentricElements>(self));
        const auto& e = value_of<TopocentricElements>(self);
        return to_py(fmt::format("TopocentricElements(right_ascension={}, declination={})",
                                 optional_text(e.right_ascension), optional_text(e.declination)));
    });
}

// Any failure from make, such as an epoch mismatch, is returned unchanged. On success the observer
// state is converted into the requested frame. with_origin_in_frame returns the same expected
// type, so its error propagates the same way.
std::expected<TopocentricState, elements::ElementsError> create_state(time::ModifiedJulianDate epoch,
                                                                      TopocentricElements elements,
                                                                      frames::ReferenceFrame frame,
                                                                      elements::CartesianState origin) {
    auto state = TopocentricState::make(epoch, elements, frame, origin);
    // A mismatched epoch is a caller bug that the type cannot express.
    if (!state) return state;
    return state->with_origin_in_frame();
}

// Shows only the epoch as ISO text and the frame name, not the measurements or the observer state.
PyObject* state_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TopocentricState>(self));
        const auto& s = value_of<TopocentricState>(self);
        return to_py(fmt::format("TopocentricState(epoch={}, reference_frame={})", s.epoch.to_iso(),
                                 frames::to_string(s.reference_frame)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Unlike the other classes in these bindings, this one is mutable: all six fields have setters,
// and the with_* methods return changed copies instead. right_ascension and declination can be set
// but have no with_* method.
PyTypeObject* ClassBinding<TopocentricElements>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using E = TopocentricElements;
    return class_builder<E>("tarvelo.elements.TopocentricElements",
                            "Right ascension and declination (rad) of a target seen from an observer, each a number "
                            "or None, with optional range (km), range rate (km/s) and angle rates (rad/s).")
        .constructor<create_elements>({req("right_ascension"), req("declination")})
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
        .def(method<"with_range", with_field<E, &E::range>>({req("range")},
                                                            "A copy with the range replaced (a number or None)."))
        .def(method<"with_range_rate", with_field<E, &E::range_rate>>({req("range_rate")},
                                                                      "A copy with the range rate replaced."))
        .def(method<"with_right_ascension_rate", with_field<E, &E::right_ascension_rate>>(
            {req("right_ascension_rate")}, "A copy with the right ascension rate replaced."))
        .def(method<"with_declination_rate", with_field<E, &E::declination_rate>>(
            {req("declination_rate")}, "A copy with the declination rate replaced."))
        .build();
}

// All properties are read-only, and to_frame works on a copy. Only entries 0, 1 and 2 of
// topocentric_access_methods() are registered, with the function called once for each entry.
PyTypeObject* ClassBinding<TopocentricState>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = TopocentricState;
    return class_builder<S>("tarvelo.elements.TopocentricState",
                            "TopocentricElements expressed in reference_frame at epoch, with the observer's state "
                            "(converted into reference_frame). The epoch must equal origin_state's epoch.")
        .constructor<create_state>({req("epoch"), req("elements"), req("reference_frame"), req("origin_state")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&state_repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&state_repr))
        .property("epoch", field_getter<S, &S::epoch>, nullptr, "Observation epoch.")
        .property("elements", field_getter<S, &S::elements>, nullptr, "The measurements (a copy).")
        .property("reference_frame", field_getter<S, &S::reference_frame>, nullptr,
                  "Frame of the angles and of the observer state.")
        .property("origin_state", field_getter<S, &S::origin_state>, nullptr, "Observer state (a copy).")
        .def(method<"to_frame",
                    [](PyObject* self, frames::ReferenceFrame frame) { return copy_of<S>(self).to_frame(frame); }>(
            {req("reference_frame")},
            "This observation re-expressed in reference_frame (angles and range recomputed)."))
        .def(static_method<"from_horizon_state",
                           [](elements::HorizonState state, frames::ReferenceFrame frame) {
                               // The horizon state arrives by value, and the conversion to the
                               // requested frame is done by HorizonState itself.
                               return state.to_topocentric(frame);
                           }>(
            {req("state"), req("reference_frame")},
            "Right ascension in [0, 2 pi) and declination in reference_frame of a HorizonState's line of sight, with "
            "angle rates when the horizon rates and the observer velocity allow."))
        .def(topocentric_access_methods()[0])
        .def(topocentric_access_methods()[1])
        .def(topocentric_access_methods()[2])
        .build();
}

}  // namespace tarvelo::py
