#pragma once
// Hypothesis clouds carried to a common epoch with their covariances, and the per-tracklet cache
// that makes repeated pair comparisons cheap: each hypothesis's inverse equinoctial Jacobian, so a
// comparison costs one closed-form transition per hypothesis instead of a conversion and an
// inversion.
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "estimation/uct/hypothesis_cloud.hpp"
#include "frames/reference_frame.hpp"

namespace tarvelo::estimation {

using StateVector = Eigen::Matrix<double, 6, 1>;
using StateCovariance = Eigen::Matrix<double, 6, 6>;

struct PropagatedHypothesis {
    StateVector state = StateVector::Zero();  // km, km/s at the reference epoch
    StateCovariance covariance = StateCovariance::Zero();
    double weight = 1.0;
    frames::ReferenceFrame reference_frame = frames::ReferenceFrame::TEME;
};

// Whether a covariance can be Cholesky-factorised, with its trace for the Mahalanobis prefilter.
struct CovarianceCheck {
    bool factorable = false;
    double trace = 0.0;
};

// The Cartesian-to-equinoctial Jacobian of one hypothesis, inverted, with its semi-major axis.
struct JacobianCacheEntry {
    bool usable = false;
    StateCovariance inverse_jacobian = StateCovariance::Zero();
    double semi_major_axis = 0.0;  // km
};

struct OrbitEvidence {
    std::vector<PropagatedHypothesis> hypotheses;      // at the cloud's own epoch
    std::vector<JacobianCacheEntry> jacobian_cache;    // one per cloud hypothesis, cloud order
    std::vector<CovarianceCheck> covariance_checks;    // one per entry of hypotheses
};

// The hypotheses of `cloud` that carry a velocity and an inertial covariance of at least 6 x 6,
// carried over (reference epoch - cloud epoch) by two-body motion with their covariances
// transformed (closed-form transition from the cache entry, else computed afresh, else finite
// differences) plus the unmodelled-J2 process noise; cloud order, the others omitted.
[[nodiscard]] std::vector<PropagatedHypothesis> propagate_hypotheses(
    const HypothesisCloud& cloud, const std::vector<JacobianCacheEntry>* jacobian_cache,
    const time::ModifiedJulianDate& reference_epoch, double mu);

// The epoch a pair of clouds is compared at: the later of their epochs (the second's on a tie).
[[nodiscard]] time::ModifiedJulianDate pair_reference_epoch(const HypothesisCloud& a, const HypothesisCloud& b);

// `evidence` when it was built at `epoch` (its hypotheses and checks can stand for the cloud
// there), else null.
[[nodiscard]] const OrbitEvidence* evidence_at(const HypothesisCloud& cloud, const OrbitEvidence* evidence,
                                               const time::ModifiedJulianDate& epoch);

// Both clouds at pair_reference_epoch. A side whose evidence was built at that epoch is copied
// from the evidence with its checks; otherwise it is propagated and has no check list.
struct PropagatedPair {
    std::vector<PropagatedHypothesis> first, second;
    std::optional<std::vector<CovarianceCheck>> first_checks, second_checks;
    time::ModifiedJulianDate reference_epoch;
};
[[nodiscard]] PropagatedPair propagate_cloud_pair(const HypothesisCloud& a, const OrbitEvidence* evidence_a,
                                                  const HypothesisCloud& b, const OrbitEvidence* evidence_b,
                                                  double mu);

[[nodiscard]] OrbitEvidence tracklet_orbit_evidence(const HypothesisCloud& cloud, double mu);

// Factorable when the trace is positive finite and the symmetrised matrix has a Cholesky factor.
[[nodiscard]] CovarianceCheck covariance_check(const StateCovariance& covariance);

}  // namespace tarvelo::estimation
