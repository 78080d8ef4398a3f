#pragma once
// The batch orbit fit a recovery of the adaptive estimator asks for, and what it reads back.
// The estimator holds the fitter as a function so that the fit itself stays the batch
// least-squares solver's business.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "elements/cartesian_vector.hpp"
#include "elements/covariance_matrix.hpp"
#include "estimation/batch_least_squares/bls_termination_reason.hpp"

namespace tarvelo::estimation {

// An osculating fit seeded from `seed`; with `estimate_maneuver` one impulse is estimated and
// drag and SRP are not, and it is searched no earlier than `earliest_maneuver_epoch` when given.
struct BatchRefitRequest {
    const bodies::Satellite& seed;
    const std::vector<bodies::Observation>& observations;
    bool reject_bad_observations = false;
    bool estimate_maneuver = false;
    std::optional<time::ModifiedJulianDate> earliest_maneuver_epoch;
};

// A finished solve: how it ended, its fit statistics, the fitted satellite and its post-fit
// covariance (or why there is none).
struct BatchRefitOutcome {
    BLSTerminationReason termination_reason = BLSTerminationReason::Converged;
    std::optional<double> weighted_rms;
    std::optional<elements::CartesianVector> delta_v;  // km/s
    bodies::Satellite estimate;
    std::expected<elements::CovarianceMatrix, std::string> covariance;
    // The fitted impulse's epoch, when one was estimated.
    std::optional<time::ModifiedJulianDate> maneuver_epoch;
};

// Fails with the solver's text.
using BatchRefitter = std::function<std::expected<BatchRefitOutcome, std::string>(const BatchRefitRequest&)>;

}  // namespace tarvelo::estimation
