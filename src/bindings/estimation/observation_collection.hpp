#pragma once
// The Python classes ObservationCollection (one sensor's frame of observations) and
// CollectionAssociationReport.
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/sensor/observation_collection.hpp"

namespace tarvelo::py {
template <> struct ClassBinding<bodies::ObservationCollection> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::CollectionAssociationReport> { static PyTypeObject* build(); };
}  // namespace tarvelo::py
