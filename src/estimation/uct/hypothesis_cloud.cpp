/*
 * Turns one tracklet fit into weighted inertial state hypotheses at the fit epoch. A radar or
 * bistatic fit with a measured range gives one state with a fixed covariance. Any other fit
 * samples its admissible region, and each particle becomes a state along the line of sight. The
 * particle's covariance comes from pushing the angle, rate and range uncertainties through the
 * Jacobian of position and velocity when both angle covariances are usable, and from a fixed
 * diagonal otherwise. Particles whose covariance cannot be built are dropped, and the cloud keeps
 * particle order.
 */
#include "estimation/uct/hypothesis_cloud.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

namespace tarvelo::estimation {
namespace {

using Matrix6d = Eigen::Matrix<double, 6, 6>;

// The epoch and reference frame are copied from the fit, so every hypothesis is expressed in the
// observer's frame.
elements::CartesianState state_at(const TrackletFit& fit, const LineOfSight& los, double rho, double rho_dot) {
    const Eigen::Vector3d r = los.position(rho), v = los.velocity(rho, rho_dot);
    elements::CartesianState state;
    state.epoch = fit.epoch;
    state.position = {r.x(), r.y(), r.z()};
    state.velocity = elements::CartesianVector{v.x(), v.y(), v.z()};
    state.reference_frame = fit.observer_state.reference_frame;
    return state;
}

// Gives nothing when the matrix has a non-finite entry, when the observer's frame has no inertial
// covariance type, or when the covariance matrix refuses the values.
std::optional<Hypothesis> hypothesis(const TrackletFit& fit, const LineOfSight& los, const RegionParticle& particle,
                                     const Matrix6d& p) {
    if (!p.allFinite()) return std::nullopt;
    const auto type = elements::inertial_covariance(fit.observer_state.reference_frame);
    if (!type) return std::nullopt;
    auto covariance = elements::CovarianceMatrix::create(p, *type);
    if (!covariance) return std::nullopt;
    return Hypothesis{fit.epoch, state_at(fit, los, particle.range, particle.range_rate), std::move(*covariance),
                      particle.weight};
}

// The (angle, rate) block of an axis covariance, when present and finite.
std::optional<Eigen::Matrix2d> angle_rate_block(const std::optional<Eigen::Matrix3d>& covariance) {
    if (!covariance) return std::nullopt;
    const Eigen::Matrix2d block = covariance->topLeftCorner<2, 2>();
    // One non-finite entry in the angle and rate corner disables propagation for the whole fit.
    if (!block.allFinite()) return std::nullopt;
    return block;
}

// The spread of one particle coordinate over sqrt(n), NaN values ignored; `fallback` when the
// spread is not positive and finite or there are fewer than two particles.
double spread_sigma(const std::vector<RegionParticle>& particles, double RegionParticle::*field, double fallback) {
    // With a single particle the spread would be zero anyway.
    if (particles.size() < 2) return fallback;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const auto& p : particles) {
        const double x = p.*field;
        // A NaN value is skipped, but it still counts in the sqrt(n) divisor. For example, finite
        // ranges spanning 20000 to 26000 km over 4 particles give 6000 / 2 = 3000 km.
        if (std::isnan(x)) continue;
        low = std::min(low, x);
        high = std::max(high, x);
    }
    const double sigma = (high - low) / std::sqrt(static_cast<double>(particles.size()));
    // When every value is NaN, high - low is -inf, so the fallback is used.
    return std::isfinite(sigma) && sigma > 0.0 ? sigma : fallback;
}

}  // namespace

