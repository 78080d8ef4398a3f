/*
 * Drives coverage grids. compute_coverage_grids first checks the sensor-times-site bound. It then
 * tries to build one shared access context over the targets and widens each sensor's target-angle
 * limit. Next it scores every (sensor, site) pair in parallel and turns the records into one grid
 * per sensor. The records live in one flat vector indexed sensor x sites + site, and
 * grids_by_sensor reads them back as one contiguous slice per sensor. The context is owned by
 * compute_coverage_grids and lent to the workers by pointer, so it lives until every score is
 * done.
 */
#include "events/coverage_grid/coverage_loops.hpp"

#include <fmt/format.h>

#include "bodies/sensor/observer_ephemeris.hpp"
#include "common/constants.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::events {
namespace {

constexpr std::string_view COVERAGE_LOG = "tarvelo::events::coverage_grid";

}  // namespace

std::expected<void, std::string> check_pair_count(std::size_t sensors, std::size_t sites) {
    // Comparing sensors against MAX_COVERAGE_PAIRS / sites avoids forming the product, which could
    // overflow; zero sites always pass. Example: with 1000 sites the bound is 16777 sensors
    // (integer division of 2^24), so 16778 sensors fail.
    if (sites != 0 && sensors > MAX_COVERAGE_PAIRS / sites)
        return std::unexpected(fmt::format("sites: {} sensors x {} sites exceed the limit of {} pair records", sensors,
                                           sites, MAX_COVERAGE_PAIRS));
    return {};
}

std::vector<bodies::SensorConstraints> coverage_constraints(std::span<const bodies::Sensor> sensors) {
    std::vector<bodies::SensorConstraints> out;
    out.reserve(sensors.size());
    // The copies are changed, so the caller's sensors keep their own target-angle limit.
    for (const auto& sensor : sensors) {
        out.push_back(sensor.constraints);
        out.back().maximum_target_angle = constants::PI;
    }
    return out;
}

std::optional<bodies::SharedAccessContext> shared_context_or_none(std::span<const elements::Ephemeris* const> targets,
                                                                  std::span<const bodies::Transmitter> transmitters,
                                                                  const time::ModifiedJulianDate& start,
                                                                  const time::ModifiedJulianDate& end,
                                                                  double step_seconds, std::string_view log_target,
                                                                  std::string_view prefix) {
    auto context = bodies::SharedAccessContext::build(targets, transmitters, start, end, step_seconds);
    if (context) return std::move(*context);
    // Only a debug log is written; the caller receives nullopt and goes on without the context.
    TARVELO_DEBUG(log_target, "{}: shared access context unavailable: {}", prefix, context.error());
    return std::nullopt;
}

std::expected<elements::Ephemeris, std::string> site_observer_ephemeris(const elements::GeodeticPosition& site,
                                                                        const bodies::SharedAccessContext* context,
                                                                        const time::ModifiedJulianDate& start,
                                                                        const time::ModifiedJulianDate& end,
                                                                        double step_seconds) {
    // With a context, the observer is placed on the context's epochs. Without one, a fixed ITRF
    // state at start is sampled over [start, end] on its own grid.
    const auto x = site.to_earth_fixed();
    if (context) return bodies::earth_fixed_observer_on_grid(Eigen::Vector3d(x[0], x[1], x[2]), *context);
    // Zero Earth-fixed velocity and no acceleration: a ground site does not move relative to the
    // Earth.
    const elements::CartesianState fixed{start, {x[0], x[1], x[2]}, elements::CartesianVector{}, std::nullopt,
                                         frames::ReferenceFrame::ITRF};
    return bodies::earth_fixed_observer_ephemeris(fixed, start, end, step_seconds);
}

