#pragma once
// One sensor at one candidate site against every target: the site's access windows to each
// target (monostatic, or bistatic when a link budget meets at least one transmitter), tallied
// into a SiteCoverage.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "bodies/sensor/access_margin.hpp"
#include "bodies/sensor/bistatic_link_budget.hpp"
#include "bodies/sensor/shared_access_context.hpp"
#include "elements/ephemeris.hpp"
#include "events/coverage_grid/coverage_grid.hpp"

namespace tarvelo::events {

// The detection gate of a link budget with each transmitter: (Rt Rr)max [km^2] from the
// bistatic radar equation, with the transmitters' Earth-fixed positions.
[[nodiscard]] bodies::BistaticGate bistatic_gate(std::span<const bodies::Transmitter> transmitters,
                                                 const bodies::BistaticLinkBudget& link_budget);

// What one site's evaluation reads besides its own observer ephemeris. `targets` (not null) are
// in the order the context was built from; a context must also have been built with
// `transmitters`. Bistatic exactly when a link budget is given and `transmitters` is not empty.
struct CoverageInputs {
    std::span<const elements::Ephemeris* const> targets;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    std::uint32_t min_observations = 1;
    const bodies::SharedAccessContext* context = nullptr;
    std::span<const bodies::Transmitter> transmitters;
    const bodies::BistaticLinkBudget* link_budget = nullptr;
    // The sampling step of the access scan: a pass shorter than it may fall between samples.
    double step_seconds = bodies::ACCESS_GRID_STEP_SECONDS;
};

// Windows per target summed into the tally in target order; a target counts as covered with at
// least max(1, min_observations) windows. Without a context the site samples its own grid
// and fails with "start epoch must be <= end epoch", the grid bound, or a transmitter's missing
// Earth orientation.
[[nodiscard]] std::expected<SiteCoverage, std::string> score_coverage_site(
    const elements::Ephemeris& site, const bodies::SensorConstraints& constraints, const CoverageInputs& inputs);

}  // namespace tarvelo::events
