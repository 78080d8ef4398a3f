// EquinoctialElements: the singularity-free element set.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/elements/to_cartesian.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using Q = elements::EquinoctialElements;

// Stores the six values in argument order with no validation: e1 to e5 land in af, ag, chi, psi
// and mean_longitude, matching the constructor keywords below. A negative axis is therefore
// accepted here and only fails later, in to_cartesian.
Q create(double semi_major_axis, double e1, double e2, double e3, double e4, double e5) {
    return Q{semi_major_axis, e1, e2, e3, e4, e5};
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property is read-only, since each has a null setter. to_keplerian converts a copy of the
// stored value, so the Python object never changes.
PyTypeObject* ClassBinding<elements::EquinoctialElements>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<Q>("tarvelo.elements.EquinoctialElements",
                            "Equinoctial elements: semi-major axis (km), eccentricity vector (af, ag), inclination "
                            "vector (chi, psi) and mean longitude (rad). Values are stored unchecked.")
        .constructor<create>(
            {req("semi_major_axis"), req("af"), req("ag"), req("chi"), req("psi"), req("mean_longitude")})
        .property("semi_major_axis", field_getter<Q, &Q::semi_major_axis>, nullptr, "Semi-major axis (km).")
        .property("af", field_getter<Q, &Q::af>, nullptr, "e cos(node + argument of periapsis).")
        .property("ag", field_getter<Q, &Q::ag>, nullptr, "e sin(node + argument of periapsis).")
        .property("chi", field_getter<Q, &Q::chi>, nullptr, "tan(i/2) sin(node).")
        .property("psi", field_getter<Q, &Q::psi>, nullptr, "tan(i/2) cos(node).")
        .property("mean_longitude", field_getter<Q, &Q::mean_longitude>, nullptr, "Mean longitude (rad).")
        .def(method<"to_keplerian", [](PyObject* self) { return copy_of<Q>(self).to_keplerian(); }>(
            {}, "Returns the equivalent KeplerianElements."))
        .def(to_cartesian_entry<Q>(
            "The two-body CartesianState of these elements at epoch for mu (km^3/s^2), tagged with frame "
            "(no transformation). Raises ValueError for a <= 0 or e outside [0, 1)."))
        .build();
}

}  // namespace tarvelo::py
