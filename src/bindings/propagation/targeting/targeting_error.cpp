/*
 * Raises a targeting error in Python as RuntimeError for run-time failures, otherwise ValueError,
 * carrying its message.
 */
#include "bindings/propagation/targeting/targeting_error.hpp"

namespace tarvelo::py {

void raise_targeting_error(const propagation::TargetingError& error) {
    raise(error.is_runtime_failure() ? PyExc_RuntimeError : PyExc_ValueError, error.message());
}

}  // namespace tarvelo::py
