/*
 * Builds one AchievedEffect per request, in request order, by crediting committed looks and
 * scoring the result. Each demanded task type first claims a Goal look of identical identity from
 * per-identity queues, so a dedicated look serves only the first request asking for it. Leftover
 * demands, plus any absorbed type, then seek shared credit among looks on the same target and
 * collateral captures, with earlier shared credits of the same source request passed as held.
 * Quality starts as the credited fraction of the demand and is replaced for Discrimination and
 * Characterization goals. Custody goals are rescored in a final pass once every request's first
 * look is known.
 */
#include "events/sensor_schedule/achieved_effect.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "events/sensor_schedule/identity_queues.hpp"
#include "events/sensor_schedule/look_substitution.hpp"
#include "events/sensor_schedule/sda_effect_request.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::events {
namespace {

// The identity of a demand task: the type with its parameters, occurrence, source request,
// priority, stamped weight (as bits) and target.
struct TaskIdentity {
    SensorTaskType type;
    std::optional<std::uint32_t> occurrence_index;
    std::optional<std::uint32_t> source_request_index;
    std::uint32_t priority;
    // Weights are compared as raw bits, so defaulted equality is exact bit for bit.
    std::uint64_t weight_bits;
    std::string target_id;
    bool operator==(const TaskIdentity&) const = default;
    [[nodiscard]] auto file() const { return std::pair(source_request_index, occurrence_index); }
};

TaskIdentity identity_of(const SensorTask& task) {
    return {task.task_type, task.occurrence_index, task.source_request_index, task.priority,
            std::bit_cast<std::uint64_t>(task.effect_weight), task.target->id};
}

using DedicatedIndex = IdentityQueues<TaskIdentity, std::size_t>;

DedicatedIndex index_dedicated_looks(std::span<const ScheduledSensorTask> looks) {
    DedicatedIndex index;
    for (std::size_t p = 0; p < looks.size(); ++p) {
        // Only Goal looks can be dedicated credit; each queue holds look positions in ascending
        // order, so the earliest matching position is claimed first.
        if (looks[p].provenance != SensorTaskProvenance::Goal) continue;
        index.at(identity_of(looks[p].task)).push_back(p);
    }
    return index;
}

double seconds_of(const time::TimeSpan& span) { return span.in_seconds(); }

double quality_of(const SolveContext& context, const SensorTaskRequest& request,
                  std::span<const ScheduledSensorTask> looks, const std::vector<LookCredit>& credits, double base) {
    // With no credits or no mission effect the quality is just the coverage fraction.
    if (credits.empty() || !request.mission_effect) return base;
    const auto& effect = request.mission_effect->variant;
    if (const auto* discrimination = std::get_if<EffectDiscrimination>(&effect)) {
        // Credits are sorted by look position before this call, so this is the credited look with
        // the lowest position.
        const ScheduledSensorTask& first = looks[credits.front().first];
        const std::optional<double> resolution = first.sensor.angular_resolution;
        // A missing, non-positive or non-finite resolution, missing access data or no slant range
        // yields 0 rather than the base fraction.
        if (!resolution || !(*resolution > 0.0 && std::isfinite(*resolution)) || !context.access) return 0.0;
        const auto range = first_window_slant_range(*context.access, first.sensor.id, first.task.target->id);
        if (!range) return 0.0;
        // theta is the angle the required separation subtends at the slant range; 10 m at 1000 m
        // gives 0.01 rad, and a 0.002 rad resolution scores (0.01 − 0.002)/0.01 = 0.8, while a
        // resolution at or above theta scores 0.
        const double theta = *range > 0.0 ? discrimination->minimum_separation / *range : 0.0;
        if (!(theta > 0.0 && std::isfinite(theta))) return 0.0;
        return std::clamp((theta - *resolution) / theta, 0.0, 1.0);
    }
    if (const auto* characterization = std::get_if<EffectCharacterization>(&effect)) {
        // Only credited Dwell looks add arc; Sample and other look kinds contribute nothing.
        double arc = -0.0;
        for (const LookCredit& credit : credits) {
            const ScheduledSensorTask& look = looks[credit.first];
            if (look.task.task_type.kind() == SensorTaskKind::Dwell)
                arc += seconds_of(std::get<TaskDwell>(look.task.task_type.variant).duration);
        }
        arc = time::TimeSpan::from_seconds(arc).in_seconds();
        const double required = seconds_of(characterization->required_arc);
        // A non-positive requirement counts as met; otherwise two 300 s dwells against 900 s give
        // 600/900 ≈ 0.667.
        if (required <= 0.0) return 1.0;
        return std::clamp(arc / required, 0.0, 1.0);
    }
    return base;
}

// A Characterization its dwells cannot meet: an arc above the chunk cap, or a negative one,
// which lowers to no dwell and would otherwise count as met by no look at all.
bool characterization_unmet(const SensorTaskRequest& request) {
    if (!request.mission_effect) return false;
    const auto* c = std::get_if<EffectCharacterization>(&request.mission_effect->variant);
    if (!c) return false;
    const double arc = seconds_of(c->required_arc);
    // With 300 s chunks and a 100,000-chunk cap, any arc above 30,000,000 s is unmet: 30,000,001 s
    // rounds up to 100,001 chunks.
    return arc < 0.0 || (arc > 0.0 && std::ceil(arc / CHARACTERIZATION_CHUNK_SECONDS) > CHARACTERIZATION_MAX_CHUNKS);
}

// A Custody request with at least one credited look: scored by the predicted position error at
// its first contributing look.
struct CustodyEntry {
    // Indexes both requests and effects, which stay aligned because exactly one effect is pushed
    // per request.
    std::size_t request;
    std::size_t first_look;
    double max_position_error;
};

// The error grows at the target's rate from the previous custody-relevant look on the same target
// (Sample or Dwell looks and collateral captures), or from the horizon start.
void score_custody(const SolveContext& context, std::span<const SensorTaskRequest> requests,
                   std::span<const ScheduledSensorTask> looks, const CollateralCaptures& captures,
                   const std::vector<CustodyEntry>& entries, std::vector<AchievedEffect>& effects) {
    // Without a horizon or any Custody entry, Custody requests keep the quality set by quality_of.
    if (!context.horizon || entries.empty()) return;
    const auto& [start, end] = *context.horizon;
    // Grouping by target id computes one covariance growth per target, from the first entry's
    // satellite.
    std::map<std::string, std::vector<const CustodyEntry*>> by_target;
    for (const CustodyEntry& e : entries) by_target[requests[e.request].satellite->id].push_back(&e);
    for (const auto& [target, group] : by_target) {
        const bodies::Satellite& satellite = *requests[group.front()->request].satellite;
        const auto growth = custody_growth(custody_covariance_probe(satellite, start, end), start, end);
        // Without a growth model the whole group keeps its earlier qualities.
        if (!growth) continue;
        const auto [sigma0, rate] = *growth;
        std::vector<std::size_t> relevant;
        for (std::size_t p = 0; p < looks.size(); ++p) {
            const SensorTaskKind kind = looks[p].task.task_type.kind();
            if (looks[p].task.target->id == target && (kind == SensorTaskKind::Sample || kind == SensorTaskKind::Dwell))
                relevant.push_back(p);
        }
        if (const auto k = captures.find(target); k != captures.end())
            relevant.insert(relevant.end(), k->second.begin(), k->second.end());
        // Ordered by start time, ties by look position, so the gap walk below is chronological and
        // repeatable.
        std::ranges::stable_sort(relevant, [&](std::size_t a, std::size_t b) {
            if (!(looks[a].start == looks[b].start)) return looks[a].start < looks[b].start;
            return a < b;
        });
        time::ModifiedJulianDate previous = start;
        for (const std::size_t p : relevant) {
            const auto gap = looks[p].start.sub(previous);
            // Error grows linearly from sigma0 over the gap since the previous relevant look:
            // sigma0 100 m, rate 0.1 m/s and a 1000 s gap give 200 m, and a 400 m limit then
            // scores 1 − 200/400 = 0.5. A failed subtraction yields NaN, and NaN or anything below
            // sigma0 falls back to sigma0.
            double error = sigma0 + std::max(gap ? gap->in_seconds() : std::nan(""), 0.0) * rate;
            if (std::isnan(error) || error < sigma0) error = sigma0;
            for (const CustodyEntry* e : group) {
                // Only entries whose first credited look is this look are scored; an entry whose
                // first look is not custody-relevant keeps its earlier quality.
                if (e->first_look != p) continue;
                const double limit = e->max_position_error;
                // A non-finite error or a non-positive limit scores 0.
                effects[e->request].achieved_quality =
                    !std::isfinite(error) ? 0.0 : (limit > 0.0 ? std::clamp(1.0 - error / limit, 0.0, 1.0) : 0.0);
            }
            // previous advances on every relevant look, scored or not, so each gap spans
            // consecutive observations of the target.
            previous = looks[p].start;
        }
    }
}

}  // namespace

