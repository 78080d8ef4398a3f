#pragma once
// Whether two groups of tracklets may become one span: one orbit fitted to all their observations,
// seeded from hypothesis pairs of the two tracklets that proposed the merge. Fails closed: only a
// successful fit inside the gate verifies, and every other outcome names why it refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/correlation/orbit_evidence.hpp"
#include "estimation/uct/hypothesis_cloud.hpp"

namespace tarvelo::estimation {

enum class MergeVerification : std::uint8_t {
    Verified = 0,          // a successful joint fit cleared the gate
    Unhypothesizable = 1,  // no clouds at all, or an endpoint without a cloud
    EmptyRegion = 2,       // an endpoint's cloud holds no hypothesis
    Unverifiable = 3,      // no seed produced a successful fit
    Contradicted = 4,      // fits succeeded, none inside the gate
};

using CloudColumn = std::optional<std::vector<std::optional<HypothesisCloud>>>;
using OrbitEvidenceColumn = std::optional<std::vector<std::optional<OrbitEvidence>>>;

// a is a member of `first` and b of `second`. max_pairs caps the seeds whose fit succeeds, not the
// seeds tried. Seeds are fitted on the worker pool a batch at a time and read in seed order, so the
// outcome does not depend on the worker count.
[[nodiscard]] MergeVerification verify_merge(std::span<const Tracklet> tracklets, const CloudColumn& clouds,
                                             const OrbitEvidenceColumn& orbit_evidence, double gate_chi2,
                                             std::span<const std::size_t> first, std::span<const std::size_t> second,
                                             std::size_t a, std::size_t b, std::uint64_t max_pairs);

}  // namespace tarvelo::estimation
