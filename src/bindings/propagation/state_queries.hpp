#pragma once
// Shared pieces of the propagator state queries: the check of an epoch list and
// the exception raised for a propagation failure.
#include <span>

#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::py {

// ValueError unless `epochs` is non-empty, in one time system and strictly increasing.
void validate_epoch_sequence(std::span<const time::ModifiedJulianDate> epochs);

// Raises the failure of a state query as the satellites' queries raise it (exception_of): the
// propagation failure type, a ValueError and a RuntimeError at once, with the display text.
[[noreturn]] void propagator_error_to_pyerr(const propagation::PropagationError& error);

}  // namespace tarvelo::py
