/*
 * Decides when an already scheduled look can satisfy an effect request's demand in place of a new
 * one, and folds together effect requests on one target whose single task types cover each other.
 * look_covers holds the coverage rule that both other functions use. find_shared_credit scans the
 * caller's candidate lists in order and returns the first free, covering, admitted look together
 * with the credit it earns. merge_same_target_demand rewrites the request list in place: it clears
 * a donor's task types, points the donor at its host and moves its weight onto that host.
 */
#include "events/sensor_schedule/look_substitution.hpp"

#include <algorithm>
#include <map>
#include <string>

namespace tarvelo::events {
namespace {

// An index is taken when any entry of either list names it, whatever its credit kind.
bool taken(std::size_t index, std::span<const LookCredit> credited, std::span<const LookCredit> reserved) {
    const auto same = [index](const LookCredit& credit) { return credit.first == index; };
    return std::ranges::any_of(credited, same) || std::ranges::any_of(reserved, same);
}

// An absent bound imposes nothing; a present allow-list must name the look's sensor id.
bool admitted(const SensorTaskRequest& request, const ScheduledSensorTask& look) {
    if (request.earliest_start && look.start < *request.earliest_start) return false;
    if (request.allowed_sensors && std::ranges::find(*request.allowed_sensors, look.sensor.id) ==
                                       request.allowed_sensors->end())
        return false;
    return true;
}

}  // namespace

bool look_covers(const SensorTaskType& requested, const SensorTaskType& look) {
    const SensorTaskKind want = requested.kind();
    const SensorTaskKind have = look.kind();
    switch (want) {
        case SensorTaskKind::Sample: return have == SensorTaskKind::Sample || have == SensorTaskKind::Dwell;
        case SensorTaskKind::Dwell:
            // For example, a requested dwell of 60 seconds is covered by a 90-second look but not
            // by a 45-second one.
            return have == SensorTaskKind::Dwell && std::get<TaskDwell>(look.variant).duration.in_seconds() >=
                                                        std::get<TaskDwell>(requested.variant).duration.in_seconds();
        case SensorTaskKind::TimeSearch: {
            if (have != SensorTaskKind::TimeSearch) return false;
            const time::TimeSpan& a = std::get<TaskTimeSearch>(requested.variant).window;
            const time::TimeSpan& b = std::get<TaskTimeSearch>(look.variant).window;
            // The windows are compared field by field and must match exactly, so a longer
            // TimeSearch does not cover a shorter one.
            return a.days == b.days && a.nanoseconds == b.nanoseconds;
        }
        case SensorTaskKind::GridSearch: return have == SensorTaskKind::GridSearch;
        case SensorTaskKind::Resolve:
            return have == SensorTaskKind::Sample || have == SensorTaskKind::Dwell || have == SensorTaskKind::Resolve;
    }
    return false;
}

std::optional<LookCredit> find_shared_credit(const SensorTaskRequest& request, const SensorTaskType& requested,
                                             std::span<const std::size_t> same_target,
                                             std::span<const std::size_t> collateral,
                                             std::span<const ScheduledSensorTask> looks,
                                             std::span<const LookCredit> credited,
                                             std::span<const LookCredit> reserved) {
    // Only mission-effect requests take credit from shared looks.
    if (!request.mission_effect) return std::nullopt;
    for (const std::size_t index : same_target) {
        if (taken(index, credited, reserved)) continue;
        const ScheduledSensorTask& look = looks[index];
        if (!look_covers(requested, look.task.task_type) || !admitted(request, look)) continue;
        // Backfill is tested before the source check, so a backfill look earns credit even when it
        // came from this same source request.
        if (look.provenance == SensorTaskProvenance::Backfill) return LookCredit{index, CreditKind::Opportunistic};
        // A look made for this same source request is the request's own demand, so the scan moves
        // on.
        if (look.task.source_request_index == request.source_request_index) continue;
        return LookCredit{index, CreditKind::Contributing};
    }
    // Collateral looks skip look_covers; only the time and sensor admission applies, and only
    // Sample demand reaches them.
    if (requested.kind() != SensorTaskKind::Sample) return std::nullopt;
    for (const std::size_t index : collateral) {
        if (taken(index, credited, reserved)) continue;
        if (admitted(request, looks[index])) return LookCredit{index, CreditKind::Collateral};
    }
    return std::nullopt;
}

void merge_same_target_demand(std::vector<SensorTaskRequest>& requests) {
    // Indices are pushed in ascending order, so each group lists its members from lowest index up;
    // the mutual-pair rule below relies on this.
    std::map<std::string, std::vector<std::size_t>> groups;
    std::size_t eligible = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Only single-type effect requests take part, so a host's front() is its whole demand.
        if (!requests[i].mission_effect || requests[i].task_types.size() != 1) continue;
        groups[requests[i].satellite->id].push_back(i);
        ++eligible;
    }
    // The count spans all groups, so this only skips work when no pair can exist anywhere.
    if (eligible < 2) return;
    std::vector<bool> absorbed(requests.size(), false), host(requests.size(), false);
    // The host's allow-list must lie inside the donor's (no donor list admits any host).
    const auto allowed = [](const SensorTaskRequest& donor, const SensorTaskRequest& h) {
        if (!donor.allowed_sensors) return true;
        if (!h.allowed_sensors) return false;
        return std::ranges::all_of(*h.allowed_sensors, [&](const std::string& id) {
            return std::ranges::find(*donor.allowed_sensors, id) != donor.allowed_sensors->end();
        });
    };
    for (const auto& [target, members] : groups) {
        for (const std::size_t d : members) {
            // Hosts never donate and absorbed requests never host, so absorption never chains; a
            // request with an earliest start neither donates nor hosts.
            if (absorbed[d] || host[d] || requests[d].earliest_start) continue;
            SensorTaskRequest& donor = requests[d];
            for (const std::size_t h : members) {
                if (h == d || absorbed[h] || requests[h].earliest_start) continue;
                SensorTaskRequest& candidate = requests[h];
                if (candidate.source_request_index == donor.source_request_index) continue;
                const SensorTaskType& look = candidate.task_types.front();
                const SensorTaskType& demand = donor.task_types.front();
                if (!look_covers(demand, look) || !allowed(donor, candidate)) continue;
                // Example: Samples at indices 2 and 5 cover each other; with d=2, h=5 is skipped,
                // then with d=5, h=2 hosts, so 5 is absorbed into 2.
                if (h > d && look_covers(look, demand)) continue;  // the later of a mutual pair is absorbed
                donor.absorbed_task_type = demand;
                donor.task_types.clear();
                donor.absorbed_into = static_cast<std::uint32_t>(h);
                absorbed[d] = true;
                host[h] = true;
                // The host keeps the smaller priority value; the break gives each donor one host,
                // while a host may take several donors.
                candidate.absorbed_effect_weight += donor.effect_weight;
                candidate.priority = std::min(candidate.priority, donor.priority);
                break;
            }
        }
    }
}

}  // namespace tarvelo::events
