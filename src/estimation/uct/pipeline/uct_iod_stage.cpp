#include "estimation/uct/pipeline/uct_iod_stage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <utility>
#include <vector>

#include "elements/ephemeris.hpp"
#include "estimation/iod/double_r.hpp"
#include "estimation/iod/gauss.hpp"
#include "estimation/iod/gooding.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/karimi_mortari.hpp"
#include "estimation/iod/laplace.hpp"
#include "estimation/iod/multi_rev_gauss.hpp"
#include "estimation/iod/range_iteration.hpp"
#include "estimation/tracklets/tracklet_set_steps.hpp"
#include "estimation/uct/correlation/orbit_evidence.hpp"
#include "estimation/uct/correlation/orbit_hypothesis_scoring.hpp"
#include "propagation/two_body.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::estimation {
namespace {

constexpr std::uint64_t IOD_ITERATIONS = 100;
constexpr std::uint64_t IOD_KEPLER_ITERATIONS = 200;

using StateResult = std::expected<elements::CartesianState, std::string>;
using SightingTriple = std::array<AnglesOnlyObservation, 3>;

AnglesOnlyObservation sighting(const TrackletFit& fit) {
    const auto& p = fit.observer_state.position;
    return {fit.right_ascension, fit.declination, {p.x, p.y, p.z}, fit.epoch};
}

// Gauss at the middle epoch, carried to the outer epochs by two-body motion, then Herrick-Gibbs on
// the three positions.
StateResult herrick_gibbs_via_gauss(const SightingTriple& sightings, double mu) {
    auto gauss = GaussIOD::solve(sightings, IOD_ITERATIONS, mu);
    if (!gauss) return gauss;
    if (!gauss->velocity) return std::unexpected("Gauss output lacks velocity");
    const auto& r = gauss->position;
    const auto& v = *gauss->velocity;
    std::array<elements::CartesianState, 3> states{*gauss, *gauss, *gauss};
    for (const std::size_t k : {std::size_t{0}, std::size_t{2}}) {
        const auto dt = eop::elapsed_seconds(sightings[k].epoch, sightings[1].epoch);
        if (!dt) return std::unexpected(dt.error().message());
        const auto moved =
            propagation::propagate_two_body({r.x, r.y, r.z}, {v.x, v.y, v.z}, *dt, mu, IOD_KEPLER_ITERATIONS);
        if (!moved) return std::unexpected(moved.error());
        states[k].epoch = sightings[k].epoch;
        states[k].position = {moved->position[0], moved->position[1], moved->position[2]};
        states[k].velocity = elements::CartesianVector{moved->velocity[0], moved->velocity[1], moved->velocity[2]};
    }
    return HerrickGibbsIOD{states, mu}.solve();
}

StateResult multi_rev_gauss(const SightingTriple& sightings, double mu) {
    auto solutions = MultiRevGaussIOD{sightings, mu, 0, IOD_ITERATIONS}.solve();
    if (!solutions) return std::unexpected(std::move(solutions.error()));
    if (solutions->empty()) return std::unexpected("multi-rev Gauss returned no candidates");
    return std::move(solutions->front());
}

// The state of `method` from three epoch-ordered sightings (with the ranges measured at them),
// in the frame they share, or why not.
StateResult three_sighting_state(const SightingTriple& sightings, const std::array<std::optional<double>, 3>& ranges,
                                 frames::ReferenceFrame frame, UCTIODMethod method, double mu) {
    if (method == UCTIODMethod::Auto)
        method = std::ranges::any_of(ranges, [](const auto& r) { return r.has_value(); }) ? UCTIODMethod::KarimiMortari
                                                                                           : UCTIODMethod::Gauss;
    StateResult state = std::unexpected(std::string());
    switch (method) {
        case UCTIODMethod::Auto:  // resolved above
        case UCTIODMethod::Gauss: state = GaussIOD::solve(sightings, IOD_ITERATIONS, mu); break;
        case UCTIODMethod::Lambert:
            return std::unexpected(
                "Lambert requires two inertial positions; UCT fitted-tracklet IOD only supplies angles. Resolve the "
                "triplet via Gauss first, then refine.");
        case UCTIODMethod::HerrickGibbs: state = herrick_gibbs_via_gauss(sightings, mu); break;
        case UCTIODMethod::Laplace: state = LaplaceIOD{sightings, mu}.solve(); break;
        case UCTIODMethod::DoubleR: state = DoubleRIOD{sightings, mu, IOD_ITERATIONS}.solve(); break;
        case UCTIODMethod::Gooding: state = GoodingIOD{sightings, mu, IOD_ITERATIONS}.solve(); break;
        case UCTIODMethod::MultiRevGauss: state = multi_rev_gauss(sightings, mu); break;
        case UCTIODMethod::KarimiMortari: state = KarimiMortariIOD{sightings, ranges, mu}.solve(); break;
        case UCTIODMethod::ARSeed:
            return std::unexpected(
                "ARSeed is a single-tracklet ensemble method; use UCTIODDispatcher::hypothesize with one fit");
    }
    if (!state) return state;
    // Three fits of a short arc (a span's earliest, from one site) leave the range barely
    // observable: Gauss can return an unbound or Earth-grazing state that still meets its own
    // line-of-sight check, and refinement cannot start from it. Such a state is a failed attempt,
    // so the span is seeded from its clouds instead of being lost.
    if (!state->velocity || !plausible_seed(state->position.to_eigen(), state->velocity->to_eigen(), mu))
        return std::unexpected("UCT IOD state is not a bound orbit above the Earth");
    state->reference_frame = frame;  // the methods work in whatever frame their sightings share
    state->acceleration.reset();
    return state;
}

// The state of `method` from three epoch-ordered fits, in their common frame, or why not.
StateResult three_fit_state(const std::array<const TrackletFit*, 3>& fits, UCTIODMethod method, double mu) {
    const auto frame = fits[0]->observer_state.reference_frame;
    if (fits[1]->observer_state.reference_frame != frame || fits[2]->observer_state.reference_frame != frame)
        return std::unexpected(
            "UCT IOD requires all three tracklet fits to share a reference frame; got a mix including " +
            std::string(frames::to_string(fits[1]->observer_state.reference_frame)));
    const SightingTriple sightings{sighting(*fits[0]), sighting(*fits[1]), sighting(*fits[2])};
    std::array<std::optional<double>, 3> ranges;
    for (std::size_t k = 0; k < 3; ++k)
        if (fits[k]->range) ranges[k] = fits[k]->range->first;
    return three_sighting_state(sightings, ranges, frame, method, mu);
}

struct ClosestPair {
    std::size_t first = 0, second = 0;
    double distance_squared = 0.0;
};

// The same-frame pair of smallest d^2 (the earlier pair on a tie). d^2 >= |dr|^2 / trace(P_a + P_b)
// when both covariances factor, so a pair whose bound exceeds the winner's d^2 cannot win.
std::optional<ClosestPair> closest_pair(const PropagatedPair& pair) {
    const auto checks_of = [](const std::vector<PropagatedHypothesis>& set) {
        std::vector<CovarianceCheck> checks;
        checks.reserve(set.size());
        for (const auto& h : set) checks.push_back(covariance_check(h.covariance));
        return checks;
    };
    const auto first_checks = checks_of(pair.first), second_checks = checks_of(pair.second);
    std::optional<ClosestPair> best;
    for (std::size_t i = 0; i < pair.first.size(); ++i)
        for (std::size_t j = 0; j < pair.second.size(); ++j) {
            const auto& a = pair.first[i];
            const auto& b = pair.second[j];
            if (a.reference_frame != b.reference_frame) continue;
            if (best && first_checks[i].factorable && second_checks[j].factorable &&
                (a.state.head<3>() - b.state.head<3>()).squaredNorm() >
                    (first_checks[i].trace + second_checks[j].trace) * best->distance_squared)
                continue;
            if (const auto d2 = pair_mahalanobis(a, b); d2 && (!best || *d2 < best->distance_squared))
                best = ClosestPair{i, j, *d2};
        }
    return best;
}

struct HypothesisSeed {
    elements::CartesianState state;
    std::optional<elements::CovarianceMatrix> covariance;
};

// The midpoint of the first two clouds' closest pair, else the first cloud's first hypothesis.
std::optional<HypothesisSeed> hypothesis_seed(const std::vector<const HypothesisCloud*>& clouds, double mu) {
    if (clouds.size() >= 2) {
        const auto pair = propagate_cloud_pair(*clouds[0], nullptr, *clouds[1], nullptr, mu);
        if (const auto winner = closest_pair(pair)) {
            const auto& a = pair.first[winner->first];
            const auto& b = pair.second[winner->second];
            const StateVector mid = 0.5 * (a.state + b.state);
            elements::CartesianState state;
            state.epoch = pair.reference_epoch;
            state.position = elements::CartesianVector::from_eigen(mid.head<3>());
            state.velocity = elements::CartesianVector::from_eigen(mid.tail<3>());
            state.reference_frame = a.reference_frame;
            return HypothesisSeed{state, std::nullopt};
        }
    }
    if (clouds.front()->hypotheses.empty()) return std::nullopt;
    const auto& first = clouds.front()->hypotheses.front();
    return HypothesisSeed{first.state, first.covariance};
}

using Members = std::vector<std::pair<TrackletFit, std::string>>;

// The span's successful fits with their tracklet ids, in epoch order (ties in member order).
Members span_members(const UCTCandidateSpan& span, const std::unordered_map<std::string, TrackletFit>& fits) {
    Members members;
    TrackletFitLookup lookup{span.tracklet_ids, fits};
    while (auto next = tracklet_fit_lookup_next(lookup)) members.push_back(std::move(*next));
    std::ranges::stable_sort(members, {}, [](const auto& m) { return m.first.epoch; });
    return members;
}

StateResult earliest_three_state(const Members& members, UCTIODMethod method, double mu) {
    return three_fit_state({&members[0].first, &members[1].first, &members[2].first}, method, mu);
}

bodies::Satellite seed_satellite(const UCTCandidateSpan& span, elements::CartesianState state) {
    bodies::Satellite satellite;
    satellite.id = span.id;
    return std::move(satellite).with_cartesian_state(std::move(state));
}

// The seed of the members' hypothesis clouds: grouping's where it drew them, else drawn here.
std::optional<SpanSeed> cloud_seed(const UCTCandidateSpan& span, const Members& members,
                                   const std::unordered_map<std::string, HypothesisCloud>& clouds,
                                   const ARBounds& ar_bounds, const AdmissibleRegionSampling& ar_sampling, double mu) {
    // Clouds drawn here are owned by `drawn`, reserved up front so the pointers stay valid.
    std::vector<HypothesisCloud> drawn;
    drawn.reserve(members.size());
    std::vector<const HypothesisCloud*> span_clouds;
    std::uint64_t particle_count = 0;
    for (const auto& [fit, id] : members) {
        const HypothesisCloud* cloud = nullptr;
        if (const auto found = clouds.find(id); found != clouds.end()) {
            cloud = &found->second;
        } else {
            // A region too large to sample contributes no hypothesis.
            auto sampled = HypothesisCloud::from_tracklet_fit(ar_bounds, ar_sampling, mu, fit);
            cloud = &drawn.emplace_back(sampled ? std::move(*sampled) : HypothesisCloud{fit.epoch, {}});
        }
        particle_count += cloud->hypotheses.size();
        span_clouds.push_back(cloud);
    }
    auto seed = hypothesis_seed(span_clouds, mu);
    if (!seed) return std::nullopt;
    SpanSeed out{seed_satellite(span, std::move(seed->state)), particle_count};
    out.satellite.covariance = std::move(seed->covariance);
    return out;
}

// The three-fit methods a failed seed falls back on, after the clouds. Herrick-Gibbs and
// single-revolution multi-rev Gauss start from Gauss and would repeat it.
constexpr double SAME_SEED_POSITION = 1e-3;  // km
constexpr double SAME_SEED_VELOCITY = 1e-6;  // km/s
constexpr std::array FALLBACK_METHODS{UCTIODMethod::Gauss, UCTIODMethod::Laplace, UCTIODMethod::DoubleR,
                                      UCTIODMethod::Gooding, UCTIODMethod::KarimiMortari};

// Seeds on the nearest circular orbit that each of the span's two earliest fits admits. A short
// arc fits distant, eccentric orbits about as well as the true one, and neither the clouds'
// closest pair (drawn over ranges out to the apogee bound) nor a three-fit method on one pass
// need land near a low object: the low, near-circular end of the region is tried as well.
std::vector<elements::CartesianState> circular_states(const Members& members, const ARBounds& ar_bounds, double mu) {
    std::vector<elements::CartesianState> out;
    for (std::size_t k = 0; k < std::min<std::size_t>(members.size(), 2); ++k) {
        const TrackletFit& fit = members[k].first;
        const auto points = circular_points(fit, ar_bounds, mu);
        if (points.empty()) continue;
        const LineOfSight los = LineOfSight::of(fit);
        elements::CartesianState state;
        state.epoch = fit.epoch;
        state.reference_frame = fit.observer_state.reference_frame;
        state.position = elements::CartesianVector::from_eigen(los.position(points.front().range));
        state.velocity =
            elements::CartesianVector::from_eigen(los.velocity(points.front().range, points.front().range_rate));
        out.push_back(std::move(state));
    }
    return out;
}

}  // namespace

