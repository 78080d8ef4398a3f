#include "estimation/uct/refinement/neighbour_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include <Eigen/Dense>

#include "bodies/sensor/measurement_channels.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "eop/time_conversion.hpp"
#include "estimation/batch_least_squares/group_consistency.hpp"
#include "estimation/filters/covariance_propagation.hpp"
#include "estimation/tracklets/great_circle_motion_model.hpp"
#include "estimation/uct/expansion/candidate_refit.hpp"
#include "estimation/uct/expansion/expansion_gate.hpp"
#include "estimation/uct/refinement/candidate_refinement.hpp"
#include "estimation/uct/refinement/joined_objects.hpp"
#include "estimation/uct/refinement/span_partition.hpp"
#include "estimation/uct/sightings_at_once.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {

namespace {

// Two objects this many times the noise apart or more are told apart by any candidate test: a
// kilometre or two in a radar's range, a few hundred arcseconds on a telescope's sky.
constexpr double NEIGHBOUR_SIGMAS = 100.0;
// A detection this close to another of its sensor at its instant is a copy of it (one detection
// delivered twice, identical or nearly so), never a second object: two objects' detections lie
// this close by chance at one instant in a hundred even where the objects themselves meet.
constexpr double COPY_SIGMAS = 0.5;
// Fitted elements: a fit needs more measurement channels than this to check anything.
constexpr double FITTED_ELEMENTS = 6.0;
// The relative motion of a candidate's object and a neighbour flying along is a straight line:
// their relative acceleration, the difference of gravity over a few kilometres, moves them by
// metres over a pass. The line's six terms are tried from this many ranged instants on (twelve
// channels more than the terms), and time is counted in units of RELATIVE_MOTION_SECONDS.
constexpr std::size_t RELATIVE_MOTION_INSTANTS = 6;
constexpr int RELATIVE_MOTION_TERMS = 6;
constexpr double RELATIVE_MOTION_SECONDS = 100.0;

using Instant = std::tuple<std::int64_t, std::int64_t, time::TimeSystem, std::string>;

Instant instant_of(const bodies::Observation& o) {
    return Instant{o.epoch().days, o.epoch().nanoseconds, o.epoch().time_system, o.sensor.id};
}

// The detection's gate statistic against the fit's prediction, each noise widened by what the
// fit leaves unknown of the position there (along the line of sight for the range, across it
// for the angles): a fit over a short arc places a detection some sigma off as well as one on
// its track. Nothing when a prediction, its covariance or the residual cannot be formed.
std::optional<double> statistic_against(const bodies::Observation& o, bodies::Satellite& fit) {
    if (!fit.covariance || !fit.cartesian_state) return std::nullopt;
    const auto state = fit.get_state_at_epoch(o.epoch(), frames::ReferenceFrame::TEME);
    if (!state) return std::nullopt;
    const auto p = covariance_at_epoch(fit, *fit.cartesian_state, *fit.covariance, o.epoch(),
                                       PerformancePriority::Speed);
    if (!p) return std::nullopt;
    auto site = o.topocentric_state.origin_state;
    if (site.reference_frame != frames::ReferenceFrame::TEME) {
        auto teme = site.to_reference_frame(frames::ReferenceFrame::TEME, PerformancePriority::Balanced);
        if (!teme) return std::nullopt;
        site = std::move(*teme);
    }
    const Eigen::Vector3d d = state->position.to_eigen() - site.position.to_eigen();
    const double rho = d.norm();
    if (!(rho > 0.0)) return std::nullopt;
    const Eigen::Vector3d u = d / rho;
    const Eigen::Matrix3d position = p->matrix.topLeftCorner<3, 3>();
    const double along = std::max(0.0, u.dot(position * u));
    // Both sky axes' share of the rest: the angle is their great-circle sum.
    const double across = std::max(0.0, 0.5 * (position.trace() - along)) / (rho * rho);
    bodies::Observation widened = o;
    auto& sensor = widened.sensor;
    if (sensor.angular_noise) sensor.angular_noise = std::sqrt(*sensor.angular_noise * *sensor.angular_noise + across);
    if (sensor.range_noise) sensor.range_noise = std::sqrt(*sensor.range_noise * *sensor.range_noise + along);
    const auto residual = bodies::ObservationResidual::from_expected_state(widened, *state);
    if (!residual) return std::nullopt;
    return expansion_gate_statistic(widened, *residual);
}

using Detections = std::vector<const bodies::Observation*>;

// What the candidate's sensors delivered beside its own detections: rivals (detections of its
// sensor at its instants that are no copies of its own, nearer than NEIGHBOUR_SIGMAS).
struct Rivals {
    std::unordered_set<std::string> beside;      // own detections with a rival
    std::unordered_set<std::string> ambiguous;  // own detections a rival fits about as well
    // At each unambiguous instant with a rival, the own detection and its nearest rival.
    std::vector<std::pair<const bodies::Observation*, const bodies::Observation*>> clear;
};

// The candidate's rivals; nothing when the orbit cannot be judged at the instant of one.
std::optional<Rivals> rivals_of(
    const UCTCandidate& candidate, const Detections& mine, const std::map<Instant, Detections>& by_instant) {
    Rivals out;
    for (const bodies::Observation* o : mine) {
        Detections rivals;
        // A second detection the candidate itself holds at the instant is a rival too: growth
        // takes one within three noises of another as one detection delivered twice, while two
        // objects' ranges cross within that.
        for (const bodies::Observation* other : by_instant.at(instant_of(*o))) {
            if (!seen_together(*o, *other)) continue;
            const double apart = sigmas_apart(*o, *other);
            // Past NEIGHBOUR_SIGMAS the rival misses an orbit that fits the own detection by far more.
            if (apart > COPY_SIGMAS && apart < NEIGHBOUR_SIGMAS) rivals.push_back(other);
        }
        if (rivals.empty()) continue;
        out.beside.insert(o->id);
        // The orbit of the candidate's other instants: a fit through the own detection bends
        // towards it, and over a short arc far enough to make a rival a few sigma off look worse.
        std::vector<bodies::Observation> others;
        for (const bodies::Observation* m : mine)
            if (m->epoch() != o->epoch()) others.push_back(*m);
        // One refit per instant with a rival: a long candidate beside a neighbour flying along
        // refits dozens of times, and a cancelled call stops between them.
        parallel::checkpoint();
        auto fit = refit_orbit(candidate.satellite, std::move(others));
        if (!fit) {
            out.ambiguous.insert(o->id);
            continue;
        }
        const auto own_fit = statistic_against(*o, fit->satellite);
        if (!own_fit) return std::nullopt;
        const bodies::Observation* nearest = nullptr;
        for (const bodies::Observation* rival : rivals) {
            const auto rival_fit = statistic_against(*rival, fit->satellite);
            if (!rival_fit) return std::nullopt;
            // The rival fits about as well where its statistic exceeds the own one's by less than the
            // 99.9 % point of chi-square with one degree of freedom: the swap is not unlikely enough
            // to rule out.
            if (*rival_fit < *own_fit + chi_square_upper_999(1.0)) {
                out.ambiguous.insert(o->id);
                break;
            }
            if (!nearest || sigmas_apart(*o, *rival) < sigmas_apart(*o, *nearest)) nearest = rival;
        }
        if (!out.ambiguous.contains(o->id)) out.clear.emplace_back(o, nearest);
    }
    return out;
}

// The covariance [km^2] of the position a ranged detection places its object at: its range noise
// along the line of sight `u`, its angular noise times the range across it.
Eigen::Matrix3d placement_covariance(const bodies::Observation& o, const Eigen::Vector3d& u, double range) {
    const double along = *o.sensor.range_noise;
    const double across = angular_noise_of(o) * range;
    const Eigen::Matrix3d on_line = u * u.transpose();
    return along * along * on_line + across * across * (Eigen::Matrix3d::Identity() - on_line);
}

// How far the relative positions that the candidate's ranged detections in `run` and their
// nearest rivals place the two objects at miss a straight line in time: the weighted squared
// misses and how many instants placed them. The own detection and its rival trade places at the
// instants in `swapped` (the track taken to hold the other object there). Nothing when an
// instant cannot be timed.
struct RelativeTrack {
    double chi_square = 0.0;
    std::size_t placed = 0;
};

std::optional<RelativeTrack> relative_track(const Rivals& rivals, const std::unordered_set<std::string>& run,
                                            const std::unordered_set<std::string>& swapped = {}) {
    struct Placed {
        double t;
        Eigen::Vector3d relative;
        Eigen::Matrix3d covariance;
    };
    std::vector<Placed> placed;
    for (const auto& [own, rival] : rivals.clear) {
        if (!run.contains(own->id)) continue;
        const auto& a = own->topocentric_state.elements;
        const auto& b = rival->topocentric_state.elements;
        if (!a.range || !b.range || !a.right_ascension || !a.declination || !b.right_ascension || !b.declination ||
            !own->sensor.range_noise || !rival->sensor.range_noise)
            continue;
        const Eigen::Vector3d ua = line_of_sight(*a.right_ascension, *a.declination);
        const Eigen::Vector3d ub = line_of_sight(*b.right_ascension, *b.declination);
        const auto t = eop::elapsed_seconds(own->epoch(), rivals.clear.front().first->epoch());
        if (!t) return std::nullopt;
        const double side = swapped.contains(own->id) ? -1.0 : 1.0;
        placed.push_back({*t / RELATIVE_MOTION_SECONDS, side * (*a.range * ua - *b.range * ub),
                          placement_covariance(*own, ua, *a.range) + placement_covariance(*rival, ub, *b.range)});
    }
    RelativeTrack out;
    out.placed = placed.size();
    if (placed.size() < RELATIVE_MOTION_INSTANTS) return out;
    // Weighted least squares of relative = p + v t.
    using Terms = Eigen::Matrix<double, RELATIVE_MOTION_TERMS, 1>;
    Eigen::Matrix<double, RELATIVE_MOTION_TERMS, RELATIVE_MOTION_TERMS> normal;
    normal.setZero();
    Terms right = Terms::Zero();
    std::vector<Eigen::Matrix3d> weights;
    const auto design = [](double t) {
        Eigen::Matrix<double, 3, RELATIVE_MOTION_TERMS> g;
        g << Eigen::Matrix3d::Identity(), t * Eigen::Matrix3d::Identity();
        return g;
    };
    for (const auto& p : placed) {
        const Eigen::Matrix3d w = p.covariance.inverse();
        const Eigen::Matrix<double, 3, RELATIVE_MOTION_TERMS> g = design(p.t);
        normal += g.transpose() * w * g;
        right += g.transpose() * w * p.relative;
        weights.push_back(w);
    }
    const Terms x = normal.completeOrthogonalDecomposition().solve(right);
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const Eigen::Vector3d miss = placed[k].relative - design(placed[k].t) * x;
        out.chi_square += miss.dot(weights[k] * miss);
    }
    return out;
}

