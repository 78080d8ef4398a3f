// Sensor access, horizon passes and field-of-view snapshots from the elements classes: the
// arguments are copied (ephemerides shared by reference count) or borrowed shared, then the core
// runs with the interpreter lock released.
#include "bindings/elements/access_methods.hpp"

#include <string_view>

#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/access_classes.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "bodies/constellation/constellation_access.hpp"
#include "bodies/sensor/sensor_access_batch.hpp"

namespace tarvelo::py {
namespace {

using bodies::Constellation;
using bodies::Satellite;
using bodies::SensorAccessReport;
using bodies::SensorConstraints;
using elements::Ephemeris;
using elements::GeodeticPosition;
using elements::HorizonState;
using elements::TopocentricState;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// ---- GeodeticPosition -----------------------------------------------------------------------

bodies::HorizonAccessReport site_horizon_access(PyObject* self, const Args& a) {
    // The satellite check comes before any other argument is read, so a wrong type fails first.
    // The site is copied out of self, while the satellite is only borrowed shared. That borrow is
    // a local kept until the function returns, so it covers the lock-free call that reads the
    // satellite through s.
    PyObject* satellite = a[0];
    if (!is_instance<Satellite>(satellite)) (void)a.get<Satellite>(0);  // the TypeError naming `satellite`
    const auto start = a.get<ModifiedJulianDate>(1);
    const auto end = a.get<ModifiedJulianDate>(2);
    const double min_elevation = a.get<double>(3);
    const time::TimeSpan min_duration = a.get<Duration>(4);
    const GeodeticPosition site = copy_of<GeodeticPosition>(self);
    SharedBorrow borrowed(borrow_of<Satellite>(satellite));
    const Satellite& s = value_of<Satellite>(satellite);
    // A failed core result becomes a raised Python exception through value_or_raise; a successful
    // one is returned as the pass report.
    return value_or_raise(without_gil([&] {
        return bodies::site_horizon_access_report(site, s, start, end, min_elevation, min_duration);
    }));
}

// Argument indices follow the registered names epoch, sensor_direction, angular_threshold, sats,
// reference_frame. sats gets the same discarded-get type check as satellite above.
bodies::FieldOfViewReport field_of_view(PyObject* self, const Args& a) {
    const auto epoch = a.get<ModifiedJulianDate>(0);
    const auto direction = a.get<elements::TopocentricElements>(1);
    const double threshold = a.get<double>(2);
    PyObject* sats = a[3];
    if (!is_instance<Constellation>(sats)) (void)a.get<Constellation>(3);  // the TypeError naming `sats`
    const auto frame = a.get<frames::ReferenceFrame>(4);
    const GeodeticPosition site = copy_of<GeodeticPosition>(self);
    // The constellation stays borrowed until return, so the reference c used inside the lock-free
    // lambda is still covered by the borrow.
    SharedBorrow borrowed(borrow_of<Constellation>(sats));
    const Constellation& c = value_of<Constellation>(sats);
    return value_or_raise(
        without_gil([&] { return bodies::field_of_view_report(site, epoch, direction, threshold, c, frame); }));
}

// ---- TopocentricState and HorizonState --------------------------------------------------------

struct AccessWindow {
    // Start of the access window, read from argument 1.
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    // Sensor constraints, read from argument 3.
    SensorConstraints constraints;
    // Empty when tracking_ephemeris was left out or given as None. When set, the handle keeps its
    // table alive for as long as this window exists.
    std::optional<EphemerisHandle> tracking;

