// KeplerianElements: the classical element set.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/elements/to_cartesian.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using K = elements::KeplerianElements;

// The positional parameters fill the six fields in declaration order. e1..e5 become eccentricity,
// inclination, node, argument of periapsis and mean anomaly, matching the keyword list in the
// constructor binding. Nothing is range-checked.
K create(double semi_major_axis, double e1, double e2, double e3, double e4, double e5) {
    return K{semi_major_axis, e1, e2, e3, e4, e5};
}

// Copies self before converting, so the new EquinoctialElements does not refer back to the Python
// object.
elements::EquinoctialElements to_equinoctial(PyObject* self) {
    return elements::EquinoctialElements::from_keplerian(copy_of<K>(self));
}

// These are radii measured from the centre, not altitudes; unlike the envelope's ranges, no Earth
// radius is subtracted. For example, a = 7000 and e = 0.1 give 6300 and 7700 km.
double periapsis(const K& k) { return k.semi_major_axis * (1.0 - k.eccentricity); }
double apoapsis(const K& k) { return k.semi_major_axis * (1.0 + k.eccentricity); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Properties are read-only and there is no with_* family, so a changed element set means
// constructing a new object.
PyTypeObject* ClassBinding<elements::KeplerianElements>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<K>(
               "tarvelo.elements.KeplerianElements",
               "Classical orbital elements: semi-major axis (km), eccentricity, and inclination, right ascension of "
               "the "
               "ascending node, argument of periapsis and mean anomaly (rad). Values are stored unchecked.")
        .constructor<create>({req("semi_major_axis"), req("eccentricity"), req("inclination"), req("ascending_node"),
                              req("argument_of_periapsis"), req("mean_anomaly")})
        .property("semi_major_axis", field_getter<K, &K::semi_major_axis>, nullptr, "Semi-major axis (km).")
        .property("eccentricity", field_getter<K, &K::eccentricity>, nullptr, "Eccentricity.")
        .property("inclination", field_getter<K, &K::inclination>, nullptr, "Inclination (rad).")
        .property("ascending_node", field_getter<K, &K::ascending_node>, nullptr,
                  "Right ascension of the ascending node (rad).")
        .property("argument_of_periapsis", field_getter<K, &K::argument_of_periapsis>, nullptr,
                  "Argument of periapsis (rad).")
        .property("mean_anomaly", field_getter<K, &K::mean_anomaly>, nullptr, "Mean anomaly (rad).")
        .property("periapsis", derived_getter<K, periapsis>, nullptr, "Periapsis radius a(1 - e) (km).")
        .property("apoapsis", derived_getter<K, apoapsis>, nullptr, "Apoapsis radius a(1 + e) (km).")
        .def(method<"to_equinoctial", to_equinoctial>({}, "Returns the equivalent EquinoctialElements."))
        .def(to_cartesian_entry<K>(
            "The two-body CartesianState of these elements at epoch for mu (km^3/s^2), tagged with frame "
            "(no transformation). Raises ValueError for a <= 0 or e outside [0, 1)."))
        .build();
}

}  // namespace tarvelo::py
