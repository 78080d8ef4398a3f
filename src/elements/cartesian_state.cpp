/*
 * Adds orbital period and relative state computations to CartesianState. get_period derives the
 * semi-major axis from the specific orbital energy. relative_to subtracts an origin state and may
 * rotate the difference into the origin's RIC axes.
 */
#include "elements/cartesian_state.hpp"

#include <cmath>

#include "common/constants.hpp"
#include "frames/ric.hpp"

namespace tarvelo::elements {
namespace {
double norm(const CartesianVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
}  // namespace

std::expected<double, ElementsError> CartesianState::get_period(double mu) const {
    if (!velocity) return std::unexpected(ElementsError("state is missing velocity"));
    const double r = norm(position);
    const double v = norm(*velocity);
    // Specific energy from vis-viva. Example: a circular orbit at r = 7000 km with mu =
    // 398600.4418 has energy -mu/(2r), so a = 7000 km and the period is about 5828 s.
    const double energy = v * v / 2.0 - mu / r;
    // Zero or positive energy means a parabolic or hyperbolic path, which has no period.
    if (energy >= 0.0) return std::unexpected(ElementsError("non-elliptic orbit"));
    const double a = -mu / (2.0 * energy);
    return constants::TWO_PI * std::sqrt(a * a * a / mu);
}

std::expected<CartesianState, ElementsError> CartesianState::relative_to(const CartesianState& origin,
                                                                         frames::RelativeFrame frame) const {
    // Epochs must be exactly equal; no tolerance is applied.
    if (epoch != origin.epoch) return std::unexpected(ElementsError("Relative state requires matching epochs"));
    if (reference_frame != origin.reference_frame)
        return std::unexpected(ElementsError("Relative state requires matching reference frames"));
    if (!velocity) return std::unexpected(ElementsError("Relative state requires velocity in secondary state"));
    if (!origin.velocity) return std::unexpected(ElementsError("Relative state requires velocity in origin state"));
    Eigen::Vector3d dr = position.to_eigen() - origin.position.to_eigen();
    Eigen::Vector3d dv = velocity->to_eigen() - origin.velocity->to_eigen();
    if (frame == frames::RelativeFrame::Rotating) {
        // The rotation is built from the origin's own position and velocity, and its failure
        // message is passed on unchanged.
        const auto rotation = frames::ric_rotation(origin.position.to_eigen(), origin.velocity->to_eigen());
        if (!rotation) return std::unexpected(ElementsError(rotation.error().message()));
        dr = *rotation * dr;
        dv = *rotation * dv;
    }
    // The result is tagged RIC even for the Inertial frame, and any acceleration is dropped.
    return CartesianState{epoch, CartesianVector::from_eigen(dr), CartesianVector::from_eigen(dv), std::nullopt,
                          frames::ReferenceFrame::RIC};
}

}  // namespace tarvelo::elements
