#include "estimation/uct/refinement/span_partition.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "elements/ephemeris.hpp"
#include "estimation/batch_least_squares/group_consistency.hpp"
#include "estimation/uct/refinement/joined_objects.hpp"
#include "estimation/uct/refinement/pass_pairing.hpp"
#include "estimation/uct/sightings_at_once.hpp"
#include "parallel/pool.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::estimation {
namespace {

using bodies::Observation;

// A tracklet of another object predicted from a subset's orbit misses by hundreds of times its
// noise; one of the subset's own object, predicted hours away from an orbit of two tracklets, by
// a few times. Only a tracklet within this factor of its noise is tried in a refinement.
constexpr double GROWTH_NOISE_FACTOR = 10.0;
constexpr std::size_t MIN_SUBSET = 3;

struct Member {
    const std::string* id;
    std::vector<const Observation*> observations;  // in time order
    double seconds;                                // first observation, after the span's first
};

std::vector<Member> span_members(const UCTCandidateSpan& span, const ObservationsByTracklet& observations_by_tracklet) {
    std::vector<Member> out;
    for (const auto& id : span.tracklet_ids) {
        const auto it = observations_by_tracklet.find(id);
        if (it == observations_by_tracklet.end() || it->second.empty()) continue;
        Member m{&id, {}, 0.0};
        for (const auto& o : it->second) m.observations.push_back(&o);
        std::ranges::stable_sort(m.observations, [](const Observation* a, const Observation* b) { return a->epoch() < b->epoch(); });
        m.seconds = eop::elapsed_seconds(m.observations.front()->epoch(), span.start_epoch).value_or(0.0);
        out.push_back(std::move(m));
    }
    std::ranges::stable_sort(out, {}, &Member::seconds);
    return out;
}

UCTCandidateSpan subset_span(const UCTCandidateSpan& span, const std::vector<Member>& members,
                             const std::vector<std::size_t>& subset) {
    UCTCandidateSpan out = span;
    out.tracklet_ids.clear();
    for (const std::size_t k : subset) out.tracklet_ids.push_back(*members[k].id);
    std::ranges::sort(out.tracklet_ids);
    out.id = candidate_span_id(out.tracklet_ids);
    return out;
}

// Does the orbit predict the tracklet within GROWTH_NOISE_FACTOR times its noise?
bool predicts(bodies::Satellite orbit, const Member& member) {
    const auto statistic = tracklet_gate_statistic(member.observations, orbit);
    return statistic && statistic->value <= GROWTH_NOISE_FACTOR * GROWTH_NOISE_FACTOR *
                                                chi_square_upper_999(static_cast<double>(statistic->degrees));
}

// A subset of one object a revolution or more from another's short arc misses that arc's orbit
// by kilometres, tens of times its noise, while the two orbits still lie within NEAR_ORBITS_KM of
// each other at the subset's first detection; another member of a train lies hundreds of km away.
// Orbits this close are only tried in a joint refinement, whose tests keep neighbours apart.
bool near(const bodies::Satellite& a, const bodies::Satellite& b, const time::ModifiedJulianDate& epoch) {
    const auto apart = orbits_apart_km(a, b, epoch);
    return apart && *apart <= NEAR_ORBITS_KM;
}

// The union of two subsets' spans, named after its members.
UCTCandidateSpan joined_span(const UCTCandidateSpan& a, const UCTCandidateSpan& b) {
    UCTCandidateSpan out = a;
    out.tracklet_ids.insert(out.tracklet_ids.end(), b.tracklet_ids.begin(), b.tracklet_ids.end());
    std::ranges::sort(out.tracklet_ids);
    out.tracklet_ids.erase(std::ranges::unique(out.tracklet_ids).begin(), out.tracklet_ids.end());
    out.id = candidate_span_id(out.tracklet_ids);
    out.start_epoch = std::min(a.start_epoch, b.start_epoch);
    out.end_epoch = std::max(a.end_epoch, b.end_epoch);
    return out;
}

// The chi-squares of the pairings with direct and swapped exchanged.
PairingChiSquares swapped(const PairingChiSquares& c) { return {c.swapped, c.direct, c.degrees}; }

// `span` named after its tracklets and stretched over their observations.
UCTCandidateSpan span_over(UCTCandidateSpan span, const ObservationsByTracklet& observations_by_tracklet) {
    std::ranges::sort(span.tracklet_ids);
    span.id = candidate_span_id(span.tracklet_ids);
    bool first = true;
    for (const auto& id : span.tracklet_ids)
        for (const auto& o : observations_by_tracklet.at(id)) {
            if (first || o.epoch() < span.start_epoch) span.start_epoch = o.epoch();
            if (first || span.end_epoch < o.epoch()) span.end_epoch = o.epoch();
            first = false;
        }
    return span;
}

// How far the orbit flies from where a detection puts its object at that instant: from the point
// its range gives, or without one from its line of sight; nothing where either cannot be formed.
// `state_at` gives the orbit's TEME state at an epoch.
template <typename StateAt>
std::optional<double> miss_with(const Observation& observation, StateAt&& state_at) {
    const auto teme = observation.to_teme();
    if (!teme) return std::nullopt;
    const auto& seen = teme->topocentric_state;
    const auto direction = seen.elements.observed_direction();
    const auto state = state_at(seen.epoch);
    if (!direction || !state) return std::nullopt;
    const Eigen::Vector3d line = state->position.to_eigen() - seen.origin_state.position.to_eigen();
    const Eigen::Vector3d u = direction->to_eigen().normalized();
    return (line - (seen.elements.range ? *seen.elements.range : line.dot(u)) * u).norm();
}

std::optional<double> miss_km(const bodies::Satellite& orbit, const Observation& observation) {
    return miss_with(observation, [&](const time::ModifiedJulianDate& epoch) {
        return orbit.get_state_at_epoch_shared(epoch, frames::ReferenceFrame::TEME);
    });
}

// miss_km at each of `seen` (in time order), the orbit flown once across them: a copy of it
// integrates from one detection to the next, where each miss_km alone flies from the orbit's
// epoch, hours away in a long scene.
std::vector<std::optional<double>> misses_along(const bodies::Satellite& orbit,
                                                std::span<const Observation* const> seen) {
    bodies::Satellite flown = orbit;
    std::vector<std::optional<double>> out;
    out.reserve(seen.size());
    for (const Observation* o : seen) {
        parallel::checkpoint();
        out.push_back(miss_with(*o, [&](const time::ModifiedJulianDate& epoch) {
            return flown.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
        }));
    }
    return out;
}

// Whether two objects fly within FLYING_TOGETHER_KM of the join of candidates i and j (refined
// into `joined`) somewhere in the scene: two tracklets seen alongside each other (one sensor over
// the same time), held by different candidates or by none, lie within it in their middle, or one
// does beside a tracklet of i or j. A side of the join with no other candidate's tracklet beside
// it then cannot tell which of the two it saw (the force model drifts from the sky by as much as
// they lie apart), whatever the other side shows.
bool pair_flies_near(const std::vector<UCTCandidateSpan>& spans,
                     const std::vector<std::optional<UCTCandidate>>& candidates, std::size_t i, std::size_t j,
                     const bodies::Satellite& joined, const ObservationsByTracklet& observations_by_tracklet) {
    std::unordered_map<std::string, std::size_t> holder;  // tracklet id: its live candidate
    for (std::size_t k = 0; k < spans.size(); ++k)
        if (candidates[k])
            for (const auto& id : spans[k].tracklet_ids) holder.emplace(id, k);
    struct Near {
        std::size_t holder;  // spans.size() and on: held by none
        const std::string* id;
    };
    std::vector<Near> near_tracklets;
    for (const auto& [id, track] : observations_by_tracklet) {
        if (track.empty()) continue;
        const auto held = holder.find(id);
        const std::size_t k = held == holder.end() ? spans.size() + near_tracklets.size() : held->second;
        if (k != i && k != j) {
            parallel::checkpoint();
            const auto miss = miss_km(joined, track[track.size() / 2]);
            if (!miss || *miss > FLYING_TOGETHER_KM) continue;
        }
        near_tracklets.push_back({k, &id});
    }
    const auto joined_side = [&](std::size_t k) { return k == i || k == j; };
    for (std::size_t a = 0; a < near_tracklets.size(); ++a)
        for (std::size_t b = a + 1; b < near_tracklets.size(); ++b) {
            const std::size_t ha = near_tracklets[a].holder;
            const std::size_t hb = near_tracklets[b].holder;
            if (ha == hb || (joined_side(ha) && joined_side(hb))) continue;
            parallel::checkpoint();
            if (seen_alongside(std::span(near_tracklets[a].id, 1), std::span(near_tracklets[b].id, 1),
                               observations_by_tracklet))
                return true;
        }
    return false;
}

// Detections by sensor id.
using BySensor = std::unordered_map<std::string, std::vector<const Observation*>>;

// Each sensor's detections put in time order and cut into passes at gaps of more than PASS_GAP;
// the passes view `by_sensor`.
std::vector<std::span<const Observation* const>> sensor_passes(BySensor& by_sensor) {
    std::vector<std::span<const Observation* const>> out;
    for (auto& [sensor, seen] : by_sensor) {
        std::ranges::stable_sort(seen, {}, &Observation::epoch);
        for (std::size_t begin = 0; begin < seen.size();) {
            std::size_t end = begin + 1;
            while (end < seen.size() &&
                   eop::elapsed_seconds(seen[end]->epoch(), seen[end - 1]->epoch()).value_or(PASS_GAP + 1.0) <= PASS_GAP)
                ++end;
            out.emplace_back(seen.data() + begin, end - begin);
            begin = end;
        }
    }
    return out;
}

// A detection a candidate holds, with that candidate (NO_HOLDER where the caller keeps none).
struct Held {
    const Observation* observation;
    std::size_t holder;
};
constexpr std::size_t NO_HOLDER = std::numeric_limits<std::size_t>::max();

// `held`, sorted by epoch: the detections of candidates other than `own` over [first, last].
std::vector<const Observation*> held_over(std::span<const Held> held, const time::ModifiedJulianDate& first,
                                          const time::ModifiedJulianDate& last, std::pair<std::size_t, std::size_t> own) {
    const auto begin = std::ranges::lower_bound(held, first, {}, [](const Held& h) { return h.observation->epoch(); });
    std::vector<const Observation*> out;
    for (auto it = begin; it != held.end() && !(last < it->observation->epoch()); ++it)
        if (it->holder == NO_HOLDER || (it->holder != own.first && it->holder != own.second))
            out.push_back(it->observation);
    return out;
}

// A pass of detections no candidate holds (in time order), parted by which of two orbits flies
// nearer each (within FLYING_TOGETHER_KM): the two objects' detections where two fly together.
// Nothing where a part holds fewer than two detections or two at one instant, or where a
// detection of `held` (sorted by epoch; any sensor's, but the candidates' `own`) over the parts'
// time lies within FLYING_TOGETHER_KM of either orbit: a third object flies there, which the parts
// cannot tell from theirs.
struct PassParts {
    std::vector<Observation> near_a;
    std::vector<Observation> near_b;
};
std::optional<PassParts> pass_parts(std::span<const Observation* const> pass, std::span<const Held> held,
                                    const bodies::Satellite& a, const bodies::Satellite& b,
                                    std::pair<std::size_t, std::size_t> own = {NO_HOLDER, NO_HOLDER}) {
    const auto misses_a = misses_along(a, pass);
    const auto misses_b = misses_along(b, pass);
    PassParts out;
    for (std::size_t n = 0; n < pass.size(); ++n) {
        const auto& to_a = misses_a[n];
        const auto& to_b = misses_b[n];
        if (!to_a || !to_b || std::min(*to_a, *to_b) > FLYING_TOGETHER_KM) continue;
        (*to_a <= *to_b ? out.near_a : out.near_b).push_back(*pass[n]);
    }
    if (out.near_a.size() < 2 || out.near_b.size() < 2 || holds_two_objects_at_once(out.near_a) ||
        holds_two_objects_at_once(out.near_b))
        return std::nullopt;
    const auto first = std::min(out.near_a.front().epoch(), out.near_b.front().epoch());
    const auto last = std::max(out.near_a.back().epoch(), out.near_b.back().epoch());
    const auto others = held_over(held, first, last, own);
    const auto others_a = misses_along(a, others);
    const auto others_b = misses_along(b, others);
    for (std::size_t n = 0; n < others.size(); ++n)
        if (!others_a[n] || !others_b[n] || std::min(*others_a[n], *others_b[n]) <= FLYING_TOGETHER_KM)
            return std::nullopt;
    return out;
}

// Detections no candidate holds judge a join of candidates i and j (refined into `joined`) and its
// mirror too: a pass of the pair that no candidate was formed from, as a telescope's of two objects
// a second apart on one track, whose tracklets can mix the two. Each sensor's pass of them is
// parted by the orbit flying nearer each detection (pass_parts: the drift common to both is far
// less than the pair's separation), and the parts are held against the two orbits as two
// candidates' tracklets are. A pass at the time of one the join holds shows nothing (there the
// join and its swap put the pair alike) and is left out, as are the tracklets in `used`. The
// number of passes that pair the parts as joined; nothing where one does not.
std::optional<std::size_t> judge_unheld_passes(const std::vector<UCTCandidateSpan>& spans,
                                               const std::vector<std::optional<UCTCandidate>>& candidates,
                                               std::size_t i, std::size_t j,
                                               const std::unordered_set<std::string>& used,
                                               const bodies::Satellite& joined, const bodies::Satellite& mirror,
                                               const ObservationsByTracklet& observations_by_tracklet) {
    std::unordered_set<std::string> held(used);
    for (std::size_t k = 0; k < spans.size(); ++k)
        if (candidates[k]) held.insert(spans[k].tracklet_ids.begin(), spans[k].tracklet_ids.end());
    std::vector<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> joined_passes;
    for (const std::size_t side : {i, j})
        for (const auto& id : spans[side].tracklet_ids) {
            const auto& track = observations_by_tracklet.at(id);
            if (track.empty()) continue;
            const auto [first, last] = std::ranges::minmax(track, {}, &Observation::epoch);
            joined_passes.emplace_back(first.epoch(), last.epoch());
        }
    const auto in_joined_pass = [&](const Observation& o) {
        return std::ranges::any_of(joined_passes, [&](const auto& pass) {
            const auto after = eop::elapsed_seconds(o.epoch(), pass.second);
            const auto before = eop::elapsed_seconds(pass.first, o.epoch());
            return !after || !before || (*after <= PASS_GAP && *before <= PASS_GAP);
        });
    };
    BySensor unheld;
    std::vector<Held> held_detections;
    for (const auto& [id, track] : observations_by_tracklet)
        for (const auto& o : track)
            if (held.contains(id))
                held_detections.push_back({&o, NO_HOLDER});
            else if (!in_joined_pass(o))
                unheld[o.sensor.id].push_back(&o);
    std::ranges::stable_sort(held_detections, {}, [](const Held& h) { return h.observation->epoch(); });
    std::size_t judged = 0;
    for (const auto pass : sensor_passes(unheld)) {
        const auto parts = pass_parts(pass, held_detections, joined, mirror);
        if (!parts) continue;
        const auto c = pairing_chi_squares(joined, mirror, parts->near_a, parts->near_b);
        if (!c) continue;
        if (!pairs_directly(*c)) return std::nullopt;
        ++judged;
    }
    return judged;
}

// Whether spans a and b together hold one telescope's pass and nothing else: angles-only detections
// of one sensor without a gap of more than PASS_GAP, none two at one instant. Their joint orbit is
// flown minutes, so the force model's allowance is a small share of the noise, and pieces of two
// objects flying together (the second one's track that of the first a moment earlier) leave a
// jump on the sky at the seam that no orbit fits: the join's own fit shows which object it holds.
// Not so a radar's: where two objects' ranges cross, a swap there hides in the angle noise.
bool within_one_pass(const UCTCandidateSpan& a, const UCTCandidateSpan& b,
                     const ObservationsByTracklet& observations_by_tracklet) {
    std::vector<Observation> seen;
    for (const auto* span : {&a, &b})
        for (const auto& id : span->tracklet_ids) {
            const auto& track = observations_by_tracklet.at(id);
            seen.insert(seen.end(), track.begin(), track.end());
        }
    if (seen.empty()) return false;
    std::ranges::stable_sort(seen, {}, &Observation::epoch);
    for (std::size_t n = 0; n < seen.size(); ++n) {
        if (seen[n].sensor.id != seen.front().sensor.id || seen[n].topocentric_state.elements.range) return false;
        if (n == 0) continue;
        const auto gap = eop::elapsed_seconds(seen[n].epoch(), seen[n - 1].epoch());
        if (!gap || *gap > PASS_GAP) return false;
    }
    return !holds_two_objects_at_once(seen);
}

// Two objects flying together (a few km apart on one orbit) fit one orbit whichever way their
// passes are paired, within the force model's drift from the sky. Whether the join of candidates
// i and j (refined into `joined`) stays unshown: the tracklets other candidates hold alongside
// each of them (one sensor's over the same time: the other object's passes) leave the passes
// unable to tell which object is which, unless the pair's relative geometry does (pass_pairing.hpp).
// Within the drift a swapped join failing to refine is no evidence: refinement from a distant seed
// fails for the right pairing as often as for the wrong one.
bool join_unshown(const std::vector<UCTCandidateSpan>& spans,
                  const std::vector<std::optional<UCTCandidate>>& candidates, std::size_t i, std::size_t j,
                  const bodies::Satellite& joined, const ObservationsByTracklet& observations_by_tracklet,
                  UCTRefinementMethod method, const UCTRefinementConfig& config, bool joins_grown_candidates) {
    if (within_one_pass(spans[i], spans[j], observations_by_tracklet)) return false;
    struct Beside {
        UCTCandidateSpan span;
        std::vector<std::size_t> holders;
    };
    const auto alongside = [&](std::size_t side) {
        Beside out;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (k == i || k == j || !candidates[k]) continue;
            const std::size_t before = out.span.tracklet_ids.size();
            for (const auto& id : spans[k].tracklet_ids)
                if (seen_alongside(std::span(&id, 1), spans[side].tracklet_ids, observations_by_tracklet))
                    out.span.tracklet_ids.push_back(id);
            if (out.span.tracklet_ids.size() > before) out.holders.push_back(k);
        }
        out.span = span_over(std::move(out.span), observations_by_tracklet);
        return out;
    };
    // Another object may fly beside a side in detections that no candidate holds (its pass refined
    // nowhere, or only in pieces): no swap can be tried with it, nor its orbit held against the
    // side's. Its detections are those beside the side, within NEAR_ORBITS_KM of the side's orbit
    // (a sensor sees many far-off objects at once), that neither that orbit nor one of `fliers`
    // predicts, each on its own (a track hopping between objects has each detection predicted by
    // its own object's orbit); one or two may be noise, MIN_SUBSET are an object.
    std::unordered_set<std::string> held;
    for (std::size_t k = 0; k < spans.size(); ++k)
        if (candidates[k]) held.insert(spans[k].tracklet_ids.begin(), spans[k].tracklet_ids.end());
    const auto unheld_beside = [&](std::size_t side, const std::vector<std::size_t>& fliers) {
        const bodies::Satellite& orbit = candidates[side]->satellite;
        std::size_t unheld = 0;
        for (const auto& [id, track] : observations_by_tracklet) {
            if (held.contains(id)) continue;
            parallel::checkpoint();
            if (!seen_alongside(std::span(&id, 1), spans[side].tracklet_ids, observations_by_tracklet)) continue;
            for (const Observation& o : track) {
                const Member member{&id, {&o}, 0.0};
                if (predicts(orbit, member) ||
                    std::ranges::any_of(fliers, [&](std::size_t k) { return predicts(candidates[k]->satellite, member); }))
                    continue;
                const auto miss = miss_km(orbit, o);
                if (miss && *miss <= NEAR_ORBITS_KM && ++unheld >= MIN_SUBSET) return true;
            }
        }
        return false;
    };
    // The pair's geometry relative to each other, which the model's drift common to both leaves
    // alone, tells the pairings apart. Each side's tracklets beside the other object's are held
    // against the orbit of the other side and that of the other object's tracklets beside it. For
    // the drift to be common that orbit must not be fitted to the tracklets it is held against:
    // where one candidate holds the other object's tracklets beside both sides, it is refitted to
    // those beside the one side alone, at their stated noise as a candidate of them alone has it
    // (the model-error allowance of a join would hide what the fit knows in its covariance).
    // Where several candidates hold the other object's tracklets beside a side (that object too
    // split in pieces), those tracklets are refitted together, from each holder's orbit in turn, as
    // a join of them: where none refines they are no one object, and the join stays refused.
    // Beside an object no candidate flies, the geometry is not at hand, and the join stays refused.
    const auto told_apart = [&](const Beside& beside_i, const Beside& beside_j) {
        if (unheld_beside(i, beside_i.holders) || unheld_beside(j, beside_j.holders)) return false;
        const auto other_orbit = [&](const Beside& near, const Beside& far) -> std::optional<bodies::Satellite> {
            const bool alone = near.holders.size() == 1;
            if (alone && std::ranges::find(far.holders, near.holders[0]) == far.holders.end())
                return candidates[near.holders[0]]->satellite;
            for (const std::size_t holder : near.holders) {
                UCTCandidateSpan own = spans[holder];
                own.tracklet_ids = near.span.tracklet_ids;
                parallel::checkpoint();
                auto refit = refine_candidate(span_over(std::move(own), observations_by_tracklet),
                                              candidates[holder]->satellite, observations_by_tracklet, method, config,
                                              nullptr, !alone && joins_grown_candidates);
                if (refit) return std::move(refit->satellite);
            }
            return std::nullopt;
        };
        // Side's tracklets as K1 against `a`, the other object's beside them as K2 against `b`.
        const auto add = [&](std::size_t side, const Beside& beside, const bodies::Satellite& a,
                             const bodies::Satellite& b) -> std::optional<PairingChiSquares> {
            PairingChiSquares sum;
            for (const auto& k1 : spans[side].tracklet_ids)
                for (const auto& k2 : beside.span.tracklet_ids) {
                    if (!seen_alongside(std::span(&k1, 1), std::span(&k2, 1), observations_by_tracklet)) continue;
                    parallel::checkpoint();
                    const auto c = pairing_chi_squares(a, b, observations_by_tracklet.at(k1),
                                                       observations_by_tracklet.at(k2));
                    if (!c) return std::nullopt;
                    sum.direct += c->direct;
                    sum.swapped += c->swapped;
                    sum.degrees += c->degrees;
                }
            return sum;
        };
        const auto beside_orbit_i = other_orbit(beside_i, beside_j);
        const auto beside_orbit_j = other_orbit(beside_j, beside_i);
        if (!beside_orbit_i || !beside_orbit_j) return false;
        const auto at_j = add(j, beside_j, candidates[i]->satellite, *beside_orbit_i);
        const auto at_i = add(i, beside_i, candidates[j]->satellite, *beside_orbit_j);
        if (!at_j || !at_i) return false;
        // Each side's pass is held against the other side's orbits: one flown from a short arc
        // hours away can miss by far more than the pair's separation, both ways alike, and so
        // tells nothing, while the other decides. Either decides, or both together; neither may
        // show the swapped pairing.
        const PairingChiSquares both{at_j->direct + at_i->direct, at_j->swapped + at_i->swapped,
                                     at_j->degrees + at_i->degrees};
        return (pairs_directly(*at_j) || pairs_directly(*at_i) || pairs_directly(both)) &&
               !pairs_directly(swapped(*at_j)) && !pairs_directly(swapped(*at_i));
    };
    // Two orbits that each fly one pass of both objects (i's and j's) tell nothing of each other
    // hours away: their own uncertainty swamps the pair's separation. The join and its mirror (the
    // tracklets beside i and j joined alike) do, held against a pass of the pair that neither
    // holds: where the join pairs one object's passes, the two orbits fly the pair apart there
    // too, one of them with each object; where it swaps the objects between its passes, neither
    // way of pairing that pass fits both.
    const auto shown_by_another_pass = [&](const Beside& beside_i, const Beside& beside_j) {
        const UCTCandidateSpan mirror_span =
            span_over(joined_span(beside_i.span, beside_j.span), observations_by_tracklet);
        std::optional<UCTCandidate> mirror;
        for (const auto& holders : {beside_i.holders, beside_j.holders})
            for (const std::size_t holder : holders) {
                if (mirror) break;
                parallel::checkpoint();
                mirror = refine_candidate(mirror_span, candidates[holder]->satellite, observations_by_tracklet, method,
                                          config, nullptr, joins_grown_candidates);
            }
        if (!mirror) return false;
        // The other tracklets of other candidates, with their sensor and time extent: only two of
        // one sensor over the same time can be seen alongside each other.
        const std::unordered_set<std::string> used(mirror_span.tracklet_ids.begin(), mirror_span.tracklet_ids.end());
        struct Track {
            std::size_t holder;
            const std::string* id;
            const std::vector<Observation>* observations;
            time::ModifiedJulianDate first, last;
        };
        std::vector<Track> tracks;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (k == i || k == j || !candidates[k]) continue;
            for (const auto& id : spans[k].tracklet_ids) {
                const auto& track = observations_by_tracklet.at(id);
                if (used.contains(id) || track.empty()) continue;
                const auto [first, last] = std::ranges::minmax(track, {}, &Observation::epoch);
                tracks.push_back({k, &id, &track, first.epoch(), last.epoch()});
            }
        }
        // Each decisive pass gives one of its candidates to the join's orbit and the other to the
        // mirror's. Where a third object flies with the pair (a train), passes of other pairs of
        // objects are ordered alike whatever the join holds: a candidate given to the join in one
        // pass and to the mirror in another shows that the passes order the objects, not pair them.
        std::unordered_set<std::size_t> with_join;
        std::unordered_set<std::size_t> with_mirror;
        std::size_t judged = 0;
        for (std::size_t a = 0; a < tracks.size(); ++a)
            for (std::size_t b = a + 1; b < tracks.size(); ++b) {
                const Track& k1 = tracks[a];
                const Track& k2 = tracks[b];
                if (k1.holder == k2.holder || k2.last < k1.first || k1.last < k2.first ||
                    k1.observations->front().sensor.id != k2.observations->front().sensor.id ||
                    !seen_alongside(std::span(k1.id, 1), std::span(k2.id, 1), observations_by_tracklet))
                    continue;
                parallel::checkpoint();
                const auto c = pairing_chi_squares(joined, mirror->satellite, *k1.observations, *k2.observations);
                if (!c) return false;
                const bool direct = pairs_directly(*c);
                if (!direct && !pairs_directly(swapped(*c))) return false;
                with_join.insert(direct ? k1.holder : k2.holder);
                with_mirror.insert(direct ? k2.holder : k1.holder);
                ++judged;
            }
        const auto unheld = judge_unheld_passes(spans, candidates, i, j, used, joined, mirror->satellite,
                                                observations_by_tracklet);
        if (!unheld) return false;
        judged += *unheld;
        return judged > 0 &&
               std::ranges::none_of(with_join, [&](std::size_t k) { return with_mirror.contains(k); });
    };
    // How near a side's orbit flies to those of the candidates beside it, in the middle of each
    // tracklet beside it (where both orbits are fitted: a short optical arc's range is loose, a
    // radar's is not).
    const auto nearest = [&](std::size_t side, const Beside& beside) {
        double out = std::numeric_limits<double>::infinity();
        for (const std::size_t holder : beside.holders)
            for (const auto& id : beside.span.tracklet_ids) {
                const auto& track = observations_by_tracklet.at(id);
                if (std::ranges::find(spans[holder].tracklet_ids, id) == spans[holder].tracklet_ids.end()) continue;
                const auto apart = orbits_apart_km(candidates[side]->satellite, candidates[holder]->satellite,
                                                   track[track.size() / 2].epoch());
                if (apart) out = std::min(out, *apart);
            }
        return out;
    };
    // A neighbour further off than the model drifts is another orbit: a swapped join of the two
    // fails as their passes do not fit one orbit, and where both swapped joins refine (a few
    // tracklets of one object joined with a neighbour's fit some orbit on their own) the passes
    // cannot tell. Each is refined from its side's orbit, then from those of the candidates
    // holding the tracklets beside: a short optical arc's orbit alone can fly too far from a radar
    // pass to converge on it. With several objects beside a side (a train), a swap is with one of
    // them: a pass of one member and a pass of the next fit one orbit as one member's two passes
    // do, the members' spacing along the track being a small change of period over hours.
    // Where an object beside the other side is held by no candidate, no swap with it can be tried,
    // and the passes cannot tell.
    const auto refines_with = [&](std::size_t side, std::size_t other_side, const Beside& others) {
        const auto swapped_join_refines = [&](const Beside& beside) {
            const UCTCandidateSpan swapped_join = joined_span(spans[side], beside.span);
            const auto from = [&](std::size_t k) {
                parallel::checkpoint();
                return refine_candidate(swapped_join, candidates[k]->satellite, observations_by_tracklet, method,
                                        config, nullptr, joins_grown_candidates)
                    .has_value();
            };
            return from(side) || std::ranges::any_of(beside.holders, from);
        };
        if (swapped_join_refines(others)) return true;
        if (unheld_beside(other_side, {})) return true;
        if (others.holders.size() < 2) return false;
        // One object at a time, of those flying within NEAR_ORBITS_KM of the other side (a sensor
        // sees many objects over one time, most of them far off on other orbits).
        return std::ranges::any_of(others.holders, [&](std::size_t holder) {
            Beside one{spans[holder], {holder}};
            std::erase_if(one.span.tracklet_ids, [&](const std::string& id) {
                return std::ranges::find(others.span.tracklet_ids, id) == others.span.tracklet_ids.end();
            });
            if (nearest(other_side, one) > NEAR_ORBITS_KM) return false;
            one.span = span_over(std::move(one.span), observations_by_tracklet);
            return swapped_join_refines(one);
        });
    };
    // A side with no other candidate's tracklet beside it may still have one that no candidate
    // holds: the other object seen in that pass too. The side's tracklets are held against the
    // other side's orbit, and those beside them against the orbit of the candidate flying nearest
    // them (neither fitted to what it is held against, so the drift is common): where they pair
    // as joined and not swapped, the side is shown to be the other side's object. With nothing
    // beside it, or no candidate flying the other object, the side cannot tell.
    const auto told_apart_alone = [&](std::size_t side, std::size_t other) {
        PairingChiSquares sum;
        for (const auto& [id, track] : observations_by_tracklet) {
            if (track.empty() || std::ranges::find(spans[side].tracklet_ids, id) != spans[side].tracklet_ids.end())
                continue;
            const auto nearest_flier = [&]() -> std::optional<std::size_t> {
                std::optional<std::size_t> out;
                double closest = FLYING_TOGETHER_KM;
                for (std::size_t k = 0; k < spans.size(); ++k) {
                    if (k == i || k == j || !candidates[k]) continue;
                    const auto miss = miss_km(candidates[k]->satellite, track[track.size() / 2]);
                    if (miss && *miss <= closest) {
                        closest = *miss;
                        out = k;
                    }
                }
                return out;
            };
            for (const auto& k1 : spans[side].tracklet_ids) {
                parallel::checkpoint();
                if (!seen_alongside(std::span(&k1, 1), std::span(&id, 1), observations_by_tracklet)) continue;
                const auto flier = nearest_flier();
                if (!flier) return false;
                const auto c = pairing_chi_squares(candidates[other]->satellite, candidates[*flier]->satellite,
                                                   observations_by_tracklet.at(k1), track);
                if (!c) return false;
                sum.direct += c->direct;
                sum.swapped += c->swapped;
                sum.degrees += c->degrees;
            }
        }
        return pairs_directly(sum);
    };
    const Beside beside_j = alongside(j);
    const Beside beside_i = alongside(i);
    const bool alone_i = beside_i.span.tracklet_ids.empty();
    const bool alone_j = beside_j.span.tracklet_ids.empty();
    if (alone_i || alone_j) {
        if (!pair_flies_near(spans, candidates, i, j, joined, observations_by_tracklet)) return false;
        const bool shown = (!alone_i || told_apart_alone(i, j)) && (!alone_j || told_apart_alone(j, i));
        return !shown;
    }
    const bool together = std::min(nearest(i, beside_i), nearest(j, beside_j)) <= FLYING_TOGETHER_KM;
    if (!together && !(refines_with(i, j, beside_j) && refines_with(j, i, beside_i))) return false;
    return !told_apart(beside_i, beside_j) && !shown_by_another_pass(beside_i, beside_j);
}

}  // namespace

