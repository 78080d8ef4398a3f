// SphericalVector and BoreToBodyAngles: small immutable angle records.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::BoreToBodyAngles;
using elements::SphericalVector;

namespace TARVELO_FILE_LOCAL {

// Values are stored without any range check or normalisation. Only from_cartesian brings the right
// ascension into (-pi, pi].
SphericalVector create_spherical(double range, double right_ascension, double declination) {
    return SphericalVector{range, right_ascension, declination};
}

// A raw tp_repr slot, so it receives the object itself and wraps its work in guard. Unlike the TLE
// and topocentric reprs, it takes no borrow before reading the value.
PyObject* spherical_repr(PyObject* self) {
    return guard([&] {
        const auto& v = value_of<SphericalVector>(self);
        return to_py(fmt::format("SphericalVector(range={}, right_ascension={}, declination={})", text::plain(v.range),
                                 text::plain(v.right_ascension), text::plain(v.declination)));
    });
}

// The three angles are stored as given, with no range check.
BoreToBodyAngles create_angles(double earth_angle, double sun_angle, double moon_angle) {
    return BoreToBodyAngles{earth_angle, sun_angle, moon_angle};
}

// Prints all three angles through text::plain, the same way spherical_repr prints its fields.
PyObject* angles_repr(PyObject* self) {
    return guard([&] {
        const auto& b = value_of<BoreToBodyAngles>(self);
        return to_py(fmt::format("BoreToBodyAngles(earth_angle={}, sun_angle={}, moon_angle={})",
                                 text::plain(b.earth_angle), text::plain(b.sun_angle), text::plain(b.moon_angle)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Only tp_repr is set, so str() falls back to the repr text, and all properties are read-only. A
// round trip through to_cartesian and from_cartesian can change the stored right ascension: by the
// from_cartesian docstring, 3*pi/2 comes back as -pi/2.
PyTypeObject* ClassBinding<SphericalVector>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using V = SphericalVector;
    return class_builder<V>("tarvelo.elements.SphericalVector",
                            "Range (km), right ascension and declination (rad), stored as given.")
        .constructor<create_spherical>({req("range"), req("right_ascension"), req("declination")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&spherical_repr))
        .property("range", field_getter<V, &V::range>, nullptr, "Radial distance (km).")
        .property("right_ascension", field_getter<V, &V::right_ascension>, nullptr, "Right ascension (rad).")
        .property("declination", field_getter<V, &V::declination>, nullptr, "Declination (rad).")
        .def(method<"to_cartesian", [](PyObject* self) { return value_of<V>(self).to_cartesian(); }>(
            {}, "The CartesianVector of this position."))
        .def(static_method<"from_cartesian", V::from_cartesian>(
            {req("vector")}, "Range, right ascension in (-pi, pi] and declination of a CartesianVector."))
        .build();
}

// A pure record: a constructor, a repr and three read-only angles, with no methods and no
// comparison or hash slots.
PyTypeObject* ClassBinding<BoreToBodyAngles>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using B = BoreToBodyAngles;
    return class_builder<B>("tarvelo.elements.BoreToBodyAngles",
                            "Angles (rad) from a boresight to the centres of the Earth, the Sun and the Moon.")
        .constructor<create_angles>({req("earth_angle"), req("sun_angle"), req("moon_angle")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&angles_repr))
        .property("earth_angle", field_getter<B, &B::earth_angle>, nullptr, "Boresight to Earth centre (rad).")
        .property("sun_angle", field_getter<B, &B::sun_angle>, nullptr, "Boresight to Sun centre (rad).")
        .property("moon_angle", field_getter<B, &B::moon_angle>, nullptr, "Boresight to Moon centre (rad).")
        .build();
}

}  // namespace tarvelo::py
