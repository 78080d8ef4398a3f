/*
 * Turns sensor task requests, or effect requests lowered into them, into a sensor schedule. Each
 * public entry point validates its input, then run_sensor_scheduling counts and expands cadences
 * into one request per occurrence, checks the demand size and calls solve_schedule_detailed. That
 * solve builds the demand, then runs greedy construction, local search, the soft-band optimizer
 * and backfill, then credits incidental looks and builds the report. On the effect path,
 * credit_and_residual may re-solve with demand that committed looks already cover pruned out,
 * keeping the second result only if it scores strictly better. A SolveContext carries the expanded
 * requests, options, horizon, sensor list and access context through every stage.
 */
#include "events/sensor_schedule/sensor_scheduling_run.hpp"

#include <algorithm>
#include <cmath>
#include <bit>
#include <limits>
#include <numbers>
#include <set>

#include <fmt/format.h>

#include "bodies/sensor/field_of_view_sweep.hpp"
#include "common/float_text.hpp"
#include "events/sensor_schedule/backfill.hpp"
#include "events/sensor_schedule/constraint_programming.hpp"
#include "events/sensor_schedule/effect_weighted.hpp"
#include "events/sensor_schedule/greedy.hpp"
#include "events/sensor_schedule/identity_queues.hpp"
#include "events/sensor_schedule/local_search.hpp"
#include "frames/teme.hpp"
#include "events/sensor_schedule/look_substitution.hpp"
#include "parallel/long_call.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::events {
namespace {

// A type is cadenced only when it has a revisit interval strictly above zero; a missing, zero or
// negative interval yields a single task.
bool cadenced(const SensorTaskType& type) {
    const auto interval = type.revisit_interval();
    return interval && interval->in_seconds() > 0.0;
}

// The occurrence count after clamping, and whether the uncapped count exceeded
// MAX_CADENCE_OCCURRENCES.
struct Occurrences {
    std::uint32_t count = 1;
    bool truncated = false;
};

// Occurrences start at 0, interval, 2·interval, … and each must start strictly before the horizon
// ends, so the count is the ceiling of horizon/interval. A non-positive horizon gives the default:
// one occurrence, not truncated.
Occurrences occurrences(double horizon, double interval) {
    if (horizon <= 0.0) return {};
    double c = std::floor(horizon / interval);
    // Rounds up only when whole intervals fall short of the horizon. With horizon 3600 s and
    // interval 1000 s, floor gives 3 and 3600 ≤ 3000 fails, so c becomes 4 (starts 0, 1000, 2000,
    // 3000). With horizon 3000 s, c stays 3.
    if (!(horizon <= interval * c)) c += 1.0;
    // The truncated flag compares the unclamped c, so it is set only when occurrences were
    // actually dropped. The clamp also keeps the count at least 1.
    return {static_cast<std::uint32_t>(std::clamp(c, 1.0, double(MAX_CADENCE_OCCURRENCES))),
            c > double(MAX_CADENCE_OCCURRENCES)};
}

// A Dwell revisited sooner than it lasts: each occurrence would still be under way when the next
// one is due, so the cadence asks for nothing a sensor can do, at a cost growing with its length.
std::expected<void, std::string> check_dwell_cadences(std::span<const SensorTaskRequest> requests) {
    // Nanoseconds divided, not multiplied by 1e-9, so that 30 s reads as 30 and not 30.000000000000004.
    const auto seconds = [](const time::TimeSpan& span) {
        // For example, {0, 3'600'000'000'000} reads as 3600 s.
        return static_cast<double>(span.days) * 86400.0 + static_cast<double>(span.nanoseconds) / 1e9;
    };
    for (std::size_t r = 0; r < requests.size(); ++r) {
        for (const SensorTaskType& type : requests[r].task_types) {
            const auto* dwell = std::get_if<TaskDwell>(&type.variant);
            // Only Dwell types with a positive revisit interval are checked; Sample types and
            // Dwells without a cadence pass.
            if (!dwell || !cadenced(type)) continue;
            const double interval = seconds(*dwell->revisit_interval), duration = seconds(dwell->duration);
            // An interval equal to the duration is accepted, since the occurrences then run back
            // to back. A 30 s interval on a 60 s dwell is refused, naming the request index r.
            if (interval < duration)
                return std::unexpected(fmt::format(
                    "requests[{}]: Dwell revisit_interval {} s is shorter than the dwell duration {} s", r,
                    text::plain(interval), text::plain(duration)));
        }
    }
    return {};
}

// `name` is the caller's parameter: "requests", or "effects" on the effect path.
std::expected<void, std::string> check_demand_size(const char* name, std::uint64_t tasks, std::size_t sensors) {
    // Zero sensors count as one column, so the division is defined and task count alone is still
    // limited. Dividing the limit avoids computing tasks × sensors, which could overflow. With 64
    // sensors, more than 1,048,576 tasks exceed 2^26 cells.
    const std::uint64_t columns = std::max<std::uint64_t>(sensors, 1);
    if (tasks > MAX_CANDIDATE_CELLS / columns)
        return std::unexpected(fmt::format("{}: {} expanded tasks x {} sensors exceed the limit of {} candidate cells",
                                           name, tasks, sensors, MAX_CANDIDATE_CELLS));
    return {};
}

// Tasks the cadence expansion would make, counted without building them; stops counting past the limit.
std::uint64_t cadence_task_count(std::span<const SensorTaskRequest> requests, const time::ModifiedJulianDate& start,
                                 const time::ModifiedJulianDate& end) {
    // An epoch subtraction that fails counts as a zero horizon, so each cadenced type counts once;
    // expand_cadence reports the subtraction's own error.
    const auto span = end.sub(start);
    const double horizon = span ? span->in_seconds() : 0.0;
    std::uint64_t tasks = 0;
    for (const SensorTaskRequest& request : requests) {
        for (const SensorTaskType& type : request.task_types)
            tasks += cadenced(type) ? occurrences(horizon, type.revisit_interval()->in_seconds()).count : 1;
        // The loop stops only between requests, so the total can pass the limit by one request's
        // tasks. Callers only compare it with the limit, and each type adds at most
        // MAX_CADENCE_OCCURRENCES, so the sum cannot overflow.
        if (tasks > MAX_EXPANDED_TASKS) break;
    }
    return tasks;
}

}  // namespace

