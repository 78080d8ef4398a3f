/*
 * Derived queries on a stored element set: mean motion and period use its semi-major axis with its
 * own mu, and the Cartesian conversion tags the result TEME.
 */
#include "elements/keplerian_state.hpp"

#include "elements/mean_motion.hpp"

namespace tarvelo::elements {

double KeplerianState::mean_motion() const { return mean_motion_rev_day(elements.semi_major_axis, mu); }

double KeplerianState::period() const { return keplerian_period(elements.semi_major_axis, mu); }

std::expected<CartesianState, ElementsError> KeplerianState::to_cartesian() const {
    return elements.to_cartesian(epoch, frames::ReferenceFrame::TEME, mu);
}

}  // namespace tarvelo::elements