std::vector<SiteCoverage> score_site_pairs(std::span<const elements::GeodeticPosition> sites,
                                           std::span<const bodies::SensorConstraints> constraints,
                                           const CoverageInputs& inputs, std::string_view log_target) {
    const std::size_t n = sites.size();
    // Pre-sized so that each worker only writes its own slots. Default-constructed entries are the
    // empty tallies that a failed pair keeps. Example: 3 sensors and 4 sites give 12 records, with
    // sensor 2, site 1 at 2 * 4 + 1 = 9.
    std::vector<SiteCoverage> records(constraints.size() * n);
    // Parallel over sites, not pairs. Each task writes only indices s * n + j for its own j, so no
    // two tasks touch the same record and no lock is needed.
    parallel::parallel_for(n, [&](std::size_t j) {
        const auto observer = site_observer_ephemeris(sites[j], inputs.context, inputs.start, inputs.end,
                                                      inputs.step_seconds);
        for (std::size_t s = 0; s < constraints.size(); ++s) {
            // A failed observer becomes a failed score for every sensor, so the skip is logged
            // once per sensor, like any other pair failure.
            auto scored = observer ? score_coverage_site(*observer, constraints[s], inputs)
                                   : std::expected<SiteCoverage, std::string>(std::unexpected(observer.error()));
            if (scored) {
                records[s * n + j] = std::move(*scored);
            } else {
                TARVELO_DEBUG(log_target, "coverage: skipping site {}: {}", sites[j].id, scored.error());
            }
        }
    });
    return records;
}

std::vector<CoverageGrid> grids_by_sensor(std::span<const elements::GeodeticPosition> sites,
                                          std::span<const SiteCoverage> records, std::size_t sensors,
                                          CoverageMetric metric) {
    std::vector<CoverageGrid> grids;
    grids.reserve(sensors);
    for (std::size_t s = 0; s < sensors; ++s) {
        std::vector<double> scores;
        scores.reserve(sites.size());
        // subspan(s * n, n) is sensor s's records in site order, the same layout that
        // score_site_pairs writes.
        for (const auto& record : records.subspan(s * sites.size(), sites.size())) scores.push_back(grid_score(record, metric));
        grids.push_back(make_coverage_grid(sites, std::move(scores)));
    }
    return grids;
}

std::expected<std::vector<CoverageGrid>, std::string> compute_coverage_grids(
    std::span<const bodies::Sensor> sensors, std::span<const elements::GeodeticPosition> sites,
    std::span<const elements::Ephemeris* const> targets, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double step_seconds, std::uint32_t min_observations, CoverageMetric metric) {
    // The bound is checked before the context or any record vector is allocated.
    if (auto checked = check_pair_count(sensors.size(), sites.size()); !checked) return std::unexpected(checked.error());
    // The transmitter span is empty, so the context holds no transmitters and the grids are
    // monostatic.
    const auto context = shared_context_or_none(targets, {}, start, end, step_seconds, COVERAGE_LOG, "coverage");
    const auto constraints = coverage_constraints(sensors);
    // The transmitter span is empty and the link budget is null, so every pair is scored
    // monostatically. The context pointer is null when the build failed; otherwise it points into
    // the local optional, which outlives score_site_pairs.
    const CoverageInputs inputs{targets,  start,   end, min_observations, context ? &*context : nullptr, {},
                                nullptr, step_seconds};
    const auto records = score_site_pairs(sites, constraints, inputs, COVERAGE_LOG);
    return grids_by_sensor(sites, records, sensors.size(), metric);
}

std::expected<CoverageGrid, std::string> compute_coverage_grid(const bodies::Sensor& sensor,
                                                               std::span<const elements::GeodeticPosition> sites,
                                                               std::span<const elements::Ephemeris* const> targets,
                                                               const time::ModifiedJulianDate& start,
                                                               const time::ModifiedJulianDate& end, double step_seconds,
                                                               std::uint32_t min_observations, CoverageMetric metric) {
    // std::span(&sensor, 1) views the one sensor as a span of length one, so the single grid runs
    // exactly the multi-sensor code.
    auto grids = compute_coverage_grids(std::span(&sensor, 1), sites, targets, start, end, step_seconds,
                                        min_observations, metric);
    if (!grids) return std::unexpected(grids.error());
    // front() exists because a span of one sensor yields exactly one grid.
    return std::move(grids->front());
}

}  // namespace tarvelo::events
