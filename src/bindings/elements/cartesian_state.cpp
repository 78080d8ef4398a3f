// CartesianState: epoch, position, optional velocity and acceleration, and frame.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using elements::CartesianVector;

// The value inside an object known to be a CartesianState; the class is immutable.
const CartesianState& held(PyObject* self) { return value_of<CartesianState>(self); }

PyObject* create(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("CartesianState",
                                         {req("epoch"), req("reference_frame"), req("position"), req("velocity")});
        const auto a = parse_call(signature, args, kwargs);
        CartesianState state;
        state.epoch = a.get<time::ModifiedJulianDate>(0);
        state.reference_frame = a.get<frames::ReferenceFrame>(1);
        state.position = a.get<CartesianVector>(2);
        state.velocity = a.get<std::optional<CartesianVector>>(3);
        return wrap(std::move(state));
    });
}

PyObject* with_acceleration(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("with_acceleration", {req("acceleration")});
        const auto a = parse(signature, args, nargs, kwnames);
        CartesianState copy = held(self);
        copy.acceleration = a.get<CartesianVector>(0);
        return wrap(std::move(copy));
    });
}

PyObject* to_reference_frame(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("to_reference_frame", {req("target"), req("priority")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto target = a.get<frames::ReferenceFrame>(0);
        const auto priority = a.get<PerformancePriority>(1);
        return wrap(value_or_value_error(held(self).to_reference_frame(target, priority)));
    });
}

PyObject* to_cartesian_vector(PyObject* self, PyObject*) {
    return guard([&] { return wrap(held(self).position); });
}

PyObject* relative_to(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("relative_to", {req("origin_state"), req("frame")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto origin = a.get<CartesianState>(0);
        const auto frame = a.get<frames::RelativeFrame>(1);
        return wrap(value_or_value_error(held(self).relative_to(origin, frame)));
    });
}

PyObject* to_keplerian(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("to_keplerian", {req("mu")});
        const auto a = parse(signature, args, nargs, kwnames);
        return wrap(value_or_value_error(elements::KeplerianElements::from_cartesian(held(self), a.get<double>(0))));
    });
}

PyObject* get_period(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("get_period", {req("mu")});
        const auto a = parse(signature, args, nargs, kwnames);
        return to_py(value_or_value_error(held(self).get_period(a.get<double>(0))));
    });
}

std::string triple(const CartesianVector& v) {
    return fmt::format("({}, {}, {})", text::plain(v.x), text::plain(v.y), text::plain(v.z));
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const CartesianState& s = held(self);
        return to_py(fmt::format("CartesianState(epoch={}, reference_frame={}, position={}, velocity={})",
                                 s.epoch.to_iso(), frames::to_string(s.reference_frame), triple(s.position),
                                 s.velocity ? triple(*s.velocity) : std::string("None")));
    });
}

}  // namespace

PyTypeObject* ClassBinding<CartesianState>::build() {
    using S = CartesianState;
    return class_builder<S>(
               "tarvelo.elements.CartesianState",
               "CartesianState(epoch, reference_frame, position, velocity)\n--\n\n"
               "An orbital state: epoch, position (km), optional velocity (km/s) and acceleration (km/s^2), all "
               "expressed in reference_frame. Pass velocity=None for a position-only state.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr))
        .identity_hash()
        .property("epoch", field_getter<S, &S::epoch>, nullptr, "Epoch of the state.")
        .property("reference_frame", field_getter<S, &S::reference_frame>, nullptr,
                  "Frame of position, velocity and acceleration.")
        .property("position", field_getter<S, &S::position>, nullptr, "Position (km).")
        .property("velocity", field_getter<S, &S::velocity>, nullptr, "Velocity (km/s), or None.")
        .property("acceleration", field_getter<S, &S::acceleration>, nullptr, "Acceleration (km/s^2), or None.")
        .method("with_acceleration", with_acceleration,
                "with_acceleration($self, acceleration)\n--\n\nA copy of this state with the acceleration set.")
        .method("to_reference_frame", to_reference_frame,
                "to_reference_frame($self, target, priority)\n--\n\n"
                "This state expressed in the target frame at the same epoch. Raises ValueError for an unsupported "
                "frame pair or missing Earth-orientation data.")
        .noargs("to_cartesian_vector", to_cartesian_vector, "to_cartesian_vector($self)\n--\n\nThe position.")
        .method("relative_to", relative_to,
                "relative_to($self, origin_state, frame)\n--\n\n"
                "This state relative to origin_state (same epoch and frame, both with velocity), in the origin's "
                "radial/in-track/cross-track axes (Rotating) or unrotated (Inertial); tagged RIC.")
        .method("to_keplerian", to_keplerian,
                "to_keplerian($self, mu)\n--\n\nOsculating KeplerianElements for the gravitational parameter mu "
                "(km^3/s^2).")
        .method("get_period", get_period,
                "get_period($self, mu)\n--\n\nKeplerian period (s) of the state's energy for mu (km^3/s^2).")
        .build();
}

}  // namespace tarvelo::py
