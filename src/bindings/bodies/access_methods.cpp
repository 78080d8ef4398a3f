// Horizon passes of a satellite and of a constellation over ground sites, and seeded simulated
// observations from a satellite or a ground station: arguments converted, sites and targets
// copied, the host borrowed while the lock is released. The horizon passes log their progress
// and stop on an interrupt.
#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/ground_station.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/events/access_classes.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "bodies/constellation/constellation_access.hpp"
#include "bodies/satellite/observation_residuals.hpp"
#include "bodies/satellite/plot_data.hpp"
#include "bodies/satellite/satellite_observations.hpp"
#include "bodies/satellite/simulated_observations.hpp"
#include "common/log.hpp"

namespace tarvelo::py {
namespace {

using bindings::interruptible;
using bodies::Constellation;
using bodies::Satellite;
using elements::GeodeticPosition;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// The five positional arguments shared by the horizon methods of Satellite and Constellation, in
// the order of HORIZON_PARAMS: observers, start, end, min_elevation, min_duration.
struct HorizonArgs {
    std::vector<GeodeticPosition> observers;
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    double min_elevation;
    // Read through the Duration argument type at position 4 and held as the TimeSpan that both
    // report functions take.
    time::TimeSpan min_duration;
};

// Converts positions 0 to 4 in the order of HORIZON_PARAMS. Both callers run it before taking
// their borrow, so a bad argument raises while the host is still unborrowed.
HorizonArgs horizon_args(const Args& a) {
    return {a.get<std::vector<GeodeticPosition>>(0), a.get<ModifiedJulianDate>(1), a.get<ModifiedJulianDate>(2),
            a.get<double>(3), a.get<Duration>(4)};
}

// None for an empty site list.
PyObject* satellite_horizon_access(PyObject* self, const Args& a) {
    // Arguments are converted first, so a conversion error leaves the satellite unborrowed and
    // untouched.
    const HorizonArgs h = horizon_args(a);
    // An empty observer list returns None at once, with no borrow and no report. The constellation
    // variant has no such check and passes an empty list on to its report function.
    if (h.observers.empty()) return Py_NewRef(Py_None);
    // The shared borrow lives until the function returns. The reference s therefore stays valid
    // while the report runs inside interruptible, which is how the file's horizon passes release
    // the lock, log progress and stop on an interrupt.
    SharedBorrow borrowed(borrow_of<Satellite>(self));
    const Satellite& s = value_of<Satellite>(self);
    // The label names the Python method in the progress and interrupt handling that interruptible
    // provides.
    auto report = interruptible("Satellite.get_horizon_access_report", [&] {
        return bodies::satellite_horizon_access_report(s, h.observers, h.start, h.end, h.min_elevation,
                                                       h.min_duration);
    });
    // value_or_raise turns a failed report into a Python exception. A good report is converted
    // with to_py and returned as a new object.
    return to_py(value_or_raise(std::move(report)));
}

// Returns the C++ report by value, and the method wrapper converts it. Unlike the satellite
// variant, an empty observer list is not turned into None here.
bodies::HorizonAccessReport constellation_horizon_access(PyObject* self, const Args& a) {
    const HorizonArgs h = horizon_args(a);
    // A shared borrow is enough because the constellation is only read, through a const reference,
    // while the report runs.
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const Constellation& c = value_of<Constellation>(self);
    return value_or_raise(interruptible("Constellation.get_horizon_access_report", [&] {
        return bodies::constellation_horizon_access_report(c, h.observers, h.start, h.end, h.min_elevation,
                                                           h.min_duration);
    }));
}

// ---- Simulated observations ----------------------------------------------------------------------

using bodies::GroundStation;
using bodies::Observation;

// (sensor_id, target copy, epoch, frame, seed); the target borrowed shared for its copy.
struct OneArgs {
    // Fields follow the order of ONE_PARAMS and the positions that one_args reads. The satellite
    // and the ground station variants both use them.
    std::string sensor_id;
    // The target is converted into a Satellite value held here, so the simulation works on this
    // copy and not on the caller's object.
    Satellite target;
    ModifiedJulianDate epoch;
    frames::ReferenceFrame frame;
    // Passed unchanged to the simulator as its seed.
    std::uint64_t seed;
};
// Reads positions 0 to 4 in the order of ONE_PARAMS. A failure at any position raises before the
// simulation runs.
OneArgs one_args(const Args& a) {
    return {a.get<std::string>(0), a.get<Satellite>(1), a.get<ModifiedJulianDate>(2),
            a.get<frames::ReferenceFrame>(3), a.get<std::uint64_t>(4)};
}
// Unlike OneArgs, it carries a list of epochs and a SensorConstraints in place of a reference
// frame. MANY_DOC states that these epochs are TEME.
struct ManyArgs {
    std::string sensor_id;
    Satellite target;
    std::vector<ModifiedJulianDate> epochs;
    bodies::SensorConstraints constraints;
    std::uint64_t seed;
};
// Reads positions 0 to 4 in the order of MANY_PARAMS. An unset SensorConstraints gates nothing, as
// MANY_DOC explains.
ManyArgs many_args(const Args& a) {
    return {a.get<std::string>(0), a.get<Satellite>(1), a.get<std::vector<ModifiedJulianDate>>(2),
            a.get<bodies::SensorConstraints>(3), a.get<std::uint64_t>(4)};
}

// The satellite is borrowed exclusively because bodies::simulated_observation is passed it as a
// non-const Satellite&. The borrow is taken before the arguments are converted.
Observation satellite_simulated_observation(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    // Left non-const so that its target copy can be moved into the simulation instead of copied
    // again.
    OneArgs o = one_args(a);
    Satellite& host = value_of<Satellite>(self);
    // The call runs without the interpreter lock. It reaches only the C++ values in o and the
    // borrowed host, so no Python object is touched while the lock is released.
    return value_or_raise(without_gil([&] {
        return bodies::simulated_observation(host, o.sensor_id, std::move(o.target), o.epoch, o.frame, o.seed);
    }));
}

// Also borrows exclusively, for the same reason: the host is passed as a mutable reference to
// bodies::simulated_observations.
std::vector<Observation> satellite_simulated_observations(PyObject* self, const Args& a) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    // Const, so the target is passed by reference, not moved. The epochs and constraints are read
    // in place by the lambda.
    const ManyArgs m = many_args(a);
    Satellite& host = value_of<Satellite>(self);
    return value_or_raise(without_gil([&] {
        return bodies::simulated_observations(host, m.sensor_id, m.target, m.epochs, m.constraints, m.seed);
    }));
}

// A shared borrow suffices here because the station is passed as a const GroundStation&, unlike
// the satellite host.
Observation station_simulated_observation(PyObject* self, const Args& a) {
    SharedBorrow borrowed(borrow_of<GroundStation>(self));
    // Converted after the shared borrow is taken; the target is moved into the call just as in the
    // satellite variant.
    OneArgs o = one_args(a);
    const GroundStation& station = value_of<GroundStation>(self);
    return value_or_raise(without_gil([&] {
        return bodies::simulated_observation(station, o.sensor_id, std::move(o.target), o.epoch, o.frame, o.seed);
    }));
}

// The station counterpart of satellite_simulated_observations: a shared borrow on the host and a
// const ManyArgs read in place.
std::vector<Observation> station_simulated_observations(PyObject* self, const Args& a) {
    SharedBorrow borrowed(borrow_of<GroundStation>(self));
    const ManyArgs m = many_args(a);
    const GroundStation& station = value_of<GroundStation>(self);
    return value_or_raise(without_gil([&] {
        return bodies::simulated_observations(station, m.sensor_id, m.target, m.epochs, m.constraints, m.seed);
    }));
}

// Converts the sensor before taking the exclusive borrow, so a bad argument raises with the
// station unborrowed. push_back appends it after any existing sensors, with no check here for one
// already present.
void add_sensor(PyObject* self, const Args& a) {
    bodies::Sensor sensor = a.get<bodies::Sensor>(0);
    ExclusiveBorrow borrowed(borrow_of<GroundStation>(self));
    value_of<GroundStation>(self).sensors.push_back(std::move(sensor));
}

// ---- Observations of this satellite --------------------------------------------------------------

Observation observation_at_epoch(PyObject* self, const Args& a) {
    // Exclusive, because bodies::observation_at_epoch is given the satellite as a mutable
    // reference.
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    const auto sensor = a.get<bodies::Sensor>(0);
    const auto epoch = a.get<ModifiedJulianDate>(1);
    // The observer defaults to nullopt, which the docstring documents as the Earth's centre. The
    // frame defaults to TEME.
    const auto observer = a.get_optional<std::optional<GeodeticPosition>>(2, std::nullopt);
    const auto frame = a.get_optional<frames::ReferenceFrame>(3, frames::ReferenceFrame::TEME);
    Satellite& s = value_of<Satellite>(self);
    // Sensor, epoch, observer and frame are local C++ values, so the lambda runs without the lock
    // on them and the borrowed satellite.
    return value_or_raise(without_gil([&] { return bodies::observation_at_epoch(s, sensor, epoch, observer, frame); }));
}

// Runs fn(satellite, copied observations) without the lock under a shared borrow.
template <typename Fn>
auto with_observations(PyObject* self, const Args& a, Fn&& fn) {
    // The borrow is held while the observations are converted and while fn runs. The conversion
    // happens with the lock held, before without_gil releases it.
    SharedBorrow borrowed(borrow_of<Satellite>(self));
    const auto observations = a.get<std::vector<Observation>>(0);
    const Satellite& s = value_of<Satellite>(self);
    // Returns exactly what fn returns. Callers whose fn yields an expected wrap the result in
    // value_or_raise; residuals_per_observation returns its vector directly.
    return without_gil([&] { return fn(s, observations); });
}

// One residual per observation, from bodies::get_residuals. Any error becomes a Python exception.
std::vector<bodies::ObservationResidual> residuals(PyObject* self, const Args& a) {
    return value_or_raise(with_observations(self, a, bodies::get_residuals));
}

// None in the slot of an observation that cannot be scored, with a debug record saying why.
std::vector<std::optional<bodies::ObservationResidual>> residuals_per_observation(PyObject* self, const Args& a) {
    // Each entry of scored holds either a residual or a string giving why that observation could
    // not be scored.
    return with_observations(self, a, [](const Satellite& s, const std::vector<Observation>& observations) {
        std::vector<std::optional<bodies::ObservationResidual>> out;
        // Reserved to the input size: the loop fills one slot per entry of scored, with None
        // standing in for a failure.
        out.reserve(observations.size());
        const auto scored = bodies::get_residuals_per_observation(s, observations);
        // Index i addresses both scored and observations, so the failing observation's id can be
        // named in the debug record.
        for (std::size_t i = 0; i < scored.size(); ++i) {
            if (const auto* r = std::get_if<bodies::ObservationResidual>(&scored[i])) {
                out.emplace_back(*r);
                continue;
            }
            // The reason is logged at debug level only, and the Python caller sees just None in
            // that slot.
            TARVELO_DEBUG("tarvelo::bindings::bodies::satellite",
                          "get_residuals_per_observation: observation {} scored None: {}", observations[i].id,
                          std::get<std::string>(scored[i]));
            // The None keeps the output aligned with the input, so out[i] always belongs to
            // observations[i].
            out.emplace_back(std::nullopt);
        }
        return out;
    });
}

// Scores only the observations that have a cross-line-of-sight closure, per the docstring.
double rms(PyObject* self, const Args& a) { return value_or_raise(with_observations(self, a, bodies::residual_rms)); }
// The weighted variant, which weights residual channels by each sensor's 1/sigma^2.
double weighted_rms(PyObject* self, const Args& a) {
    return value_or_raise(with_observations(self, a, bodies::weighted_residual_rms));
}

// Takes start, end and step as typed parameters, not through Args. The borrow is exclusive because
// the docstring says the cache is filled over the window first.
elements::OrbitPlotData plot_data(PyObject* self, ModifiedJulianDate start, ModifiedJulianDate end,
                                  time::TimeSpan step) {
    ExclusiveBorrow borrowed(borrow_of<Satellite>(self));
    Satellite& s = value_of<Satellite>(self);
    return value_or_raise(without_gil([&] { return bodies::satellite_plot_data(s, start, end, step); }));
}

// The order must match the positions one_args reads: sensor_id 0, target 1, epoch 2,
// reference_frame 3, seed 4.
constexpr std::initializer_list<Param> ONE_PARAMS = {req("sensor_id"), req("target"), req("epoch"),
                                                     req("reference_frame"), req("seed")};
// The order must match many_args, with epochs at 2 and constraints at 3.
constexpr std::initializer_list<Param> MANY_PARAMS = {req("sensor_id"), req("target"), req("epochs"),
                                                      req("constraints"), req("seed")};
// Shared by the satellite and ground-station versions of get_simulated_observation_at_epoch.
constexpr const char* ONE_DOC =
    "A seeded simulated observation of target by the hosted sensor sensor_id at epoch in reference_frame, "
    "without any visibility test; noise on each channel the sensor declares. Releases the interpreter lock.";
// Shared by both get_simulated_observations bindings. It spells out how minimum_earth_angle must
// be set to gate on the horizon.
constexpr const char* MANY_DOC =
    "Generates simulated observations at explicit epochs (TEME), the target read from its cached ephemeris; "
    "an epoch failing constraints gives none. The constraints gate only what they set: the defaults of "
    "SensorConstraints gate nothing, not even the horizon. To gate, set minimum_earth_angle (rad, line of sight "
    "to the Earth's centre): pi/2 plus the elevation mask from a ground station, at least the Earth's angular "
    "radius from a satellite; and allow_target_eclipse, minimum_sun_angle, maximum_range as needed. Releases "
    "the interpreter lock.";

// The order must match horizon_args. The satellite and constellation horizon methods both use it.
constexpr std::initializer_list<Param> HORIZON_PARAMS = {req("observers"), req("start"), req("end"),
                                                         req("min_elevation"), req("min_duration")};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The horizon, plot, observation and residual methods that the Satellite class adds to its type.
std::vector<PyMethodDef> satellite_access_methods() {
    using namespace TARVELO_FILE_LOCAL;
    return {method<"get_horizon_access_report", satellite_horizon_access>(
                HORIZON_PARAMS,
                "The passes above min_elevation [rad, in [-pi/2, pi/2]] lasting at least min_duration over each "
                "observer (GeodeticPosition), in observer order; None for no observers. Releases the interpreter "
                "lock; stops within a second on Ctrl-C (KeyboardInterrupt)."),
            method<"get_plot_data", plot_data>(
                {req("start"), req("end"), req("step")},
                "Orbit plot rows sampled every step over the cached ephemeris, cached over the window in TEME "
                "first (reusing a cache that covers it). Releases the interpreter lock."),
            method<"get_observation_at_epoch", observation_at_epoch>(
                {req("sensor"), req("epoch"), opt("observer", "None"), opt("reference_frame", "None")},
                "The noiseless observation of this satellite at epoch from observer (a GeodeticPosition; the "
                "Earth's centre when None) in reference_frame (TEME when None), angles light-time corrected."),
            method<"get_simulated_observation_at_epoch", satellite_simulated_observation>(ONE_PARAMS, ONE_DOC),
            method<"get_simulated_observations", satellite_simulated_observations>(MANY_PARAMS, MANY_DOC),
            method<"get_residuals", residuals>({req("observations")},
                                               "One ObservationResidual per observation against this satellite."),
            method<"get_residuals_per_observation", residuals_per_observation>(
                {req("observations")}, "Each observation scored by itself: a residual, or None where it fails."),
            method<"get_rms", rms>({req("observations")},
                                   "RMS of the cross-line-of-sight closures (km) of the observations that have one."),
            method<"get_weighted_rms", weighted_rms>(
                {req("observations")}, "RMS of the residual channels weighted by the sensors' 1/sigma^2 (sigmas).")};
}

// The sensor and simulation methods of GroundStation: add_sensor and the two simulated-observation
// methods.
std::vector<PyMethodDef> ground_station_methods() {
    using namespace TARVELO_FILE_LOCAL;
    return {method<"add_sensor", add_sensor>({req("sensor")}, "Appends a copy of the sensor to the hosted sensors."),
            method<"get_simulated_observation_at_epoch", station_simulated_observation>(ONE_PARAMS, ONE_DOC),
            method<"get_simulated_observations", station_simulated_observations>(MANY_PARAMS, MANY_DOC)};
}

// A table of exactly one entry. Constellation's build() takes only its front(), so that entry must
// stay first.
std::vector<PyMethodDef> constellation_access_methods() {
    using namespace TARVELO_FILE_LOCAL;
    // Its docstring gives min_elevation >= 0, while the satellite variant accepts [-pi/2, pi/2].
    return {method<"get_horizon_access_report", constellation_horizon_access>(
        HORIZON_PARAMS,
        "Computes horizon access intervals for all satellites against ground observers.\n\nmin_elevation "
        "[rad; >= 0]. Members that fail are skipped and logged. Releases the interpreter lock; stops within a second "
        "on Ctrl-C (KeyboardInterrupt).")};
}

}  // namespace tarvelo::py