// Whether the relative track fits a straight line within the noise (99.9 % point).
bool straight(const RelativeTrack& track) {
    return track.placed >= RELATIVE_MOTION_INSTANTS &&
           track.chi_square <= chi_square_upper_999(3.0 * static_cast<double>(track.placed) - RELATIVE_MOTION_TERMS);
}

// Whether the candidate's ranged detections in `run` and their nearest rivals place the
// two objects at relative positions that follow a straight line in time within their noise
// (99.9 % point): true without such a pair (angles only), false with fewer than
// RELATIVE_MOTION_INSTANTS of them. A track that passes from one object to the other turns
// their relative position about at once, while an orbit bent over a short arc fits it within the
// noise all the same.
bool keeps_to_one_object(const Rivals& rivals, const std::unordered_set<std::string>& run) {
    const auto track = relative_track(rivals, run);
    if (!track) return false;
    return track->placed == 0 || straight(*track);
}

// Each sensor's instants at which it saw two detections or more, ascending.
using SensorInstants = std::unordered_map<std::string, std::vector<time::ModifiedJulianDate>>;

// Whether the sensor of `a` or of `b` saw two detections or more at an instant strictly between theirs.
bool seen_between(const bodies::Observation& a, const bodies::Observation& b, const SensorInstants& instants) {
    for (const auto* sensor : {&a.sensor.id, &b.sensor.id}) {
        const auto it = instants.find(*sensor);
        if (it == instants.end()) continue;
        const auto after = std::ranges::upper_bound(it->second, a.epoch());
        if (after != it->second.end() && *after < b.epoch()) return true;
    }
    return false;
}