std::vector<AchievedEffect> build_achieved_effects(const SolveContext& context,
                                                   std::span<const SensorTaskRequest> requests,
                                                   std::span<const ScheduledSensorTask> looks,
                                                   const CollateralCaptures& captures) {
    DedicatedIndex dedicated = index_dedicated_looks(looks);
    // Built once, on the first request with unmatched demand, mapping each target id to every look
    // position on it.
    std::optional<std::map<std::string, std::vector<std::size_t>>> same_target;
    // Shared credits already given per source request; entries are only added for requests with a
    // source index, so requests without one always see an empty held list.
    std::map<std::optional<std::uint32_t>, std::vector<LookCredit>> reserved;
    std::vector<AchievedEffect> effects;
    effects.reserve(requests.size());
    std::vector<CustodyEntry> custody;
    for (const SensorTaskRequest& request : requests) {
        parallel::checkpoint();
        std::vector<LookCredit> credits;
        std::vector<SensorTaskType> unmatched;
        for (const SensorTaskType& type : request.task_types) {
            // Built from the request the same way identity_of reads a lowered task, so a demand
            // matches only a look lowered with the same type, occurrence, source, priority, weight
            // bits and target.
            const TaskIdentity key{type, request.occurrence_index, request.source_request_index, request.priority,
                                   std::bit_cast<std::uint64_t>(request.task_effect_weight()), request.satellite->id};
            auto* queue = dedicated.find(key);
            if (queue && !queue->empty()) {
                credits.emplace_back(queue->front(), CreditKind::Dedicated);
                // Popping keeps any later request from claiming the same dedicated look.
                queue->pop_front();
            } else {
                unmatched.push_back(type);
            }
        }
        if (request.absorbed_task_type) unmatched.push_back(*request.absorbed_task_type);
        if (!unmatched.empty()) {
            if (!same_target) {
                same_target.emplace();
                for (std::size_t p = 0; p < looks.size(); ++p) (*same_target)[looks[p].task.target->id].push_back(p);
            }
            static const std::vector<std::size_t> none;
            const auto s = same_target->find(request.satellite->id);
            const auto k = captures.find(request.satellite->id);
            const std::vector<std::size_t>& same = s == same_target->end() ? none : s->second;
            const std::vector<std::size_t>& collateral = k == captures.end() ? none : k->second;
            const auto r = reserved.find(request.source_request_index);
            // A copy taken before this request's own shared credits are appended, so it holds only
            // earlier requests' credits.
            const std::vector<LookCredit> held = r == reserved.end() ? std::vector<LookCredit>{} : r->second;
            const std::size_t m = credits.size();
            // Each demand also sees the credits gathered so far for this request, including shared
            // ones from its earlier demands.
            for (const SensorTaskType& demand : unmatched)
                if (auto credit = find_shared_credit(request, demand, same, collateral, looks, credits, held))
                    credits.push_back(*credit);
            if (request.source_request_index) {
                auto& list = reserved[request.source_request_index];
                // Only the shared credits added for this request, from position m on, are
                // reserved; dedicated ones are already removed from their queues.
                list.insert(list.end(), credits.begin() + static_cast<std::ptrdiff_t>(m), credits.end());
            }
        }
        std::ranges::stable_sort(credits, [](const LookCredit& a, const LookCredit& b) { return a.first < b.first; });

        const auto requested = request.requested_task_type_count();
        const auto committed = credits.size();
        // The credited share of the demand, capped at 1: 2 of 3 gives 0.667, and a request
        // demanding nothing counts as fully covered.
        const double base =
            requested == 0 ? 1.0 : std::min(1.0, static_cast<double>(committed) / static_cast<double>(requested));
        const double quality = quality_of(context, request, looks, credits, base);
        // effects.size() is this request's index, since its effect is pushed at the end of this
        // iteration.
        if (const auto* goal = request.mission_effect ? std::get_if<EffectCustody>(&request.mission_effect->variant)
                                                      : nullptr;
            goal && !credits.empty())
            custody.push_back({effects.size(), credits.front().first, goal->max_position_error});
        // Full coverage is not enough: a truncated cadence or an unmeetable characterization arc
        // leaves the request unsatisfied whatever the credit count.
        const bool satisfied = !request.cadence_truncated && !characterization_unmet(request) && committed >= requested;

        AchievedEffect effect{request, {}, {}, quality, satisfied};
        for (const LookCredit& credit : credits) {
            effect.contributing_tasks.push_back(looks[credit.first]);
            effect.credit_kinds.push_back(credit.second);
        }
        effects.push_back(std::move(effect));
    }
    score_custody(context, requests, looks, captures, custody, effects);
    return effects;
}

}  // namespace tarvelo::events