std::optional<SpanSeed> UCTIODDispatcher::solve_span(const UCTCandidateSpan& span,
                                                     const std::unordered_map<std::string, TrackletFit>& fits,
                                                     const std::unordered_map<std::string, HypothesisCloud>& clouds,
                                                     const ARBounds& ar_bounds,
                                                     const AdmissibleRegionSampling& ar_sampling,
                                                     UCTIODMethod iod_method, double mu) {
    const Members members = span_members(span, fits);
    if (members.empty()) return std::nullopt;
    if (members.size() >= 3)
        if (auto state = earliest_three_state(members, iod_method, mu))
            return SpanSeed{seed_satellite(span, std::move(*state)), 0};
    return cloud_seed(span, members, clouds, ar_bounds, ar_sampling, mu);
}

std::vector<bodies::Satellite> UCTIODDispatcher::fallback_seeds(
    const UCTCandidateSpan& span, const std::unordered_map<std::string, TrackletFit>& fits,
    const std::unordered_map<std::string, HypothesisCloud>& clouds, const ARBounds& ar_bounds,
    const AdmissibleRegionSampling& ar_sampling, UCTIODMethod iod_method, double mu) {
    const Members members = span_members(span, fits);
    std::vector<bodies::Satellite> out;
    const auto add_circular = [&] {
        for (auto& state : circular_states(members, ar_bounds, mu)) out.push_back(seed_satellite(span, std::move(state)));
    };
    // Below three fits solve_span's seed already was the clouds' and no three-fit method applies.
    if (members.size() < 3) {
        add_circular();
        return out;
    }
    // Methods that agree, to far below what refinement resolves, give one seed.
    std::vector<elements::CartesianState> tried;
    const auto repeats = [&](const elements::CartesianState& s) {
        return std::ranges::any_of(tried, [&](const elements::CartesianState& t) {
            return (s.position.to_eigen() - t.position.to_eigen()).norm() <= SAME_SEED_POSITION &&
                   (s.velocity->to_eigen() - t.velocity->to_eigen()).norm() <= SAME_SEED_VELOCITY;
        });
    };
    const auto first = earliest_three_state(members, iod_method, mu);
    if (first) {
        tried.push_back(*first);
        if (auto seed = cloud_seed(span, members, clouds, ar_bounds, ar_sampling, mu))
            out.push_back(std::move(seed->satellite));
    }
    for (const UCTIODMethod method : FALLBACK_METHODS) {
        if (method == iod_method) continue;  // solved above: the same state, or none
        auto state = earliest_three_state(members, method, mu);
        if (!state || repeats(*state)) continue;
        tried.push_back(*state);
        out.push_back(seed_satellite(span, std::move(*state)));
    }
    add_circular();
    return out;
}

