// Members of the `math` submodule, in roster order.
#include "bindings/math/math.hpp"
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_math(PyObject* module) {
    math::add_functions(module);
    math::add_chebyshev(module);
    math::add_hermite_endpoint(module);
    math::add_interpolation(module);
}

}  // namespace tarvelo::bindings