// Requests with no cadenced type pass through whole. Any other request is split into one request
// per task type, and each cadenced type is split further into one request per occurrence. Every
// output records its input position in source_request_index.
std::expected<std::vector<SensorTaskRequest>, std::string> expand_cadence(std::span<const SensorTaskRequest> requests,
                                                                          const time::ModifiedJulianDate& start,
                                                                          const time::ModifiedJulianDate& end,
                                                                          std::uint32_t hard_band_cutoff) {
    const auto span = end.sub(start);
    if (!span) return std::unexpected(span.error().message());
    const double horizon = span->in_seconds();

    // Count first, so an oversized demand is refused before it is built.
    if (cadence_task_count(requests, start, end) > MAX_EXPANDED_TASKS)
        return std::unexpected(fmt::format("requests: more than {} expanded tasks", MAX_EXPANDED_TASKS));
    // Later occurrences get the band just past the hard cutoff, so they become soft demand: cutoff
    // 1 gives priority 2. At the uint32 maximum, adding 1 would wrap to 0, so the cutoff itself is
    // used; every priority then lies inside the hard band.
    const std::uint32_t revisit_priority =
        hard_band_cutoff == std::numeric_limits<std::uint32_t>::max() ? hard_band_cutoff : hard_band_cutoff + 1;
    std::vector<SensorTaskRequest> expanded;
    for (std::size_t r = 0; r < requests.size(); ++r) {
        const SensorTaskRequest& request = requests[r];
        const auto index = static_cast<std::uint32_t>(r);
        // A request without cadence keeps all its task types together, including any absorbed or
        // merged fields.
        if (std::ranges::none_of(request.task_types, cadenced)) {
            expanded.push_back(request);
            expanded.back().source_request_index = index;
            continue;
        }
        for (const SensorTaskType& type : request.task_types) {
            // Each split request carries exactly one type. Its absorbed, merged, occurrence and
            // earliest-start fields are cleared, so no state copied from the whole request
            // survives into a piece.
            SensorTaskRequest single = request;
            single.task_types = {type};
            single.absorbed_task_type.reset();
            single.absorbed_effect_weight = 0.0;
            single.absorbed_into.reset();
            single.source_request_index = index;
            single.occurrence_index.reset();
            single.earliest_start.reset();
            single.cadence_truncated = false;
            if (!cadenced(type)) {
                expanded.push_back(std::move(single));
                continue;
            }
            const double interval = type.revisit_interval()->in_seconds();
            const Occurrences n = occurrences(horizon, interval);
            for (std::uint32_t k = 0; k < n.count; ++k) {
                // parallel::checkpoint is polled at k = 0 and every 4096 occurrences after that.
                if (k % 4096 == 0) parallel::checkpoint();
                SensorTaskRequest occurrence = single;
                occurrence.occurrence_index = k;
                occurrence.cadence_truncated = n.truncated;
                // The first occurrence has no earliest start and keeps the request's priority.
                // Occurrence k waits until start + k·interval, for example start + 3000 s for k =
                // 3 at 1000 s, and its priority is raised to at least revisit_priority.
                if (k > 0) {
                    occurrence.earliest_start =
                        start.add_span(time::TimeSpan::from_seconds(static_cast<double>(k) * interval));
                    occurrence.priority = std::max(request.priority, revisit_priority);
                }
                expanded.push_back(std::move(occurrence));
            }
        }
    }
    return expanded;
}

