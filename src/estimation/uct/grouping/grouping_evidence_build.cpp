/*
 * Builds the per-tracklet evidence columns that candidate grouping reads, computing only the
 * columns EvidenceNeeds::of asks for. Fits come from the caller or are computed here, and
 * tracklets with a repeated id or a failed fit go into the excluded set. Motion models, hypothesis
 * clouds, orbit evidence from the clouds, motion steps, noise floors from the steps' rate bound,
 * and pole caps from the clouds are filled in that order, since later columns read earlier ones.
 * The file also builds the fit-epoch order of usable tracklets and the comparisons that rank pairs
 * by it.
 */
#include "estimation/uct/grouping/grouping_evidence_build.hpp"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

#include "bodies/earth_model.hpp"
#include "estimation/tracklets/tracklet_fitting.hpp"
#include "estimation/uct/grouping/angular_fit_check.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {

namespace {

constexpr std::size_t PARALLEL_TRACKLETS = 4096;  // fits and motion models are cheap per tracklet
constexpr std::size_t PARALLEL_CLOUDS = 32;       // hypothesis derivation dominates the cost

// Below threshold the map runs serially, one result per index in index order; at or above it
// parallel::parallel_map does the work.
template <typename Result, typename Fn>
std::vector<Result> map_maybe_parallel(std::size_t n, std::size_t threshold, Fn&& fn) {
    if (n >= threshold) return parallel::parallel_map<Result>(n, fn);
    std::vector<Result> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(fn(i));
    return out;
}

bool is_orbit_hypothesis_scorer(UCTPairScoringKind kind) {
    using enum UCTPairScoringKind;
    return kind == ParticleMahalanobis || kind == WeightedParticleMahalanobis || kind == GMM ||
           kind == JointFitChiSquared || kind == MeasurementThenParticle;
}

}  // namespace

IdCounts count_ids(const std::vector<Tracklet>& tracklets) {
    IdCounts counts;
    for (const auto& t : tracklets) ++counts[t.id];
    return counts;
}

EvidenceNeeds EvidenceNeeds::of(const UCTCandidateGroupingConfig& config) {
    const auto scorer = config.pair_scoring().kind();
    const auto assembly = config.assembly().kind();
    const bool pole = config.blocking().kind() == UCTPairBlockingKind::SkyRateTimeOrOrbitPole;
    EvidenceNeeds needs;
    needs.motion_models =
        scorer == UCTPairScoringKind::MeasurementSpace || scorer == UCTPairScoringKind::MeasurementThenParticle;
    needs.hypothesis_clouds = scorer != UCTPairScoringKind::MeasurementSpace || pole ||
                              assembly == UCTSpanAssemblyKind::JointFitVerify ||
                              assembly == UCTSpanAssemblyKind::TimeOrderedVerify ||
                              config.leftover_recovery().has_value();
    needs.orbit_evidence = needs.hypothesis_clouds && is_orbit_hypothesis_scorer(scorer);
    // Pole blocking already forces clouds, so pole caps are needed exactly when pole blocking is
    // chosen.
    needs.pole_caps = pole && needs.hypothesis_clouds;
    needs.noise_floors = assembly == UCTSpanAssemblyKind::FitCheckSplit;
    return needs;
}

