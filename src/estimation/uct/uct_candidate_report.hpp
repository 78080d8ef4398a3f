#pragma once
// The result of one UCT generation run: the candidates, the observations nothing claimed, the
// catalogue's claims, and per-stage counters and wall-clock durations.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "estimation/uct/uct_candidate.hpp"
#include "time/time_span.hpp"

namespace tarvelo::estimation {

struct UCTGenerationDiagnostics {
    std::uint64_t tracklet_count = 0;
    std::uint64_t ar_particle_count = 0;  // over the kept spans that were solved from a cloud
    std::uint64_t candidate_span_count = 0;
    std::uint64_t singleton_span_count = 0;
    std::uint64_t ungrouped_tracklet_count = 0;
    std::vector<std::uint64_t> candidate_span_size_distribution;  // in the grouping report's span order
    time::TimeSpan catalog_prefilter_duration;                    // zero without a catalogue
    std::uint64_t catalog_prefilter_associated_count = 0;
    time::TimeSpan tracklet_formation_duration;
    time::TimeSpan tracklet_fitting_duration;
    time::TimeSpan hypothesis_generation_duration;
    time::TimeSpan candidate_grouping_duration;  // the grouping report's own duration
    time::TimeSpan iod_duration;                 // the same measurement as hypothesis_generation_duration
    time::TimeSpan refinement_duration;
    time::TimeSpan expansion_duration;
    time::TimeSpan catalog_postcheck_duration;  // zero without a catalogue
    std::uint64_t expansion_iteration_count = 0;
    // (span id, why) of every grouped span that yields no candidate, in span order.
    std::vector<std::pair<std::string, std::string>> lost_spans;
};

struct UCTCandidateReport {
    std::vector<UCTCandidate> candidates;
    std::vector<std::string> unassociated_observation_ids;  // input order, each once
    std::vector<std::pair<std::string, std::string>> catalog_associated_observations;  // (observation, satellite)
    UCTGenerationDiagnostics diagnostics;
};

}  // namespace tarvelo::estimation
