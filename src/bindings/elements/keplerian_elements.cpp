// KeplerianElements: the classical element set.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/elements/to_cartesian.hpp"
#include "bindings/toolkit/args.hpp"

namespace tarvelo::py {
namespace {

using K = elements::KeplerianElements;

PyObject* create(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("KeplerianElements",
                                         {req("semi_major_axis"), req("eccentricity"), req("inclination"),
                                          req("ascending_node"), req("argument_of_periapsis"), req("mean_anomaly")});
        const auto a = parse_call(signature, args, kwargs);
        return wrap(K{a.get<double>(0), a.get<double>(1), a.get<double>(2), a.get<double>(3), a.get<double>(4),
                      a.get<double>(5)});
    });
}

PyObject* to_equinoctial(PyObject* self, PyObject*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<K>(self));
        return wrap(elements::EquinoctialElements::from_keplerian(value_of<K>(self)));
    });
}

double periapsis(const K& k) { return k.semi_major_axis * (1.0 - k.eccentricity); }
double apoapsis(const K& k) { return k.semi_major_axis * (1.0 + k.eccentricity); }

}  // namespace

PyTypeObject* ClassBinding<elements::KeplerianElements>::build() {
    return class_builder<K>(
        "tarvelo.elements.KeplerianElements",
        "KeplerianElements(semi_major_axis, eccentricity, inclination, ascending_node, argument_of_periapsis, "
        "mean_anomaly)\n--\n\n"
        "Classical orbital elements: semi-major axis (km), eccentricity, and inclination, right ascension of the "
        "ascending node, argument of periapsis and mean anomaly (rad). Values are stored unchecked.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create))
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
        .noargs("to_equinoctial", to_equinoctial,
                "to_equinoctial($self)\n--\n\nReturns the equivalent EquinoctialElements.")
        .method("to_cartesian", elements_to_cartesian<K>,
                "to_cartesian($self, epoch, frame, mu)\n--\n\n"
                "The two-body CartesianState of these elements at epoch for mu (km^3/s^2), tagged with frame "
                "(no transformation). Raises ValueError for a <= 0 or e outside [0, 1).")
        .build();
}

}  // namespace tarvelo::py
