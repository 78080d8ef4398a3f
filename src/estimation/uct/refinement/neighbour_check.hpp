#pragma once
// Candidates beside a near neighbour: two objects a few hundred metres apart give one sensor
// detections a few times its noise apart at every instant, and a track that alternates between
// them is fitted by some orbit within the allowance the refinement test makes for noise stated
// too small. Where the sensor saw such a neighbour, the candidate is held to its stated noise.
// Closer yet, a few hundred metres in a radar's range, the neighbour's detection at an instant
// can lie within the noise of the candidate's own, and nothing at that instant tells whose is
// whose: the candidate claims no such instant.
#include <span>
#include <vector>

#include "bodies/sensor/observation.hpp"
#include "estimation/uct/refinement/uct_refinement_config.hpp"
#include "estimation/uct/uct_candidate.hpp"

namespace tarvelo::estimation {

// Takes from each candidate the detections it cannot tell from a neighbour's. A rival is a
// detection of the candidate's sensor at one of its instants (held by the candidate or not) that is
// no copy of its own (more than half a noise apart, sigmas_apart) and nearer than a hundred
// noises; an own detection is
// ambiguous where a rival's gate statistic against the orbit fitted to the candidate's other
// instants, each noise widened by that orbit's position covariance there, exceeds the own
// detection's by less than the 99.9 % point of chi-square with one degree of freedom. Any
// candidate with a rival must fit at its stated noise (fits_at_stated_noise). Each pass (one
// sensor's detections, cut at gaps of half an hour) where rivals stand at half its detections or
// fewer (a neighbour met in passing) loses its ambiguous detections. Another (a neighbour flying
// along) keeps only its longest run (in time) of unambiguous detections with no instant between
// them where the sensor saw two detections or more, and nothing when that run holds fewer than
// six or its ranged detections and their nearest rivals do not place the two objects on a
// straight relative track within their noise (99.9 %); to it each other run is added, longest
// first, whose ranged detections continue that straight track and, taken as the other object's,
// would break it (by the 99.9 % point of chi-square with one degree of freedom). A candidate that loses detections keeps
// the rest only when they are at least half of its detections, give more channels than six
// elements and fit at their stated noise in a batch refit from its orbit, which it then takes.
// The others are removed, as are those whose orbit cannot be judged at a rival's instant.
// `observations` holds every candidate's detections and all else its sensors delivered
// (duplicates set aside included); `config` is the refinement's, for the refit of a join of radar
// and telescope passes (refit_as_joined). Order is kept.
void drop_ambiguous_instants(std::vector<UCTCandidate>& candidates, std::span<const bodies::Observation> observations,
                             const UCTRefinementConfig& config);

// Removes the candidates that hold a detection at an instant where its sensor also saw a detection
// of another object (two_objects_at_once) within NEIGHBOUR_SIGMAS of its noise (sigmas_apart) and
// whose fit does not explain their detections at their stated noise (fits_at_stated_noise);
// `observations` holds every candidate's detections and their neighbours. Order is kept.
void drop_candidates_mixing_neighbours(std::vector<UCTCandidate>& candidates,
                                       std::span<const bodies::Observation> observations);

// Removes the candidates of one sensor's pass each of whose detections the orbit of a larger
// candidate (one holding more detections, among them one of that sensor within PASS_GAP of it)
// predicts within its noise (the 99.9 % point of its gate statistic), where no one candidate
// predicts them all: a track hopping between objects flying together. A radar's detections of a
// train's members in successive frames, one member a frame, line up as one object flying faster
// than any of them, and a few detections fit such an orbit well; each is its own member's, which
// that member's candidate predicts. `beside` are candidates kept already, which predict as the
// others do and are not judged; `observations` holds every candidate's detections. Order is kept.
void drop_candidates_between_others(std::vector<UCTCandidate>& candidates,
                                    std::span<const bodies::Observation> observations,
                                    std::span<const UCTCandidate> beside = {});

}  // namespace tarvelo::estimation
