#pragma once
// The Python class Constellation: a mapping from satellite id to a member satellite, with
// the batch caching, state and screening operations over every member.
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/constellation/constellation.hpp"

namespace tarvelo::py {
template <> struct ClassBinding<bodies::Constellation> { static PyTypeObject* build(); };
}  // namespace tarvelo::py
