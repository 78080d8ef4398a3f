/*
 * Declares the ClassBinding specializations for the eight access-window, field-of-view,
 * coverage-grid and sensor-placement types. Each exposes only a static build that returns the
 * Python type object, and these are defined with the class builder in access_reports.cpp.
 */
#pragma once
// The Python classes of access windows, field-of-view snapshots, coverage grids and sensor
// placements.
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/constellation/field_of_view_report.hpp"
#include "bodies/satellite/horizon_access.hpp"
#include "bodies/sensor/access_grid.hpp"
#include "events/sensor_placement/sensor_placement.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<bodies::SensorAccess> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::SensorAccessReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::HorizonAccess> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::HorizonAccessReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::FieldOfViewCandidate> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::FieldOfViewReport> { static PyTypeObject* build(); };
// CoverageGrid and SensorPlacementReport come from the events namespace, while the other six come
// from bodies, matching the headers included above.
template <> struct ClassBinding<events::CoverageGrid> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::SensorPlacementReport> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
