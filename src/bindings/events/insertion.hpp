#pragma once
// The Python insertion onto a suspected orbit: its configuration, its result and the function.
#include "bindings/toolkit/ref.hpp"
#include "bindings/toolkit/type_builder.hpp"
#include "events/launch/insertion/insertion.hpp"

namespace tarvelo::py {

// The result as Python holds it: the satellite moved once into its own object, and the
// Ephemeris object made on the first read of `ephemeris` and kept.
struct InsertionResult {
    Ref satellite;
    Ref ephemeris;
    time::ModifiedJulianDate injection_epoch;
    std::vector<time::ModifiedJulianDate> transfer_burn_epochs;
    time::ModifiedJulianDate settle_epoch;
    bool is_staged = false;
    std::vector<double> burn_durations;
    double propellant_consumed = 0.0;
};

template <> struct ClassBinding<events::InsertionConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<InsertionResult> { static PyTypeObject* build(); };

// insert_onto_orbit(injection, target, config).
[[nodiscard]] PyMethodDef insert_onto_orbit_def();

}  // namespace tarvelo::py
