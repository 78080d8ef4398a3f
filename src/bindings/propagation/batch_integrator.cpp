// BatchIntegrator: many satellites propagated numerically over one window, on the worker pool
// or the GPU; the call fails only when every satellite failed.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/propagation/classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "bodies/satellite/satellite_identity.hpp"

namespace tarvelo::py {
namespace {

using bindings::interruptible;

using propagation::BatchIntegrator;

namespace TARVELO_FILE_LOCAL {

// Argument 0 is the priority whose preset is taken. Argument 1 is the optional drag flag, which
// falls back to true, matching its "True" default in the constructor declaration.
BatchIntegrator make_batch(const Args& a) {
    auto settings = propagation::IntegratorSettings::preset(a.get<PerformancePriority>(0));
    settings.force_model.include_drag = a.get_or<bool>(1, true);
    return BatchIntegrator(std::move(settings));
}

// The satellite must carry a Cartesian state; otherwise a ValueError names it by id and nothing is
// added.
void add_satellite(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<BatchIntegrator>(self));
    const auto satellite = a.get<bodies::Satellite>(0);
    if (!satellite.cartesian_state)
        raise(PyExc_ValueError, fmt::format("Satellite '{}' has no Cartesian state; BatchIntegrator requires one per "
                                            "satellite", satellite.id));
    // The entry is made from the state, id and properties read at this call.
    value_of<BatchIntegrator>(self).add_satellite({*satellite.cartesian_state, satellite.id, satellite.properties()});
}

// The results are keyed by id: two different states under one id would come back as one.
bodies::SatelliteIdentity identity_of(const propagation::BatchIntegratorEntry& entry) {
    // The distinctness check sees only the id and the address of the entry's initial state; the
    // other two fields are left empty.
    return {entry.satellite_id, std::nullopt, nullptr, &entry.initial_state};
}

// len and is_empty both read the roster, the list of entries added so far.
std::size_t length(const BatchIntegrator& b) { return b.roster().size(); }
bool is_empty(const BatchIntegrator& b) { return b.roster().empty(); }

PyObject* propagate_ephemeris(PyObject* self, time::ModifiedJulianDate start, time::ModifiedJulianDate end,
                              time::TimeSpan step, frames::ReferenceFrame frame, parallel::DevicePreference device) {
    // A shared borrow is enough because propagation only reads the batch.
    SharedBorrow borrowed(borrow_of<BatchIntegrator>(self));
    const BatchIntegrator& batch = value_of<BatchIntegrator>(self);
    // Both checks raise before any propagation: first for duplicate identities in the roster, then
    // for a window whose end is before its start.
    value_or_raise(bodies::check_distinct_satellites(batch.roster(), &identity_of));
    value_or_raise(propagation::batch_window_span(start, end));
    // Each outcome pairs a satellite id with either its Ephemeris or an error.
    auto outcomes = interruptible("BatchIntegrator.propagate_ephemeris",
                                  [&] { return batch.propagate_ephemeris(start, end, step, frame, device); });
    Ref result = Ref::steal(check(PyDict_New()));
    // Failures by text, in order of first appearance: a reason shared by every member (no GPU,
    // a table that does not cover the window) is said once, after the members it stopped.
    std::vector<std::pair<std::string, std::vector<std::string>>> failures;
    // Set by the first success; if no outcome succeeds, the call raises instead of returning an
    // empty dict.
    bool any = false;
    for (auto& [id, outcome] : outcomes) {
        if (!outcome) {
            std::string text = outcome.error().message();
            // Looks for an earlier failure with the same text. Example: ids a, b, c failing with
            // texts X, Y, X give [(X, [a, c]), (Y, [b])].
            const auto same = std::ranges::find(failures, text, &std::pair<std::string, std::vector<std::string>>::first);
            if (same == failures.end()) failures.push_back({std::move(text), {id}});
            else same->second.push_back(id);
            continue;
        }
        any = true;
        Ref key = Ref::steal(to_py(id));
        Ref value = Ref::steal(to_py(EphemerisHandle{std::make_shared<const elements::Ephemeris>(std::move(*outcome))}));
        // PyDict_SetItem takes its own references to key and value, so both Refs still release
        // theirs when they go out of scope.
        if (PyDict_SetItem(result.get(), key.get(), value.get()) != 0) throw PythonError{};
    }
    if (!any) {
        std::vector<std::string> named;
        // Each group becomes "ids: text", and groups are joined with "; ". The example above gives
        // "a, c: X; b: Y".
        for (const auto& [text, ids] : failures) named.push_back(fmt::format("{}: {}", fmt::join(ids, ", "), text));
        raise(PyExc_RuntimeError, fmt::format("BatchIntegrator failed for every satellite: {}", fmt::join(named, "; ")));
    }
    // On partial failure only the successful satellites are returned; failed ids have no key.
    return result.release();
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<BatchIntegrator>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<BatchIntegrator>(
               "tarvelo.propagation.BatchIntegrator",
               "Many satellites propagated numerically over one window with the Gauss-Jackson 8 preset of a "
               "priority, on the worker pool or the GPU.")
        .constructor<make_batch>({req("priority"), opt("drag", "True")})
        .def(method<"add_satellite", add_satellite>({req("satellite")},
                                                    "Adds a snapshot of the satellite's Cartesian state and properties."))
        .property("len", derived_getter<BatchIntegrator, length>, nullptr, "Number of satellites.")
        .property("is_empty", derived_getter<BatchIntegrator, is_empty>, nullptr, "Whether no satellite was added.")
        .def(method<"propagate_ephemeris", propagate_ephemeris>(
            {req("start"), req("end"), req("step"), req("target_frame"), req("device")},
            "A dict from satellite id to its Ephemeris over the window: the states at start, start + k step and "
            "end, in strictly increasing time, each satellite's state brought to start from its own epoch. "
            "A satellite that reaches the surface or runs away within the window fails alone and has no entry; "
            "with drag, one whose density the GPU cannot follow (a low perigee, a re-entry) is integrated on the "
            "CPU under Auto and fails under GPU, named with its estimated shift in a warning. ValueError when end "
            "is before start; RuntimeError when every satellite failed."))
        .build();
}

}  // namespace tarvelo::py
