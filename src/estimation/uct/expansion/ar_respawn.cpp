/*
 * Finds leftover observations that fit a candidate when its first gated pass gains nothing. The
 * pool observations the candidate does not hold are formed into tracklets and fitted. Each fit
 * gets an admissible-region hypothesis cloud, which is scored against a one-hypothesis cloud at
 * the candidate's Cartesian state. Scoring uses the configured pair scorer, after
 * respawn_pair_scoring has replaced the measurement-space ones. The observations of the compatible
 * tracklets go back to respawn_candidate, which refits on them and runs the second gated pass.
 */
#include "estimation/uct/expansion/ar_respawn.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "elements/keplerian_type.hpp"
#include "estimation/tracklets/tracklet_formation.hpp"
#include "estimation/uct/correlation/orbit_hypothesis_scoring.hpp"
#include "estimation/uct/grouping/pair_scoring.hpp"

namespace tarvelo::estimation {

namespace {

// Spreads of the orphan tracklets' hypotheses: wider than grouping's 10 km and 0.1 km/s, since
// the candidate they meet was fitted elsewhere and may have drifted by the time of the orphans.
constexpr double ORPHAN_RANGE_SIGMA = 50.0;      // km
constexpr double ORPHAN_RANGE_RATE_SIGMA = 0.5;  // km/s
// The particle gate that stands in for the measurement-space scorer.
constexpr double MEASUREMENT_SPACE_STAND_IN_GATE = 16.0;

// The scorer is chosen at compile time from the variant's alternative. Element-range overlap and
// boundary-value IOD take both clouds by pointer. Every other alternative goes to
// score_orbit_hypotheses, which gets null for two pointer arguments and an empty list on the
// candidate side, and the orphan tracklet's observations on the other side.
PairScore score_against_candidate(const HypothesisCloud& candidate, const HypothesisCloud& orphan,
                                  const std::vector<bodies::Observation>& orphan_observations,
                                  const UCTPairScoring& scoring) {
    // The same EGM96 value builds the admissible regions in compatible_orphan_observations, so
    // clouds and scoring share one gravity constant.
    const double mu = elements::EGM96_EARTH_MU;
    return std::visit(
        [&](const auto& v) -> PairScore {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, ScoreElementRangeOverlap>) {
                return score_element_range_overlap(&candidate, &orphan, v, mu);
            } else if constexpr (std::is_same_v<V, ScoreBoundaryValueIOD>) {
                return score_boundary_value_iod(&candidate, &orphan, v.max_pairs, v.max_velocity_residual, mu);
            } else {
                // After respawn_pair_scoring the measurement-space alternatives no longer reach
                // this branch, so in practice it handles the particle Mahalanobis scorer.
                return score_orbit_hypotheses(candidate, orphan, nullptr, nullptr, {}, orphan_observations, scoring,
                                              mu);
            }
        },
        scoring.variant);
}

}  // namespace

// Returns nothing when the state's frame has no inertial covariance type or the covariance is
// rejected; otherwise the cloud holds one hypothesis of weight 1.0 at the state's own epoch.
std::optional<HypothesisCloud> candidate_cloud(const elements::CartesianState& state, double position_sigma,
                                               double velocity_sigma) {
    const auto type = elements::inertial_covariance(state.reference_frame);
    if (!type) return std::nullopt;
    Eigen::MatrixXd p = Eigen::MatrixXd::Zero(6, 6);
    // The diagonal holds variances, the sigmas squared: position_sigma 2 and velocity_sigma 0.01
    // give 4, 4, 4, 0.0001, 0.0001, 0.0001.
    const double pv = position_sigma * position_sigma, vv = velocity_sigma * velocity_sigma;
    p.diagonal() << pv, pv, pv, vv, vv, vv;
    auto covariance = elements::CovarianceMatrix::create(std::move(p), *type);
    if (!covariance) return std::nullopt;
    return HypothesisCloud{state.epoch, {Hypothesis{state.epoch, state, std::move(*covariance), 1.0}}};
}

// The measurement-space scorer gets the fixed gate of 16; the combined scorer keeps only its
// particle stage and that stage's gate_chi2. Any other scorer comes back unchanged.
UCTPairScoring respawn_pair_scoring(const UCTPairScoring& configured) {
    if (std::holds_alternative<ScoreMeasurementSpace>(configured.variant))
        return UCTPairScoring{ScoreParticleMahalanobis{MEASUREMENT_SPACE_STAND_IN_GATE}};
    if (const auto* combined = std::get_if<ScoreMeasurementThenParticle>(&configured.variant))
        return UCTPairScoring{ScoreParticleMahalanobis{combined->gate_chi2}};
    return configured;
}

std::optional<std::vector<bodies::Observation>> compatible_orphan_observations(
    const bodies::Satellite& satellite, std::span<const std::string> held, std::span<const bodies::Observation> pool,
    const ExpansionARRespawn& method, const ExpansionSettings& settings) {
    const std::unordered_set<std::string> ids(held.begin(), held.end());
    std::vector<bodies::Observation> orphans;
    for (const auto& o : pool)
        if (!ids.contains(o.id)) orphans.push_back(o);
    // Returning nothing here makes respawn_candidate keep the first pass alone.
    if (orphans.empty()) return std::nullopt;

    const auto formed = get_formation_report(orphans, {}, settings.tracklet_formation);
    // These pointers point into formed.tracklets, which stays alive until the loop ends. A
    // tracklet whose fit fails is dropped without stopping the rest.
    std::vector<std::pair<const Tracklet*, TrackletFit>> fitted;
    for (const auto& tracklet : formed.tracklets)
        if (auto f = fit(tracklet)) fitted.emplace_back(&tracklet, std::move(*f));
    // The state check comes after formation, so without a Cartesian state the tracklet work is
    // done and then discarded.
    if (fitted.empty() || !satellite.cartesian_state) return std::nullopt;
    const auto own = candidate_cloud(*satellite.cartesian_state, method.position_sigma, method.velocity_sigma);
    if (!own) return std::nullopt;

    const UCTPairScoring scoring = respawn_pair_scoring(settings.pair_scoring);
    std::vector<bodies::Observation> compatible;
    for (const auto& [tracklet, tracklet_fit] : fitted) {
        const auto region =
            AdmissibleRegion::from_fit(tracklet_fit, settings.ar_bounds, settings.ar_sampling, elements::EGM96_EARTH_MU);
        // A tracklet without a region or with an empty cloud is skipped, so one bad tracklet does
        // not end the search.
        if (!region) continue;
        const auto cloud = HypothesisCloud::from_admissible_region(tracklet_fit, region->particles,
                                                                   ORPHAN_RANGE_SIGMA, ORPHAN_RANGE_RATE_SIGMA);
        if (cloud.hypotheses.empty()) continue;
        if (score_against_candidate(*own, cloud, tracklet->observations, scoring).verdict == PairVerdict::Compatible)
            compatible.insert(compatible.end(), tracklet->observations.begin(), tracklet->observations.end());
    }
    // An empty list still counts as something: respawn_candidate then skips the refit but runs the
    // second gated pass.
    return compatible;
}

}  // namespace tarvelo::estimation
