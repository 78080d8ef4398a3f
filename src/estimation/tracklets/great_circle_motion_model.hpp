#pragma once
// Short optical arcs modelled on the sky as motion along a great circle: the pole of the
// best-fitting circle and the along-track angle as a polynomial in time. The model carries its
// noise floors and the leverage of its fit, so every gate built on it is a studentized test.
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "bodies/sensor/observation.hpp"

namespace tarvelo::estimation {

// The default angular noise of an observation whose sensor declares none usable [rad]: 1".
inline constexpr double DEFAULT_ANGULAR_NOISE = 4.848136811095359e-6;

// The sensor's angular noise when present, finite and positive, else DEFAULT_ANGULAR_NOISE.
[[nodiscard]] double angular_noise_of(const bodies::Observation& observation);

// The unit line of sight (cos d cos a, cos d sin a, sin d) of right ascension a, declination d.
[[nodiscard]] Eigen::Vector3d line_of_sight(double right_ascension, double declination);

// One observation set: times [s] from a common reference, unit lines of sight, angular noise [rad].
struct MotionContext {
    std::vector<double> times;
    std::vector<Eigen::Vector3d> directions;
    std::vector<double> noise;
    // Where every detection carries a range seen from an observer in one inertial frame: each
    // detection's geocentric position [km] and its 1-sigma [km] (range noise and angle noise at
    // that range); empty otherwise.
    std::vector<Eigen::Vector3d> positions;
    std::vector<double> position_noise;
    std::vector<double> range_noise;  // the part of position_noise along the line of sight [km]
};

struct GreatCircleMotionModel {
    Eigen::Vector3d pole = Eigen::Vector3d::Zero();  // unit normal of the circle
    Eigen::Vector3d e1 = Eigen::Vector3d::Zero();    // in the plane, toward the newest sample
    Eigen::Vector3d e2 = Eigen::Vector3d::Zero();    // pole x e1
    double reference_time = 0.0;                     // time of the newest sample [s]
    std::size_t sample_count = 0;
    std::size_t coefficient_count = 0;  // K: 2 (linear) or 3 (quadratic)
    // Lower-triangular Cholesky factor of the Gram matrix of 1, x, x^2 (x in minutes from the
    // reference time), row-major, zeros above the diagonal.
    std::array<double, 9> basis{};
    std::array<double, 3> coefficients{};  // along-track angle c0 + c1 x + c2 x^2 [rad, x in min]
    double anchor_along = 0.0;             // unwrapped along-track angle of the newest sample
    double along_sigma = 0.0;              // along-track noise floor [rad]
    double cross_sigma = 0.0;              // cross-track noise floor [rad]
    double along_extent = 0.0;             // largest |along - anchor_along| over the samples

    // Fits the samples named by `indices` (time order). Nothing for fewer than two samples, a
    // vanishing pole, a newest sample on the pole, or fewer than two distinct times.
    [[nodiscard]] static std::optional<GreatCircleMotionModel> fit(const MotionContext& context,
                                                                 const std::vector<std::size_t>& indices);

    // Predicted along-track angle p(x) at x minutes from the reference time.
    [[nodiscard]] double along(double x) const;
    // Variance of the fitted mean at x in units of the sample variance.
    [[nodiscard]] double leverage(double x) const;
    // Along-track rate at the reference time [rad/s].
    [[nodiscard]] double rate() const { return coefficients[1] / 60.0; }

    // A direction measured against the prediction at x: the along-track residual (unwrapped next
    // to p), the cross-track residual, and the lever 1 + |along - anchor| / extent telling how far
    // beyond the fitted arc the direction lies.
    struct Residuals {
        double along;
        double cross;
        double lever;
    };
    [[nodiscard]] Residuals residuals(const Eigen::Vector3d& direction, double x) const;

    // Where tracklet b's fit direction should lie under tracklet a's model, `offset` seconds after
    // a's fit epoch (declared below).
    struct PairPrediction;
    struct TrackletMotion;
    [[nodiscard]] static PairPrediction predict(const TrackletMotion& a, const TrackletMotion& b, double offset);
};

// A tracklet's great-circle model evaluated at the epoch of its fit.
struct GreatCircleMotionModel::TrackletMotion {
    GreatCircleMotionModel model;  // over all of the tracklet's observations
    double fit_offset = 0.0;       // fit epoch - first observation epoch [s]
    Eigen::Vector3d fit_direction = Eigen::Vector3d::Zero();  // unit line of sight of the fit
    double rate = 0.0;           // |along-track rate| at the fit epoch [rad/s]
    double rate_variance = 0.0;  // [rad^2/s^2]
};
using TrackletMotionModel = GreatCircleMotionModel::TrackletMotion;

// Absolute residuals and rates of a pair, with the variances that studentize them.
struct GreatCircleMotionModel::PairPrediction {
    double along_residual = 0.0;   // [rad]
    double cross_residual = 0.0;   // [rad]
    double rate_a = 0.0;           // [rad/s]
    double rate_b = 0.0;           // [rad/s]
    double along_variance = 0.0;   // [rad^2]
    double cross_variance = 0.0;   // [rad^2]
    double rate_variance_sum = 0.0;  // [rad^2/s^2]
};

// The model of a tracklet's observations (times from the first one) evaluated at its fit epoch,
// given the fit's epoch, right ascension and declination [rad]. Nothing for an empty tracklet, an
// observation without both angles, an epoch difference the time tables cannot form, or a
// degenerate fit.
[[nodiscard]] std::optional<TrackletMotionModel> tracklet_motion_model(
    const std::vector<bodies::Observation>& observations, const time::ModifiedJulianDate& fit_epoch,
    double fit_right_ascension, double fit_declination);

}  // namespace tarvelo::estimation
