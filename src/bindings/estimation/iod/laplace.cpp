// LaplaceIOD: Laplace's angles-only initial orbit determination.
#include "bindings/elements/classes.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/iod/iod_family.hpp"
#include "estimation/iod/laplace.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using R = LaplaceIODRecord;

using elements::CartesianState;

// Laplace takes no iteration limit, so only observations and mu are read, and the exactly-three
// rule is the only check.
R create(const Args& a) {
    R r{a.get<std::vector<bodies::Observation>>(0), a.get<double>(1)};
    require_three(r.observations, "LaplaceIOD", "observations");
    return r;
}

// The record is copied, then converted and solved without the GIL; a conversion error's text is
// returned before LaplaceIOD is built.
CartesianState solve(PyObject* self) {
    const R record = copy_of<R>(self);
    return value_or_raise(without_gil([&]() -> std::expected<CartesianState, std::string> {
        const auto angles = estimation::angles_only_triplet(record.observations);
        if (!angles) return std::unexpected(angles.error());
        return estimation::LaplaceIOD{*angles, record.mu}.solve();
    }));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<LaplaceIODRecord>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // With no setters, the stored observations stay at exactly three after construction, since
    // nothing can replace them.
    return class_builder<R>("tarvelo.estimation.LaplaceIOD", "Laplace's angles-only initial orbit determination.")
        .constructor<create>({req("observations"), req("mu")})
        .property("observations", field_getter<R, &R::observations>, nullptr, "The three observations, in order.")
        .property("mu", field_getter<R, &R::mu>, nullptr, "Gravitational parameter [km^3/s^2].")
        .def(method<"solve", solve>({}, "Runs Laplace's method."))
        .build();
}

}  // namespace tarvelo::py