// A pass's runs: its detections (in time order) cut at each ambiguous one, which no run holds, and
// wherever its sensor saw two at once between two of them: across an instant where it saw both
// objects and the candidate held neither, as across an ambiguous one, the candidate may have
// passed from one object to the other.
std::vector<Detections> runs_of(const Detections& pass, const std::unordered_set<std::string>& ambiguous,
                                const SensorInstants& instants) {
    std::vector<Detections> out;
    bool cut = true;
    for (std::size_t k = 0; k < pass.size(); ++k) {
        if (ambiguous.contains(pass[k]->id)) {
            cut = true;
            continue;
        }
        if (cut || seen_between(*pass[k - 1], *pass[k], instants)) out.emplace_back();
        cut = false;
        out.back().push_back(pass[k]);
    }
    return out;
}

std::unordered_set<std::string> ids_of(const Detections& detections) {
    std::unordered_set<std::string> out;
    for (const bodies::Observation* o : detections) out.insert(o->id);
    return out;
}

// What a pass beside a neighbour flying along keeps: its longest run (the earliest of equals),
// nothing when that holds fewer than RELATIVE_MOTION_INSTANTS or does not keep_to_one_object;
// then each other run, longest first, whose ranged detections continue that straight relative
// track and, taken as the other object's, would break it by more than the 99.9 % point of
// chi-square with one degree of freedom. Two objects flying along one orbit a few hundred
// metres apart lie tens of range noises apart before and after their ranges cross, and within
// the noise where they cross: a track through the crossing holds one object on both sides
// exactly when the relative position it shows keeps its course.
std::unordered_set<std::string> kept_beside_one_flying_along(const Detections& pass, const Rivals& rivals,
                                                            const SensorInstants& instants) {
    auto runs = runs_of(pass, rivals.ambiguous, instants);
    std::ranges::stable_sort(runs, [](const Detections& a, const Detections& b) { return a.size() > b.size(); });
    if (runs.empty() || runs.front().size() < RELATIVE_MOTION_INSTANTS) return {};
    auto kept = ids_of(runs.front());
    if (!keeps_to_one_object(rivals, kept)) return {};
    for (std::size_t r = 1; r < runs.size(); ++r) {
        const auto run = ids_of(runs[r]);
        auto joined = kept;
        joined.insert(run.begin(), run.end());
        const auto before = relative_track(rivals, kept);
        const auto along = relative_track(rivals, joined);
        const auto crossed = relative_track(rivals, joined, run);
        // The run shows nothing of the relative track without a ranged detection of its own.
        if (!before || !along || !crossed || along->placed == before->placed || !straight(*along) ||
            !(crossed->chi_square - along->chi_square > chi_square_upper_999(1.0)))
            continue;
        kept = std::move(joined);
    }
    return kept;
}

