#pragma once
// Tracklet formation: a batch of observations, optionally with the tracklets of an earlier
// call, becomes tracklets and orphans. Nothing is rejected and nothing silently dropped: after
// exact repeat deliveries collapse, every distinct observation identifier ends in exactly one
// tracklet or among the orphans, with a reason. The result depends neither on the worker count
// nor on the order of the batch.
#include <map>
#include <string>
#include <vector>

#include "bodies/sensor/observation.hpp"
#include "estimation/tracklets/tracklet.hpp"
#include "estimation/tracklets/tracklet_formation_config.hpp"
#include "estimation/tracklets/tracklet_orphan_reason.hpp"

namespace tarvelo::estimation {

struct TrackletFormationReport {
    // Formed tracklets and priors carried through, ascending by start epoch, then sensor id,
    // then id.
    std::vector<Tracklet> tracklets;
    // Observations in no tracklet, in formation order.
    std::vector<bodies::Observation> orphans;
    // One entry per distinct orphan identifier: the copies of a conflicting delivery share one.
    std::map<std::string, TrackletOrphanReason> orphan_reasons;
    // Dissolved priors whose identifier no formed tracklet took, ascending.
    std::vector<std::string> superseded_ids;
};

// Every observation id of the batch evicts its copy from the priors; the priors are consumed.
[[nodiscard]] TrackletFormationReport get_formation_report(const std::vector<bodies::Observation>& observations,
                                                           std::vector<Tracklet> prior_tracklets,
                                                           const TrackletFormationConfig& config);

}  // namespace tarvelo::estimation
