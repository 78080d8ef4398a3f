#pragma once
// The Python classes of access windows and field-of-view snapshots.
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/constellation/field_of_view_report.hpp"
#include "bodies/satellite/horizon_access.hpp"
#include "bodies/sensor/access_grid.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<bodies::SensorAccess> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::SensorAccessReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::HorizonAccess> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::HorizonAccessReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::FieldOfViewCandidate> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::FieldOfViewReport> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