std::optional<double> orbits_apart_km(const bodies::Satellite& a, const bodies::Satellite& b,
                                      const time::ModifiedJulianDate& epoch) {
    const auto sa = a.get_state_at_epoch_shared(epoch, frames::ReferenceFrame::TEME);
    const auto sb = b.get_state_at_epoch_shared(epoch, frames::ReferenceFrame::TEME);
    if (!sa || !sb) return std::nullopt;
    return (sa->position.to_eigen() - sb->position.to_eigen()).norm();
}

bool seen_alongside(std::span<const std::string> a, std::span<const std::string> b,
                    const ObservationsByTracklet& observations_by_tracklet) {
    for (const auto& x : a) {
        const auto ox = observations_by_tracklet.find(x);
        if (ox == observations_by_tracklet.end()) continue;
        for (const auto& y : b) {
            const auto oy = observations_by_tracklet.find(y);
            if (oy == observations_by_tracklet.end()) continue;
            const std::span<const Observation> tracks[] = {ox->second, oy->second};
            if (holds_two_tracks_at_once(tracks)) return true;
            for (const auto& o : ox->second)
                if (std::ranges::any_of(oy->second, [&](const Observation& p) { return two_objects_at_once(o, p); }))
                    return true;
        }
    }
    return false;
}

std::vector<UCTCandidateSpan> span_parts(const UCTCandidateSpan& span,
                                         const ObservationsByTracklet& observations_by_tracklet) {
    const std::vector<Member> members = span_members(span, observations_by_tracklet);
    const auto seconds = [&](const Observation* o) {
        return eop::elapsed_seconds(o->epoch(), span.start_epoch).value_or(0.0);
    };
    const auto overlap = [&](const Member& a, const Member& b) {
        return a.observations.front()->sensor.id == b.observations.front()->sensor.id &&
               seconds(a.observations.front()) <= seconds(b.observations.back()) &&
               seconds(b.observations.front()) <= seconds(a.observations.back());
    };
    std::vector<std::vector<std::size_t>> parts;
    std::size_t pass_begin = 0;  // the first part of the current pass
    double pass_end = 0.0;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const Member& m = members[k];
        if (k == 0 || m.seconds > pass_end + PASS_GAP) pass_begin = parts.size();
        pass_end = std::max(k == 0 ? m.seconds : pass_end, seconds(m.observations.back()));
        auto part = parts.begin() + static_cast<std::ptrdiff_t>(pass_begin);
        for (; part != parts.end(); ++part)
            if (std::ranges::none_of(*part, [&](std::size_t j) { return overlap(members[j], m); })) break;
        if (part == parts.end())
            parts.push_back({k});
        else
            part->push_back(k);
    }
    if (parts.size() < 2) return {span};
    std::vector<UCTCandidateSpan> out;
    for (const auto& part : parts) {
        UCTCandidateSpan s = subset_span(span, members, part);
        s.start_epoch = members[part.front()].observations.front()->epoch();
        s.end_epoch = s.start_epoch;
        for (const std::size_t k : part) {
            s.start_epoch = std::min(s.start_epoch, members[k].observations.front()->epoch());
            s.end_epoch = std::max(s.end_epoch, members[k].observations.back()->epoch());
        }
        out.push_back(std::move(s));
    }
    return out;
}

