#pragma once
// The weighted candidate inertial states that one tracklet fit admits at its epoch: one for a
// radar or bistatic fit with a measured range, else one per admissible-region particle.
#include <expected>
#include <string>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/covariance_matrix.hpp"
#include "estimation/uct/admissible_region.hpp"

namespace tarvelo::estimation {

struct Hypothesis {
    time::ModifiedJulianDate epoch;
    elements::CartesianState state;          // observer's frame, no acceleration
    elements::CovarianceMatrix covariance;   // 6x6, inertial in the observer's frame
    double weight = 1.0;
};

struct HypothesisCloud {
    time::ModifiedJulianDate epoch;
    std::vector<Hypothesis> hypotheses;  // particle order

    // One hypothesis per particle. With the fit's angle and rate covariances (finite) the state
    // covariance is J Sigma J^T over (ra, ra rate, dec, dec rate, rho, rho_dot), the range sigmas
    // taken from the particles' spread over sqrt(n); otherwise diag(sigma_p^2 x3, sigma_v^2 x3).
    // A particle whose covariance is not finite, or an observer frame that is not inertial, gives
    // no hypothesis.
    [[nodiscard]] static HypothesisCloud from_admissible_region(const TrackletFit& fit,
                                                                const std::vector<RegionParticle>& particles,
                                                                double position_sigma, double velocity_sigma);

    // A radar or bistatic fit with a range: its single measured state (empty without an observer
    // velocity); any other fit: its admissible region promoted with 10 km and 0.1 km/s. Fails only
    // as the region does (an oversized grid).
    [[nodiscard]] static std::expected<HypothesisCloud, std::string> from_tracklet_fit(
        const ARBounds& bounds, const AdmissibleRegionSampling& sampling, double mu, const TrackletFit& fit);
};

}  // namespace tarvelo::estimation
