// SensorAccess, SensorAccessReport, HorizonAccess, HorizonAccessReport, FieldOfViewCandidate,
// FieldOfViewReport, CoverageGrid and SensorPlacementReport: read-only values; reports built from
// Python start without windows, and their columns read the stored rows without building
// per-row objects. Grids and placements come only from the coverage and placement methods.
#include <cmath>
#include <limits>

#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/access_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using bodies::FieldOfViewCandidate;
using bodies::FieldOfViewReport;
using bodies::HorizonAccess;
using bodies::HorizonAccessReport;
using bodies::SensorAccess;
using bodies::SensorAccessReport;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// Fields go in SensorAccess's aggregate order: observer, target, start, end. Start is not checked
// against end here.
SensorAccess make_access(std::string observer_id, std::string target_id, ModifiedJulianDate start_epoch,
                         ModifiedJulianDate end_epoch) {
    return {std::move(observer_id), std::move(target_id), start_epoch, end_epoch};
}
// The report starts with no windows. The aggregate order is windows, constraints, start, end,
// while Python passes start, end, constraints, so the braces reorder them.
SensorAccessReport make_access_report(ModifiedJulianDate start, ModifiedJulianDate end,
                                      bodies::SensorConstraints constraints) {
    return {{}, constraints, start, end};
}
// Python takes the names last and optional, but the aggregate pairs each id with its name: target
// id, target name, observer id, observer name, then the two snapshots. Reordering these braces
// would silently swap fields of the same type.
HorizonAccess make_horizon_access(std::string target_id, std::string observer_id, elements::HorizonState start,
                                  elements::HorizonState end, std::optional<std::string> target_name,
                                  std::optional<std::string> observer_name) {
    return {std::move(target_id), std::move(target_name), std::move(observer_id), std::move(observer_name),
            std::move(start), std::move(end)};
}
// Aggregate order is windows, start, end, elevation threshold, duration threshold. min_elevation
// and min_duration land in the threshold fields purely by position.
HorizonAccessReport make_horizon_report(ModifiedJulianDate start, ModifiedJulianDate end, double min_elevation,
                                        time::TimeSpan min_duration) {
    return {{}, start, end, min_elevation, min_duration};
}
FieldOfViewCandidate make_candidate(std::string satellite_id, elements::TopocentricElements direction) {
    return {std::move(satellite_id), direction};
}
// The candidate list is the last aggregate field and starts empty.
FieldOfViewReport make_fov_report(ModifiedJulianDate epoch, elements::CartesianVector sensor_position,
                                  elements::TopocentricElements sensor_direction, double fov_angle,
                                  frames::ReferenceFrame reference_frame) {
    return {epoch, sensor_position, sensor_direction, fov_angle, reference_frame, {}};
}

// Serves sq_length. On any failure, guard_with yields -1, the value CPython reads as an error from
// a length slot. The size is read under a shared borrow, so a report holding 3 windows gives len
// 3.
template <typename Report, auto Rows>
Py_ssize_t report_length(PyObject* self) {
    return guard_with<Py_ssize_t>(-1, [&] {
        SharedBorrow borrowed(borrow_of<Report>(self));
        return static_cast<Py_ssize_t>((value_of<Report>(self).*Rows).size());
    });
}

// One entry per stored row, Take(row) each, in stored order.
template <typename Report, auto Rows, auto Take>
PyObject* column(PyObject* self, void*) {
    // The whole column is built and converted to Python under one shared borrow, so rows stays a
    // valid reference throughout.
    return guard([&] {
        SharedBorrow borrowed(borrow_of<Report>(self));
        const auto& rows = value_of<Report>(self).*Rows;
        // The element type is taken from Take's return type. decltype does not evaluate
        // rows.front(), so an empty report safely yields an empty list. For example, Take
        // returning std::string gives a vector of strings.
        std::vector<std::remove_cvref_t<decltype(Take(rows.front()))>> out;
        // Reserving the row count up front means the loop never reallocates. Each column has
        // exactly one entry per stored row.
        out.reserve(rows.size());
        for (const auto& row : rows) out.push_back(Take(row));
        return to_py(out);
    });
}