// Works out the observer position in TEME at the epoch, takes the target's position, and returns
// the unit direction between them. It returns nothing for a failed time or frame conversion, an
// epoch outside the observer satellite's samples, a cone outside (0, π), non-finite positions, or
// a zero or overflowing range.
std::optional<LineOfSight> look_line_of_sight(const SensorSchedulingContext& context, const ScheduledSensorTask& look,
                                              const elements::Ephemeris& target, double angle,
                                              const time::ModifiedJulianDate& epoch) {
    Eigen::Vector3d observer;
    if (const bodies::GroundStation* station = look.platform.station()) {
        const auto utc = epoch.to_system(time::TimeSystem::UTC);
        if (!utc) return std::nullopt;
        const auto rotation = frames::teme::teme_to_itrf_rotation(utc->as_float());
        if (!rotation) return std::nullopt;
        const auto x = station->position().to_earth_fixed();
        // The TEME-to-ITRF rotation is the product of the two returned factors. Its transpose
        // inverts it, taking the station's earth-fixed position into TEME.
        observer = (rotation->first * rotation->second).transpose() * Eigen::Vector3d(x[0], x[1], x[2]);
    } else {
        const auto found = context.ephemerides.find(look.platform.satellite()->id);
        if (found == context.ephemerides.end() || found->second->states.empty()) return std::nullopt;
        const auto& states = found->second->states;
        // An epoch outside the sampled span gives nothing instead of an extrapolated position.
        if (epoch < states.front().epoch || states.back().epoch < epoch) return std::nullopt;
        const auto p = found->second->get_position_at_epoch(epoch);
        if (!p) return std::nullopt;
        observer = p->to_eigen();
    }
    const auto t = target.get_position_at_epoch(epoch);
    if (!t || !(angle > 0.0 && std::isfinite(angle) && angle < std::numbers::pi)) return std::nullopt;
    const Eigen::Vector3d tp = t->to_eigen();
    if (!observer.allFinite() || !tp.allFinite()) return std::nullopt;
    const Eigen::Vector3d d = tp - observer;
    const double r2 = d.squaredNorm();
    // The square root catches a squared norm that overflowed to infinity even though both points
    // were finite.
    if (!(r2 > 0.0) || std::isinf(std::sqrt(r2))) return std::nullopt;
    return LineOfSight{observer, d * (1.0 / std::sqrt(r2)), angle, epoch};
}

namespace {

// True only when the samples cover [a, b] inclusive; an empty ephemeris never covers.
bool brackets(const elements::Ephemeris& e, const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) {
    return !e.states.empty() && !(a < e.states.front().epoch) && !(e.states.back().epoch < b);
}

bodies::LookGeometry geometry(const LineOfSight& los) { return {los.observer, los.direction, los.angle, los.epoch}; }

}  // namespace