    // Returns a raw pointer into the tracking handle's table, or nullptr when nothing is tracked.
    // The pointer is valid only while this AccessWindow lives.
    [[nodiscard]] const Ephemeris* tracked() const { return tracking ? tracking->table.get() : nullptr; }
};

// Reads arguments 1 to 4, which all three observation methods share. Argument 0, the targets,
// differs per method and is read by each caller. Elements are built in member order: start, end,
// constraints, tracking.
AccessWindow access_window(const Args& a) {
    return {a.get<ModifiedJulianDate>(1), a.get<ModifiedJulianDate>(2), a.get<SensorConstraints>(3),
            a.get_optional<std::optional<EphemerisHandle>>(4, std::nullopt)};
}

// The batch operation of each observation class, and where its constellation records go.
template <typename State>
struct Batch;
// Topocentric observations go to sensor_access_batch. The log target and prefix are handed to the
// constellation routine with each run.
template <>
struct Batch<TopocentricState> {
    static constexpr std::string_view log_target = "tarvelo::elements::topocentric_state";
    static constexpr std::string_view prefix = "TopocentricState::get_sensor_access_to_constellation: ";
    static std::expected<SensorAccessReport, std::string> run(const TopocentricState& s, std::span<const Ephemeris> t,
                                                              const AccessWindow& w) {
        return bodies::sensor_access_batch(s, t, w.start, w.end, w.constraints, w.tracked());
    }
};
// Horizon observations go to sensor_access_batch_horizon. Otherwise this is identical to the
// topocentric case, so both share one set of method bodies.
template <>
struct Batch<HorizonState> {
    static constexpr std::string_view log_target = "tarvelo::elements::horizon_state";
    static constexpr std::string_view prefix = "HorizonState::get_sensor_access_to_constellation: ";
    static std::expected<SensorAccessReport, std::string> run(const HorizonState& s, std::span<const Ephemeris> t,
                                                              const AccessWindow& w) {
        return bodies::sensor_access_batch_horizon(s, t, w.start, w.end, w.constraints, w.tracked());
    }
};

// The candidates are converted while the lock is held. Each ephemeris is copied into one
// contiguous vector only after the lock is released, because run takes a span of Ephemeris values.
// For example, three handles give three copies and a span of length 3.
template <typename State>
SensorAccessReport access_report(PyObject* self, const Args& a) {
    const auto candidates = a.get<std::vector<EphemerisHandle>>(0);
    const AccessWindow w = access_window(a);
    const State state = copy_of<State>(self);
    return value_or_raise(without_gil([&] {
        std::vector<Ephemeris> targets;
        targets.reserve(candidates.size());
        // Dereferencing the handle's table copies the ephemeris value. The reserve above means
        // these pushes never reallocate.
        for (const auto& handle : candidates) targets.push_back(*handle.table);
        return Batch<State>::run(state, targets, w);
    }));
}

// The satellite is borrowed only inside the inner block, long enough to take its ephemeris pointer
// and identifier. After that, arc keeps the ephemeris alive by reference count, so the lock-free
// run needs no borrow.
template <typename State>
SensorAccessReport access_to_satellite(PyObject* self, const Args& a) {
    PyObject* satellite = a[0];
    if (!is_instance<Satellite>(satellite)) (void)a.get<Satellite>(0);  // the TypeError naming `satellite`
    const AccessWindow w = access_window(a);
    const State state = copy_of<State>(self);
    // Stays null when the satellite has no cached ephemeris; the lambda turns that into an error
    // message naming the satellite id.
    std::shared_ptr<const Ephemeris> arc;
    std::string id;
    {
        SharedBorrow borrowed(borrow_of<Satellite>(satellite));
        arc = value_of<Satellite>(satellite).ephemeris;
        id = value_of<Satellite>(satellite).id;
    }
    return value_or_raise(without_gil([&]() -> std::expected<SensorAccessReport, std::string> {
        if (!arc)
            return std::unexpected("satellite '" + id +
                                   "' has no cached ephemeris; call cache_ephemeris(start, end, ...) first");
        // A span of length one over the satellite's single ephemeris, so the same batch routine
        // serves one target or many.
        return Batch<State>::run(state, std::span(arc.get(), 1), w);
    }));
}

// Unlike the satellite case, the constellation stays borrowed for the whole call. The core
// receives whether a tracking ephemeris was given, plus a callback that runs this observation
// class's batch on the member ephemerides it passes in.
template <typename State>
SensorAccessReport access_to_constellation(PyObject* self, const Args& a) {
    PyObject* constellation = a[0];
    // The discarded get raises the TypeError naming constellation when the object has the wrong
    // type.
    if (!is_instance<Constellation>(constellation)) (void)a.get<Constellation>(0);
    const AccessWindow w = access_window(a);
    const State state = copy_of<State>(self);
    SharedBorrow borrowed(borrow_of<Constellation>(constellation));
    const Constellation& c = value_of<Constellation>(constellation);
    return value_or_raise(without_gil([&] {
        return bodies::sensor_access_to_constellation(
            c, Batch<State>::log_target, Batch<State>::prefix, w.start, w.end, w.tracking.has_value(),
            [&](std::span<const Ephemeris> targets) { return Batch<State>::run(state, targets, w); });
    }));
}

// All three methods list start, end, constraints and tracking_ephemeris at positions 1 to 4,
// matching what access_window reads. Only the name at position 0 differs.
template <typename State>
std::vector<PyMethodDef> observation_access_methods() {
    return {
        method<"get_sensor_access_report", access_report<State>>(
            {req("candidates"), req("start"), req("end"), req("constraints"), opt("tracking_ephemeris", "None")},
            "Access windows of each Ephemeris in candidates, in order, to a sensor fixed at the observer with this "
            "observation's direction as boresight (or following tracking_ephemeris). Releases the interpreter lock."),
        method<"get_sensor_access_to_satellite", access_to_satellite<State>>(
            {req("satellite"), req("start"), req("end"), req("constraints"), opt("tracking_ephemeris", "None")},
            "The same for the cached ephemeris of one satellite."),
        method<"get_sensor_access_to_constellation", access_to_constellation<State>>(
            {req("constellation"), req("start"), req("end"), req("constraints"), opt("tracking_ephemeris", "None")},
            "The same for the cached ephemerides of every member, sorted by satellite identifier."),
    };
}

// ---- Ephemeris ------------------------------------------------------------------------------------

SensorAccessReport run_single(PyObject* self, const EphemerisHandle& target, const bodies::BoresightSource& bore,
                              const SensorConstraints& constraints) {
    // Self stays borrowed while the host's shared pointer is taken and the core runs. The target's
    // table is kept alive by the caller's EphemerisHandle local.
    SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
    const std::shared_ptr<const Ephemeris> host = value_of<EphemerisHandle>(self).table;
    return value_or_raise(
        without_gil([&] { return bodies::ephemeris_sensor_access(*host, *target.table, bore, constraints); }));
}

// Both right_ascension and declination must be present; otherwise a ValueError is raised before
// anything is computed. They become a unit vector. For example, ra = 0 and dec = 0 give (1, 0, 0),
// and dec = pi/2 gives (0, 0, 1) whatever ra is.
SensorAccessReport inertial_access(PyObject* self, const Args& a) {
    const auto bore = a.get<elements::TopocentricElements>(0);
    const auto target = a.get<EphemerisHandle>(1);
    const auto constraints = a.get<SensorConstraints>(2);
    if (!bore.right_ascension || !bore.declination)
        raise(PyExc_ValueError, "inertial bore requires right_ascension and declination");
    const double ra = *bore.right_ascension, dec = *bore.declination;
    const bodies::InertialBoresight b{
        Eigen::Vector3d(std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec))};
    return run_single(self, target, b, constraints);
}

// Azimuth and elevation become a unit vector with the elevation's sine as the third component. For
// example, az = 0 and el = 0 give (0, 1, 0), az = pi/2 gives (1, 0, 0), and el = pi/2 gives (0, 0,
// 1).
SensorAccessReport horizon_access(PyObject* self, const Args& a) {
    const auto bore = a.get<elements::HorizonElements>(0);
    const auto target = a.get<EphemerisHandle>(1);
    const auto constraints = a.get<SensorConstraints>(2);
    const double az = bore.azimuth, el = bore.elevation;
    const bodies::HorizonBoresight b{
        Eigen::Vector3d(std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el))};
    return run_single(self, target, b, constraints);
}

