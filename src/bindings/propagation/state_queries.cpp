#include "bindings/propagation/state_queries.hpp"

#include "bindings/toolkit/guard.hpp"

namespace tarvelo::py {

void validate_epoch_sequence(std::span<const time::ModifiedJulianDate> epochs) {
    if (epochs.empty()) raise(PyExc_ValueError, "get_states_at_epochs requires at least one epoch");
    for (std::size_t k = 1; k < epochs.size(); ++k) {
        if (!(epochs[k - 1] < epochs[k]))
            raise(PyExc_ValueError, "get_states_at_epochs requires strictly increasing epochs");
    }
}

void propagator_error_to_pyerr(const propagation::PropagationError& error) {
    const bool value_error = error.kind() == propagation::PropagationErrorKind::VelocityRequired;
    raise(value_error ? PyExc_ValueError : PyExc_RuntimeError, error.message());
}

}  // namespace tarvelo::py
