// SphericalVector and BoreToBodyAngles: small immutable angle records.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/toolkit/args.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::BoreToBodyAngles;
using elements::SphericalVector;

PyObject* create_spherical(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("SphericalVector", {req("range"), req("right_ascension"), req("declination")});
        const auto a = parse_call(signature, args, kwargs);
        return wrap(SphericalVector{a.get<double>(0), a.get<double>(1), a.get<double>(2)});
    });
}

PyObject* to_cartesian(PyObject* self, PyObject*) {
    return guard([&] { return wrap(value_of<SphericalVector>(self).to_cartesian()); });
}

PyObject* from_cartesian(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("from_cartesian", {req("vector")});
        const auto a = parse(signature, args, nargs, kwnames);
        return wrap(SphericalVector::from_cartesian(a.get<elements::CartesianVector>(0)));
    });
}

PyObject* spherical_repr(PyObject* self) {
    return guard([&] {
        const auto& v = value_of<SphericalVector>(self);
        return to_py(fmt::format("SphericalVector(range={}, right_ascension={}, declination={})", text::plain(v.range),
                                 text::plain(v.right_ascension), text::plain(v.declination)));
    });
}

PyObject* create_angles(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("BoreToBodyAngles", {req("earth_angle"), req("sun_angle"), req("moon_angle")});
        const auto a = parse_call(signature, args, kwargs);
        return wrap(BoreToBodyAngles{a.get<double>(0), a.get<double>(1), a.get<double>(2)});
    });
}

PyObject* angles_repr(PyObject* self) {
    return guard([&] {
        const auto& b = value_of<BoreToBodyAngles>(self);
        return to_py(fmt::format("BoreToBodyAngles(earth_angle={}, sun_angle={}, moon_angle={})",
                                 text::plain(b.earth_angle), text::plain(b.sun_angle), text::plain(b.moon_angle)));
    });
}

}  // namespace

PyTypeObject* ClassBinding<SphericalVector>::build() {
    using V = SphericalVector;
    return class_builder<V>("tarvelo.elements.SphericalVector",
                            "SphericalVector(range, right_ascension, declination)\n--\n\n"
                            "Range (km), right ascension and declination (rad), stored as given.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create_spherical))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&spherical_repr))
        .property("range", field_getter<V, &V::range>, nullptr, "Radial distance (km).")
        .property("right_ascension", field_getter<V, &V::right_ascension>, nullptr, "Right ascension (rad).")
        .property("declination", field_getter<V, &V::declination>, nullptr, "Declination (rad).")
        .noargs("to_cartesian", to_cartesian, "to_cartesian($self)\n--\n\nThe CartesianVector of this position.")
        .static_method("from_cartesian", from_cartesian,
                       "from_cartesian(vector)\n--\n\n"
                       "Range, right ascension in (-pi, pi] and declination of a CartesianVector.")
        .build();
}

PyTypeObject* ClassBinding<BoreToBodyAngles>::build() {
    using B = BoreToBodyAngles;
    return class_builder<B>("tarvelo.elements.BoreToBodyAngles",
                            "BoreToBodyAngles(earth_angle, sun_angle, moon_angle)\n--\n\n"
                            "Angles (rad) from a boresight to the centres of the Earth, the Sun and the Moon.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create_angles))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&angles_repr))
        .property("earth_angle", field_getter<B, &B::earth_angle>, nullptr, "Boresight to Earth centre (rad).")
        .property("sun_angle", field_getter<B, &B::sun_angle>, nullptr, "Boresight to Sun centre (rad).")
        .property("moon_angle", field_getter<B, &B::moon_angle>, nullptr, "Boresight to Moon centre (rad).")
        .build();
}

}  // namespace tarvelo::py