// The candidate's passes: each sensor's detections (in time order) cut where PASS_GAP or
// more pass between two.
std::vector<Detections> passes_of(const Detections& mine) {
    std::map<std::string, std::vector<Detections>> by_sensor;
    for (const bodies::Observation* o : mine) {
        auto& passes = by_sensor[o->sensor.id];
        if (passes.empty()) {
            passes.emplace_back();
        } else {
            const auto gap = eop::elapsed_seconds(o->epoch(), passes.back().back()->epoch());
            if (!gap || *gap >= PASS_GAP) passes.emplace_back();
        }
        passes.back().push_back(o);
    }
    std::vector<Detections> out;
    for (auto& [sensor, passes] : by_sensor)
        for (auto& pass : passes) out.push_back(std::move(pass));
    return out;
}

// The candidate's detections to set aside: in a pass where rivals stand at half its detections or
// fewer (a neighbour met in passing) the ambiguous ones; in another (a neighbour flying along) all
// but its longest run, or the whole pass when that run is shorter than RELATIVE_MOTION_INSTANTS
// or does not keep_to_one_object.
std::unordered_set<std::string> to_set_aside(const Detections& mine, const Rivals& rivals,
                                             const SensorInstants& instants) {
    std::unordered_set<std::string> out;
    for (const Detections& pass : passes_of(mine)) {
        const auto beside = std::ranges::count_if(pass, [&](const bodies::Observation* o) {
            return rivals.beside.contains(o->id);
        });
        std::unordered_set<std::string> kept;
        if (2 * static_cast<std::size_t>(beside) <= pass.size()) {
            for (const bodies::Observation* o : pass)
                if (!rivals.ambiguous.contains(o->id)) kept.insert(o->id);
        } else {
            kept = kept_beside_one_flying_along(pass, rivals, instants);
        }
        for (const bodies::Observation* o : pass)
            if (!kept.contains(o->id)) out.insert(o->id);
    }
    return out;
}

