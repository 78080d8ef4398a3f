#pragma once
// The Python class Constellation: a mapping from satellite id to a member satellite, with
// the batch caching, state and screening operations over every member.
#include <vector>

#include "bindings/toolkit/type_builder.hpp"
#include "bodies/constellation/constellation.hpp"

namespace tarvelo::py {
template <> struct ClassBinding<bodies::Constellation> { static PyTypeObject* build(); };
// The association, tracklet correlation and UCT validity methods of Constellation.
[[nodiscard]] std::vector<PyMethodDef> constellation_evidence_methods();
}  // namespace tarvelo::py
