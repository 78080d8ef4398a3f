/*
 * Pools the observations of both groups into one shared list, one group per tracklet. It asks
 * prepare_joint_fit_seeds for seeds drawn from the clouds, and the orbit evidence when present, of
 * endpoints a and b. It fits the seeds on the worker pool one batch at a time. The first result in
 * seed order that passes the gate verifies; otherwise the count of successful fits chooses between
 * Unverifiable and Contradicted.
 */
#include "estimation/uct/grouping/merge_verification.hpp"

#include <algorithm>
#include <memory>

#include "bodies/earth_model.hpp"
#include "estimation/uct/correlation/orbit_hypothesis_scoring.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {

namespace {

// Null when the column is absent, the index lies past its end, or the entry is empty, so seeding
// proceeds without that evidence.
const OrbitEvidence* evidence_at(const OrbitEvidenceColumn& column, std::size_t index) {
    if (!column || index >= column->size() || !(*column)[index]) return nullptr;
    return &*(*column)[index];
}

}  // namespace

MergeVerification verify_merge(std::span<const Tracklet> tracklets, const CloudColumn& clouds,
                               const OrbitEvidenceColumn& orbit_evidence, double gate_chi2,
                               std::span<const std::size_t> first, std::span<const std::size_t> second, std::size_t a,
                               std::size_t b, std::uint64_t max_pairs) {
    if (!clouds) return MergeVerification::Unhypothesizable;
    const auto cloud_at = [&](std::size_t i) -> const HypothesisCloud* {
        return i < clouds->size() && (*clouds)[i] ? &*(*clouds)[i] : nullptr;
    };
    const HypothesisCloud* const cloud_a = cloud_at(a);
    const HypothesisCloud* const cloud_b = cloud_at(b);
    // Absence is tested for both endpoints before emptiness.
    if (!cloud_a || !cloud_b) return MergeVerification::Unhypothesizable;
    if (cloud_a->hypotheses.empty() || cloud_b->hypotheses.empty()) return MergeVerification::EmptyRegion;

    auto observations = std::make_shared<std::vector<bodies::Observation>>();
    // Cumulative observation counts: tracklets with 3 and then 5 observations give {3, 8}.
    std::vector<std::size_t> group_ends;  // one group per tracklet of the union
    for (const auto members : {first, second})
        for (const std::size_t m : members) {
            observations->insert(observations->end(), tracklets[m].observations.begin(),
                                 tracklets[m].observations.end());
            group_ends.push_back(observations->size());
        }
    auto seeds = prepare_joint_fit_seeds(*cloud_a, *cloud_b, evidence_at(orbit_evidence, a),
                                         evidence_at(orbit_evidence, b), std::move(observations),
                                         bodies::egm_96().mu, max_pairs);
    if (!seeds || seeds->seeds.empty()) return MergeVerification::Unverifiable;
    // A union within the gate may still join two objects whose misfit the joint orbit spreads
    // over every tracklet: each tracklet must also fit the orbit of the others.
    seeds->group_ends = std::move(group_ends);

    // One seed per worker per batch, and at least one seed when the pool reports no threads.
    const std::size_t batch = std::max<std::size_t>(parallel::get_thread_count(), 1);
    std::uint64_t successes = 0;
    for (std::size_t begin = 0; begin < seeds->seeds.size(); begin += batch) {
        // The last batch may be short.
        const std::size_t count = std::min(batch, seeds->seeds.size() - begin);
        const auto results = parallel::parallel_map<std::optional<double>>(
            count, [&](std::size_t k) { return joint_fit_seed(*seeds, seeds->seeds[begin + k]); });
        for (const auto& r : results) {
            if (!r) continue;  // a refused fit does not consume the budget
            // The result is squared before it meets gate_chi2: a result of 2.5 verifies when
            // gate_chi2 ≥ 6.25. Returning here skips the rest of the batch.
            if (*r * *r <= gate_chi2) return MergeVerification::Verified;
            // Only fits that succeed outside the gate count toward max_pairs. Results computed
            // after the cap in the same batch are ignored.
            if (++successes >= max_pairs) break;
        }
        if (successes >= max_pairs) break;
    }
    // Unverifiable when no seed fit succeeded; Contradicted when some did but none passed the
    // gate.
    return successes == 0 ? MergeVerification::Unverifiable : MergeVerification::Contradicted;
}

}  // namespace tarvelo::estimation
