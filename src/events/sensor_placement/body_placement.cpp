/*
 * Scores candidate sensor sites against a single satellite or a constellation over a time window.
 * It produces either an optimized placement report or one or more coverage grids. Each entry point
 * first checks the window, step and sites, then gathers target ephemerides into a Targets record
 * that keeps them alive, and hands the raw pointers to the placement optimizer or the grid
 * calculators. The two templates serve both body kinds through the overloaded
 * placement_targets_of. A single-sensor grid goes through the placement path when a link budget,
 * transmitters and sites are all given, and is computed directly otherwise.
 */
#include "events/sensor_placement/body_placement.hpp"

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "bodies/satellite/numerical_cache.hpp"
#include "bodies/satellite/satellite_identity.hpp"
#include "bodies/window_end.hpp"
#include "common/float_text.hpp"
#include "elements/site_checks.hpp"
#include "events/coverage_grid/coverage_loops.hpp"
#include "propagation/grid_count.hpp"

namespace tarvelo::events {
namespace {

// A window, step or site that cannot be scored is refused: an all-zero grid would read as
// "nothing visible". The step is bounded like every other grid a caller sizes.
std::expected<void, std::string> check_request(std::span<const elements::GeodeticPosition> sites,
                                               const CoverageWindow& w) {
    // Compared as instants: an end written in another time system may have later fields yet be earlier.
    const auto last = bodies::end_in_start_system(w.start, w.end);
    // A failed conversion of the end into the start's time system is refused with that
    // conversion's message.
    if (!last) return std::unexpected(last.error().message());
    // Equal start and end pass, giving a zero-length span.
    if (*last < w.start)
        return std::unexpected(fmt::format("end {} is before start {}", w.end.to_iso(), w.start.to_iso()));
    const double step = w.step.in_seconds();
    // The negated form also refuses a NaN step; zero, negative and infinite steps are refused too.
    if (!(step > 0.0 && std::isfinite(step)))
        return std::unexpected(fmt::format("step must be positive, got {} s", text::plain(step)));
    const auto span = last->sub(w.start);
    if (!span) return std::unexpected(span.error().message());
    // The count helper yields nothing when span / step would exceed its limit; for example, a
    // one-day window at a 1e-6 s step is refused here before anything is sampled.
    if (!propagation::grid_epoch_count(span->in_seconds(), step))
        return std::unexpected(fmt::format("step {} s over the {} s window makes more than {} samples per target",
                                           text::plain(step), text::plain(span->in_seconds()),
                                           propagation::MAX_GRID_EPOCHS));
    // The sites are checked last, so a window error is reported before any site error.
    return elements::check_finite_sites(sites, "sites");
}

// Target ephemerides that stay alive while their references are used.
struct Targets {
    // Arcs built for a single satellite, held by value.
    std::vector<elements::Ephemeris> owned;
    // Arcs from a constellation, held by shared ownership.
    std::vector<std::shared_ptr<const elements::Ephemeris>> shared;
    // Raw pointers into whichever of the two vectors was filled. Moving a Targets keeps them valid
    // because the vector buffers move with it, but a copy would leave them pointing into the
    // source.
    std::vector<const elements::Ephemeris*> refs;
};

std::expected<Targets, std::string> placement_targets_of(const bodies::Satellite& satellite, const CoverageWindow& w) {
    // Any failure building the arcs is forwarded unchanged.
    auto arcs = bodies::coverage_ephemeris(satellite, w.start, w.end, w.step);
    if (!arcs) return std::unexpected(arcs.error());
    Targets t{std::move(*arcs), {}, {}};
    // The pointers are taken only after owned is final, so no later growth can invalidate them.
    for (const auto& arc : t.owned) t.refs.push_back(&arc);
    return t;
}

// Members that cannot be served are logged by the constellation and left out; two different
// members under one satellite id would be counted as one target.
std::expected<Targets, std::string> placement_targets_of(const bodies::Constellation& constellation, const CoverageWindow& w) {
    // The distinct-id check runs before any ephemeris is collected.
    if (auto distinct = bodies::check_distinct_satellites(constellation.satellites, bodies::member_satellite);
        !distinct)
        return std::unexpected(distinct.error());
    Targets t{{}, constellation.collect_ephemerides(w.start, w.end, w.step), {}};
    // Each pointer stays valid because the matching shared_ptr in shared keeps its ephemeris
    // alive.
    for (const auto& arc : t.shared) t.refs.push_back(arc.get());
    return t;
}

template <typename Body>
std::expected<SensorPlacementReport, std::string> place(const Body& body, std::span<const bodies::Sensor> sensors,
                                                        std::span<const elements::GeodeticPosition> sites,
                                                        const CoverageWindow& window, const PlacementOptions& options,
                                                        std::span<const bodies::Transmitter> transmitters,
                                                        const bodies::BistaticLinkBudget* link_budget) {
    // The request is validated before any ephemerides are built, so a bad window or step costs no
    // propagation.
    if (auto valid = check_request(sites, window); !valid) return std::unexpected(valid.error());
    auto targets = placement_targets_of(body, window);
    if (!targets) return std::unexpected(targets.error());
    // The optimizer receives the step in seconds and the window's own start and end.
    return optimize_sensor_locations(sensors, sites, targets->refs, window.start, window.end,
                                     window.step.in_seconds(), options, transmitters, link_budget);
}

template <typename Body>
std::expected<CoverageGrid, std::string> single_grid(const Body& body, const bodies::Sensor& sensor,
                                                     std::span<const elements::GeodeticPosition> sites,
                                                     const CoverageWindow& window, CoverageMetric metric,
                                                     std::uint32_t min_observations,
                                                     std::span<const bodies::Transmitter> transmitters,
                                                     const bodies::BistaticLinkBudget* link_budget) {
    // Bistatic case: only when a link budget, transmitters and sites are all present is the grid
    // taken from a one-sensor placement run.
    if (link_budget && !transmitters.empty() && !sites.empty()) {
        // Carries the caller's min_observations and metric into the placement run.
        const PlacementOptions options{0.0, min_observations, metric, false};
        // The single sensor is passed as a span of length one.
        auto report = place(body, std::span(&sensor, 1), sites, window, options, transmitters, link_budget);
        if (!report) return std::unexpected(report.error());
        // An empty per-sensor grid list is turned into an error instead of being indexed.
        if (report->per_sensor_grids.empty()) return std::unexpected("single-sensor coverage grid was not produced");
        // The first grid belongs to the only sensor, so it is moved out of the report.
        return std::move(report->per_sensor_grids.front());
    }
    // Monostatic path, also taken whenever sites are empty. It repeats the same checks and target
    // gathering as place.
    if (auto valid = check_request(sites, window); !valid) return std::unexpected(valid.error());
    auto targets = placement_targets_of(body, window);
    if (!targets) return std::unexpected(targets.error());
    return compute_coverage_grid(sensor, sites, targets->refs, window.start, window.end, window.step.in_seconds(),
                                 min_observations, metric);
}

}  // namespace

// Satellite overload; each arc comes from the satellite's own coverage ephemeris.
std::expected<SensorPlacementReport, std::string> optimize_sensor_locations(
    const bodies::Satellite& satellite, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const CoverageWindow& window, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget) {
    return place(satellite, sensors, sites, window, options, transmitters, link_budget);
}

// Constellation overload; members are first checked for distinct satellite ids.
std::expected<SensorPlacementReport, std::string> optimize_sensor_locations(
    const bodies::Constellation& constellation, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const CoverageWindow& window, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget) {
    return place(constellation, sensors, sites, window, options, transmitters, link_budget);
}

std::expected<CoverageGrid, std::string> get_coverage_grid(const bodies::Satellite& satellite,
                                                           const bodies::Sensor& sensor,
                                                           std::span<const elements::GeodeticPosition> sites,
                                                           const CoverageWindow& window, CoverageMetric metric,
                                                           std::uint32_t min_observations,
                                                           std::span<const bodies::Transmitter> transmitters,
                                                           const bodies::BistaticLinkBudget* link_budget) {
    // May route through the placement optimizer; see single_grid.
    return single_grid(satellite, sensor, sites, window, metric, min_observations, transmitters, link_budget);
}

std::expected<CoverageGrid, std::string> get_coverage_grid(const bodies::Constellation& constellation,
                                                           const bodies::Sensor& sensor,
                                                           std::span<const elements::GeodeticPosition> sites,
                                                           const CoverageWindow& window, CoverageMetric metric,
                                                           std::uint32_t min_observations,
                                                           std::span<const bodies::Transmitter> transmitters,
                                                           const bodies::BistaticLinkBudget* link_budget) {
    return single_grid(constellation, sensor, sites, window, metric, min_observations, transmitters, link_budget);
}

std::expected<std::vector<CoverageGrid>, std::string> get_coverage_grids(
    const bodies::Constellation& constellation, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const CoverageWindow& window, CoverageMetric metric,
    std::uint32_t min_observations) {
    // Constellation only, with no bistatic option: the grids for all sensors are computed in one
    // call over shared targets.
    if (auto valid = check_request(sites, window); !valid) return std::unexpected(valid.error());
    auto targets = placement_targets_of(constellation, window);
    if (!targets) return std::unexpected(targets.error());
    return compute_coverage_grids(sensors, sites, targets->refs, window.start, window.end, window.step.in_seconds(),
                                  min_observations, metric);
}

}  // namespace tarvelo::events
