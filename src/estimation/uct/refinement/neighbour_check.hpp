#pragma once
// Candidates beside a near neighbour: two objects a few hundred metres apart give one sensor
// detections a few times its noise apart at every instant, and a track that alternates between
// them is fitted by some orbit within the allowance the refinement test makes for noise stated
// too small. Where the sensor saw such a neighbour, the candidate is held to its stated noise.
#include <span>
#include <vector>

#include "bodies/sensor/observation.hpp"
#include "estimation/uct/uct_candidate.hpp"

namespace tarvelo::estimation {

// Removes the candidates that hold a detection at an instant where its sensor also saw a detection
// of another object (two_objects_at_once) within NEIGHBOUR_SIGMAS of its noise (sigmas_apart) and
// whose fit does not explain their detections at their stated noise (fits_at_stated_noise);
// `observations` holds every candidate's detections and their neighbours. Order is kept.
void drop_candidates_mixing_neighbours(std::vector<UCTCandidate>& candidates,
                                       std::span<const bodies::Observation> observations);

}  // namespace tarvelo::estimation