// The tracked boresight holds a raw pointer to the primary's table. The primary handle is a local
// here, so that table stays alive through run_single.
SensorAccessReport target_access(PyObject* self, const Args& a) {
    const auto primary = a.get<EphemerisHandle>(0);
    const auto secondary = a.get<EphemerisHandle>(1);
    const auto constraints = a.get<SensorConstraints>(2);
    return run_single(self, secondary, bodies::TrackedBoresight{primary.table.get()}, constraints);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The parameter names are listed in the same order as the indices read by site_horizon_access and
// field_of_view.
std::vector<PyMethodDef> geodetic_access_methods() {
    using namespace TARVELO_FILE_LOCAL;
    return {
        method<"get_horizon_access_report", site_horizon_access>(
            {req("satellite"), req("start"), req("end"), req("min_elevation"), req("min_duration")},
            "The passes of satellite above min_elevation [rad, in [-pi/2, pi/2]] lasting at least min_duration "
            "within [start, end]. Releases the interpreter lock."),
        method<"get_field_of_view_report", field_of_view>(
            {req("epoch"), req("sensor_direction"), req("angular_threshold"), req("sats"), req("reference_frame")},
            "The members of sats whose line of sight from this site lies within angular_threshold [rad] of "
            "sensor_direction at epoch, in identifier order. Releases the interpreter lock."),
    };
}

// Topocentric and horizon observations share one method table; only the Batch specialisation
// chosen differs.
std::vector<PyMethodDef> topocentric_access_methods() {
    using namespace TARVELO_FILE_LOCAL;
    return observation_access_methods<TopocentricState>();
}
std::vector<PyMethodDef> horizon_state_access_methods() {
    using namespace TARVELO_FILE_LOCAL;
    return observation_access_methods<HorizonState>();
}

// Each of the three methods takes the bore (or primary target), the target and the constraints at
// indices 0 to 2. Each runs on this ephemeris as host through run_single.
std::vector<PyMethodDef> ephemeris_access_methods() {
    using namespace TARVELO_FILE_LOCAL;
    return {
        method<"get_inertial_sensor_access", inertial_access>(
            {req("bore"), req("target"), req("constraints")},
            "Windows in which target is visible to a sensor on this host with a boresight fixed inertially "
            "(TopocentricElements right ascension and declination)."),
        method<"get_horizon_sensor_access", horizon_access>(
            {req("bore"), req("target"), req("constraints")},
            "The same with a boresight fixed in the host's local horizon frame (HorizonElements azimuth, "
            "elevation)."),
        method<"get_target_sensor_access", target_access>(
            {req("primary_target"), req("secondary_target"), req("constraints")},
            "Windows of secondary_target while the boresight follows primary_target."),
    };
}

}  // namespace tarvelo::py