PartitionBudget PartitionBudget::for_pool(std::size_t tracklets) {
    return {tracklets / MIN_SUBSET, tracklets * PARTITION_FITS_PER_TRACKLET};
}

void merge_subsets(std::vector<UCTCandidateSpan>& spans, std::vector<std::optional<UCTCandidate>>& candidates,
                   std::size_t given, const ObservationsByTracklet& observations_by_tracklet,
                   UCTRefinementMethod method, const UCTRefinementConfig& config,
                   std::span<const std::string> set_aside, bool joins_grown_candidates) {
    if (spans.size() != candidates.size()) throw std::logic_error("spans and candidates must be parallel slices");
    const auto count = [&](std::size_t i) { return candidates[i] ? candidates[i]->associated_observation_ids.size() : 0; };
    std::vector<std::size_t> order(spans.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return count(a) > count(b); });
    // A candidate can hold fewer tracklets than its span: the others were found to be another's.
    for (std::size_t k = 0; k < spans.size(); ++k) {
        if (!candidates[k]) continue;
        const std::unordered_set<std::string> held(candidates[k]->associated_observation_ids.begin(),
                                                   candidates[k]->associated_observation_ids.end());
        std::erase_if(spans[k].tracklet_ids, [&](const std::string& id) {
            const auto it = observations_by_tracklet.find(id);
            return it == observations_by_tracklet.end() ||
                   std::ranges::none_of(it->second, [&](const Observation& o) { return held.contains(o.id); });
        });
    }
    // A set-aside tracklet of a candidate's own pass is taken before passes are joined: the joint
    // orbit of two passes misses a pass by a few times the noise, past what expansion later takes.
    // Its own budget, so that many set-aside tracklets never starve the merges.
    std::size_t checks_left = PARTITION_MERGE_CHECKS;
    UCTCandidateSpan lone;
    lone.tracklet_ids.assign(set_aside.begin(), set_aside.end());
    for (const Member& t : span_members(lone, observations_by_tracklet)) {
        // A tracklet seen beside another object's is one of two objects flying together: an orbit
        // that predicts it from passes hours away is as near the other, and no relative geometry is
        // at hand to tell which (joins of candidates have it), so it stays set aside.
        std::optional<bool> seen_beside;
        const auto beside_another = [&] {
            if (!seen_beside)
                seen_beside = std::ranges::any_of(observations_by_tracklet, [&](const auto& other) {
                    return other.first != *t.id && seen_alongside(std::span(t.id, 1), std::span(&other.first, 1),
                                                                  observations_by_tracklet);
                });
            return *seen_beside;
        };
        // Whether the tracklet lies in a pass candidate i holds nothing of: within a pass the orbit
        // is fitted to, it is flown minutes, not hours.
        const auto another_pass = [&](std::size_t i) {
            return std::ranges::none_of(spans[i].tracklet_ids, [&](const std::string& id) {
                const auto& held = observations_by_tracklet.at(id);
                if (held.empty()) return false;
                const auto [first, last] = std::ranges::minmax(held, {}, &Observation::epoch);
                const auto after = eop::elapsed_seconds(t.observations.front()->epoch(), last.epoch());
                const auto before = eop::elapsed_seconds(first.epoch(), t.observations.back()->epoch());
                return after && before && *after <= PASS_GAP && *before <= PASS_GAP;
            });
        };
        for (std::size_t m = 0; m < order.size() && checks_left > 0; ++m) {
            const std::size_t i = order[m];
            if (!candidates[i]) continue;
            parallel::checkpoint();
            --checks_left;
            if (!predicts(candidates[i]->satellite, t)) continue;
            if (another_pass(i) && beside_another()) continue;
            UCTCandidateSpan single = spans[i];
            single.tracklet_ids = {*t.id};
            single.start_epoch = t.observations.front()->epoch();
            single.end_epoch = t.observations.back()->epoch();
            UCTCandidateSpan both = joined_span(spans[i], single);
            auto grown = refine_candidate(both, candidates[i]->satellite, observations_by_tracklet, method, config,
                                          nullptr, joins_grown_candidates);
            if (grown) {
                candidates[i] = std::move(*grown);
                spans[i] = std::move(both);
                break;
            }
        }
    }
    checks_left = PARTITION_MERGE_CHECKS;
    for (std::size_t n = 0; n < order.size(); ++n) {
        const std::size_t j = order[n];
        if (!candidates[j]) continue;
        const std::vector<Member> members = span_members(spans[j], observations_by_tracklet);
        if (members.empty()) continue;
        const auto& first = members.front().observations.front()->epoch();
        for (std::size_t m = 0; m < order.size() && checks_left > 0 && candidates[j]; ++m) {
            const std::size_t i = order[m];
            if (i == j || !candidates[i] || (m > n && (i >= given || j < given))) continue;
            parallel::checkpoint();
            --checks_left;
            if (!near(candidates[i]->satellite, candidates[j]->satellite, first) &&
                std::ranges::none_of(members, [&](const Member& t) { return predicts(candidates[i]->satellite, t); }))
                continue;
            UCTCandidateSpan both = joined_span(spans[i], spans[j]);
            // From either side's orbit: one flown from a short optical arc can miss a radar pass
            // hours away by too much to converge on it, while the radar's converges on the arc.
            auto merged = refine_candidate(both, candidates[i]->satellite, observations_by_tracklet, method, config,
                                           nullptr, joins_grown_candidates);
            if (!merged)
                merged = refine_candidate(both, candidates[j]->satellite, observations_by_tracklet, method, config,
                                          nullptr, joins_grown_candidates);
            if (merged && join_unshown(spans, candidates, i, j, merged->satellite, observations_by_tracklet, method,
                                       config, joins_grown_candidates))
                merged.reset();
            if (merged) {
                candidates[i] = std::move(*merged);
                spans[i] = std::move(both);
                candidates[j].reset();
            }
        }
    }
}