GroupingEvidence build_grouping_evidence(const std::vector<Tracklet>& tracklets,
                                         const UCTCandidateGroupingConfig& config, const IdCounts& id_counts,
                                         const std::vector<std::optional<TrackletFit>>* fits,
                                         bool force_orbit_evidence) {
    const std::size_t n = tracklets.size();
    const auto needs = EvidenceNeeds::of(config);
    GroupingEvidence evidence;
    // Caller fits are copied and must hold one entry per tracklet, since every later column
    // indexes them by pool index.
    evidence.fits = fits ? *fits
                         : map_maybe_parallel<std::optional<TrackletFit>>(
                               n, PARALLEL_TRACKLETS, [&](std::size_t i) { return fit(tracklets[i]); });
    for (std::size_t i = 0; i < n; ++i) {
        const auto count = id_counts.find(tracklets[i].id);
        // Ids A, B, A exclude indices 0 and 2, not just the second A; a failed fit excludes its
        // index too.
        if ((count != id_counts.end() && count->second > 1) || !evidence.fits[i]) evidence.excluded.insert(i);
    }
    // Models, like the clouds below, are also built for excluded tracklets that have a fit; only
    // an absent fit yields nothing.
    if (needs.motion_models)
        evidence.motion_models = map_maybe_parallel<std::optional<TrackletMotionModel>>(
            n, PARALLEL_TRACKLETS, [&](std::size_t i) -> std::optional<TrackletMotionModel> {
                const auto& f = evidence.fits[i];
                if (!f) return std::nullopt;
                return tracklet_motion_model(tracklets[i].observations, f->epoch, f->right_ascension, f->declination);
            });
    const double mu = bodies::egm_96().mu;
    if (needs.hypothesis_clouds) {
        evidence.hypothesis_clouds = map_maybe_parallel<std::optional<HypothesisCloud>>(
            n, PARALLEL_CLOUDS, [&](std::size_t i) -> std::optional<HypothesisCloud> {
                const auto& f = evidence.fits[i];
                if (!f) return std::nullopt;
                auto cloud = HypothesisCloud::from_tracklet_fit(config.ar_bounds(), config.ar_sampling(), mu, *f);
                if (!cloud) return std::nullopt;
                return std::move(*cloud);
            });
        const std::size_t usable = n - evidence.excluded.size();
        // Orbit evidence waits for three usable tracklets unless forced: four tracklets with one
        // id repeated leave two usable and skip it.
        if (needs.orbit_evidence && (force_orbit_evidence || usable >= 3))
            evidence.orbit_evidence = map_maybe_parallel<std::optional<OrbitEvidence>>(
                n, PARALLEL_CLOUDS, [&](std::size_t i) -> std::optional<OrbitEvidence> {
                    const auto& cloud = (*evidence.hypothesis_clouds)[i];
                    if (!cloud) return std::nullopt;
                    return tracklet_orbit_evidence(*cloud, mu);
                });
    }
    evidence.motion_steps.reserve(n);
    // Every index gets motion steps; where the fit is absent it is the default, with no median and
    // rate bound 0.
    for (std::size_t i = 0; i < n; ++i)
        evidence.motion_steps.push_back(evidence.fits[i] ? tracklet_motion_steps(tracklets[i].observations,
                                                                                 *evidence.fits[i])
                                                         : TrackletMotionSteps{});
    if (needs.noise_floors) {
        evidence.noise_floors.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            evidence.noise_floors.push_back(tracklet_angular_noise_floor(tracklets[i], evidence.motion_steps[i].rate_bound));
    }
    if (needs.pole_caps) {
        evidence.pole_caps.reserve(n);
        // The dereference holds because pole caps are only needed together with clouds; caps line
        // up one to one with clouds.
        for (const auto& cloud : *evidence.hypothesis_clouds)
            evidence.pole_caps.push_back(cloud ? orbit_pole_cap(*cloud) : std::nullopt);
    }
    return evidence;
}

TrackletMotionSteps tracklet_motion_steps(const std::vector<bodies::Observation>& observations,
                                          const TrackletFit& fit) {
    TrackletMotionSteps steps;
    // The apparent rate is the length of (cos dec x RA rate, dec rate); a non-finite value counts
    // as 0.
    const double apparent =
        std::abs(std::hypot(std::cos(fit.declination) * fit.right_ascension_rate, fit.declination_rate));
    steps.rate_bound = std::isfinite(apparent) ? apparent : 0.0;
    std::vector<double> kept;
    for (std::size_t i = 1; i < observations.size(); ++i) {
        // A difference across time systems the tables cannot convert yields no step rather than
        // stopping the grouping.
        const auto span = observations[i].epoch().sub(observations[i - 1].epoch());
        if (!span) continue;
        const double dt = span->in_seconds();
        if (!std::isfinite(dt) || dt == 0.0) continue;
        // Zero steps are dropped, but a step whose angles are missing still counts toward the
        // median time step.
        kept.push_back(std::abs(dt));
        const auto& e1 = observations[i - 1].topocentric_state.elements;
        const auto& e2 = observations[i].topocentric_state.elements;
        if (!e1.right_ascension || !e1.declination || !e2.right_ascension || !e2.declination) continue;
        // Haversine separation between consecutive observations, with the root clamped at 1 for
        // asin; 1e-3 rad over 10 s raises the bound to 1e-4 rad/s if that is larger.
        const double sd = std::sin((*e2.declination - *e1.declination) / 2.0);
        const double sa = std::sin((*e2.right_ascension - *e1.right_ascension) / 2.0);
        const double theta = 2.0 * std::asin(std::min(
                                        1.0, std::sqrt(sd * sd + std::cos(*e1.declination) * std::cos(*e2.declination) * sa * sa)));
        const double rate = theta / std::abs(dt);
        if (std::isfinite(rate)) steps.rate_bound = std::max(steps.rate_bound, rate);
    }
    if (!kept.empty()) {
        std::ranges::sort(kept);
        steps.has_median_step = true;
        // Upper median of the absolute steps: 10, 20, 30, 40 s give 30 s.
        steps.median_step = kept[kept.size() / 2];
    }
    return steps;
}

