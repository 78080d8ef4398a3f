#pragma once
// The parallel loops of coverage grids and sensor placement: every candidate site gets its
// observer ephemeris once, and every (sensor, site) pair its SiteCoverage, on the worker pool
// with results in input order. A site or pair that cannot be evaluated is logged at debug and
// scores the empty tally; it never fails the run.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bodies/sensor/sensor.hpp"
#include "events/coverage_grid/site_coverage.hpp"

namespace tarvelo::events {

// The most (sensor, site) records one run may hold (2^24, a few GiB of tallies at most), so that
// no sensor and site count a caller passes turns into an allocation the machine cannot make.
inline constexpr std::size_t MAX_COVERAGE_PAIRS = std::size_t{1} << 24;

// Fails, naming `sites`, when sensors x sites exceeds MAX_COVERAGE_PAIRS (overflow-safe).
[[nodiscard]] std::expected<void, std::string> check_pair_count(std::size_t sensors, std::size_t sites);

// Each sensor's constraints with maximum_target_angle set to pi: a coverage site is a steerable
// sensor, so its field of view never rejects a target.
[[nodiscard]] std::vector<bodies::SensorConstraints> coverage_constraints(std::span<const bodies::Sensor> sensors);

// The shared precompute over the targets and transmitters; a failure is logged at debug as
// "{prefix}: shared access context unavailable: {}" under `log_target`, and the run goes on
// without it (every site then samples its own grid, with the same results).
[[nodiscard]] std::optional<bodies::SharedAccessContext> shared_context_or_none(
    std::span<const elements::Ephemeris* const> targets, std::span<const bodies::Transmitter> transmitters,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double step_seconds,
    std::string_view log_target, std::string_view prefix);

// A site's observer ephemeris: on the context's epochs and rotations when there is one, else on
// its own grid of `step_seconds` over [start, end].
[[nodiscard]] std::expected<elements::Ephemeris, std::string> site_observer_ephemeris(
    const elements::GeodeticPosition& site, const bodies::SharedAccessContext* context,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double step_seconds);

// Record k = sensor x sites + site. One task per site builds its observer ephemeris once and
// scores it for every sensor in turn, so no more than the running tasks' ephemerides are alive
// at once, however many sites there are. A failed site or pair logs
// "coverage: skipping site {}: {}" (the site's id, the failure text) under `log_target`, once per
// sensor, and keeps the empty tally. The caller checks the pair count first.
[[nodiscard]] std::vector<SiteCoverage> score_site_pairs(std::span<const elements::GeodeticPosition> sites,
                                                         std::span<const bodies::SensorConstraints> constraints,
                                                         const CoverageInputs& inputs, std::string_view log_target);

// One grid per sensor, in sensor order, each site scored by `metric` from its record.
[[nodiscard]] std::vector<CoverageGrid> grids_by_sensor(std::span<const elements::GeodeticPosition> sites,
                                                        std::span<const SiteCoverage> records, std::size_t sensors,
                                                        CoverageMetric metric);

// The monostatic grid of each sensor over the same sites, targets and window, scanned every
// `step_seconds`; the context and every site's ephemeris are built once for all sensors. Equal,
// sensor by sensor, to one call per sensor. Fails only on the pair bound.
[[nodiscard]] std::expected<std::vector<CoverageGrid>, std::string> compute_coverage_grids(
    std::span<const bodies::Sensor> sensors, std::span<const elements::GeodeticPosition> sites,
    std::span<const elements::Ephemeris* const> targets, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double step_seconds, std::uint32_t min_observations, CoverageMetric metric);

// The single-sensor grid.
[[nodiscard]] std::expected<CoverageGrid, std::string> compute_coverage_grid(
    const bodies::Sensor& sensor, std::span<const elements::GeodeticPosition> sites,
    std::span<const elements::Ephemeris* const> targets, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double step_seconds, std::uint32_t min_observations, CoverageMetric metric);

}  // namespace tarvelo::events
