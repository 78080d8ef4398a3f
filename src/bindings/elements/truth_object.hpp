#pragma once
// The Python TruthObject: a versioned replay record of one space object.
#include "bindings/toolkit/type_builder.hpp"
#include "elements/truth_object.hpp"

namespace tarvelo::py {
template <> struct ClassBinding<elements::TruthObject> { static PyTypeObject* build(); };
}  // namespace tarvelo::py