// Credits a target when a Goal look at another target held it inside the field of view for the
// whole look. Only targets that an effect request asks to Sample, directly or through an absorbed
// type, are considered. For each, the 3-sigma error radius at the look's end is turned into an
// angle at the nearest possible range. The target is credited only if it stays inside the cone
// narrowed by that angle. Look indices are pushed in ascending order because the outer loop
// ascends.
CollateralCaptures credit_incidental_looks(const SolveContext& context, std::span<const ScheduledSensorTask> looks) {
    CollateralCaptures captures;
    if (!context.access || context.access->ephemerides.empty() || !context.horizon) return captures;
    const auto& [horizon_start, horizon_end] = *context.horizon;
    const SensorSchedulingContext& access = *context.access;
    const auto is_sample = [](const SensorTaskType& t) { return t.kind() == SensorTaskKind::Sample; };
    std::set<std::string> sampled;
    for (const SensorTaskRequest& r : context.requests)
        if (r.mission_effect && (std::ranges::any_of(r.task_types, is_sample) ||
                                 (r.absorbed_task_type && is_sample(*r.absorbed_task_type))))
            sampled.insert(r.satellite->id);
    struct Candidate {
        const bodies::Satellite* satellite;
        std::optional<std::pair<double, double>> growth;  // (base error km, rate km/s)
    };
    std::vector<Candidate> listed;
    // seen keeps each target listed once, in first-request order, so its growth model is computed
    // once.
    std::set<std::string> seen;
    for (const SensorTaskRequest& r : context.requests) {
        if (!r.mission_effect || !sampled.contains(r.satellite->id) || !seen.insert(r.satellite->id).second) continue;
        listed.push_back({r.satellite.get(), custody_growth(custody_covariance_probe(*r.satellite, horizon_start,
                                                                                     horizon_end),
                                                            horizon_start, horizon_end)});
    }
    for (std::size_t index = 0; index < looks.size(); ++index) {
        parallel::checkpoint();
        const ScheduledSensorTask& look = looks[index];
        const double cone = look.sensor.constraints.maximum_target_angle;
        // The cone range matches the one look_line_of_sight accepts.
        if (look.provenance != SensorTaskProvenance::Goal || !(std::isfinite(cone) && cone > 0.0 && cone < std::numbers::pi))
            continue;
        std::vector<const Candidate*> candidates;
        for (const Candidate& c : listed) {
            if (c.satellite->id == look.task.target->id) continue;
            const AccessPair* pair = pair_access_windows(access, look.sensor.id, c.satellite->id);
            if (pair && std::ranges::any_of(pair->windows, [&](const bodies::SensorAccess& w) {
                    // Overlap includes the endpoints: a window ending exactly at look.start still
                    // counts.
                    return !(look.end < w.start_epoch) && !(w.end_epoch < look.start);
                }))
                candidates.push_back(&c);
        }
        if (candidates.empty()) continue;
        const auto own = access.ephemerides.find(look.task.target->id);
        // Both endpoint lines of sight need the look's own target ephemeris to cover the whole
        // look.
        if (own == access.ephemerides.end() || !brackets(*own->second, look.start, look.end)) continue;
        const auto los0 = look_line_of_sight(access, look, *own->second, cone, look.start);
        const auto los1 = look_line_of_sight(access, look, *own->second, cone, look.end);
        if (!los0 || !los1) continue;
        const auto sweep = bodies::sweep_between(geometry(*los0), geometry(*los1));
        if (!sweep) continue;
        const double duration = sweep->duration;
        for (const Candidate* c : candidates) {
            if (!c->growth) continue;
            const auto [base, rate] = *c->growth;
            const double elapsed = eop::elapsed_seconds(look.end, horizon_start).value_or(std::nan(""));
            if (std::isnan(elapsed)) continue;  // no tables to bridge the time systems: no credit
            // A negative elapsed time is clamped to zero, and fmax with base keeps the radius from
            // shrinking for a negative rate. For example, base 2 km and rate 0.001 km/s after 1000
            // s give 3 × 3 = 9 km.
            double radius = 3.0 * std::fmax(base, base + rate * std::max(0.0, elapsed));
            // A NaN grown error falls back to the 3 × base radius.
            if (std::isnan(base + rate * std::max(0.0, elapsed))) radius = 3.0 * base;
            if (!(std::isfinite(radius) && radius >= 0.0)) continue;
            const auto ephemeris = access.ephemerides.find(c->satellite->id);
            if (ephemeris == access.ephemerides.end() || !brackets(*ephemeris->second, look.start, look.end)) continue;
            const auto s0 = ephemeris->second->get_state_at_epoch(look.start);
            const auto s1 = ephemeris->second->get_state_at_epoch(look.end);
            if (!s0 || !s1) continue;
            const Eigen::Vector3d p0 = s0->position.to_eigen(), p1 = s1->position.to_eigen();
            // When a state lacks velocity, the mean velocity over the look is used; it is zero
            // when the sweep has no duration.
            const Eigen::Vector3d mean = duration > 0.0 ? Eigen::Vector3d((p1 - p0) / duration) : Eigen::Vector3d::Zero();
            // Velocities are taken relative to the sweep's origin, so they measure how fast the
            // candidate moves as seen from the sensor.
            const Eigen::Vector3d v0 = (s0->velocity ? s0->velocity->to_eigen() : mean) - sweep->origin_velocity;
            const Eigen::Vector3d v1 = (s1->velocity ? s1->velocity->to_eigen() : mean) - sweep->origin_velocity;
            const double d1 = (p0 - los0->observer).norm(), d2 = (p1 - los1->observer).norm();
            const auto rate_at = [](const Eigen::Vector3d& v, double d) {
                return d > 0.0 && std::isfinite(d) ? v.norm() / d : std::numeric_limits<double>::infinity();
            };
            // This bounds the candidate's angular rate in the sweep: twice the larger of relative
            // speed divided by range at either end, plus the boresight's own rate. A zero or
            // non-finite range makes the bound infinite, and the candidate is skipped.
            const double bound = 2.0 * std::fmax(rate_at(v0, d1), rate_at(v1, d2)) + sweep->boresight_rate;
            if (!std::isfinite(bound)) continue;
            // A lower bound on range during the look: the mean endpoint range minus duration × the
            // larger relative speed. For example, 1000 and 1200 km over 10 s at 5 km/s give 1100 −
            // 50 = 1050 km.
            const double closest = ((d1 + d2) - duration * 2.0 * std::fmax(v0.norm(), v1.norm())) * 0.5;
            // The angular radius of the error sphere at that range; 9 km at 1050 km is about
            // 0.0086 rad. If the range does not exceed the radius, the angle is infinite and the
            // candidate gets no credit.
            const double uncertainty = closest > 0.0 && closest > radius ? std::asin(radius / closest)
                                                                         : std::numeric_limits<double>::infinity();
            if (!(std::isfinite(uncertainty) && uncertainty < sweep->half_angle)) continue;
            const double margin = sweep->half_angle - uncertainty;
            const double a0 = bodies::off_boresight_angle(sweep->start, p0);
            const double a1 = bodies::off_boresight_angle(sweep->end, p1);
            // Both endpoint positions must lie within the narrowed cone before the whole sweep is
            // checked.
            if (!(a0 <= margin && a1 <= margin)) continue;
            if (!bodies::sweep_contains(*sweep, *ephemeris->second, margin, bound, a0, a1)) continue;
            captures[c->satellite->id].push_back(index);
        }
    }
    return captures;
}

