/*
 * Computes the mean motion by passing the stored semi-major axis and mu to the shared conversion.
 */
#include "elements/equinoctial_state.hpp"

#include "elements/mean_motion.hpp"

namespace tarvelo::elements {

std::expected<double, ElementsError> EquinoctialState::mean_motion() const {
    return mean_motion_from_semi_major_axis(elements.semi_major_axis, mu);
}

}  // namespace tarvelo::elements
