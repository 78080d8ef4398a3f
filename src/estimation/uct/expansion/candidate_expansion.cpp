/*
 * Provides the helpers of the gate-and-refit loop. Each iteration calls them in a fixed order:
 * predict_pending propagates the fit to the pending observations, the gate filters them,
 * drop_second_sightings removes detections the candidate cannot also hold, and collect_fit_list
 * assembles the refit input.
 */
#include "estimation/uct/expansion/candidate_expansion.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <tuple>

#include "bodies/satellite/numerical_cache.hpp"
#include "estimation/uct/sightings_at_once.hpp"

namespace tarvelo::estimation {

FitList collect_fit_list(std::span<const std::string> held, std::span<const bodies::Observation> new_observations,
                         const ObservationIndex& index) {
    FitList list;
    for (const auto& id : held) {
        const auto it = index.find(id);
        // Held ids come first in held order, then new ones; the shared id set drops repeats. For
        // example, held {a, b} and new {b, c} give a, b, c. A held id missing from the index is
        // silently left out.
        if (it != index.end() && list.ids.insert(id).second) list.observations.push_back(*it->second);
    }
    for (const auto& o : new_observations)
        if (list.ids.insert(o.id).second) list.observations.push_back(o);
    return list;
}

std::vector<std::optional<elements::CartesianState>> predict_pending(const bodies::Satellite& satellite,
                                                                     std::span<const bodies::Observation> pending) {
    // Epoch order lets numerical integration continue from the previous state.
    std::vector<std::size_t> by_epoch(pending.size());
    for (std::size_t i = 0; i < by_epoch.size(); ++i) by_epoch[i] = i;
    // Stable sort, so observations at equal epochs keep their pending order.
    std::ranges::stable_sort(by_epoch, {}, [&](std::size_t i) { return pending[i].epoch(); });
    // Propagating a copy keeps the caller's satellite and its cached ephemeris unchanged.
    bodies::Satellite copy = satellite;
    // Only two or more observations span a window worth an ephemeris, from the earliest to the
    // latest epoch. Its result is ignored, so a failure just leaves propagation to
    // get_state_at_epoch.
    if (pending.size() >= 2)
        (void)bodies::ensure_numerical_ephemeris(copy, pending[by_epoch.front()].epoch(),
                                                 pending[by_epoch.back()].epoch());
    std::vector<std::optional<elements::CartesianState>> predicted(pending.size());
    // Each state is written at its original index, so the result stays parallel to pending even
    // though it is filled in epoch order.
    for (const std::size_t i : by_epoch) {
        auto state = copy.get_state_at_epoch(pending[i].epoch(), frames::ReferenceFrame::TEME);
        if (state) predicted[i] = std::move(*state);
    }
    return predicted;
}

void drop_second_sightings(std::vector<bodies::Observation>& passing, std::span<const std::string> held,
                           const ObservationIndex& index) {
    using Instant = std::tuple<std::int64_t, std::int64_t, time::TimeSystem, std::string>;
    const auto instant = [](const bodies::Observation& o) {
        return Instant{o.epoch().days, o.epoch().nanoseconds, o.epoch().time_system, o.sensor.id};
    };
    struct Sighting {
        const bodies::Observation* observation;
        std::optional<std::size_t> passing;  // its position among the passing ones; none when held
    };
    std::map<Instant, std::vector<Sighting>> seen;
    for (std::size_t i = 0; i < passing.size(); ++i) seen[instant(passing[i])].push_back({&passing[i], i});
    // Held observations are added only at instants some passing observation occupies; the others
    // cannot conflict.
    for (const auto& id : held)
        if (const auto it = index.find(id); it != index.end())
            if (const auto at = seen.find(instant(*it->second)); at != seen.end())
                at->second.push_back({it->second, std::nullopt});
    // A held detection of the instant leaves nothing to take there; of passing ones, the first is
    // taken when the others repeat it.
    std::vector<char> other(passing.size(), 0);
    for (std::size_t i = 0; i < passing.size(); ++i)
        for (const auto& [o, position] : seen.at(instant(passing[i]))) {
            if (position == i || !seen_together(passing[i], *o)) continue;
            // Example: passing p0 and p1 share an instant, are seen together, and are not two
            // objects at once. p0 stays, since p1 sits later; p1 is marked, since p0 sits earlier.
            // When two_objects_at_once holds, both are marked.
            if (!position || *position < i || two_objects_at_once(passing[i], *o)) other[i] = 1;
        }
    // The kept observations are moved out in their original order.
    std::vector<bodies::Observation> kept;
    for (std::size_t i = 0; i < passing.size(); ++i)
        if (!other[i]) kept.push_back(std::move(passing[i]));
    passing = std::move(kept);
}

}  // namespace tarvelo::estimation
