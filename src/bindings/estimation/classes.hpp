#pragma once
// The Python classes of the estimation values, usable as argument and result types by every binding.
#include "bindings/toolkit/type_builder.hpp"
#include "elements/covariance_matrix.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<elements::CovarianceMatrix> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
