#pragma once
// Incremental formation: which prior tracklets of an earlier call pass through unchanged, which
// are dissolved so that their observations are segmented again with the new ones, and which
// identifiers the re-formed tracklets take over. A prior is dissolved when a new observation
// could extend it, when it could bridge to a neighbouring prior of its key, or when it no longer
// satisfies the configuration; re-segmenting everything the new observations could touch makes
// separate batches group as their union would in one call.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bodies/sensor/observation.hpp"
#include "estimation/tracklets/tracklet.hpp"
#include "estimation/tracklets/tracklet_formation_config.hpp"

namespace tarvelo::estimation {

struct DissolvedPrior {
    std::string id;
    std::vector<std::string> observation_ids;  // the observations it still held, in list order
    std::optional<time::ModifiedJulianDate> start;  // absent when nothing remained
};

struct PriorOutcome {
    std::vector<Tracklet> carried;              // returned exactly as they came in
    std::vector<bodies::Observation> released;  // observations of dissolved priors, in order
    std::vector<DissolvedPrior> dissolved;      // in input order
};

// `delivered`: the batch as delivered (every delivery evicts its identifier from the priors);
// `fresh`: the accepted deliveries that have a measurement axis.
[[nodiscard]] PriorOutcome settle_prior_tracklets(const std::vector<bodies::Observation>& delivered,
                                                  const std::vector<const bodies::Observation*>& fresh,
                                                  const TrackletFormationConfig& config, std::size_t min_count,
                                                  std::vector<Tracklet> priors);

// Gives each formed tracklet the identifier of the dissolved prior that contributed most of its
// observations (ties: earlier prior start, then smaller identifier, then earlier tracklet), each
// prior and each tracklet granted at most once. Returns the dissolved identifiers that no
// tracklet took, ascending.
[[nodiscard]] std::vector<std::string> take_over_identifiers(const std::vector<DissolvedPrior>& dissolved,
                                                             std::vector<Tracklet>& formed);

}  // namespace tarvelo::estimation
