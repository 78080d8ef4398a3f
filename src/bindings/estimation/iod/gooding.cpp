// GoodingIOD: Gooding's robust three-observation angles-only IOD.
#include "bindings/elements/classes.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/iod/iod_family.hpp"
#include "estimation/iod/gooding.hpp"

namespace tarvelo::py {

// Shares create_iterated and solve_iterated with Double-R: construction requires exactly three
// observations, and solve builds estimation::GoodingIOD from (angles, mu, max_iterations) and runs
// it without the GIL.
PyTypeObject* ClassBinding<GoodingIODRecord>::build() {
    using R = GoodingIODRecord;
    // All properties are read-only, so the settings of a GoodingIOD cannot change after
    // construction.
    return class_builder<R>("tarvelo.estimation.GoodingIOD", "Gooding's robust three-observation angles-only IOD.")
        .constructor<create_iterated<R, "GoodingIOD">>({req("observations"), req("mu"), opt("max_iterations", "50")})
        .property("observations", field_getter<R, &R::observations>, nullptr, "The three observations, in order.")
        .property("mu", field_getter<R, &R::mu>, nullptr, "Gravitational parameter [km^3/s^2].")
        .property("max_iterations", field_getter<R, &R::max_iterations>, nullptr, "Maximum range-search iterations.")
        .def(method<"solve", solve_iterated<R, estimation::GoodingIOD>>({}, "Runs Gooding's method."))
        .build();
}

}  // namespace tarvelo::py
