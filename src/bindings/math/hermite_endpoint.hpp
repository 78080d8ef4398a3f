#pragma once
// The Python class HermiteEndpoint, wrapping math::HermiteEndpoint.
#include "bindings/toolkit/type_builder.hpp"
#include "math/hermite.hpp"

namespace tarvelo::py {
template <>
struct ClassBinding<math::HermiteEndpoint> {
    static PyTypeObject* build();
};
}  // namespace tarvelo::py