// The candidate refitted to its detections other than the ambiguous ones; nothing when fewer than
// half remain, they give no more channels than six elements, or they do not fit one orbit at
// their stated noise.
std::optional<UCTCandidate> without_ambiguous(const UCTCandidate& candidate, const Detections& mine,
                                              const std::unordered_set<std::string>& ambiguous,
                                              const UCTRefinementConfig& config) {
    std::vector<bodies::Observation> kept;
    double channels = 0.0;
    for (const bodies::Observation* o : mine)
        if (!ambiguous.contains(o->id)) {
            kept.push_back(*o);
            channels += static_cast<double>(bodies::present_channels(*o).size());
        }
    if (2 * kept.size() < mine.size() || !(channels > FITTED_ELEMENTS)) return std::nullopt;
    parallel::checkpoint();
    // A join of radar and telescope passes was fitted with the telescope's detections widened by
    // the force model's drift over hours; refitted at the telescope's arcseconds it would be
    // refused for that drift alone, whatever its ambiguous detections.
    std::optional<UCTCandidate> refitted = refit_as_joined(candidate, kept, config);
    if (!refitted) {
        auto fit = refit_orbit(candidate.satellite, kept);
        if (!fit) return std::nullopt;
        refitted = candidate;
        refitted->satellite = std::move(fit->satellite);
        refitted->post_fit_chi_squared = fit->post_fit_chi_squared;
    }
    UCTCandidate out = std::move(*refitted);
    std::erase_if(out.associated_observation_ids, [&](const std::string& id) { return ambiguous.contains(id); });
    if (!fits_at_stated_noise(out, kept)) return std::nullopt;
    return out;
}

}  // namespace

void drop_ambiguous_instants(std::vector<UCTCandidate>& candidates, std::span<const bodies::Observation> observations,
                             const UCTRefinementConfig& config) {
    std::unordered_map<std::string, const bodies::Observation*> by_id;
    std::map<Instant, Detections> by_instant;
    for (const auto& o : observations) {
        by_id.try_emplace(o.id, &o);
        by_instant[instant_of(o)].push_back(&o);
    }
    SensorInstants sensor_instants;
    for (const auto& [instant, detections] : by_instant)
        if (detections.size() >= 2) sensor_instants[std::get<3>(instant)].push_back(detections.front()->epoch());
    for (auto& [sensor, epochs] : sensor_instants) std::ranges::sort(epochs);
    // Candidates are judged side by side on the pool: each refits its orbit once per instant
    // with a rival.
    std::vector<std::optional<UCTCandidate>> judged(candidates.size());
    parallel::parallel_for(candidates.size(), [&](std::size_t i) {
        const UCTCandidate& candidate = candidates[i];
        Detections mine;
        for (const auto& id : candidate.associated_observation_ids)
            if (const auto it = by_id.find(id); it != by_id.end()) mine.push_back(it->second);
        std::ranges::stable_sort(mine, [](const bodies::Observation* a, const bodies::Observation* b) {
            return a->epoch() < b->epoch();
        });
        const auto rivals = rivals_of(candidate, mine, by_instant);
        if (!rivals) return;
        if (rivals->beside.empty()) {
            judged[i] = candidate;
            return;
        }
        std::vector<bodies::Observation> detections;
        for (const bodies::Observation* o : mine) detections.push_back(*o);
        if (!fits_at_stated_noise(candidate, detections)) return;
        const auto set_aside = to_set_aside(mine, *rivals, sensor_instants);
        judged[i] = set_aside.empty() ? candidate : without_ambiguous(candidate, mine, set_aside, config);
    });
    std::vector<UCTCandidate> kept;
    for (auto& candidate : judged)
        if (candidate) kept.push_back(std::move(*candidate));
    candidates = std::move(kept);
}

void drop_candidates_mixing_neighbours(std::vector<UCTCandidate>& candidates,
                                       std::span<const bodies::Observation> observations) {
    std::unordered_map<std::string, const bodies::Observation*> by_id;
    std::map<Instant, std::vector<const bodies::Observation*>> by_instant;
    for (const auto& o : observations) {
        by_id.try_emplace(o.id, &o);
        by_instant[instant_of(o)].push_back(&o);
    }
    std::erase_if(candidates, [&](const UCTCandidate& candidate) {
        const std::unordered_set<std::string> own(candidate.associated_observation_ids.begin(),
                                                  candidate.associated_observation_ids.end());
        std::vector<bodies::Observation> detections;
        bool beside_neighbour = false;
        for (const auto& id : candidate.associated_observation_ids) {
            const auto it = by_id.find(id);
            if (it == by_id.end()) continue;
            const bodies::Observation& o = *it->second;
            detections.push_back(o);
            if (beside_neighbour) continue;
            for (const bodies::Observation* other : by_instant.at(instant_of(o)))
                if (!own.contains(other->id) && two_objects_at_once(o, *other) &&
                    sigmas_apart(o, *other) < NEIGHBOUR_SIGMAS) {
                    beside_neighbour = true;
                    break;
                }
        }
        return beside_neighbour && !fits_at_stated_noise(candidate, detections);
    });
}

