// KarimiMortariIOD: Karimi-Mortari unified initial orbit determination.
#include "bindings/elements/classes.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/iod/iod_family.hpp"
#include "estimation/iod/karimi_mortari.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using R = KarimiMortariIODRecord;

using elements::CartesianState;

// Arguments arrive as observations, ranges, mu. Both lists must hold exactly three entries;
// observations are checked first, so a wrong observation count is reported even when ranges is
// also wrong.
R create(const Args& a) {
    R r{a.get<std::vector<bodies::Observation>>(0), a.get<std::vector<std::optional<double>>>(1), a.get<double>(2)};
    require_three(r.observations, "KarimiMortariIOD", "observations");
    require_three(r.ranges, "KarimiMortariIOD", "range entries");
    return r;
}

// After the observations are converted without the GIL, the three optional ranges are paired with
// them by index. A None entry leaves that observation angles-only, as the ranges property
// describes.
CartesianState solve(PyObject* self) {
    const R record = copy_of<R>(self);
    return value_or_raise(without_gil([&]() -> std::expected<CartesianState, std::string> {
        const auto angles = estimation::angles_only_triplet(record.observations);
        if (!angles) return std::unexpected(angles.error());
        // The indexing of ranges 0 to 2 relies on the constructor's count check, which no setter
        // can undo because none is registered.
        return estimation::KarimiMortariIOD{*angles, {record.ranges[0], record.ranges[1], record.ranges[2]}, record.mu}.solve();
    }));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<KarimiMortariIODRecord>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // All properties are read-only, so the two three-entry lists cannot fall out of step after
    // construction.
    return class_builder<R>("tarvelo.estimation.KarimiMortariIOD", "Karimi-Mortari unified initial orbit determination.")
        .constructor<create>({req("observations"), req("ranges"), req("mu")})
        .property("observations", field_getter<R, &R::observations>, nullptr, "The three observations, in order.")
        .property("ranges", field_getter<R, &R::ranges>, nullptr,
                  "Measured slant ranges [km] by observation, None for an angles-only entry.")
        .property("mu", field_getter<R, &R::mu>, nullptr, "Gravitational parameter [km^3/s^2].")
        .def(method<"solve", solve>({}, "Runs the Karimi-Mortari method."))
        .build();
}

}  // namespace tarvelo::py
