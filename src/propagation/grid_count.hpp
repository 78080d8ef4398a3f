#pragma once
// The bound on epoch grids that a caller sizes with a window and a step: every grid builder
// checks its count here before it allocates or walks anything.
#include <cstdint>
#include <expected>

#include "propagation/propagation_error.hpp"

namespace tarvelo::propagation {

// The most epochs such a grid may have (2^22: 48 days at 1 s, 8 years at 1 min), so that no
// window and step a caller passes makes an allocation larger than a few hundred MB.
inline constexpr std::uint64_t MAX_GRID_EPOCHS = 4'194'304;

// The epochs of a grid over `span_seconds` at `step_seconds`: ceil(span / step) + 1, or 1 when
// the span is not positive. More than MAX_GRID_EPOCHS, or a count that is not a number (a
// positive span with a step that is zero, negative or NaN, an infinite or NaN span), is
// InvalidStepSize carrying the step.
[[nodiscard]] std::expected<std::uint64_t, PropagationError> grid_epoch_count(double span_seconds,
                                                                             double step_seconds);

}  // namespace tarvelo::propagation