// Plain functions are needed because column takes its Take as a non-type template parameter. The
// string accessors return copies, which the column then converts.
std::string observer_id(const SensorAccess& a) { return a.observer_id; }
std::string target_id(const SensorAccess& a) { return a.target_id; }
ModifiedJulianDate start_epoch(const SensorAccess& a) { return a.start_epoch; }
ModifiedJulianDate end_epoch(const SensorAccess& a) { return a.end_epoch; }

std::string horizon_target(const HorizonAccess& a) { return a.target_id; }
std::string horizon_observer(const HorizonAccess& a) { return a.observer_id; }
// Ingress and egress come from the start and end snapshots. The epoch is the snapshot's own epoch,
// and azimuth and elevation are read from its elements.
ModifiedJulianDate ingress_epoch(const HorizonAccess& a) { return a.start.epoch; }
ModifiedJulianDate egress_epoch(const HorizonAccess& a) { return a.end.epoch; }
double ingress_azimuth(const HorizonAccess& a) { return a.start.elements.azimuth; }
double ingress_elevation(const HorizonAccess& a) { return a.start.elements.elevation; }
double egress_azimuth(const HorizonAccess& a) { return a.end.elements.azimuth; }
double egress_elevation(const HorizonAccess& a) { return a.end.elements.elevation; }

std::string candidate_id(const FieldOfViewCandidate& c) { return c.satellite_id; }
// A missing right ascension becomes NaN, so the column stays as long as the candidate list and
// holds only floats. For example, one candidate with right ascension 1.2 and one without gives
// [1.2, nan].
double candidate_ra(const FieldOfViewCandidate& c) {
    return c.direction.right_ascension.value_or(std::numeric_limits<double>::quiet_NaN());
}
// Declination follows the same NaN rule, so both columns stay aligned entry by entry with
// satellite_ids.
double candidate_dec(const FieldOfViewCandidate& c) {
    return c.direction.declination.value_or(std::numeric_limits<double>::quiet_NaN());
}

// These read each selected site's position for the placement report's three site columns.
double site_latitude(const elements::GeodeticPosition& p) { return p.latitude; }
double site_longitude(const elements::GeodeticPosition& p) { return p.longitude; }
double site_altitude(const elements::GeodeticPosition& p) { return p.altitude; }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The type is built from the four required fields. All properties are read-only, so a window keeps
// its ingress and egress once built.
PyTypeObject* ClassBinding<SensorAccess>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using A = SensorAccess;
    return class_builder<A>("tarvelo.events.SensorAccess",
                            "One interval during which a target satisfies every gate of a sensor's constraints.")
        .constructor<make_access>({req("observer_id"), req("target_id"), req("start_epoch"), req("end_epoch")})
        .property("observer_id", field_getter<A, &A::observer_id>, nullptr, "Identifier of the sensor host.")
        .property("target_id", field_getter<A, &A::target_id>, nullptr, "Identifier of the observed body.")
        .property("start_epoch", field_getter<A, &A::start_epoch>, nullptr, "Ingress epoch.")
        .property("end_epoch", field_getter<A, &A::end_epoch>, nullptr, "Egress epoch.")
        .identity_hash()
        .build();
}

// accesses converts the whole window list on each read. The four columns go through column instead
// and read the stored rows. len counts the windows.
PyTypeObject* ClassBinding<SensorAccessReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = SensorAccessReport;
    return class_builder<R>("tarvelo.events.SensorAccessReport",
                            "The sensor-access windows found over a search range with the constraints used.")
        .constructor<make_access_report>({req("start"), req("end"), req("constraints")})
        .property("start", field_getter<R, &R::start>, nullptr, "Start of the search range.")
        .property("end", field_getter<R, &R::end>, nullptr, "End of the search range.")
        .property("constraints", field_getter<R, &R::constraints>, nullptr, "The constraints (a copy).")
        .property("accesses", field_getter<R, &R::accesses>, nullptr, "A new list of the windows, in order.")
        .property("observer_ids", column<R, &R::accesses, observer_id>, nullptr, "Observer of each window.")
        .property("target_ids", column<R, &R::accesses, target_id>, nullptr, "Target of each window.")
        .property("start_epochs", column<R, &R::accesses, start_epoch>, nullptr, "Ingress of each window.")
        .property("end_epochs", column<R, &R::accesses, end_epoch>, nullptr, "Egress of each window.")
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length<R, &R::accesses>))
        .identity_hash()
        .build();
}

