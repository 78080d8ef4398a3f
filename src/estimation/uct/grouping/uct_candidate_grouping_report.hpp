#pragma once
// The result of candidate grouping: the spans, the tracklets left out, the pair verdict counts,
// the merge-verification tally and the stage durations. Every input occurrence is accounted for
// exactly once, as a span member or as ungrouped.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "estimation/uct/grouping/uct_candidate_span.hpp"
#include "time/time_span.hpp"

namespace tarvelo::estimation {

// One count per outcome of each merge that span assembly sent to verification.
struct UCTVerificationTally {
    std::uint64_t verified = 0;
    std::uint64_t unhypothesizable = 0;
    std::uint64_t empty_region = 0;
    std::uint64_t unverifiable = 0;
    std::uint64_t contradicted = 0;

    [[nodiscard]] std::uint64_t refused() const { return unhypothesizable + empty_region + unverifiable + contradicted; }
    // The share of refusals for want of evidence rather than by contradiction; nothing without refusals.
    [[nodiscard]] std::optional<double> evidence_starved_fraction() const;
    [[nodiscard]] bool empty() const { return verified == 0 && refused() == 0; }
    bool operator==(const UCTVerificationTally&) const = default;
};

struct UCTGroupingStageDurations {
    time::TimeSpan evidence;
    time::TimeSpan scoring;
    time::TimeSpan assembly;
    time::TimeSpan verification;  // the share of assembly spent verifying merges
};

struct UCTCandidateGroupingReport {
    std::vector<UCTCandidateSpan> spans;
    std::vector<std::string> ungrouped_tracklet_ids;
    std::uint64_t compatible_pair_count = 0;
    std::uint64_t incompatible_pair_count = 0;
    std::uint64_t cannot_judge_pair_count = 0;  // blocked pairs included
    std::optional<UCTVerificationTally> verification;  // exactly for the verifying assemblies
    time::TimeSpan duration;
    UCTGroupingStageDurations stages;

    // Span members plus ungrouped ids: the input length.
    [[nodiscard]] std::uint64_t accounted_tracklet_count() const;
};

}  // namespace tarvelo::estimation