bool take_passes_of_pairs(std::vector<UCTCandidateSpan>& spans, std::vector<std::optional<UCTCandidate>>& candidates,
                          ObservationsByTracklet& pieces, std::span<const Observation> observations,
                          UCTRefinementMethod method, const UCTRefinementConfig& config) {
    if (spans.size() != candidates.size()) throw std::logic_error("spans and candidates must be parallel slices");
    std::unordered_map<std::string, std::size_t> holder;  // detection id: its candidate
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (candidates[k])
            for (const auto& id : candidates[k]->associated_observation_ids) holder.emplace(id, k);
    BySensor by_sensor;  // held by none
    std::vector<Held> held;
    for (const auto& o : observations)
        if (const auto it = holder.find(o.id); it != holder.end())
            held.push_back({&o, it->second});
        else
            by_sensor[o.sensor.id].push_back(&o);
    std::ranges::stable_sort(held, {}, [](const Held& h) { return h.observation->epoch(); });
    const auto passes = sensor_passes(by_sensor);
    // Which candidates fly near each pass's middle detection (within NEAR_ORBITS_KM), each
    // candidate flown once across the middles in time order, candidates spread over the pool.
    std::vector<const Observation*> middles;
    for (const auto& pass : passes) middles.push_back(pass[pass.size() / 2]);
    std::vector<std::size_t> by_time(middles.size());
    std::iota(by_time.begin(), by_time.end(), std::size_t{0});
    std::ranges::stable_sort(by_time, [&](std::size_t x, std::size_t y) { return middles[x]->epoch() < middles[y]->epoch(); });
    std::vector<const Observation*> middles_in_time;
    for (const std::size_t n : by_time) middles_in_time.push_back(middles[n]);
    std::vector<std::vector<char>> near(candidates.size());  // [candidate][pass]
    parallel::parallel_for(candidates.size(), [&](std::size_t k) {
        if (!candidates[k]) return;
        const auto misses = misses_along(candidates[k]->satellite, middles_in_time);
        near[k].assign(passes.size(), 0);
        for (std::size_t m = 0; m < by_time.size(); ++m) near[k][by_time[m]] = misses[m] && *misses[m] <= NEAR_ORBITS_KM;
    });
    std::vector<char> grown(candidates.size(), 0);  // their orbits refined since, asked again
    std::size_t taken = 0;  // names the pieces taken
    std::unordered_set<std::string> claimed;
    for (std::size_t n = 0; n < passes.size(); ++n) {
        const auto pass = passes[n];
        std::vector<std::size_t> near_pass;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            if (!candidates[k]) continue;
            if (grown[k]) {
                parallel::checkpoint();
                const auto miss = miss_km(candidates[k]->satellite, *middles[n]);
                if (miss && *miss <= NEAR_ORBITS_KM) near_pass.push_back(k);
            } else if (near[k][n]) {
                near_pass.push_back(k);
            }
        }
        for (std::size_t m = 0; m < near_pass.size(); ++m)
            for (std::size_t r = m + 1; r < near_pass.size(); ++r) {
                const std::size_t p = near_pass[m];
                const std::size_t q = near_pass[r];
                std::vector<const Observation*> open;
                for (const Observation* o : pass)
                    if (!claimed.contains(o->id)) open.push_back(o);
                const auto parts = pass_parts(open, held, candidates[p]->satellite, candidates[q]->satellite, {p, q});
                if (!parts) continue;
                parallel::checkpoint();
                const auto c = pairing_chi_squares(candidates[p]->satellite, candidates[q]->satellite,
                                                   parts->near_a, parts->near_b);
                if (!c || !pairs_directly(*c)) continue;
                for (auto [k, part] : {std::pair{p, &parts->near_a}, std::pair{q, &parts->near_b}}) {
                    const std::string id = "pass/" + std::to_string(taken++);
                    pieces[id] = *part;
                    UCTCandidateSpan both = spans[k];
                    both.tracklet_ids.push_back(id);
                    both = span_over(std::move(both), pieces);
                    auto refined = refine_candidate(both, candidates[k]->satellite, pieces, method, config, nullptr, true);
                    if (!refined) continue;
                    candidates[k] = std::move(*refined);
                    spans[k] = std::move(both);
                    grown[k] = 1;
                    for (const auto& o : *part) claimed.insert(o.id);
                }
            }
    }
    return !claimed.empty();
}

