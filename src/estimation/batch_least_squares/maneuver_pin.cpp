/*
 * Builds a position pin from an a-priori satellite's covariance. stated_prior takes the 6x6 TEME
 * covariance at the a-priori's own epoch. position_pin carries it by the two-body transition to a
 * burn epoch and floors each principal variance. pin_observations turns the pin into three range
 * observations along its principal axes, and pin_distance measures a position against it. A
 * PositionPin comes from stated_prior followed by position_pin.
 */
#include "estimation/batch_least_squares/maneuver_pin.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include "elements/covariance_type.hpp"
#include "estimation/batch_least_squares/maneuver_significance.hpp"
#include "estimation/filters/covariance_propagation.hpp"

namespace tarvelo::estimation {
namespace {

using time::ModifiedJulianDate;

// Far enough that the range from an observer measures the position along its axis alone (a miss
// of 1 km across the axis changes the range by 0.5 mm), near enough to keep the range's digits.
constexpr double PIN_OBSERVER_DISTANCE = 1000.0;  // km

}  // namespace

std::expected<StatedPrior, std::string> stated_prior(const bodies::Satellite& a_priori) {
    if (!a_priori.covariance) return std::unexpected(MANEUVER_NEEDS_COVARIANCE);
    std::optional<ModifiedJulianDate> epoch;
    // The epoch comes from the Cartesian state when one is present, otherwise from the element
    // set.
    if (a_priori.cartesian_state)
        epoch = a_priori.cartesian_state->epoch;
    else if (a_priori.tle)
        epoch = a_priori.tle->epoch;
    if (!epoch)
        return std::unexpected(
            "the a-priori covariance has no epoch: the a-priori satellite has neither a Cartesian state nor an element "
            "set");
    auto copy = a_priori;
    auto state = copy.get_state_at_epoch(*epoch, frames::ReferenceFrame::TEME);
    if (!state) return std::unexpected(state.error().message());
    if (!state->velocity) return std::unexpected("state is missing velocity");
    // The conversion to TEME uses the state at the covariance's own epoch.
    const auto teme = a_priori.covariance->to_type(elements::CovarianceType::InertialTeme, *state);
    if (!teme) return std::unexpected("a-priori covariance: " + teme.error());
    if (teme->matrix.rows() < 6 || teme->matrix.cols() < 6)
        return std::unexpected("a-priori covariance: needs at least 6x6");
    return StatedPrior{std::move(*state), teme->matrix.topLeftCorner<6, 6>()};
}

std::expected<PositionPin, std::string> position_pin(const BatchLeastSquares& bls, const StatedPrior& prior,
                                                     const ModifiedJulianDate& epoch) {
    auto copy = bls.a_priori;
    auto state = copy.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
    if (!state) return std::unexpected(state.error().message());
    if (!state->velocity) return std::unexpected("state is missing velocity");
    const auto carried = propagate_covariance_two_body_stm(prior.covariance, prior.state, epoch);
    if (!carried) return std::unexpected("a-priori covariance at the burn epoch: " + carried.error());
    const Eigen::Matrix3d p = carried->topLeftCorner<3, 3>();
    // The position block is symmetrised before the decomposition, and each principal variance is
    // floored at PIN_FLOOR_SIGMA² before the matrix is rebuilt from its axes.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> axes(0.5 * (p + p.transpose()));
    if (axes.info() != Eigen::Success || !p.allFinite())
        return std::unexpected("a-priori covariance at the burn epoch is not finite");
    const Eigen::Vector3d variances = axes.eigenvalues().cwiseMax(PIN_FLOOR_SIGMA * PIN_FLOOR_SIGMA);
    return PositionPin{epoch, std::move(*state),
                       axes.eigenvectors() * variances.asDiagonal() * axes.eigenvectors().transpose()};
}

std::vector<bodies::Observation> pin_observations(const PositionPin& pin) {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> axes(pin.covariance);
    const Eigen::Vector3d position = pin.state.position.to_eigen();
    std::vector<bodies::Observation> out;
    out.reserve(3);
    // Each observer sits PIN_OBSERVER_DISTANCE back along one principal axis, so a range of
    // exactly that distance pins the position along that axis only; an axis variance of 4 gives a
    // range noise of 2.
    for (Eigen::Index k = 0; k < 3; ++k) {
        const Eigen::Vector3d axis = axes.eigenvectors().col(k);
        elements::CartesianState observer{pin.epoch,
                                          elements::CartesianVector::from_eigen(position - PIN_OBSERVER_DISTANCE * axis),
                                          pin.state.velocity, std::nullopt, frames::ReferenceFrame::TEME};
        elements::TopocentricElements range;
        range.range = PIN_OBSERVER_DISTANCE;
        auto sensor = bodies::Sensor::make();
        sensor.range_noise = std::sqrt(std::max(axes.eigenvalues()(k), PIN_FLOOR_SIGMA * PIN_FLOOR_SIGMA));
        elements::TopocentricState topocentric{pin.epoch, range, frames::ReferenceFrame::TEME, std::move(observer)};
        auto o = bodies::Observation::make(std::move(sensor), std::move(topocentric));
        o.light_time_correction = false;  // the range is to the instantaneous a-priori position
        out.push_back(std::move(o));
    }
    return out;
}

// Squared Mahalanobis distance: an offset of 2 along an axis of variance 4 gives 1.
double pin_distance(const PositionPin& pin, const Eigen::Vector3d& position) {
    const Eigen::Vector3d d = position - pin.state.position.to_eigen();
    return d.dot(pin.covariance.ldlt().solve(d));
}

}  // namespace tarvelo::estimation
