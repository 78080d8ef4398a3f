// CartesianState: epoch, position, optional velocity and acceleration, and frame.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using elements::CartesianVector;

namespace TARVELO_FILE_LOCAL {

// The value inside an object known to be a CartesianState; the class is immutable.
const CartesianState& held(PyObject* self) { return value_of<CartesianState>(self); }

// Constructor of the Python type; all four arguments are required, and velocity may be None
// (std::nullopt) for a position-only state.
CartesianState create(time::ModifiedJulianDate epoch, frames::ReferenceFrame reference_frame, CartesianVector position,
                      std::optional<CartesianVector> velocity) {
    // Fields are set one by one on a default-constructed state, so acceleration keeps whatever
    // default CartesianState gives it; with_acceleration is the binding's only way to set it.
    CartesianState state;
    state.epoch = epoch;
    state.reference_frame = reference_frame;
    state.position = position;
    state.velocity = velocity;
    return state;
}

// Returns a changed copy and leaves self as it was, which keeps the Python object immutable.
// Example: s with velocity v; s.with_acceleration(a) returns a state with the same epoch, frame,
// position and v, plus acceleration a, while s stays unchanged.
CartesianState with_acceleration(PyObject* self, CartesianVector acceleration) {
    CartesianState copy = held(self);
    copy.acceleration = acceleration;
    return copy;
}

// Shared by repr for both position and velocity, so both print as "(x, y, z)" with each component
// formatted by text::plain.
std::string triple(const CartesianVector& v) {
    return fmt::format("({}, {}, {})", text::plain(v.x), text::plain(v.y), text::plain(v.z));
}

// Installed as both tp_repr and tp_str, so str() and repr() give the same text.
PyObject* repr(PyObject* self) {
    return guard([&] {
        const CartesianState& s = held(self);
        // A missing velocity prints as the literal None, matching the Python value. Acceleration
        // is not printed, so two states that differ only in acceleration show the same text.
        return to_py(fmt::format("CartesianState(epoch={}, reference_frame={}, position={}, velocity={})",
                                 s.epoch.to_iso(), frames::to_string(s.reference_frame), triple(s.position),
                                 s.velocity ? triple(*s.velocity) : std::string("None")));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property has a nullptr setter, so the fields are read-only from Python; every method reads
// the held value through held(self) and returns a new value rather than changing self.
PyTypeObject* ClassBinding<CartesianState>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = CartesianState;
    return class_builder<S>(
               "tarvelo.elements.CartesianState",
               "An orbital state: epoch, position (km), optional velocity (km/s) and acceleration (km/s^2), all "
               "expressed in reference_frame. Pass velocity=None for a position-only state.")
        .constructor<create>({req("epoch"), req("reference_frame"), req("position"), req("velocity")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr))
        .property("epoch", field_getter<S, &S::epoch>, nullptr, "Epoch of the state.")
        .property("reference_frame", field_getter<S, &S::reference_frame>, nullptr,
                  "Frame of position, velocity and acceleration.")
        .property("position", field_getter<S, &S::position>, nullptr, "Position (km).")
        .property("velocity", field_getter<S, &S::velocity>, nullptr, "Velocity (km/s), or None.")
        .property("acceleration", field_getter<S, &S::acceleration>, nullptr, "Acceleration (km/s^2), or None.")
        .def(method<"with_acceleration", with_acceleration>({req("acceleration")},
                                                            "A copy of this state with the acceleration set."))
        .def(method<"to_reference_frame",
                    [](PyObject* self, frames::ReferenceFrame target, PerformancePriority priority) {
                        // The frame conversion lives in the C++ type; by the docstring, an
                        // unsupported frame pair or missing Earth-orientation data reaches Python
                        // as ValueError.
                        return held(self).to_reference_frame(target, priority);
                    }>(
            {req("target"), req("priority")},
            "This state expressed in the target frame at the same epoch. Raises ValueError for an unsupported frame "
            "pair or missing Earth-orientation data."))
        .def(method<"to_cartesian_vector", [](PyObject* self) { return held(self).position; }>({}, "The position."))
        .def(method<"relative_to", [](PyObject* self, CartesianState origin,
                                      frames::RelativeFrame frame) { return held(self).relative_to(origin, frame); }>(
            {req("origin_state"), req("frame")},
            "This state relative to origin_state (same epoch and frame, both with velocity), in the origin's "
            "radial/in-track/cross-track axes (Rotating) or unrotated (Inertial); tagged RIC."))
        .def(method<"to_keplerian",
                    [](PyObject* self, double mu) {
                        // The conversion is a static builder on KeplerianElements that takes the
                        // whole state and mu, not a member of CartesianState.
                        return elements::KeplerianElements::from_cartesian(held(self), mu);
                    }>({req("mu")}, "Osculating KeplerianElements for the gravitational parameter mu (km^3/s^2)."))
        .def(method<"get_period", [](PyObject* self, double mu) { return held(self).get_period(mu); }>(
            {req("mu")}, "Keplerian period (s) of the state's energy for mu (km^3/s^2)."))
        .build();
}

}  // namespace tarvelo::py