std::vector<SpanSubset> partition_span(const UCTCandidateSpan& span,
                                         const ObservationsByTracklet& observations_by_tracklet,
                                         const SubsetSeed& seed, UCTRefinementMethod method,
                                         const UCTRefinementConfig& config, const PartitionBudget& budget) {
    const std::vector<Member> members = span_members(span, observations_by_tracklet);
    std::vector<std::size_t> remaining(members.size());
    for (std::size_t k = 0; k < remaining.size(); ++k) remaining[k] = k;
    std::size_t fits_left = budget.fits;
    const auto fit = [&](const std::vector<std::size_t>& subset, const bodies::Satellite& from) {
        parallel::checkpoint();
        return refine_candidate(subset_span(span, members, subset), from, observations_by_tracklet, method, config);
    };
    const auto refine = [&](const std::vector<std::size_t>& subset, const bodies::Satellite& from) {
        --fits_left;
        return fit(subset, from);
    };
    // A pair refined from each of its seeds in turn until one refines, with the refinements run.
    struct PairTrial {
        std::optional<UCTCandidate> candidate;
        std::size_t fits = 0;
    };
    const auto try_pair = [&](const std::vector<std::size_t>& pair) {
        PairTrial out;
        for (const auto& from : seed(subset_span(span, members, pair))) {
            ++out.fits;
            if ((out.candidate = fit(pair, from))) break;
        }
        return out;
    };
    // The subset grown from a refined pair, with its last candidate.
    const auto grow = [&](std::vector<std::size_t>& subset, UCTCandidate& candidate) {
        const double middle = 0.5 * (members[subset[0]].seconds + members[subset[1]].seconds);
        std::vector<std::size_t> others;
        for (const std::size_t k : remaining)
            if (std::ranges::find(subset, k) == subset.end()) others.push_back(k);
        std::ranges::stable_sort(others, {}, [&](std::size_t k) { return std::abs(members[k].seconds - middle); });
        for (bool added = true; added && fits_left > 0;) {
            added = false;
            for (auto it = others.begin(); it != others.end() && fits_left > 0;) {
                if (!predicts(candidate.satellite, members[*it])) {
                    ++it;
                    continue;
                }
                subset.push_back(*it);
                if (auto grown = refine(subset, candidate.satellite)) {
                    candidate = std::move(*grown);
                    it = others.erase(it);
                    added = true;
                } else {
                    subset.pop_back();
                    ++it;
                }
            }
        }
    };

    std::vector<SpanSubset> out;
    while (remaining.size() >= MIN_SUBSET && out.size() < budget.subsets && fits_left > 0) {
        const std::size_t first = remaining.front();
        std::vector<std::size_t> partners(remaining.begin() + 1, remaining.end());
        std::ranges::stable_sort(partners, {}, [&](std::size_t k) { return members[k].seconds - members[first].seconds; });
        partners.resize(std::min(partners.size(), PARTITION_PARTNERS));
        // The pairs are refined side by side (a pool of leftovers is partitioned as a whole, one
        // pair after another); the first in time order that grows into a subset is kept.
        auto trials = parallel::parallel_map<PairTrial>(
            partners.size(), [&](std::size_t p) { return try_pair({first, partners[p]}); });
        for (const auto& trial : trials) fits_left -= std::min(fits_left, trial.fits);
        std::optional<std::pair<std::vector<std::size_t>, UCTCandidate>> kept;
        for (std::size_t p = 0; p < partners.size(); ++p) {
            if (!trials[p].candidate) continue;
            std::vector<std::size_t> subset{first, partners[p]};
            grow(subset, *trials[p].candidate);
            if (subset.size() >= MIN_SUBSET) {
                kept.emplace(std::move(subset), std::move(*trials[p].candidate));
                break;
            }
        }
        if (!kept) {
            remaining.erase(remaining.begin());
            continue;
        }
        std::erase_if(remaining, [&](std::size_t k) { return std::ranges::find(kept->first, k) != kept->first.end(); });
        out.push_back({subset_span(span, members, kept->first), std::move(kept->second)});
    }
    return out;
}

}  // namespace tarvelo::estimation