// Each hypothesis with a velocity contributes its unit angular momentum r x v; the cap centre is
// their normalised mean and the radius the largest angle from it to any normal.
std::optional<OrbitPoleCap> orbit_pole_cap(const HypothesisCloud& cloud) {
    std::vector<Eigen::Vector3d> normals;
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const auto& h : cloud.hypotheses) {
        if (!h.state.velocity) continue;
        const Eigen::Vector3d r(h.state.position.x, h.state.position.y, h.state.position.z);
        const Eigen::Vector3d v(h.state.velocity->x, h.state.velocity->y, h.state.velocity->z);
        const Eigen::Vector3d angular = r.cross(v);
        const double norm = angular.norm();
        if (!(norm > 0.0 && std::isfinite(norm))) continue;
        const Eigen::Vector3d unit = angular / norm;
        if (!unit.allFinite()) continue;
        normals.push_back(unit);
        sum += unit;
    }
    const double length = sum.norm();
    if (normals.empty() || !(length > 0.0 && std::isfinite(length))) return std::nullopt;
    OrbitPoleCap cap;
    cap.centre = sum / length;
    // Clamping keeps acos defined when rounding pushes a dot product past plus or minus one.
    for (const auto& n : normals) cap.radius = std::max(cap.radius, std::acos(std::clamp(cap.centre.dot(n), -1.0, 1.0)));
    if (!std::isfinite(cap.radius)) return std::nullopt;
    return cap;
}

SkyBlockingKey pair_blocking_sky_key(const GroupingEvidence& evidence, std::size_t index) {
    std::optional<OrbitPoleCap> cap;
    if (index < evidence.pole_caps.size()) cap = evidence.pole_caps[index];
    // The index must have a fit; fits.at and motion_steps.at throw when it is out of range, and a
    // pole cap is used only when that column was built.
    return pair_blocking_sky_key(*evidence.fits.at(index), evidence.motion_steps.at(index).rate_bound, cap);
}

std::strong_ordering compare_by_fit_epoch_then_id(const std::vector<Tracklet>& tracklets,
                                                  const GroupingEvidence& evidence, std::size_t a, std::size_t b) {
    const auto& ea = evidence.fits[a]->epoch;
    const auto& eb = evidence.fits[b]->epoch;
    // Both indices must have fits; with counts from count_ids over the same pool, ids among usable
    // tracklets are unique, so this order is strict.
    if (const auto c = ea <=> eb; c != 0) return c;
    return tracklets[a].id <=> tracklets[b].id;
}

TimeOrderedIndex build_time_ordered_index(const std::vector<Tracklet>& tracklets, const GroupingEvidence& evidence) {
    TimeOrderedIndex index;
    for (std::size_t i = 0; i < tracklets.size(); ++i)
        if (!evidence.excluded.contains(i) && i < evidence.fits.size() && evidence.fits[i]) index.order.push_back(i);
    std::ranges::stable_sort(index.order, [&](std::size_t a, std::size_t b) {
        return compare_by_fit_epoch_then_id(tracklets, evidence, a, b) < 0;
    });
    // Excluded indices keep UNRANKED, the largest value, so they sort after every ranked index.
    index.rank.assign(tracklets.size(), TimeOrderedIndex::UNRANKED);
    for (std::size_t k = 0; k < index.order.size(); ++k) index.rank[index.order[k]] = k;
    return index;
}

// Pairs order by the first tracklet's sensor id when by_sensor, then by the first member's time
// rank, then by the second's.
bool pair_rank_less(const std::vector<Tracklet>& tracklets, const TimeOrderedIndex& index, bool by_sensor,
                    const ScoredPair& p, const ScoredPair& q) {
    if (by_sensor) {
        if (const auto c = tracklets[p.first].sensor_id <=> tracklets[q.first].sensor_id; c != 0) return c < 0;
    }
    if (index.rank[p.first] != index.rank[q.first]) return index.rank[p.first] < index.rank[q.first];
    return index.rank[p.second] < index.rank[q.second];
}

}  // namespace tarvelo::estimation
