#include "propagation/integrator/integration_state.hpp"

#include <fmt/format.h>

namespace tarvelo::propagation {

time::ModifiedJulianDate advance_epoch(const time::ModifiedJulianDate& epoch, double seconds) {
    if (seconds == 0.0) return epoch;
    return epoch.add_span(time::TimeSpan::from_seconds(seconds));
}

std::expected<double, PropagationError> seconds_between(const time::ModifiedJulianDate& earlier,
                                                        const time::ModifiedJulianDate& later) {
    const auto span = later.sub(earlier);
    if (!span)
        return std::unexpected(PropagationError::with_text(
            PropagationErrorKind::EOPUnavailable,
            fmt::format("epoch difference across time systems failed: {}", span.error().message())));
    return span->in_seconds();
}

}  // namespace tarvelo::propagation
