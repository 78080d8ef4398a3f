// DoubleRIOD: Double-R iteration for angles-only IOD.
#include "bindings/elements/classes.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/iod/iod_family.hpp"
#include "estimation/iod/double_r.hpp"

namespace tarvelo::py {

// Registers the Python class over DoubleRIODRecord. Construction and solve come from the shared
// create_iterated and solve_iterated templates, so the exactly-three check, the max_iterations
// default and the angles-only conversion behave as they do for GoodingIOD.
PyTypeObject* ClassBinding<DoubleRIODRecord>::build() {
    using R = DoubleRIODRecord;
    // Every property has a null setter, so observations, mu and max_iterations are fixed once
    // constructed; changing one means building a new DoubleRIOD.
    return class_builder<R>("tarvelo.estimation.DoubleRIOD", "Double-R iteration for angles-only IOD.")
        .constructor<create_iterated<R, "DoubleRIOD">>({req("observations"), req("mu"), opt("max_iterations", "50")})
        .property("observations", field_getter<R, &R::observations>, nullptr, "The three observations, in order.")
        .property("mu", field_getter<R, &R::mu>, nullptr, "Gravitational parameter [km^3/s^2].")
        .property("max_iterations", field_getter<R, &R::max_iterations>, nullptr,
                  "Maximum Newton iterations on (ρ₁, ρ₃).")
        .def(method<"solve", solve_iterated<R, estimation::DoubleRIOD>>({}, "Runs the Double-R iteration."))
        .build();
}

}  // namespace tarvelo::py
