#include "bindings/propagation/state_queries.hpp"

#include <fmt/format.h>

#include "bindings/toolkit/entry.hpp"

namespace tarvelo::py {

void validate_epoch_sequence(std::span<const time::ModifiedJulianDate> epochs) {
    if (epochs.empty()) raise(PyExc_ValueError, "get_states_at_epochs requires at least one epoch");
    // The states keep their epochs as given, and an ephemeris orders its knots by their fields:
    // those order instants only within one time system.
    for (std::size_t k = 1; k < epochs.size(); ++k) {
        if (epochs[k].time_system != epochs[0].time_system)
            raise(PyExc_ValueError,
                  fmt::format("get_states_at_epochs requires epochs in one time system: epoch {} is in {}, epoch 0 in {}",
                              k, time::to_string(epochs[k].time_system), time::to_string(epochs[0].time_system)));
    }
    for (std::size_t k = 1; k < epochs.size(); ++k) {
        if (!(epochs[k - 1] < epochs[k]))
            raise(PyExc_ValueError, "get_states_at_epochs requires strictly increasing epochs");
    }
}

void propagator_error_to_pyerr(const propagation::PropagationError& error) {
    raise(exception_of(error), error.message());
}

}  // namespace tarvelo::py
