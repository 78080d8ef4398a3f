#include "propagation/grid_count.hpp"

#include <cmath>

namespace tarvelo::propagation {

std::expected<std::uint64_t, PropagationError> grid_epoch_count(double span_seconds, double step_seconds) {
    // A span that could not be measured (NaN) counts as a grid that cannot be bounded.
    const double steps = span_seconds > 0.0 || std::isnan(span_seconds) ? std::ceil(span_seconds / step_seconds) : 0.0;
    if (!(steps >= 0.0 && steps < static_cast<double>(MAX_GRID_EPOCHS)))
        return std::unexpected(PropagationError::invalid_step_size(step_seconds));
    return static_cast<std::uint64_t>(steps) + 1;
}

}  // namespace tarvelo::propagation
