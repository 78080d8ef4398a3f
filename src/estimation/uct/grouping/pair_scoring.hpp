#pragma once
// Whether two tracklets can be arcs of one object, under the configuration's pair scorer: a
// compatible, incompatible or cannot-judge verdict with a score in [0, 1] for compatible pairs.
// Missing evidence abstains; only evidence that contradicts a pair makes it incompatible.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/grouping/grouping_evidence.hpp"
#include "estimation/uct/grouping/scored_pairs.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"

namespace tarvelo::estimation {

// What the scorers read of one fitted tracklet, borrowed from the pool and its evidence.
struct TrackletEvidenceView {
    const Tracklet& tracklet;
    const TrackletFit& fit;
    const TrackletMotionSteps& motion_steps;
    const TrackletMotionModel* motion_model;  // null when absent
    const HypothesisCloud* cloud;
    const OrbitEvidence* orbit_evidence;

    // Index `index` must name a fitted tracklet with motion steps; std::logic_error otherwise.
    [[nodiscard]] static TrackletEvidenceView of(const std::vector<Tracklet>& tracklets,
                                                 const GroupingEvidence& evidence, std::size_t index);
};

// The verdict of tracklets a and b (the earlier first): same-sensor pairs too far apart on the sky
// for their rates are incompatible at once; otherwise the configured scorer decides.
[[nodiscard]] PairScore score_pair(std::size_t a, std::size_t b, const std::vector<Tracklet>& tracklets,
                                   const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config);

// Continues a's same-sensor great-circle model to b (folded by whole sidereal days beyond
// max_gap) and gates rates and positions at five sigma of the envelopes plus the models' scatter.
[[nodiscard]] PairScore score_measurement_space(const TrackletEvidenceView& a, const TrackletEvidenceView& b,
                                                const ScoreMeasurementSpace& gates);

// Minimum and maximum semi-major axis [km], eccentricity and inclination [rad] over the
// hypotheses with bound orbits; nothing when none has one.
struct ElementRanges {
    double a_min, a_max, e_min, e_max, i_min, i_max;
};
[[nodiscard]] std::optional<ElementRanges> element_ranges(const std::vector<Hypothesis>& hypotheses, double mu);

// The smallest padded-interval overlap fraction of the three elements against the minimum.
[[nodiscard]] PairScore score_element_range_overlap(const HypothesisCloud* a, const HypothesisCloud* b,
                                                    const ScoreElementRangeOverlap& settings, double mu);

// Single-revolution Lambert transfers between the min(max_pairs, |A||B|) heaviest hypothesis
// pairs, scored by the RMS of the endpoint velocity residuals.
[[nodiscard]] PairScore score_boundary_value_iod(const HypothesisCloud* a, const HypothesisCloud* b,
                                                 std::uint64_t max_pairs, double max_velocity_residual, double mu);

}  // namespace tarvelo::estimation
