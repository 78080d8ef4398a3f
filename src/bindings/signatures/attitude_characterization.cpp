// The AttitudeCharacterization result class of the `signatures` submodule.
#include "bindings/signatures/attitude_characterization.hpp"

#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using bodies::AttitudeCharacterization;

namespace TARVELO_FILE_LOCAL {

// Each getter copies the wrapped value out of self and converts a single field, with the
// conversion run inside guard.
PyObject* get_is_stable(PyObject* self, void*) {
    return guard([&] { return to_py(copy_of<AttitudeCharacterization>(self).is_stable); });
}

// The period is an optional count of seconds. An empty one gives None, and a present one is
// wrapped as a TimeSpan built from those seconds.
PyObject* get_period(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const auto period = copy_of<AttitudeCharacterization>(self).period;
        if (!period) Py_RETURN_NONE;
        return wrap(time::TimeSpan::from_seconds(*period));
    });
}

// Converted as stored, with no None handling here. Any None comes from the conversion of the field
// itself.
PyObject* get_log_odds(PyObject* self, void*) {
    return guard([&] { return to_py(copy_of<AttitudeCharacterization>(self).log_odds); });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// All three properties pass nullptr as their setter, so Python code can read the result's fields
// but has no setter to change them.
PyTypeObject* ClassBinding<AttitudeCharacterization>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<AttitudeCharacterization>(
               "tarvelo.signatures.AttitudeCharacterization",
               "Result of a satellite-stability characterization run.\n\n"
               "Tells whether a satellite's brightness record shows a rotation period (tumbling) or none\n"
               "(rotationally stable). Produced by the satellite's characterize_stability methods.")
        .identity_hash()
        .property("is_stable", get_is_stable, nullptr,
                  "``True`` when no period was detected (the satellite is\nrotationally stable), ``False`` when one was.")
        .property("period", get_period, nullptr,
                  "Detected rotation period, or ``None`` when no period was detected.")
        .property("log_odds", get_log_odds, nullptr,
                  "Log Bayes factor of the best period vs. the no-periodicity\nbaseline [nats]; ``None`` for the "
                  "string-length method.")
        .build();
}

}  // namespace tarvelo::py