std::optional<bodies::Satellite> UCTIODDispatcher::solve_sightings(
    const UCTCandidateSpan& span, std::vector<const bodies::Observation*> observations, UCTIODMethod iod_method,
    double mu) {
    std::erase_if(observations, [](const bodies::Observation* o) {
        return !o->topocentric_state.elements.right_ascension || !o->topocentric_state.elements.declination;
    });
    if (observations.size() < 3) return std::nullopt;
    std::ranges::stable_sort(observations, {}, [](const bodies::Observation* o) { return o->epoch(); });
    const bodies::Observation* first = observations.front();
    const bodies::Observation* last = observations.back();
    const double half = 0.5 * eop::elapsed_seconds(last->epoch(), first->epoch()).value_or(0.0);
    const auto off_middle = [&](const bodies::Observation* o) {
        return std::abs(eop::elapsed_seconds(o->epoch(), first->epoch()).value_or(0.0) - half);
    };
    const bodies::Observation* middle =
        *std::ranges::min_element(observations.begin() + 1, observations.end() - 1, {}, off_middle);
    const auto frame = first->topocentric_state.reference_frame;
    SightingTriple sightings;
    std::array<std::optional<double>, 3> ranges;
    const std::array<const bodies::Observation*, 3> chosen{first, middle, last};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& state = chosen[k]->topocentric_state;
        if (state.reference_frame != frame || state.origin_state.reference_frame != frame) return std::nullopt;
        const auto& p = state.origin_state.position;
        sightings[k] = {*state.elements.right_ascension, *state.elements.declination, {p.x, p.y, p.z}, chosen[k]->epoch()};
        ranges[k] = state.elements.range;
    }
    auto state = three_sighting_state(sightings, ranges, frame, iod_method, mu);
    if (!state) return std::nullopt;
    return seed_satellite(span, std::move(*state));
}

}  // namespace tarvelo::estimation
