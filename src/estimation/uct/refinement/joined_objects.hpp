#pragma once
// Refined candidates held against each other. A span can join two tracklets of one object with a
// tracklet of its neighbour and still fit one orbit within the noise (the orbit bends between
// them, with a covariance that hides it), so the span's own observations cannot tell. A larger
// candidate that explains some of its tracklets can: those tracklets are that candidate's object,
// and a member that candidate refuses is not.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "estimation/uct/expansion/expansion_gate.hpp"
#include "estimation/uct/grouping/uct_candidate_span.hpp"
#include "estimation/uct/refinement/candidate_refinement.hpp"
#include "estimation/uct/uct_candidate.hpp"

namespace tarvelo::estimation {

// The gate statistics of a tracklet's observations (in time order, for the orbit's cache)
// against `orbit`, summed with their degrees of freedom; nothing when a prediction, residual or
// statistic cannot be formed for one of them.
[[nodiscard]] std::optional<GateStatistic> tracklet_gate_statistic(const std::vector<const bodies::Observation*>& member,
                                                                   bodies::Satellite& orbit);

// `candidates` is parallel to `spans` (std::logic_error otherwise). The candidates are taken by
// their associated observation count, most first (ties by position); each of two or more member
// tracklets is held against every candidate before it that is still kept. A member whose kept
// observations lie within that candidate's observed interval fits it when their gate statistic
// against its orbit is within the 0.1 % tail of chi-square with their channel count. When it
// fits some members and refuses others, the members it fits are dropped and the rest refined
// again from the candidate's own orbit, by `method` and `config`; when the rest does not refine,
// the candidate is dropped. Returns the positions of the dropped candidates, ascending.
[[nodiscard]] std::vector<std::size_t> separate_joined_objects(std::vector<std::optional<UCTCandidate>>& candidates,
                                                               std::span<const UCTCandidateSpan> spans,
                                                               const ObservationsByTracklet& observations_by_tracklet,
                                                               UCTRefinementMethod method,
                                                               const UCTRefinementConfig& config);

}  // namespace tarvelo::estimation
