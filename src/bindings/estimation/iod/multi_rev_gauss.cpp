// MultiRevGaussIOD: Multi-revolution Gauss angles-only IOD.
#include "bindings/elements/classes.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/iod/iod_family.hpp"
#include "estimation/iod/multi_rev_gauss.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using R = MultiRevGaussIODRecord;

using elements::CartesianState;

// max_revs defaults to 0 and max_iterations to 50, the record's own initialisers. Both are
// converted before the count check, so an argument of the wrong type is reported ahead of a wrong
// number of observations.
R create(const Args& a) {
    R r{a.get<std::vector<bodies::Observation>>(0), a.get<double>(1)};
    r.max_revs = a.get_or<std::uint64_t>(2, r.max_revs);
    r.max_iterations = a.get_or<std::uint64_t>(3, r.max_iterations);
    require_three(r.observations, "MultiRevGaussIOD", "observations");
    return r;
}

// Returns a vector which, per the docstring, is empty or holds one state. An empty result is a
// normal return, while conversion or core failures become exceptions through value_or_raise.
std::vector<CartesianState> solve(PyObject* self) {
    const R record = copy_of<R>(self);
    return value_or_raise(without_gil([&]() -> std::expected<std::vector<CartesianState>, std::string> {
        const auto angles = estimation::angles_only_triplet(record.observations);
        if (!angles) return std::unexpected(angles.error());
        // The core type takes mu, max_revs and max_iterations in the record's field order, after
        // the converted angles.
        return estimation::MultiRevGaussIOD{*angles, record.mu, record.max_revs, record.max_iterations}.solve();
    }));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<MultiRevGaussIODRecord>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // All properties are read-only, so a different revolution bound or iteration limit needs a new
    // object.
    return class_builder<R>("tarvelo.estimation.MultiRevGaussIOD", "Multi-revolution Gauss angles-only IOD.")
        .constructor<create>({req("observations"), req("mu"), opt("max_revs", "0"), opt("max_iterations", "50")})
        .property("observations", field_getter<R, &R::observations>, nullptr, "The three observations, in order.")
        .property("mu", field_getter<R, &R::mu>, nullptr, "Gravitational parameter [km^3/s^2].")
        .property("max_revs", field_getter<R, &R::max_revs>, nullptr, "Maximum revolution count to enumerate.")
        .property("max_iterations", field_getter<R, &R::max_iterations>, nullptr,
                  "Maximum f/g series iterations per hypothesis.")
        .def(method<"solve", solve>({}, "The candidate states at the middle epoch: empty, or one state."))
        .build();
}

}  // namespace tarvelo::py
