#include "bindings/math/hermite_endpoint.hpp"

#include <fmt/format.h>

#include "bindings/math/math.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using Endpoint = math::HermiteEndpoint;

Eigen::Vector3d to_eigen(const Vec3& v) { return {v[0], v[1], v[2]}; }
Vec3 to_vec3(const Eigen::Vector3d& v) { return {v.x(), v.y(), v.z()}; }

PyObject* create(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("HermiteEndpoint",
                                         {req("position"), req("velocity"), req("acceleration")});
        const auto a = parse_call(signature, args, kwargs);
        const auto p = a.get<Vec3>(0), v = a.get<Vec3>(1), acc = a.get<Vec3>(2);
        return wrap(Endpoint{to_eigen(p), to_eigen(v), to_eigen(acc)});
    });
}

template <Eigen::Vector3d Endpoint::*Field>
PyObject* get(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<Endpoint>(self));
        return to_py(to_vec3(value_of<Endpoint>(self).*Field));
    });
}

template <Eigen::Vector3d Endpoint::*Field>
int set(PyObject* self, PyObject* value, void*) {
    return guard_status([&] {
        if (!value) raise(PyExc_AttributeError, "can't delete attribute");
        const auto v = extract<Vec3>(value);
        ExclusiveBorrow borrowed(borrow_of<Endpoint>(self));
        value_of<Endpoint>(self).*Field = to_eigen(v);
        return 0;
    });
}

std::string triple(const Eigen::Vector3d& v) {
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

}  // namespace

PyTypeObject* ClassBinding<math::HermiteEndpoint>::build() {
    return class_builder<Endpoint>(
               "tarvelo.math.HermiteEndpoint",
               "HermiteEndpoint(position, velocity, acceleration)\n--\n\n"
               "Position/velocity/acceleration triple at a single grid endpoint, used as the input to "
               "`quintic_hermite`. Velocity is per second, acceleration per second squared.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create))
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
    py::add_class(module, "HermiteEndpoint", py::type_object<tarvelo::math::HermiteEndpoint>());
}
}  // namespace tarvelo::bindings::math
