/*
 * Exposes math::HermiteEndpoint to Python as tarvelo.math.HermiteEndpoint, with a constructor
 * taking three vectors, three read-write properties and a repr. One getter template and one setter
 * template are instantiated per member pointer, so all three fields go through the same code.
 * Reads hold a SharedBorrow of the object and writes hold an ExclusiveBorrow. Every entry point
 * runs inside guard or guard_status, which turn errors raised inside into a failing return.
 * ClassBinding::build assembles the type, and add_hermite_endpoint adds it to the math submodule.
 */
#include "bindings/math/hermite_endpoint.hpp"

#include <fmt/format.h>

#include "bindings/math/math.hpp"
#include "bindings/toolkit/eigen_convert.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using Endpoint = math::HermiteEndpoint;
using Vector3 = Eigen::Vector3d;

// Constructor target: the vectors are stored as position, velocity and acceleration in that order,
// and their values are not checked.
Endpoint create(Vector3 position, Vector3 velocity, Vector3 acceleration) {
    return Endpoint{position, velocity, acceleration};
}

// Field is a pointer to one Vector3 member, so a single template body serves the position,
// velocity and acceleration getters.
template <Vector3 Endpoint::*Field>
PyObject* get(PyObject* self, void*) {
    return guard([&] {
        // The borrow lives until the lambda returns, so the field is read and converted while the
        // shared borrow is held.
        SharedBorrow borrowed(borrow_of<Endpoint>(self));
        return to_py(value_of<Endpoint>(self).*Field);
    });
}

template <Vector3 Endpoint::*Field>
int set(PyObject* self, PyObject* value, void*) {
    return guard_status([&] {
        // CPython signals an attribute deletion by passing a null value, and deletion is refused.
        if (!value) raise(PyExc_AttributeError, "can't delete attribute");
        // The value is converted before any borrow is taken, so a value that does not convert
        // raises while the stored field is still untouched.
        const auto v = extract<Vector3>(value);
        // Exclusive here because the field is written, unlike the shared borrow taken in get.
        ExclusiveBorrow borrowed(borrow_of<Endpoint>(self));
        value_of<Endpoint>(self).*Field = v;
        return 0;
    });
}

// Formats one vector as "(x, y, z)", passing each component through text::debug; repr uses it once
// for each field.
std::string triple(const Vector3& v) {
    return fmt::format("({}, {}, {})", text::debug(v.x()), text::debug(v.y()), text::debug(v.z()));
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<Endpoint>(self));
        const Endpoint& e = value_of<Endpoint>(self);
        return to_py(fmt::format("HermiteEndpoint(position={}, velocity={}, acceleration={})", triple(e.position),
                                 triple(e.velocity), triple(e.acceleration)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// One repr function fills both tp_repr and tp_str, so str() and repr() give the same text. Each
// property pairs the get and set instantiated for the same member pointer.
PyTypeObject* ClassBinding<math::HermiteEndpoint>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<Endpoint>(
               "tarvelo.math.HermiteEndpoint",
               "Position/velocity/acceleration triple at a single grid endpoint, used as the input to "
               "`quintic_hermite`. Velocity is per second, acceleration per second squared.")
        .constructor<create>({req("position"), req("velocity"), req("acceleration")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr))
        .property("position", get<&Endpoint::position>, set<&Endpoint::position>, "Position triple.")
        .property("velocity", get<&Endpoint::velocity>, set<&Endpoint::velocity>, "Velocity triple (per second).")
        .property("acceleration", get<&Endpoint::acceleration>, set<&Endpoint::acceleration>,
                  "Acceleration triple (per second squared).")
        .build();
}

}  // namespace tarvelo::py

namespace tarvelo::bindings::math {
void add_hermite_endpoint(PyObject* module) {
    using namespace tarvelo::py::TARVELO_FILE_LOCAL;
    // The type object comes from the ClassBinding specialisation whose build is defined above.
    py::add_class(module, "HermiteEndpoint", py::type_object<tarvelo::math::HermiteEndpoint>());
}
}  // namespace tarvelo::bindings::math
