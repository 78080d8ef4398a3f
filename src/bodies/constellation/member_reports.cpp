// Reports computed member by member on the pool: plot rows and manoeuvre events.
#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>

#include "bodies/constellation/constellation.hpp"
#include "bodies/constellation/member_dispatch.hpp"
#include "bodies/satellite/grid_epochs.hpp"
#include "bodies/window_end.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {

namespace {

using dispatch::LOG_TARGET;
using PlotOutcome = std::expected<elements::OrbitPlotData, std::string>;

// Rows sampled every `step` over the part of the window the arc spans; one failing row fails
// the member.
PlotOutcome plot_data(const std::string& key, const elements::Ephemeris& arc, const ModifiedJulianDate& start,
                      const ModifiedJulianDate& end, const time::TimeSpan& step) {
    elements::OrbitPlotData data;
    data.satellite_id = arc.satellite_id.empty() ? key : arc.satellite_id;
    if (arc.states.empty()) return data;
    // The walk compares fields, so the window as the same instants in the arc's time system.
    const auto& arc_start = arc.states.front().epoch;
    const auto from = end_in_start_system(arc_start, start);
    const auto to = end_in_start_system(arc_start, end);
    if (!from) return std::unexpected(from.error().message());
    if (!to) return std::unexpected(to.error().message());
    const auto t0 = std::max(*from, arc.states.front().epoch);
    const auto t1 = std::min(*to, arc.states.back().epoch);
    const auto rows = grid_epoch_count(t0, t1, step);
    if (!rows) return std::unexpected(rows.error().message());
    for (auto t = t0; t <= t1; t = t.add_span(step)) {
        if (const auto state = arc.get_state_at_epoch(t)) {
            auto row = elements::OrbitPlotState::from_state(*state);
            if (!row) return std::unexpected(row.error().message());
            data.add_state(*row);
        }
        if (t.add_span(step) <= t) break;  // a saturated epoch ends the walk
    }
    return data;
}

}  // namespace

std::expected<std::vector<std::pair<std::string, elements::OrbitPlotData>>, std::string> Constellation::get_plot_data(
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step) const {
    // A row holds ten doubles and its epoch's ISO text on the heap (about 160 bytes); the arc it is
    // sampled from up to about 170 bytes a state.
    constexpr double row_bytes = 330.0;
    if (auto fits = checked_grid_memory(start, end, step, satellites.size(), row_bytes); !fits)
        return std::unexpected(fits.error());
    const auto served = get_ephemeris(start, end, step);
    const auto outcomes = parallel::parallel_map<PlotOutcome>(served.size(), [&](std::size_t i) -> PlotOutcome {
        const auto& entry = served[i];
        if (const auto* failure = std::get_if<std::string>(&entry.outcome)) return std::unexpected(*failure);
        if (const auto* cached = std::get_if<ServedEphemeris::Cached>(&entry.outcome))
            return plot_data(entry.key, **cached, start, end, step);
        return plot_data(entry.key, std::get<elements::Ephemeris>(entry.outcome), start, end, step);
    });
    std::vector<std::pair<std::string, elements::OrbitPlotData>> plots;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i]) plots.emplace_back(served[i].key, *outcomes[i]);
        else TARVELO_DEBUG(LOG_TARGET, "Skipped satellite in plot-data generation: {}", outcomes[i].error());
    }
    const std::size_t skipped = outcomes.size() - plots.size();
    if (skipped)
        TARVELO_WARN(LOG_TARGET, "Orbit plot data complete: {}/{} satellites succeeded, {} skipped", plots.size(),
                     outcomes.size(), skipped);
    else
        TARVELO_INFO(LOG_TARGET, "Orbit plot data complete: {}/{} satellites succeeded", plots.size(), outcomes.size());
    return plots;
}

std::expected<std::vector<ManeuverEvent>, PropagationError> Constellation::get_maneuver_events(
    Constellation& future, const ModifiedJulianDate& start, const ModifiedJulianDate& end, double distance_threshold,
    double velocity_threshold, DevicePreference device) {
    // A table the members read that is missing fails the screen as it fails the other screens:
    // skipping the members that read it would answer "no burns" for them.
    if (auto cached = ensure_ephemeris_cache(start, end, device); !cached) return std::unexpected(cached.error());
    if (&future != this) {
        if (auto cached = future.ensure_ephemeris_cache(start, end, device); !cached)
            return std::unexpected(cached.error());
    }
    TARVELO_INFO(LOG_TARGET, "Screening {} current satellites against {} future satellites for maneuver events",
                 satellites.size(), future.satellites.size());
    // A satellite pairs with the future member of its id, whatever either is keyed by; an id that
    // names several members on a side pairs them by key, so that each keeps its own event.
    std::map<std::string_view, std::vector<const Satellite*>> future_by_id;
    for (const auto& [key, member] : future.satellites) future_by_id[member.id].push_back(&member);
    std::map<std::string_view, std::size_t> current_count;
    for (const auto& [key, member] : satellites) ++current_count[member.id];
    struct Pair {
        std::string key;
        const Satellite* now;
        const Satellite* later;
    };
    std::vector<Pair> pairs;
    for (const auto& key : sorted_keys()) {
        const Satellite& member = satellites.at(key);
        const auto same_id = future_by_id.find(member.id);
        if (same_id == future_by_id.end()) continue;
        if (current_count[member.id] == 1 && same_id->second.size() == 1) {
            pairs.push_back({key, &member, same_id->second.front()});
        } else if (const auto it = future.satellites.find(key);
                   it != future.satellites.end() && it->second.id == member.id) {
            pairs.push_back({key, &member, &it->second});
        }
    }
    TARVELO_INFO(LOG_TARGET, "{} satellites matched between current and future constellations", pairs.size());
    const auto t0 = std::chrono::steady_clock::now();
    using Outcome = std::expected<std::optional<ManeuverEvent>, PropagationError>;
    const auto outcomes = parallel::parallel_map<Outcome>(pairs.size(), [&](std::size_t i) {
        return get_maneuver_event(*pairs[i].now, *pairs[i].later, start, end, distance_threshold,
                                  velocity_threshold);
    });
    std::vector<ManeuverEvent> events;
    std::vector<std::string> skipped;
    const PropagationError* first_failure = nullptr;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& outcome = outcomes[i];
        if (outcome && *outcome) events.push_back(**outcome);
        if (outcome) continue;
        if (dispatch::is_table_error(outcome.error())) return std::unexpected(outcome.error());
        TARVELO_DEBUG(LOG_TARGET, "Skipped a maneuver candidate because {}", outcome.error().message());
        if (!first_failure) first_failure = &outcome.error();
        skipped.push_back(pairs[i].key);
    }
    TARVELO_INFO(LOG_TARGET, "Generated {} maneuver events from {} matched satellites in {:.3}s", events.size(),
                 pairs.size(), dispatch::seconds_since(t0));
    // A member whose event could not be computed is not a member without a burn: the user is told
    // which, and why.
    if (!skipped.empty())
        TARVELO_WARN(LOG_TARGET, "Skipped {} satellites in maneuver screening: {} ({}: {})", skipped.size(),
                     dispatch::named_members(skipped), skipped.front(), first_failure->message());
    return events;
}

}  // namespace tarvelo::bodies
