// GoodingIOD: Gooding's robust three-observation angles-only IOD.
#include "bindings/elements/classes.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/iod/iod_family.hpp"
#include "estimation/iod/gooding.hpp"

namespace tarvelo::py {
namespace {

using R = GoodingIODRecord;

using elements::CartesianState;

R create(const Args& a) {
    R r{a.get<std::vector<bodies::Observation>>(0), a.get<double>(1)};
    r.max_iterations = a.get_or<std::uint64_t>(2, r.max_iterations);
    require_three(r.observations, "GoodingIOD", "observations");
    return r;
}

CartesianState solve(PyObject* self) {
    const R record = copy_of<R>(self);
    return value_or_raise(without_gil([&]() -> std::expected<CartesianState, std::string> {
        const auto angles = estimation::angles_only_triplet(record.observations);
        if (!angles) return std::unexpected(angles.error());
        return estimation::GoodingIOD{*angles, record.mu, record.max_iterations}.solve();
    }));
}

}  // namespace

PyTypeObject* ClassBinding<R>::build() {
    return class_builder<R>("tarvelo.estimation.GoodingIOD", "Gooding's robust three-observation angles-only IOD.")
        .constructor<create>({req("observations"), req("mu"), opt("max_iterations", "50")})
        .property("observations", field_getter<R, &R::observations>, nullptr, "The three observations, in order.")
        .property("mu", field_getter<R, &R::mu>, nullptr, "Gravitational parameter [km^3/s^2].")
        .property("max_iterations", field_getter<R, &R::max_iterations>, nullptr, "Maximum range-search iterations.")
        .def(method<"solve", solve>({}, "Runs Gooding's method."))
        .build();
}

}  // namespace tarvelo::py
