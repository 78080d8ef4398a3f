// LaunchScenarioReport: made by the scenario generators and by from_json; read-only, with its
// JSON text form.
#include <fmt/format.h>

#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/launch_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using events::LaunchScenarioReport;

namespace TARVELO_FILE_LOCAL {

// Reads the report held by self through copy_of and returns the core's compact JSON text for it,
// so the Python method adds no formatting of its own.
std::string to_json(PyObject* self) { return copy_of<LaunchScenarioReport>(self).to_json(); }

// The payload goes straight to the core parser, which per the method's docstring accepts both the
// object and the array form. Its json::Read result is returned as is for the binding layer to turn
// into a value or an error.
json::Read<LaunchScenarioReport> from_json(std::string payload) { return LaunchScenarioReport::from_json(payload); }

// Only the scenario family is shown, so two reports of the same kind print alike even when their
// epochs and metrics differ.
PyObject* repr(PyObject* self) {
    return guard([&] {
        // The kind enum is written through to_string and quoted, giving text of the form
        // LaunchScenarioReport(kind='...').
        return to_py(fmt::format("LaunchScenarioReport(kind='{}')", to_string(copy_of<LaunchScenarioReport>(self).kind)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The class gets no constructor, and every property passes nullptr as its setter. From Python a
// report is therefore read-only, and from_json is the only way this binding makes one. Fields that
// do not apply to the scenario family read as None or as an empty sequence, as the docstrings
// state.
PyTypeObject* ClassBinding<LaunchScenarioReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = LaunchScenarioReport;
    // The hash is by identity, so two reports with equal fields still hash differently.
    return class_builder<R>("tarvelo.events.LaunchScenarioReport",
                            "Key epochs and metrics of one generated launch scenario (co-orbital or high-velocity "
                            "intercept, or new launch); fields that do not apply to the family are None or empty.")
        .identity_hash()
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .property("kind", field_getter<R, &R::kind>, nullptr, "The scenario family.")
        .property("launch_epoch", field_getter<R, &R::launch_epoch>, nullptr, "Liftoff or departure epoch.")
        .property("injection_epoch", field_getter<R, &R::injection_epoch>, nullptr, "Injection epoch, or None.")
        .property("tail_end_epoch", field_getter<R, &R::tail_end_epoch>, nullptr, "End of the truth arcs.")
        .property("intercept_epoch", field_getter<R, &R::intercept_epoch>, nullptr, "Intercept epoch, or None.")
        .property("departure_delta_v", field_getter<R, &R::departure_delta_v>, nullptr,
                  "Departure delta-v from the screen (km/s), or None.")
        .property("closing_speed", field_getter<R, &R::closing_speed>, nullptr,
                  "Relative speed at intercept (km/s), or None.")
        .property("transfer_burn_epochs", field_getter<R, &R::transfer_burn_epochs>, nullptr,
                  "Transfer-burn epochs of an insertion, in order.")
        .property("settle_epoch", field_getter<R, &R::settle_epoch>, nullptr, "Settle epoch of a new launch, or None.")
        .property("staged", field_getter<R, &R::staged>, nullptr, "Whether the insertion was staged, or None.")
        .property("departure_burn_duration", field_getter<R, &R::departure_burn_duration>, nullptr,
                  "Departure burn duration (s).")
        .property("propellant_consumed", field_getter<R, &R::propellant_consumed>, nullptr,
                  "Propellant used (kg).")
        .property("endgame", field_getter<R, &R::endgame>, nullptr, "The configured endgame.")
        .def(method<"to_json", to_json>({}, "The report as compact JSON text."))
        .def(static_method<"from_json", from_json>({req("payload")},
                                                   "A report read from JSON text (object or array form)."))
        .build();
}

}  // namespace tarvelo::py
