#pragma once
// Whether two admissible-region clouds can describe one object: both clouds brought to one epoch
// with covariances, then compared by the closest hypothesis pair (Mahalanobis), a weight-
// marginalised pair likelihood, a Bhattacharyya distance between Gaussian mixtures, or joint batch
// fits over both tracklets' observations seeded from the closest pairs. Missing evidence abstains.
//
// References: Bhattacharyya (1943), On a measure of divergence between two statistical
// populations, Bull. Calcutta Math. Soc. 35; DeMars & Jah (2013), J. Guid. Control Dyn. 36.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bodies/sensor/observation.hpp"
#include "estimation/uct/correlation/orbit_evidence.hpp"
#include "estimation/uct/grouping/scored_pairs.hpp"
#include "estimation/uct/grouping/uct_pair_scoring.hpp"

namespace tarvelo::estimation {

// The four orbit-hypothesis strategies (any other scorer, or an empty cloud, cannot judge). The
// observation lists serve the joint fit only.
[[nodiscard]] PairScore score_orbit_hypotheses(const HypothesisCloud& a, const HypothesisCloud& b,
                                               const OrbitEvidence* evidence_a, const OrbitEvidence* evidence_b,
                                               const std::vector<bodies::Observation>& observations_a,
                                               const std::vector<bodies::Observation>& observations_b,
                                               const UCTPairScoring& scorer, double mu);

// d^2 of the state difference against the symmetrised summed covariance (Cholesky, else LU);
// nothing across frames or when d^2 is not finite and non-negative.
[[nodiscard]] std::optional<double> pair_mahalanobis(const PropagatedHypothesis& p, const PropagatedHypothesis& q);

struct HypothesisPairDistance {
    double distance_squared;
    std::size_t first, second;  // indices into the two propagated sets
};

// The same-frame pair of smallest d^2 (the earlier pair in row-major order on a tie) among the
// pairs that pass the gate prefilter |dr|^2 <= (trace_p + trace_q) gate, when that d^2 is within
// the gate: equal to evaluating every passing pair, but pairs are visited in ascending order of a
// lower bound of d^2, so the search stops once no pair left can win. When no pair is within the
// gate, `best` is some pair beyond it or nothing, and pairs whose position share of d^2 is beyond
// the gate are turned away unsolved. `gated` tells whether any pair was turned away as beyond the
// gate (by the prefilter or by its position share).
struct ClosestHypothesisPair {
    std::optional<HypothesisPairDistance> best;
    bool gated = false;
};
[[nodiscard]] ClosestHypothesisPair closest_hypothesis_pair(std::span<const PropagatedHypothesis> p,
                                                            std::span<const CovarianceCheck> p_checks,
                                                            std::span<const PropagatedHypothesis> q,
                                                            std::span<const CovarianceCheck> q_checks, double gate);

struct MixtureComponent {
    StateVector mean;
    StateCovariance covariance;
};

// At most min(n_components, N) components: farthest-point centres on position, nearest-centre
// assignment, each component's sample covariance plus 1e-6 on the diagonal.
[[nodiscard]] std::vector<MixtureComponent> fit_gaussian_mixture(std::span<const PropagatedHypothesis> hypotheses,
                                                                 std::uint64_t n_components);

struct JointFitSeed {
    double distance_squared;
    std::size_t first, second;  // indices into the two propagated sets
};

struct JointFitSeeds {
    std::vector<JointFitSeed> seeds;  // ascending (d^2, first, second)
    std::vector<PropagatedHypothesis> first, second;
    time::ModifiedJulianDate reference_epoch;
    std::shared_ptr<const std::vector<bodies::Observation>> observations;  // both tracklets', first's first
    // Ends of the observation groups (tracklets) that must each fit the others' orbit within their
    // noise (groups_fit_one_orbit); empty: the weighted RMS alone judges the fit.
    std::vector<std::size_t> group_ends{};
};

// The 4 max_pairs closest hypothesis pairs; nothing for max_pairs 0, no observations, an empty
// propagated set or no evaluable pair.
[[nodiscard]] std::optional<JointFitSeeds> prepare_joint_fit_seeds(
    const HypothesisCloud& a, const HypothesisCloud& b, const OrbitEvidence* evidence_a,
    const OrbitEvidence* evidence_b, std::shared_ptr<const std::vector<bodies::Observation>> observations, double mu,
    std::uint64_t max_pairs);

// The `keep` smallest seeds by (d^2, first, second), in no particular order; unchanged when keep
// is 0 or not below the length.
void prune_seeds(std::vector<JointFitSeed>& seeds, std::size_t keep);

// The weighted RMS of a batch fit (at most 50 iterations) started from the mean of the seed's two
// states; nothing when the fit fails or stops at its iteration limit; infinity when a group of
// `group_ends` does not fit the other groups' orbit (a fit no gate accepts).
[[nodiscard]] std::optional<double> joint_fit_seed(const JointFitSeeds& seeds, const JointFitSeed& seed);

}  // namespace tarvelo::estimation