void drop_candidates_between_others(std::vector<UCTCandidate>& candidates,
                                    std::span<const bodies::Observation> observations,
                                    std::span<const UCTCandidate> beside) {
    std::unordered_map<std::string, const bodies::Observation*> by_id;
    for (const auto& o : observations) by_id.try_emplace(o.id, &o);
    // The candidates, then those beside them: each one's detections (in time order) and orbit.
    const auto any = [&](std::size_t k) -> const UCTCandidate& {
        return k < candidates.size() ? candidates[k] : beside[k - candidates.size()];
    };
    const std::size_t all = candidates.size() + beside.size();
    std::vector<Detections> held(all);
    for (std::size_t k = 0; k < all; ++k) {
        for (const auto& id : any(k).associated_observation_ids)
            if (const auto it = by_id.find(id); it != by_id.end()) held[k].push_back(it->second);
        std::ranges::stable_sort(held[k], {}, [](const bodies::Observation* o) { return o->epoch(); });
    }
    struct Pass {
        const std::string* sensor;
        time::ModifiedJulianDate first, last;
    };
    std::vector<std::vector<Pass>> passes(all);
    for (std::size_t k = 0; k < all; ++k)
        for (const auto& pass : passes_of(held[k]))
            passes[k].push_back({&pass.front()->sensor.id, pass.front()->epoch(), pass.back()->epoch()});
    // Only a candidate of one sensor's pass is judged: a hop is formed within a pass, and an orbit
    // fitted across passes has been held to each of them.
    std::vector<std::size_t> judged;
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (passes[k].size() == 1) judged.push_back(k);
    if (judged.empty()) return;
    // Whether candidate k holds a detection of o's sensor within PASS_GAP of it.
    const auto in_pass = [&](std::size_t k, const bodies::Observation& o) {
        return std::ranges::any_of(passes[k], [&](const Pass& pass) {
            const auto after = eop::elapsed_seconds(o.epoch(), pass.first);
            const auto before = eop::elapsed_seconds(pass.last, o.epoch());
            return *pass.sensor == o.sensor.id && after && before && *after >= -PASS_GAP && *before >= -PASS_GAP;
        });
    };
    // Each larger candidate's orbit flown once, in time order, through the judged detections in its
    // passes: the (judged, detection) pairs it predicts.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> predicts(all);
    parallel::parallel_for(all, [&](std::size_t other) {
        struct Probe {
            std::size_t judged, n;
            const bodies::Observation* detection;
        };
        std::vector<Probe> probes;
        for (std::size_t j = 0; j < judged.size(); ++j) {
            const std::size_t k = judged[j];
            if (k == other || held[other].size() <= held[k].size()) continue;
            for (std::size_t n = 0; n < held[k].size(); ++n)
                if (in_pass(other, *held[k][n])) probes.push_back({j, n, held[k][n]});
        }
        if (probes.empty()) return;
        std::ranges::stable_sort(probes, {}, [](const Probe& p) { return p.detection->epoch(); });
        bodies::Satellite orbit = any(other).satellite;
        for (const Probe& probe : probes) {
            parallel::checkpoint();
            const auto statistic = tracklet_gate_statistic({probe.detection}, orbit);
            if (statistic && statistic->value <= chi_square_upper_999(static_cast<double>(statistic->degrees)))
                predicts[other].emplace_back(probe.judged, probe.n);
        }
    });
    std::vector<std::vector<char>> predicted(judged.size());
    for (std::size_t j = 0; j < judged.size(); ++j) predicted[j].assign(held[judged[j]].size(), 0);
    std::vector<char> by_one(judged.size(), 0);  // one candidate predicts them all: its object's, seen twice
    for (const auto& hits : predicts) {
        std::unordered_map<std::size_t, std::size_t> count;
        for (const auto& [j, n] : hits) {
            predicted[j][n] = 1;
            if (++count[j] == held[judged[j]].size()) by_one[j] = 1;
        }
    }
    std::vector<char> between(candidates.size(), 0);
    for (std::size_t j = 0; j < judged.size(); ++j)
        between[judged[j]] = !by_one[j] && std::ranges::all_of(predicted[j], [](char p) { return p != 0; });
    std::size_t k = 0;
    std::erase_if(candidates, [&](const UCTCandidate&) { return between[k++] != 0; });
}

}  // namespace tarvelo::estimation