namespace {

// Dispatch on the options' optimizer; Greedy and a demand without soft tasks keep the input.
GreedySchedule optimize_soft_band(GreedySchedule input, const SolveContext& context,
                                  const std::vector<DemandTask>& demand) {
    // Greedy returns the input without building a soft-band context at all.
    if (context.options.optimizer == SensorOptimizer::Greedy) return input;
    const SoftBandContext soft = build_soft_band_context(context, demand, input.looks);
    if (soft.candidates.empty()) return input;
    if (context.options.optimizer == SensorOptimizer::EffectWeighted) return effect_weighted(std::move(input), soft);
    // Any optimizer other than Greedy or EffectWeighted goes to constraint programming.
    return constraint_programming(std::move(input), soft);
}

}  // namespace

// The stage order is fixed: each stage refines the looks of the one before it. Incidental credits
// are computed on the final looks, after backfill.
DetailedSchedule solve_schedule_detailed(const SolveContext& context) {
    const std::vector<DemandTask> demand = build_demand(context.requests, context.options);
    GreedySchedule greedy = local_search(greedy_schedule(context, demand), context, demand);
    greedy = backfill(optimize_soft_band(std::move(greedy), context, demand), context);
    DetailedSchedule out;
    out.captures = credit_incidental_looks(context, greedy.looks);
    SensorSchedule& schedule = out.schedule;
    // Achieved effects read greedy.looks and the captures, so this must run before the looks are
    // moved out below.
    schedule.achieved_effects = build_achieved_effects(context, context.requests, greedy.looks, out.captures);
    schedule.scheduled_tasks = std::move(greedy.looks);
    schedule.unscheduled_tasks = std::move(greedy.unscheduled);
    schedule.horizon = context.horizon;
    for (const CollectingSensor& entry : context.sensors) schedule.sensor_ids.push_back(entry.sensor->id);
    return out;
}