PyTypeObject* ClassBinding<HorizonAccess>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using A = HorizonAccess;
    return class_builder<A>("tarvelo.events.HorizonAccess",
                            "One interval during which a target stays at or above an elevation over an observer's "
                            "horizon, with its ingress and egress snapshots.")
        .constructor<make_horizon_access>({req("target_id"), req("observer_id"), req("start"), req("end"),
                                           opt("target_name", "None"), opt("observer_name", "None")})
        .property("target_id", field_getter<A, &A::target_id>, nullptr, "Identifier of the target.")
        .property("target_name", field_getter<A, &A::target_name>, nullptr, "Name of the target, or None.")
        .property("observer_id", field_getter<A, &A::observer_id>, nullptr, "Identifier of the observer.")
        .property("observer_name", field_getter<A, &A::observer_name>, nullptr, "Name of the observer, or None.")
        .property("start", field_getter<A, &A::start>, nullptr, "Ingress snapshot (HorizonState).")
        .property("end", field_getter<A, &A::end>, nullptr, "Egress snapshot (HorizonState).")
        .identity_hash()
        .build();
}

// The constructor's min_elevation and min_duration are exposed under the names elevation_threshold
// and duration_threshold. The eight per-window columns each read one field of the stored windows.
PyTypeObject* ClassBinding<HorizonAccessReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = HorizonAccessReport;
    return class_builder<R>("tarvelo.events.HorizonAccessReport",
                            "The horizon passes lasting at least a duration above an elevation over a search range.")
        .constructor<make_horizon_report>({req("start"), req("end"), req("min_elevation"), req("min_duration")})
        .property("accesses", field_getter<R, &R::accesses>, nullptr, "A new list of the windows, in order.")
        .property("elevation_threshold", field_getter<R, &R::elevation_threshold>, nullptr,
                  "Minimum elevation for access (rad).")
        .property("start", field_getter<R, &R::start>, nullptr, "Start of the search range.")
        .property("end", field_getter<R, &R::end>, nullptr, "End of the search range.")
        .property("duration_threshold", field_getter<R, &R::duration_threshold>, nullptr,
                  "Minimum window duration admitted.")
        .property("target_ids", column<R, &R::accesses, horizon_target>, nullptr, "Target of each window.")
        .property("observer_ids", column<R, &R::accesses, horizon_observer>, nullptr, "Observer of each window.")
        .property("start_epochs", column<R, &R::accesses, ingress_epoch>, nullptr, "Ingress epoch of each window.")
        .property("end_epochs", column<R, &R::accesses, egress_epoch>, nullptr, "Egress epoch of each window.")
        .property("start_azimuths", column<R, &R::accesses, ingress_azimuth>, nullptr, "Ingress azimuth (rad).")
        .property("start_elevations", column<R, &R::accesses, ingress_elevation>, nullptr,
                  "Ingress elevation (rad).")
        .property("end_azimuths", column<R, &R::accesses, egress_azimuth>, nullptr, "Egress azimuth (rad).")
        .property("end_elevations", column<R, &R::accesses, egress_elevation>, nullptr, "Egress elevation (rad).")
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length<R, &R::accesses>))
        .identity_hash()
        .build();
}

PyTypeObject* ClassBinding<FieldOfViewCandidate>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = FieldOfViewCandidate;
    return class_builder<C>("tarvelo.events.FieldOfViewCandidate",
                            "A satellite inside a sensor's field of view, with its direction from the sensor.")
        .constructor<make_candidate>({req("satellite_id"), req("direction")})
        .property("satellite_id", field_getter<C, &C::satellite_id>, nullptr, "Identifier of the satellite.")
        .property("direction", field_getter<C, &C::direction>, nullptr, "Topocentric direction (a copy).")
        .identity_hash()
        .build();
}

