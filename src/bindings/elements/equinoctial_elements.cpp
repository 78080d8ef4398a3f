// EquinoctialElements: the singularity-free element set.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/elements/to_cartesian.hpp"
#include "bindings/toolkit/args.hpp"

namespace tarvelo::py {
namespace {

using Q = elements::EquinoctialElements;

PyObject* create(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("EquinoctialElements", {req("semi_major_axis"), req("af"), req("ag"),
                                                                 req("chi"), req("psi"), req("mean_longitude")});
        const auto a = parse_call(signature, args, kwargs);
        return wrap(Q{a.get<double>(0), a.get<double>(1), a.get<double>(2), a.get<double>(3), a.get<double>(4),
                      a.get<double>(5)});
    });
}

PyObject* to_keplerian(PyObject* self, PyObject*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<Q>(self));
        return wrap(value_of<Q>(self).to_keplerian());
    });
}

}  // namespace

PyTypeObject* ClassBinding<elements::EquinoctialElements>::build() {
    return class_builder<Q>("tarvelo.elements.EquinoctialElements",
                            "EquinoctialElements(semi_major_axis, af, ag, chi, psi, mean_longitude)\n--\n\n"
                            "Equinoctial elements: semi-major axis (km), eccentricity vector (af, ag), inclination "
                            "vector (chi, psi) and mean longitude (rad). Values are stored unchecked.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create))
        .property("semi_major_axis", field_getter<Q, &Q::semi_major_axis>, nullptr, "Semi-major axis (km).")
        .property("af", field_getter<Q, &Q::af>, nullptr, "e cos(node + argument of periapsis).")
        .property("ag", field_getter<Q, &Q::ag>, nullptr, "e sin(node + argument of periapsis).")
        .property("chi", field_getter<Q, &Q::chi>, nullptr, "tan(i/2) sin(node).")
        .property("psi", field_getter<Q, &Q::psi>, nullptr, "tan(i/2) cos(node).")
        .property("mean_longitude", field_getter<Q, &Q::mean_longitude>, nullptr, "Mean longitude (rad).")
        .noargs("to_keplerian", to_keplerian, "to_keplerian($self)\n--\n\nReturns the equivalent KeplerianElements.")
        .method("to_cartesian", elements_to_cartesian<Q>,
                "to_cartesian($self, epoch, frame, mu)\n--\n\n"
                "The two-body CartesianState of these elements at epoch for mu (km^3/s^2), tagged with frame "
                "(no transformation). Raises ValueError for a <= 0 or e outside [0, 1).")
        .build();
}

}  // namespace tarvelo::py