void mark_propagation_failures(SensorSchedule& schedule, const SensorSchedulingContext& context) {
    // Any existing reason is overwritten for unscheduled tasks whose target is in skipped_targets.
    for (UnscheduledSensorTask& task : schedule.unscheduled_tasks)
        if (context.skipped_targets.contains(task.task.target->id)) task.reason = PROPAGATION_FAILED;
}

namespace {

// The demand key of a goal look: its demand identity and served weight.
struct DemandKey {
    DemandIdentity identity;
    // The weight is compared by its bits, so keys match only on an identical double; 0.0 and -0.0
    // are different keys.
    std::uint64_t weight_bits;
    bool operator==(const DemandKey&) const = default;
    [[nodiscard]] auto file() const { return identity.file(); }
};
DemandKey key_of(const SensorTask& task) {
    return {demand_identity_of(task), std::bit_cast<std::uint64_t>(task.effect_weight)};
}

// One more solve with the soft effect demand that other committed looks already cover pruned
// (and absorbed demand that found no credit given back), kept only when its effect objective is
// strictly greater and every pruned request is credited in it.
SensorSchedule credit_and_residual(SolveContext solve, std::vector<SensorTaskRequest> expanded, DetailedSchedule first) {
    const std::uint32_t cutoff = solve.options.hard_band_cutoff;
    std::vector<std::size_t> soft;
    bool any_absorbed = false;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        const SensorTaskRequest& r = expanded[i];
        // Pruning candidates are soft effect requests with exactly one task type, that is,
        // priority number above the cutoff.
        if (r.mission_effect && r.task_types.size() == 1 && r.priority > cutoff) soft.push_back(i);
        any_absorbed = any_absorbed || r.absorbed_task_type.has_value();
    }
    // With nothing prunable and nothing absorbed, the first schedule stands.
    if (soft.empty() && !any_absorbed) return std::move(first.schedule);
    const std::vector<ScheduledSensorTask>& looks = first.schedule.scheduled_tasks;

