#pragma once
// Access over a whole constellation: the members' cached ephemerides in identifier order, and
// the horizon passes of every member over a list of ground sites.
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/satellite/horizon_access.hpp"
#include "bodies/sensor/access_grid.hpp"
#include "elements/ephemeris.hpp"

namespace tarvelo::bodies {

// Deep copies of every member's cached ephemeris, ascending by identifier (byte-wise), so that
// later parallel work needs nothing of the constellation. Fails, naming the first member in that
// order without a cache, when any has none.
[[nodiscard]] std::expected<std::vector<elements::Ephemeris>, std::string> collect_sorted_constellation_ephemerides(
    const Constellation& constellation);

// What every horizon task reads: the window, a batch of sites and their states on the shared
// grid, and the gates of the report.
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

// Every member over every site, members run in chunks on the pool over one batch of sites
// (horizon_sites_per_batch) after another; a failing member is skipped with a log record.
// Windows sorted by target id, observer id, then ingress. Fails only as the observer grid does.
[[nodiscard]] std::expected<HorizonAccessReport, std::string> constellation_horizon_access_report(
    const Constellation& constellation, std::span<const elements::GeodeticPosition> observers,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double min_elevation,
    const time::TimeSpan& min_duration);

// The sensor-access report of `run` over the members' cached ephemerides (ascending identifier),
// with entry, failure and exit records under `log_target`, each text led by `prefix`.
[[nodiscard]] std::expected<SensorAccessReport, std::string> sensor_access_to_constellation(
    const Constellation& constellation, std::string_view log_target, std::string_view prefix,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, bool tracking,
    const std::function<std::expected<SensorAccessReport, std::string>(std::span<const elements::Ephemeris>)>& run);

}  // namespace tarvelo::bodies
