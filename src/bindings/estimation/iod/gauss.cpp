// GaussIOD: Gauss angles-only initial orbit determination.
#include "bindings/elements/classes.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/iod/iod_family.hpp"
#include "estimation/iod/gauss.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using R = GaussIODRecord;

using elements::CartesianState;

// Observations (index 0) and mu (index 1) are required; max_iterations at index 2 keeps the
// record's default of 50 when absent. The count is checked only after all fields are filled, so a
// list of two or four observations makes the constructor raise ValueError.
R create(const Args& a) {
    R r{a.get<std::vector<bodies::Observation>>(0), a.get<double>(1)};
    r.max_iterations = a.get_or<std::uint64_t>(2, r.max_iterations);
    require_three(r.observations, "GaussIOD", "observations");
    return r;
}

// The record is copied while the GIL is held, and conversion and solving then run on that copy
// without it, so assignments made meanwhile from Python cannot change the inputs.
CartesianState solve(PyObject* self) {
    const R record = copy_of<R>(self);
    return value_or_raise(without_gil([&]() -> std::expected<CartesianState, std::string> {
        const auto angles = estimation::angles_only_triplet(record.observations);
        // A conversion failure returns its message unchanged and the solver is never reached;
        // value_or_raise turns the message into the Python exception.
        if (!angles) return std::unexpected(angles.error());
        // GaussIOD::solve is a static call taking max_iterations before mu, unlike the (angles,
        // mu, max_iterations) constructor that solve_iterated builds, so this class has its own
        // solve.
        return estimation::GaussIOD::solve(*angles, record.max_iterations, record.mu);
    }));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<GaussIODRecord>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // Unlike the other iterated classes, every field here is writable; observations goes through
    // three_setter, so reassigning it still enforces exactly three.
    return class_builder<R>("tarvelo.estimation.GaussIOD", "Gauss angles-only initial orbit determination.")
        .constructor<create>({req("observations"), req("mu"), opt("max_iterations", "50")})
        .property("observations", field_getter<R, &R::observations>,
                  three_setter<R, bodies::Observation, &R::observations, "observations", "GaussIOD", "observations">,
                  "The three observations, in order (first, middle, third).")
        .property("mu", field_getter<R, &R::mu>, field_setter<R, &R::mu, "value">,
                  "Gravitational parameter [km^3/s^2].")
        .property("max_iterations", field_getter<R, &R::max_iterations>,
                  field_setter<R, &R::max_iterations, "value">, "Maximum f and g series refinement iterations.")
        .def(method<"solve", solve>({}, "Runs the Gauss IOD iteration."))
        .build();
}

}  // namespace tarvelo::py
