// Integrator: the numerical propagator of one satellite's physical properties, keeping its
// run context and Gauss-Jackson 8 history between calls.
#include <memory>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/propagation/classes.hpp"
#include "bindings/propagation/state_queries.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianState;
using propagation::Integrator;

namespace TARVELO_FILE_LOCAL {

// Constructor target; the settings are moved into the Integrator, which holds them from then on.
Integrator make_integrator(propagation::IntegratorSettings settings) { return Integrator(std::move(settings)); }

// Converts the held settings under a shared borrow; the result is a copy, so editing it in Python
// does not change the integrator.
PyObject* settings(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<Integrator>(self));
        return to_py(value_of<Integrator>(self).settings());
    });
}

PyObject* corrector_form(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<Integrator>(self));
        return to_py(value_of<Integrator>(self).corrector_form());
    });
}

// apply_setter calls this with the already converted form; a type error names the argument
// "value".
void set_corrector_form(Integrator& integrator, propagation::CorrectorForm form) { integrator.set_corrector_form(form); }

// Takes an exclusive borrow, so the history is never cleared while another call holds this
// integrator.
void invalidate_gj8_cache(PyObject* self) {
    ExclusiveBorrow borrowed(borrow_of<Integrator>(self));
    value_of<Integrator>(self).invalidate_gj8_cache();
}

CartesianState get_state_at_epoch(PyObject* self, time::ModifiedJulianDate target, CartesianState initial,
                                  bodies::Satellite satellite) {
    // Exclusive even for a query, because the integrator keeps and updates its run context and
    // Gauss-Jackson history between calls.
    ExclusiveBorrow borrowed(borrow_of<Integrator>(self));
    Integrator& integrator = value_of<Integrator>(self);
    // Read before the GIL is released, so the integration works only on C++ values.
    const auto properties = satellite.properties();
    auto state = without_gil([&] { return integrator.get_state_at_epoch(target, initial, properties); });
    if (!state) propagator_error_to_pyerr(state.error());
    return std::move(*state);
}

EphemerisHandle get_states_at_epochs(PyObject* self, std::vector<time::ModifiedJulianDate> epochs,
                                     CartesianState initial, bodies::Satellite satellite) {
    ExclusiveBorrow borrowed(borrow_of<Integrator>(self));
    validate_epoch_sequence(epochs);
    Integrator& integrator = value_of<Integrator>(self);
    const auto properties = satellite.properties();
    // Holds the first error; the loop stops there, so later epochs are never integrated.
    std::optional<propagation::PropagationError> failure;
    std::vector<CartesianState> states;
    // Each epoch is integrated by its own call starting from the same initial state; whatever the
    // integrator keeps between calls carries over from one epoch to the next.
    without_gil([&] {
        states.reserve(epochs.size());
        for (const auto& epoch : epochs) {
            auto state = integrator.get_state_at_epoch(epoch, initial, properties);
            if (!state) {
                failure = std::move(state.error());
                // Returns from the lambda only. states then holds the successes before the failing
                // epoch, and they are dropped when the error is raised below.
                return;
            }
            states.push_back(std::move(*state));
        }
    });
    if (failure) propagator_error_to_pyerr(*failure);
    // Reached only when every epoch succeeded, so states has one entry per epoch, in input order.
    auto table = *elements::Ephemeris::from_states(satellite.id, std::move(states));
    // norad_id is set only when the satellite has a catalogue number.
    if (const auto number = satellite.catalogue_number()) table.norad_id = static_cast<std::int32_t>(*number);
    return EphemerisHandle{std::make_shared<const elements::Ephemeris>(std::move(table))};
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// corrector_form is the only writable property; settings is read-only.
PyTypeObject* ClassBinding<Integrator>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<Integrator>(
               "tarvelo.propagation.Integrator",
               "The numerical propagator of one satellite: fixed settings, a corrector form, and the run "
               "context and Gauss-Jackson 8 history it keeps between calls.")
        .constructor<make_integrator>({req("settings")})
        .property("settings", settings, nullptr, "A copy of the settings.")
        .property("corrector_form", corrector_form, apply_setter<Integrator, propagation::CorrectorForm, "value", set_corrector_form>,
                  "Pec (one force evaluation per Gauss-Jackson step) or Pece (a second one).")
        .def(method<"invalidate_gj8_cache", invalidate_gj8_cache>({}, "Empties the Gauss-Jackson 8 history."))
        .def(method<"get_state_at_epoch", get_state_at_epoch>(
            {req("target_epoch"), req("initial_state"), req("satellite")},
            "The state at `target_epoch` in the initial state's frame, integrated in TEME with the satellite's "
            "physical properties. RuntimeError (SatelliteDecayed) at the first step below the surface, and "
            "(SatelliteEscaped) at the first step whose state is not finite or that gains orbital energy inside "
            "the atmosphere without thrust; no state past that step is returned."))
        .def(method<"get_states_at_epochs", get_states_at_epochs>(
            {req("epochs"), req("initial_state"), req("satellite")},
            "An Ephemeris of the states at `epochs` (non-empty, in one time system, strictly increasing), each "
            "integrated from the initial state. An orbit that decays or runs away before the last epoch fails "
            "the call as get_state_at_epoch does."))
        .build();
}

}  // namespace tarvelo::py
