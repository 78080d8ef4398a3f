#pragma once
// Debug texts of the state records ("CartesianState { epoch: ModifiedJulianDate { ... }, ... }").
#include <string>

#include "elements/cartesian_state.hpp"
#include "elements/topocentric_state.hpp"

namespace tarvelo::elements {

[[nodiscard]] std::string debug_text(const CartesianVector& vector);
[[nodiscard]] std::string debug_text(const CartesianState& state);
[[nodiscard]] std::string debug_text(const TopocentricElements& elements);
[[nodiscard]] std::string debug_text(const TopocentricState& state);

}  // namespace tarvelo::elements