    // Look owners: the expanded request whose task each goal look serves.
    IdentityQueues<DemandKey, std::size_t> queues;
    // Each queue holds, in ascending order, the positions of goal looks serving one demand key.
    for (std::size_t p = 0; p < looks.size(); ++p)
        if (looks[p].provenance == SensorTaskProvenance::Goal) queues.at(key_of(looks[p].task)).push_back(p);
    std::vector<std::optional<std::size_t>> owner(looks.size());
    // In request order, each task claims the earliest unclaimed look with its key. Identical keys
    // are therefore matched first come, first served, and looks that no task claims stay without
    // an owner.
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        parallel::checkpoint();
        for (const SensorTask& task : expanded[i].expand()) {
            auto& q = queues.at(key_of(task));
            if (q.empty()) continue;
            owner[q.front()] = i;
            q.pop_front();
        }
    }
    std::map<std::string, std::vector<std::size_t>> by_target;
    for (std::size_t p = 0; p < looks.size(); ++p) by_target[looks[p].task.target->id].push_back(p);
    // Returns a copy of the position list, empty for an id that is absent.
    const auto of = [](const auto& map, const std::string& id) {
        const auto found = map.find(id);
        return found == map.end() ? std::vector<std::size_t>{} : found->second;
    };
    // Credits are grouped by source request, and each search receives the credits already given to
    // the same source as `given`.
    std::map<std::optional<std::uint32_t>, std::vector<LookCredit>> credits;
    std::vector<bool> pruned(expanded.size(), false), protect(expanded.size(), false);
    std::vector<std::size_t> unabsorb;
    // For absorbed demand, a found credit protects the request owning the crediting look from
    // pruning. Without a credit, demand that has a host is queued to go back to its own request.
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        const SensorTaskRequest& r = expanded[i];
        if (!r.absorbed_task_type) continue;
        auto& given = credits[r.source_request_index];
        const auto credit = find_shared_credit(r, *r.absorbed_task_type, of(by_target, r.satellite->id),
                                               of(first.captures, r.satellite->id), looks, given, {});
        if (credit) {
            if (owner[credit->first]) protect[*owner[credit->first]] = true;
            given.push_back(*credit);
        } else if (r.absorbed_into) {
            unabsorb.push_back(i);
        }
    }
    // The sort puts the largest priority numbers first, so the softest demand is tried first. Ties
    // keep expansion order.
    std::ranges::stable_sort(soft, [&](std::size_t a, std::size_t b) { return expanded[a].priority > expanded[b].priority; });
    bool any_pruned = false;
    for (const std::size_t i : soft) {
        parallel::checkpoint();
        // A protected request owns a look that credits other demand, so it is never pruned.
        if (protect[i]) continue;
        const SensorTaskRequest& r = expanded[i];
        // Looks owned by an already pruned request are filtered out, so they cannot credit further
        // demand.
        const auto keep = [&](const std::vector<std::size_t>& list) {
            std::vector<std::size_t> out;
            for (std::size_t p : list)
                if (!owner[p] || !pruned[*owner[p]]) out.push_back(p);
            return out;
        };
        auto& given = credits[r.source_request_index];
        const auto credit = find_shared_credit(r, r.task_types.front(), keep(of(by_target, r.satellite->id)),
                                               keep(of(first.captures, r.satellite->id)), looks, given, {});
        if (!credit) continue;
        pruned[i] = any_pruned = true;
        if (owner[credit->first]) protect[*owner[credit->first]] = true;
        given.push_back(*credit);
    }
    // With nothing pruned and nothing to give back, there is nothing to re-solve.
    if (!any_pruned && unabsorb.empty()) return std::move(first.schedule);

    std::vector<SensorTaskRequest> residual = expanded;
    // Restores the absorbed type to its own request and lowers the host's absorbed weight by this
    // request's effect weight, floored at 0: a host at 0.7 giving back 0.3 keeps 0.4.
    for (const std::size_t i : unabsorb) {
        SensorTaskRequest& r = residual[i];
        const std::uint32_t host = *r.absorbed_into;
        r.task_types.push_back(*r.absorbed_task_type);
        r.absorbed_task_type.reset();
        r.absorbed_into.reset();
        residual[host].absorbed_effect_weight = std::max(0.0, residual[host].absorbed_effect_weight - r.effect_weight);
    }
    std::vector<SensorTask> set_aside;
    // A pruned request's tasks are saved for the report before its single type moves into the
    // absorbed slot. It then asks for no look but still carries its effect.
    for (std::size_t i = 0; i < residual.size(); ++i) {
        if (!pruned[i]) continue;
        for (SensorTask& task : residual[i].expand()) set_aside.push_back(std::move(task));
        residual[i].absorbed_task_type = residual[i].task_types.back();
        residual[i].task_types.pop_back();
    }
    solve.requests = residual;
    // This second solve goes through solve_schedule_detailed directly, so it is never itself
    // pruned again.
    SensorSchedule second = solve_schedule_detailed(solve).schedule;
    // The second result is rejected if any pruned request received no contributing task in it.
    for (std::size_t i = 0; i < residual.size() && i < second.achieved_effects.size(); ++i)
        if (pruned[i] && second.achieved_effects[i].contributing_tasks.empty()) return std::move(first.schedule);
    // A tie keeps the first schedule; only a strictly higher effect objective replaces it.
    if (!(second.achieved_effect_objective() > first.schedule.achieved_effect_objective()))
        return std::move(first.schedule);
    // The set-aside tasks are reported unscheduled with ALREADY_COVERED.
    for (SensorTask& task : set_aside) second.unscheduled_tasks.push_back({std::move(task), ALREADY_COVERED});
    return second;
}

// The shared path for all entry points. `name` only labels error messages: "effects" on the effect
// path, "requests" otherwise.
std::expected<SensorSchedule, std::string> run_sensor_scheduling(const bodies::SensorNetwork& network,
                                                                 const SensorSchedulingContext& context,
                                                                 std::span<const SensorTaskRequest> requests,
                                                                 const SensorSchedulingOptions& options,
                                                                 bool effect_path) {
    const char* name = effect_path ? "effects" : "requests";
    // The count runs here as well as inside expand_cadence so that the refusal names `effects` on
    // the effect path.
    if (const std::uint64_t tasks = cadence_task_count(requests, context.start, context.end); tasks > MAX_EXPANDED_TASKS)
        return std::unexpected(fmt::format("{}: more than {} expanded tasks", name, MAX_EXPANDED_TASKS));
    auto expanded = expand_cadence(requests, context.start, context.end, options.hard_band_cutoff);
    if (!expanded) return std::unexpected(expanded.error());
    // Merging happens after expansion, so the demand size below counts the merged task types.
    if (effect_path) merge_same_target_demand(*expanded);
    // The horizon is the context's own, and the sensors come from the network.
    SolveContext solve{*expanded, options, std::pair(context.start, context.end), network_sensor_list(network), &context};
    std::uint64_t tasks = 0;
    for (const SensorTaskRequest& request : *expanded) tasks += request.task_types.size();
    if (auto fits = check_demand_size(name, tasks, solve.sensors.size()); !fits) return std::unexpected(fits.error());
    DetailedSchedule first = solve_schedule_detailed(solve);
    // solve is passed by value, because credit_and_residual replaces its requests for the second
    // solve.
    SensorSchedule schedule = effect_path ? credit_and_residual(solve, *expanded, std::move(first))
                                          : std::move(first.schedule);
    mark_propagation_failures(schedule, context);
    return schedule;
}

