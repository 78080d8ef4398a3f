// HerrickGibbsIOD: the velocity at the middle of three closely spaced position states.
#include "bindings/elements/classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/iod/iod_family.hpp"
#include "estimation/iod/herrick_gibbs.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using R = HerrickGibbsIODRecord;
using elements::CartesianState;

// Takes CartesianState values, not observations, so no angles-only conversion is involved; the
// count check is what keeps solve's fixed use of indices 0, 1 and 2 in range.
R create(const Args& a) {
    R r{a.get<std::vector<CartesianState>>(0), a.get<double>(1)};
    require_three(r.states, "HerrickGibbsIOD", "states");
    return r;
}

// With no conversion step, the core problem is built from the copied states while the GIL is held,
// and only its solve runs without it.
CartesianState solve(PyObject* self) {
    const R record = copy_of<R>(self);
    // The vector is unpacked into the three-element form the core expects, in stored order, so the
    // middle state is index 1.
    const estimation::HerrickGibbsIOD problem{{record.states[0], record.states[1], record.states[2]}, record.mu};
    return value_or_raise(without_gil([&] { return problem.solve(); }));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<HerrickGibbsIODRecord>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // states and mu are writable; three_setter rejects any reassignment that does not hold exactly
    // three states, keeping the invariant that solve indexes into.
    return class_builder<R>("tarvelo.estimation.HerrickGibbsIOD",
                            "Herrick–Gibbs initial orbit determination from three position states.")
        .constructor<create>({req("states"), req("mu")})
        .property("states", field_getter<R, &R::states>,
                  three_setter<R, CartesianState, &R::states, "states", "HerrickGibbsIOD", "states">,
                  "The three states; only position and epoch are read.")
        .property("mu", field_getter<R, &R::mu>, field_setter<R, &R::mu, "value">,
                  "Gravitational parameter [km^3/s^2].")
        .def(method<"solve", solve>({}, "The state at the middle epoch, TEME."))
        .build();
}

}  // namespace tarvelo::py
