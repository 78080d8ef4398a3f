#pragma once
// Access over a whole constellation: the members' cached ephemerides in identifier order, and
// the horizon passes of every member over a list of ground sites.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/satellite/horizon_access.hpp"
#include "elements/ephemeris.hpp"

namespace tarvelo::bodies {

// Deep copies of every member's cached ephemeris, ascending by identifier (byte-wise), so that
// later parallel work needs nothing of the constellation. Fails, naming the first member in that
// order without a cache, when any has none.
[[nodiscard]] std::expected<std::vector<elements::Ephemeris>, std::string> collect_sorted_constellation_ephemerides(
    const Constellation& constellation);

// What every horizon task reads: the window, the sites and their states on the shared grid, and
// the gates of the report.
struct ConstellationHorizonContext {
    std::span<const elements::GeodeticPosition> observers;
    const ObserverGrid& grid;
    HorizonAccessReport empty_report;  // window and gates, no accesses
};

// One outcome per member of the chunk: its windows grouped by site in site order, or the first
// error (which drops the windows already found for that member).
[[nodiscard]] std::vector<std::expected<std::vector<HorizonAccess>, std::string>>
constellation_horizon_access_parallel_body(std::span<const Satellite* const> chunk,
                                           const ConstellationHorizonContext& context);

// Every member (ascending identifier) over every site, members run in chunks on the pool; a
// failing member is skipped with a log record. Fails only as the observer grid does.
[[nodiscard]] std::expected<HorizonAccessReport, std::string> constellation_horizon_access_report(
    const Constellation& constellation, std::span<const elements::GeodeticPosition> observers,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double min_elevation,
    const time::TimeSpan& min_duration);

}  // namespace tarvelo::bodies