// Returns the first failing effect's message; an empty span passes.
std::expected<void, std::string> validate_effects(std::span<const SDAEffectRequest> effects) {
    for (const SDAEffectRequest& effect : effects)
        if (auto failure = effect.validate()) return std::unexpected(*failure);
    return {};
}

// One pointer per request in order; a target named by several requests appears each time.
std::vector<const bodies::Satellite*> targets_of(std::span<const SensorTaskRequest> requests) {
    std::vector<const bodies::Satellite*> targets;
    targets.reserve(requests.size());
    for (const SensorTaskRequest& request : requests) targets.push_back(request.satellite.get());
    return targets;
}

}  // namespace

std::expected<SensorSchedule, std::string> schedule_with_context(const bodies::SensorNetwork& network,
                                                                 const SensorSchedulingContext& context,
                                                                 std::span<const SensorTaskRequest> requests,
                                                                 const SensorSchedulingOptions& options) {
    // The Dwell check runs before the targets are compared with the context.
    if (auto valid = check_dwell_cadences(requests); !valid) return std::unexpected(valid.error());
    if (auto same = check_targets_match_context(context, network, targets_of(requests)); !same)
        return std::unexpected(same.error());
    return run_sensor_scheduling(network, context, requests, options, false);
}

std::expected<SensorSchedule, std::string> schedule_requests(const bodies::SensorNetwork& network,
                                                             std::span<const SensorTaskRequest> requests,
                                                             const time::ModifiedJulianDate& start,
                                                             const time::ModifiedJulianDate& end,
                                                             const SensorSchedulingOptions& options) {
    if (auto valid = check_dwell_cadences(requests); !valid) return std::unexpected(valid.error());
    // The context is built from these same requests' targets, so no target-match check is made.
    auto context = prepare_scheduling_context(network, targets_of(requests), start, end);
    if (!context) return std::unexpected(context.error());
    return run_sensor_scheduling(network, *context, requests, options, false);
}

std::expected<SensorSchedule, std::string> schedule_effects_with_context(const bodies::SensorNetwork& network,
                                                                         const SensorSchedulingContext& context,
                                                                         std::span<const SDAEffectRequest> effects,
                                                                         const SensorSchedulingOptions& options) {
    if (auto valid = validate_effects(effects); !valid) return std::unexpected(valid.error());
    // The effects are lowered over the context's horizon before their targets are compared with
    // it.
    const LoweredEffects lowered = lower_effect_requests(effects, context.start, context.end);
    if (auto same = check_targets_match_context(context, network, targets_of(lowered.requests)); !same)
        return std::unexpected(same.error());
    return run_sensor_scheduling(network, context, lowered.requests, options, true);
}

std::expected<SensorSchedule, std::string> schedule_effects(const bodies::SensorNetwork& network,
                                                            std::span<const SDAEffectRequest> effects,
                                                            const time::ModifiedJulianDate& start,
                                                            const time::ModifiedJulianDate& end_epoch,
                                                            const SensorSchedulingOptions& options) {
    if (auto valid = validate_effects(effects); !valid) return std::unexpected(valid.error());
    // The end epoch returned by the horizon check is the one used for both lowering and context
    // preparation.
    const auto horizon_end = validate_scheduling_horizon(start, end_epoch);
    if (!horizon_end) return std::unexpected(horizon_end.error());
    const auto& end = *horizon_end;
    const LoweredEffects lowered = lower_effect_requests(effects, start, end);
    auto context = prepare_scheduling_context(network, targets_of(lowered.requests), start, end);
    if (!context) return std::unexpected(context.error());
    return run_sensor_scheduling(network, *context, lowered.requests, options, true);
}

}  // namespace tarvelo::events
