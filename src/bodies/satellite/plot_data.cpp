/*
 * Builds plot rows for one satellite by caching its TEME ephemeris over the window, then walking
 * the cached span from its first to its last stored epoch at the given step and turning each state
 * found there into a plot row.
 */
#include "bodies/satellite/plot_data.hpp"

#include "bodies/satellite/grid_epochs.hpp"

namespace tarvelo::bodies {

std::expected<elements::OrbitPlotData, std::string> satellite_plot_data(Satellite& satellite,
                                                                        const ModifiedJulianDate& start,
                                                                        const ModifiedJulianDate& end,
                                                                        const time::TimeSpan& step) {
    auto arc = satellite.cache_ephemeris(start, end, step, frames::ReferenceFrame::TEME);
    if (!arc) return std::unexpected(arc.error().message());
    const elements::Ephemeris& e = **arc;
    elements::OrbitPlotData data;
    data.satellite_id = e.satellite_id;
    // An empty cache gives data that carries only the satellite id.
    if (e.states.empty()) return data;
    const auto t0 = e.states.front().epoch, t1 = e.states.back().epoch;
    // A zero, negative or NaN step makes the walk single, so only the first cached epoch is
    // sampled.
    const bool single = !(step.in_seconds() > 0.0);
    if (!single) {
        // The count is not used: the call only refuses grids that grid_epoch_count rejects, before
        // any row is built.
        const auto rows = grid_epoch_count(t0, t1, step);
        if (!rows) return std::unexpected(rows.error().message());
    }
    for (auto t = t0; t <= t1; t = t.add_span(step)) {
        if (const auto state = e.get_state_at_epoch(t)) {
            auto row = elements::OrbitPlotState::from_state(*state);
            if (!row) return std::unexpected(row.error().message());
            data.add_state(*row);
        }
        if (single || t.add_span(step) <= t) break;  // a zero step or a saturated epoch ends the walk
    }
    return data;
}

}  // namespace tarvelo::bodies