// The three columns read the candidate list in stored order. The right ascension and declination
// columns substitute NaN for absent angles, so all three columns have the same length as
// candidates.
PyTypeObject* ClassBinding<FieldOfViewReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = FieldOfViewReport;
    return class_builder<R>("tarvelo.events.FieldOfViewReport",
                            "The satellites inside a sensor's conical field of view at one epoch.")
        .constructor<make_fov_report>(
            {req("epoch"), req("sensor_position"), req("sensor_direction"), req("fov_angle"), req("reference_frame")})
        .property("epoch", field_getter<R, &R::epoch>, nullptr, "Epoch of the scan.")
        .property("sensor_position", field_getter<R, &R::sensor_position>, nullptr, "Sensor position (km).")
        .property("sensor_direction", field_getter<R, &R::sensor_direction>, nullptr, "Pointing direction.")
        .property("fov_angle", field_getter<R, &R::fov_angle>, nullptr, "Field-of-view half-angle (rad).")
        .property("reference_frame", field_getter<R, &R::reference_frame>, nullptr, "Frame of sensor_position.")
        .property("candidates", field_getter<R, &R::candidates>, nullptr, "A new list of the candidates, in order.")
        .property("satellite_ids", column<R, &R::candidates, candidate_id>, nullptr, "Satellite of each candidate.")
        .property("right_ascensions", column<R, &R::candidates, candidate_ra>, nullptr,
                  "Right ascension of each candidate (rad; NaN where absent).")
        .property("declinations", column<R, &R::candidates, candidate_dec>, nullptr,
                  "Declination of each candidate (rad; NaN where absent).")
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length<R, &R::candidates>))
        .identity_hash()
        .build();
}

// No constructor is registered, so Python cannot build a grid itself. len is the length of scores,
// which counts the sites since the three lists are kept equal in length.
PyTypeObject* ClassBinding<events::CoverageGrid>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using G = events::CoverageGrid;
    return class_builder<G>("tarvelo.events.CoverageGrid",
                            "Per-site coverage scores for a heat map: three equal-length lists in the order of the "
                            "sites scored. The unit of a score is set by the CoverageMetric used.")
        .property("latitudes", field_getter<G, &G::latitudes>, nullptr, "Site latitudes (deg).")
        .property("longitudes", field_getter<G, &G::longitudes>, nullptr, "Site longitudes (deg).")
        .property("scores", field_getter<G, &G::scores>, nullptr, "Score of each site.")
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length<G, &G::scores>))
        .identity_hash()
        .build();
}

// len counts selected_sites, which is one entry per sensor. The three site columns are read from
// those same entries, so each column has one value per sensor.
PyTypeObject* ClassBinding<events::SensorPlacementReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = events::SensorPlacementReport;
    return class_builder<R>("tarvelo.events.SensorPlacementReport",
                            "Where each sensor should go (entry i for sensor i), the satellites the placement "
                            "covers and each sensor's coverage grid over every candidate site.")
        .property("selected_sites", field_getter<R, &R::selected_sites>, nullptr,
                  "Chosen site of each sensor (GeodeticPosition), in sensor order.")
        .property("covered_satellite_count", field_getter<R, &R::covered_satellite_count>, nullptr,
                  "Number of distinct satellites covered.")
        .property("covered_satellite_ids", field_getter<R, &R::covered_satellite_ids>, nullptr,
                  "Covered satellite ids, sorted and distinct.")
        .property("per_sensor_grids", field_getter<R, &R::per_sensor_grids>, nullptr,
                  "Each sensor's CoverageGrid over every candidate site, in sensor order.")
        .property("selected_site_latitudes", column<R, &R::selected_sites, site_latitude>, nullptr,
                  "Latitude of each selected site (rad).")
        .property("selected_site_longitudes", column<R, &R::selected_sites, site_longitude>, nullptr,
                  "Longitude of each selected site (rad).")
        .property("selected_site_altitudes", column<R, &R::selected_sites, site_altitude>, nullptr,
                  "Altitude of each selected site (km).")
        .slot(Py_sq_length, reinterpret_cast<void*>(&report_length<R, &R::selected_sites>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
