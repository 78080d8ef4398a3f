/*
 * Holds the UCT generator's default tracklet formation and its copy-returning builders. Each with_
 * method hands the helper below a pointer to one member and the new value; the helper copies the
 * whole generator and assigns that one field. The receiver is never modified, so builders chain,
 * each link yielding a fresh generator.
 */
#include "estimation/uct/pipeline/uct_candidate_generator.hpp"

#include <utility>

namespace tarvelo::estimation {
namespace {

// T is deduced from both the member pointer and the value, so the two must name the same type
// exactly or the call does not compile.
template <typename T>
UCTCandidateGenerator replaced(const UCTCandidateGenerator& generator, T UCTCandidateGenerator::* field, T value) {
    UCTCandidateGenerator copy = generator;
    // The value arrives by copy and is moved into the copy, so the caller's argument is never
    // touched through this helper.
    copy.*field = std::move(value);
    return copy;
}

}  // namespace

TrackletFormationConfig default_uct_tracklet_formation() {
    // value() unwraps make's result with no fallback, so these fixed arguments must stay within
    // what make accepts.
    return TrackletFormationConfig::make(TrackletFormation{FormRegimeCascade{}}, 3, FIVE_MINUTES).value();
}

// For example, g.with_iod_method(m).with_refinement(r) yields a third generator and leaves g
// exactly as it was.
UCTCandidateGenerator UCTCandidateGenerator::with_tracklet_formation_config(TrackletFormationConfig value) const {
    return replaced(*this, &UCTCandidateGenerator::tracklet_formation, std::move(value));
}

UCTCandidateGenerator UCTCandidateGenerator::with_ar_bounds(double perigee_altitude_min, double apogee_altitude_max,
                                                            double eccentricity_max) const {
    // All four bounds are rebuilt on each call, so any curvature gate set earlier on this
    // generator is replaced rather than kept.
    return replaced(*this, &UCTCandidateGenerator::ar_bounds,
                    ARBounds{perigee_altitude_min, apogee_altitude_max, eccentricity_max, 5.0});
}

UCTCandidateGenerator UCTCandidateGenerator::with_ar_sampling(AdmissibleRegionSampling value) const {
    return replaced(*this, &UCTCandidateGenerator::ar_sampling, std::move(value));
}

UCTCandidateGenerator UCTCandidateGenerator::with_candidate_grouping_config(UCTCandidateGroupingConfig value) const {
    return replaced(*this, &UCTCandidateGenerator::candidate_grouping, std::move(value));
}

UCTCandidateGenerator UCTCandidateGenerator::with_iod_method(UCTIODMethod value) const {
    return replaced(*this, &UCTCandidateGenerator::iod_method, std::move(value));
}

UCTCandidateGenerator UCTCandidateGenerator::with_refinement(UCTRefinementMethod value) const {
    return replaced(*this, &UCTCandidateGenerator::refinement, std::move(value));
}

UCTCandidateGenerator UCTCandidateGenerator::with_refinement_config(UCTRefinementConfig value) const {
    return replaced(*this, &UCTCandidateGenerator::refinement_config, std::move(value));
}

UCTCandidateGenerator UCTCandidateGenerator::with_expansion(UCTExpansionMethod value) const {
    return replaced(*this, &UCTCandidateGenerator::expansion, std::move(value));
}

// Moving a std::uint64_t is a plain copy; the move only keeps every builder's call to the helper
// the same shape.
UCTCandidateGenerator UCTCandidateGenerator::with_max_expansion_iterations(std::uint64_t value) const {
    return replaced(*this, &UCTCandidateGenerator::max_expansion_iterations, std::move(value));
}

UCTCandidateGenerator UCTCandidateGenerator::with_a_priori_satellites(
    std::optional<bodies::Constellation> value) const {
    return replaced(*this, &UCTCandidateGenerator::a_priori_satellites, std::move(value));
}

}  // namespace tarvelo::estimation
