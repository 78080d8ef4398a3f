#pragma once
// The Cartesian state of an element set at its own epoch, by the theory it declares.
#include <expected>

#include "elements/cartesian_state.hpp"
#include "elements/tle.hpp"
#include "propagation/propagation_error.hpp"

namespace tarvelo::propagation {

// TEME, with velocity: PPT3 for MeanKozaiPPT3, the osculating conversion (EGM96 mu)
// for Osculating, SGP4 for every other type. Builds a fresh propagator each call.
[[nodiscard]] std::expected<elements::CartesianState, PropagationError> tle_cartesian_state(const elements::TLE& tle);

}  // namespace tarvelo::propagation
