// The coverage-grid and sensor-placement methods of Satellite and Constellation: arguments
// converted in signature order and copied, then one core call with the lock released under a
// shared borrow of self, which logs its progress and stops on an interrupt.
#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/access_classes.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "events/sensor_placement/body_placement.hpp"

namespace tarvelo::py {
namespace {

using bindings::interruptible;
using bodies::BistaticLinkBudget;
using bodies::Constellation;
using bodies::Satellite;
using bodies::Sensor;
using bodies::Transmitter;
using elements::GeodeticPosition;
using events::CoverageMetric;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// "Satellite.get_coverage_grid" and the like: the call's name in its progress records.
template <typename Body>
std::string label_of(const char* method) {
    // The prefix is chosen by an exact type test, so any Body other than Satellite is labelled as
    // a Constellation. For example, label_of<Constellation>("get_coverage_grid") gives
    // "Constellation.get_coverage_grid".
    return std::string(std::is_same_v<Body, Satellite> ? "Satellite." : "Constellation.") + method;
}

// (sites, start, end, step, metric, min_observations) from position `first` on.
struct GridArgs {
    // Candidate sites, in the caller's order.
    std::vector<GeodeticPosition> sites;
    // Filled from three consecutive positions: start, then end, then step.
    events::CoverageWindow window;
    CoverageMetric metric;
    std::uint32_t min_observations;
};
// Reads six consecutive positions from `first`. For the grid call `first` is 1, so sites is 1,
// start 2, end 3, step 4, metric 5 and min_observations 6. The two get_or defaults,
// UniqueSatellitesCovered and 1, correspond to the optional "metric" and "min_observations"
// entries of the parameter lists.
GridArgs grid_args(const Args& a, std::size_t first) {
    GridArgs g;
    g.sites = a.get<std::vector<GeodeticPosition>>(first);
    g.window.start = a.get<ModifiedJulianDate>(first + 1);
    g.window.end = a.get<ModifiedJulianDate>(first + 2);
    g.window.step = a.get<Duration>(first + 3);
    g.metric = a.get_or<CoverageMetric>(first + 4, CoverageMetric::UniqueSatellitesCovered);
    g.min_observations = a.get_or<std::uint32_t>(first + 5, 1);
    return g;
}

// The bistatic pair (transmitters, link_budget) at positions i and i + 1.
struct Illumination {
    std::vector<Transmitter> transmitters;
    std::optional<BistaticLinkBudget> link_budget;
};
// Both members are optional. Without transmitters the vector is empty, and without a link budget
// the optional is empty.
Illumination illumination(const Args& a, std::size_t i) {
    return {a.get_or<std::vector<Transmitter>>(i, {}), a.get_or<std::optional<BistaticLinkBudget>>(i + 1, std::nullopt)};
}
// The pointer points into `l`, so `l` must stay alive until the core call that receives it
// returns. Each caller keeps it as a local that outlives the interruptible call.
const BistaticLinkBudget* budget_of(const Illumination& l) { return l.link_budget ? &*l.link_budget : nullptr; }

template <typename Body>
events::CoverageGrid coverage_grid(PyObject* self, const Args& a) {
    // The shared borrow is held until the function returns. That includes the core call that runs
    // with the lock released, so `body` is read only while self is borrowed.
    SharedBorrow borrowed(borrow_of<Body>(self));
    const auto sensor = a.get<Sensor>(0);
    const GridArgs g = grid_args(a, 1);
    // Position 7 follows the seven grid positions 0 to 6, so transmitters is 7 and link_budget is
    // 8.
    const Illumination l = illumination(a, 7);
    // This reference is taken after the borrow and is used only while `borrowed` lives.
    const Body& body = value_of<Body>(self);
    // The lambda captures locals by reference, and they all live until this return. value_or_raise
    // turns an error result from interruptible into a Python exception.
    return value_or_raise(interruptible(label_of<Body>("get_coverage_grid"), [&] {
        return events::get_coverage_grid(body, sensor, g.sites, g.window, g.metric, g.min_observations,
                                         l.transmitters, budget_of(l));
    }));
}

template <typename Body>
events::SensorPlacementReport placement(PyObject* self, const Args& a) {
    // Same borrow-first order as coverage_grid, so the body stays shared-borrowed through the
    // released-lock core call.
    SharedBorrow borrowed(borrow_of<Body>(self));
    const auto sensors = a.get<std::vector<Sensor>>(0);
    const GridArgs g = grid_args(a, 1);
    // Placement options take metric and min_observations from the grid arguments. allow_multisite
    // comes from position 7 (default false) and co_detection_bonus from position 8 (default 1.0),
    // matching PLACEMENT_PARAMS.
    events::PlacementOptions options;
    options.metric = g.metric;
    options.min_observations = g.min_observations;
    options.allow_multisite = a.get_or<bool>(7, false);
    options.co_detection_bonus = a.get_or<double>(8, 1.0);
    // After the two placement options, transmitters sits at 9 and link_budget at 10.
    const Illumination l = illumination(a, 9);
    const Body& body = value_of<Body>(self);
    return value_or_raise(interruptible(label_of<Body>("optimize_sensor_locations"), [&] {
        return events::optimize_sensor_locations(body, sensors, g.sites, g.window, options, l.transmitters,
                                                 budget_of(l));
    }));
}

// This method exists only on Constellation. It reads no illumination pair, so it takes only the
// seven grid positions 0 to 6 and calls the core without transmitters or a link budget.
std::vector<events::CoverageGrid> coverage_grids(PyObject* self, const Args& a) {
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const auto sensors = a.get<std::vector<Sensor>>(0);
    const GridArgs g = grid_args(a, 1);
    const Constellation& c = value_of<Constellation>(self);
    return value_or_raise(interruptible("Constellation.get_coverage_grids", [&] {
        return events::get_coverage_grids(c, sensors, g.sites, g.window, g.metric, g.min_observations);
    }));
}

// Entry order must match the positions coverage_grid reads: sensor 0, sites 1 to step 4, metric 5,
// min_observations 6, transmitters 7, link_budget 8. Reordering these entries without changing the
// reads would feed values to the wrong argument.
constexpr std::initializer_list<Param> GRID_PARAMS = {
    req("sensor"), req("sites"), req("start"), req("end"), req("step"), opt("metric", "..."),
    opt("min_observations", "1"), opt("transmitters", "..."), opt("link_budget", "None")};
// Seven entries, matching positions 0 to 6 read by coverage_grids.
constexpr std::initializer_list<Param> GRIDS_PARAMS = {req("sensors"), req("sites"), req("start"), req("end"),
                                                       req("step"), opt("metric", "..."), opt("min_observations", "1")};
// Eleven entries, matching positions 0 to 10 read by placement.
constexpr std::initializer_list<Param> PLACEMENT_PARAMS = {
    req("sensors"), req("sites"), req("start"), req("end"), req("step"), opt("metric", "..."),
    opt("min_observations", "1"), opt("allow_multisite", "False"), opt("co_detection_bonus", "1.0"),
    opt("transmitters", "..."), opt("link_budget", "None")};

// Shared by the Satellite and Constellation forms of get_coverage_grid.
constexpr const char* GRID_DOC =
    "Scores each candidate site (GeodeticPosition) by how well `sensor`, placed there and steerable (its "
    "maximum_target_angle lifted to pi), observes the targets over [start, end] (targets sampled and passes "
    "sought every step, so a pass shorter than step may be missed); "
    "one score per site in site order, coordinates in degrees. metric defaults to "
    "CoverageMetric.UniqueSatellitesCovered; a target counts as covered with at least min_observations windows. "
    "With a link_budget, transmitters and sites the test is bistatic. Releases the interpreter lock; stops within a "
    "second on Ctrl-C (KeyboardInterrupt).";
// Shared by the Satellite and Constellation forms of optimize_sensor_locations.
constexpr const char* PLACEMENT_DOC =
    "Chooses a site for each sensor among the candidate sites: all at the single best site, or with "
    "allow_multisite one distinct site each, chosen greedily in sensor order. metric is the objective "
    "(MultiSensorCoverage weighs co-detections by co_detection_bonus); with a link_budget and transmitters the "
    "test is bistatic. ValueError without sensors, without sites, or with fewer sites than sensors in multisite "
    "mode. Releases the interpreter lock; stops within a second on Ctrl-C (KeyboardInterrupt).";

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Satellite gets two coverage methods. Constellation gets the same two under the same names, plus
// get_coverage_grids.
std::vector<PyMethodDef> satellite_coverage_methods() {
    using namespace TARVELO_FILE_LOCAL;
    return {method<"get_coverage_grid", coverage_grid<Satellite>>(GRID_PARAMS, GRID_DOC),
            method<"optimize_sensor_locations", placement<Satellite>>(PLACEMENT_PARAMS, PLACEMENT_DOC)};
}

// The Constellation list adds get_coverage_grids between the two methods it shares with Satellite,
// with its docstring written inline.
std::vector<PyMethodDef> constellation_coverage_methods() {
    using namespace TARVELO_FILE_LOCAL;
    return {method<"get_coverage_grid", coverage_grid<Constellation>>(GRID_PARAMS, GRID_DOC),
            method<"get_coverage_grids", coverage_grids>(
                GRIDS_PARAMS,
                "The monostatic CoverageGrid of each sensor over the same sites, in sensor order; the targets, "
                "the shared precompute and every site's ephemeris are built once for all sensors, and each grid "
                "equals get_coverage_grid for that sensor alone. Releases the interpreter lock; stops within a second "
                "on Ctrl-C (KeyboardInterrupt)."),
            method<"optimize_sensor_locations", placement<Constellation>>(PLACEMENT_PARAMS, PLACEMENT_DOC)};
}

}  // namespace tarvelo::py