HypothesisCloud HypothesisCloud::from_admissible_region(const TrackletFit& fit,
                                                        const std::vector<RegionParticle>& particles,
                                                        double position_sigma, double velocity_sigma) {
    const LineOfSight los = LineOfSight::of(fit);
    HypothesisCloud cloud{fit.epoch, {}};
    const auto ra_block = angle_rate_block(fit.right_ascension_covariance);
    const auto dec_block = angle_rate_block(fit.declination_covariance);
    // Both axis covariances are required; with only one, every particle uses the fixed diagonal.
    const bool propagated = ra_block && dec_block;
    // Sigma is block-diagonal: it keeps the angle-rate coupling within each axis, and it sets to
    // zero any correlation between the axes and with range.
    Matrix6d sigma = Matrix6d::Zero();  // over (ra, ra rate, dec, dec rate, rho, rho_dot)
    if (propagated) {
        sigma.block<2, 2>(0, 0) = *ra_block;
        sigma.block<2, 2>(2, 2) = *dec_block;
        const double s_rho = spread_sigma(particles, &RegionParticle::range, position_sigma);
        const double s_rho_dot = spread_sigma(particles, &RegionParticle::range_rate, velocity_sigma);
        sigma(4, 4) = s_rho * s_rho;
        sigma(5, 5) = s_rho_dot * s_rho_dot;
    }
    Matrix6d fallback = Matrix6d::Zero();
    fallback.diagonal() << Eigen::Vector3d::Constant(position_sigma * position_sigma),
        Eigen::Vector3d::Constant(velocity_sigma * velocity_sigma);
    const double ra_rate = fit.right_ascension_rate, dec_rate = fit.declination_rate;
    // These are the derivatives of e_dot = ra_rate e_a + dec_rate e_d with respect to each angle,
    // built from the second derivatives of the line of sight.
    const Eigen::Vector3d e_dot_a = ra_rate * los.e_aa + dec_rate * los.e_ad;  // d(e_dot)/d(ra)
    const Eigen::Vector3d e_dot_d = ra_rate * los.e_ad + dec_rate * los.e_dd;  // d(e_dot)/d(dec)
    for (const auto& particle : particles) {
        Matrix6d p = fallback;
        if (propagated) {
            const double rho = particle.range, rho_dot = particle.range_rate;
            // Position depends only on ra, dec and rho, so its rate columns stay zero. Velocity
            // depends on all six coordinates.
            Matrix6d j = Matrix6d::Zero();  // d(r, v) / d(ra, ra rate, dec, dec rate, rho, rho_dot)
            j.block<3, 1>(0, 0) = rho * los.e_a;
            j.block<3, 1>(0, 2) = rho * los.e_d;
            j.block<3, 1>(0, 4) = los.e;
            j.block<3, 1>(3, 0) = rho_dot * los.e_a + rho * e_dot_a;
            j.block<3, 1>(3, 1) = rho * los.e_a;
            j.block<3, 1>(3, 2) = rho_dot * los.e_d + rho * e_dot_d;
            j.block<3, 1>(3, 3) = rho * los.e_d;
            j.block<3, 1>(3, 4) = los.e_dot;
            j.block<3, 1>(3, 5) = los.e;
            const Matrix6d full = j * sigma * j.transpose();
            // Averaging with the transpose makes the triple product exactly symmetric despite
            // rounding.
            p = (full + full.transpose()) / 2.0;
        }
        if (auto h = hypothesis(fit, los, particle, p)) cloud.hypotheses.push_back(std::move(*h));
    }
    return cloud;
}

std::expected<HypothesisCloud, std::string> HypothesisCloud::from_tracklet_fit(const ARBounds& bounds,
                                                                              const AdmissibleRegionSampling& sampling,
                                                                              double mu, const TrackletFit& fit) {
    // A radar or bistatic fit without a range falls through to the admissible region like an
    // optical fit.
    const bool ranged = fit.modality == TrackletModality::Radar || fit.modality == TrackletModality::Bistatic;
    if (ranged && fit.range) {
        HypothesisCloud cloud{fit.epoch, {}};
        // With no observer velocity, the result is an empty cloud rather than an error.
        if (!fit.observer_state.velocity) return cloud;
        Matrix6d p = Matrix6d::Zero();
        // These variances are 100 km² and 0.01 km²/s², independent per axis.
        p.diagonal() << 100.0, 100.0, 100.0, 0.1 * 0.1, 0.1 * 0.1, 0.1 * 0.1;  // 10 km, 0.1 km/s
        const LineOfSight los = LineOfSight::of(fit);
        // The fit's range pair stands in for a particle of weight 1.
        if (auto h = hypothesis(fit, los, {fit.range->first, fit.range->second, 1.0}, p))
            cloud.hypotheses.push_back(std::move(*h));
        return cloud;
    }
    auto region = AdmissibleRegion::from_fit(fit, bounds, sampling, mu);
    if (!region) return std::unexpected(region.error());
    // The same 10 km and 0.1 km/s serve both as the fixed diagonal and as the fallback for a
    // degenerate particle spread.
    return from_admissible_region(fit, region->particles, 10.0, 0.1);
}

}  // namespace tarvelo::estimation
