#pragma once
// Targeting errors at the Python boundary: input and geometry errors become ValueError, run-time
// failures of truth propagation and correction RuntimeError, each with the display text.
#include "bindings/toolkit/guard.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::py {

[[noreturn]] void raise_targeting_error(const propagation::TargetingError& error);

template <typename T>
T targeting_value(propagation::TargetingResult<T> result) {
    if (!result) raise_targeting_error(result.error());
    return std::move(*result);
}

}  // namespace tarvelo::py
