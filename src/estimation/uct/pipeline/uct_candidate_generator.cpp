#include "estimation/uct/pipeline/uct_candidate_generator.hpp"

#include <utility>

namespace tarvelo::estimation {

TrackletFormationConfig default_uct_tracklet_formation() {
    return TrackletFormationConfig::make(TrackletFormation{FormRegimeCascade{}}, 3, FIVE_MINUTES).value();
}

UCTCandidateGenerator UCTCandidateGenerator::with_tracklet_formation_config(TrackletFormationConfig value) const {
    UCTCandidateGenerator copy = *this;
    copy.tracklet_formation = std::move(value);
    return copy;
}

UCTCandidateGenerator UCTCandidateGenerator::with_ar_bounds(double perigee_altitude_min, double apogee_altitude_max,
                                                            double eccentricity_max) const {
    UCTCandidateGenerator copy = *this;
    copy.ar_bounds = ARBounds{perigee_altitude_min, apogee_altitude_max, eccentricity_max, 5.0};
    return copy;
}

UCTCandidateGenerator UCTCandidateGenerator::with_ar_sampling(AdmissibleRegionSampling value) const {
    UCTCandidateGenerator copy = *this;
    copy.ar_sampling = value;
    return copy;
}

UCTCandidateGenerator UCTCandidateGenerator::with_candidate_grouping_config(UCTCandidateGroupingConfig value) const {
    UCTCandidateGenerator copy = *this;
    copy.candidate_grouping = std::move(value);
    return copy;
}

UCTCandidateGenerator UCTCandidateGenerator::with_iod_method(UCTIODMethod value) const {
    UCTCandidateGenerator copy = *this;
    copy.iod_method = value;
    return copy;
}

UCTCandidateGenerator UCTCandidateGenerator::with_refinement(UCTRefinementMethod value) const {
    UCTCandidateGenerator copy = *this;
    copy.refinement = value;
    return copy;
}

UCTCandidateGenerator UCTCandidateGenerator::with_refinement_config(UCTRefinementConfig value) const {
    UCTCandidateGenerator copy = *this;
    copy.refinement_config = std::move(value);
    return copy;
}

UCTCandidateGenerator UCTCandidateGenerator::with_expansion(UCTExpansionMethod value) const {
    UCTCandidateGenerator copy = *this;
    copy.expansion = value;
    return copy;
}

UCTCandidateGenerator UCTCandidateGenerator::with_max_expansion_iterations(std::uint64_t value) const {
    UCTCandidateGenerator copy = *this;
    copy.max_expansion_iterations = value;
    return copy;
}

UCTCandidateGenerator UCTCandidateGenerator::with_a_priori_satellites(
    std::optional<bodies::Constellation> value) const {
    UCTCandidateGenerator copy = *this;
    copy.a_priori_satellites = std::move(value);
    return copy;
}

}  // namespace tarvelo::estimation
