#pragma once
// The mid-arc summary of a tracklet that every later UCT stage reads instead of the raw
// observations: angles and their rates (with accelerations and covariances when the arc supports
// them), measured range for radar and bistatic arcs, and the observer's state at the fit epoch.
#include <optional>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "elements/cartesian_state.hpp"
#include "estimation/tracklets/tracklet.hpp"

namespace tarvelo::estimation {

// Accelerations both present or both absent, covariances likewise, and accelerations only with
// covariances. A fit built from bare values has none of the five optional extras.
struct TrackletFit {
    TrackletModality modality = TrackletModality::OpticalAngles;
    time::ModifiedJulianDate epoch;  // first observation's epoch + tc, in its time system
    double right_ascension = 0.0;     // rad, [-pi, pi)
    double declination = 0.0;         // rad
    double right_ascension_rate = 0.0;  // rad/s, raw coordinate rate (no cos dec factor)
    double declination_rate = 0.0;      // rad/s
    std::optional<std::pair<double, double>> range;  // km, km/s; radar and bistatic arcs only
    elements::CartesianState observer_state;         // observers' frame, no acceleration
    std::optional<double> right_ascension_acceleration;  // rad/s^2
    std::optional<double> declination_acceleration;      // rad/s^2
    // Of (angle, rate, acceleration) at `epoch`; acceleration row and column zero for a line.
    std::optional<Eigen::Matrix3d> right_ascension_covariance;
    std::optional<Eigen::Matrix3d> declination_covariance;
    std::optional<elements::CartesianVector> observer_acceleration;  // km/s^2
};

// Noise-weighted polynomial fit of unwrapped right ascension and declination about the time
// midpoint of the first and last stored observations. Nothing for fewer than two observations,
// a missing angle, a non-positive time span, an epoch difference the time tables cannot form, a
// failed angle fit, or a radar or bistatic arc whose ranges all exist but fit no line.
[[nodiscard]] std::optional<TrackletFit> fit(const Tracklet& tracklet);

// One optional fit per tracklet on the worker pool, in input order.
[[nodiscard]] std::vector<std::optional<TrackletFit>> fit_parallel(const std::vector<Tracklet>& tracklets);

}  // namespace tarvelo::estimation
