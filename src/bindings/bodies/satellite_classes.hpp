/*
 * Declares one ClassBinding specialization for each satellite-related native type, each with a
 * static build() that returns the Python type object for that type. The build() bodies are defined
 * elsewhere; this header only makes the specializations visible. Files that convert a Satellite or
 * one of its records include this header, as the covariance method and the sensor network bindings
 * do.
 */
#pragma once
// The Python classes of satellites, their propulsion records and the records their
// pair, manoeuvre and separation operations return.
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/satellite/close_approach.hpp"
#include "bodies/satellite/maneuver.hpp"
#include "bodies/satellite/pair_events.hpp"
#include "bodies/satellite/satellite.hpp"

namespace tarvelo::py {

// Satellite comes first; the rest cover its propulsion pieces (tanks, their connections,
// thrusters, manoeuvre limits) and the report, event, result and trial records that its operations
// return.
template <> struct ClassBinding<bodies::Satellite> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::Tank> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::TankConnection> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::Thruster> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::ManeuverLimits> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::CloseApproach> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::CloseApproachReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::ManeuverReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::ProximityEvent> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::ProximityReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::ManeuverEvent> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::SeparationEvent> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::Maneuver> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::ManeuverResult> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::TrialBurn> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::TrialFlight> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
