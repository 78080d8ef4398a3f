// ZPQ database query results, handed over as data frames: observation rows to observations and
// element-set rows to a constellation. The frame is taken over under the interpreter lock; all
// reading and building runs with it released.
#include "bindings/schemas/zpq_postgres.hpp"

#include <fmt/format.h>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/schemas/zpq_postgres_cells.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "bodies/satellite/element_set_history.hpp"
#include "common/constants.hpp"
#include "common/log.hpp"
#include "elements/geodetic_position.hpp"
#include "parallel/first_failure.hpp"

namespace tarvelo::bindings::schemas {
namespace {

using bodies::Observation;
using py::zpq::ArrowColumn;
using py::zpq::ArrowFrame;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// Converts ZPQ PostgreSQL query results, received as Arrow data frames, into tarvelo objects for
// two Python functions. For observation frames, the columns are checked once, then each row is
// read in parallel and turned into an observer site state in TEME and an observation with its own
// sensor. For element-set frames, rows are grouped by zpq_id, their TLE lines are parsed, and each
// group is stitched into one satellite ephemeris over a window to form a Constellation;
// purge_on_fail decides whether a failing object is dropped or fails the call. Errors are carried
// as strings and raised as ValueError, and TARGET is the log target.
constexpr const char* TARGET = "tarvelo::bindings::schemas::zpq_postgres";

// Looks up a column that must exist and names it in the error when it is missing; optional columns
// call frame.column directly, so an absent one stays nullopt.
std::expected<ArrowColumn, std::string> required_column(const ArrowFrame& frame, std::string_view name) {
    auto column = frame.column(name);
    if (!column) return std::unexpected(fmt::format("missing required ZPQ PostgreSQL column {}", name));
    return std::move(*column);
}

// ---- Observation rows -----------------------------------------------------------------------

struct ObservationColumns {
    // Required columns are plain ArrowColumn members and optional ones are std::optional. The
    // declaration order is the order of the aggregate built at the end of observation_columns.
    ArrowColumn id, epoch;
    std::optional<ArrowColumn> right_ascension, declination, range, visual_magnitude, radar_cross_section;
    ArrowColumn sensor_id;
    std::optional<ArrowColumn> provider_id, zpq_id;
    ArrowColumn latitude, longitude, altitude;
};

std::expected<ObservationColumns, std::string> observation_columns(const ArrowFrame& f) {
    // Looked up in this order, so the first missing required column is the one reported.
    auto id = required_column(f, "id");
    if (!id) return std::unexpected(id.error());
    auto epoch = required_column(f, "epoch");
    if (!epoch) return std::unexpected(epoch.error());
    // These columns may be absent, and the row readers receive them as optionals.
    auto ra = f.column("right_ascension"), dec = f.column("declination"), range = f.column("range");
    auto magnitude = f.column("visual_magnitude"), rcs = f.column("radar_cross_section");
    auto sensor = required_column(f, "sensor_id");
    if (!sensor) return std::unexpected(sensor.error());
    auto provider = f.column("provider_id"), zpq_id = f.column("zpq_id");
    std::array<std::optional<ArrowColumn>, 3> site;
    const std::array<const char*, 3> site_names{"sensor_latitude", "sensor_longitude", "sensor_altitude"};
    // The three site columns are all required and are checked in latitude, longitude, altitude
    // order.
    for (std::size_t k = 0; k < 3; ++k) {
        auto column = required_column(f, site_names[k]);
        if (!column) return std::unexpected(column.error());
        site[k] = std::move(*column);
    }
    // The arguments follow the member order of ObservationColumns, so moving a member there means
    // reordering this list too.
    return ObservationColumns{std::move(*id),    std::move(*epoch), std::move(ra),        std::move(dec),
                              std::move(range),  std::move(magnitude), std::move(rcs),   std::move(*sensor),
                              std::move(provider), std::move(zpq_id), std::move(*site[0]), std::move(*site[1]),
                              std::move(*site[2])};
}

struct ObservationRow {
    std::string id;
    ModifiedJulianDate epoch;
    std::optional<double> right_ascension, declination, range, visual_magnitude, radar_cross_section;
    std::string sensor_id;
    std::optional<std::string> provider_id, zpq_id;
    double latitude, longitude, altitude;  // rad, rad, km
};

// Reads the cells in column-table order and stops at the first that fails.
template <typename T>
bool take(std::expected<T, std::string> read, T& out, std::string& error) {
    // On failure the error is moved into error and out is left as it was. The bool return lets
    // calls chain with &&, which stops at the first false.
    if (!read) {
        error = std::move(read.error());
        return false;
    }
    out = std::move(*read);
    return true;
}

// Reads row i cell by cell. On the first failure the message names the zero-based row, so row 3
// gives "failed to parse ZPQ PostgreSQL row 3: " followed by the cell reader's error.
std::expected<ObservationRow, std::string> read_observation_row(const ObservationColumns& c, std::int64_t i) {
    using namespace py::zpq;
    ObservationRow r;
    std::string e;
    const bool ok = take(read_required_text(c.id, i, "id"), r.id, e) && take(read_epoch(c.epoch, i), r.epoch, e) &&
                    take(read_optional_number(c.right_ascension, i, "right_ascension"), r.right_ascension, e) &&
                    take(read_optional_number(c.declination, i, "declination"), r.declination, e) &&
                    take(read_optional_number(c.range, i, "range"), r.range, e) &&
                    take(read_optional_number(c.visual_magnitude, i, "visual_magnitude"), r.visual_magnitude, e) &&
                    take(read_optional_number(c.radar_cross_section, i, "radar_cross_section"),
                         r.radar_cross_section, e) &&
                    take(read_required_text(c.sensor_id, i, "sensor_id"), r.sensor_id, e) &&
                    take(read_optional_text(c.provider_id, i, "provider_id"), r.provider_id, e) &&
                    take(read_optional_text(c.zpq_id, i, "zpq_id"), r.zpq_id, e) &&
                    take(read_required_number(c.latitude, i, "sensor_latitude"), r.latitude, e) &&
                    take(read_required_number(c.longitude, i, "sensor_longitude"), r.longitude, e) &&
                    take(read_required_number(c.altitude, i, "sensor_altitude"), r.altitude, e);
    if (!ok) return std::unexpected(fmt::format("failed to parse ZPQ PostgreSQL row {}: {}", i, e));
    return r;
}

std::expected<Observation, std::string> observation_of_row(const ObservationColumns& columns, std::int64_t i) {
    auto row = read_observation_row(columns, i);
    if (!row) return std::unexpected(std::move(row.error()));
    // The site takes the row's latitude and longitude in radians and altitude in km; its state at
    // the observation epoch is the observer state of the measurement.
    const elements::GeodeticPosition site{"", std::nullopt, row->latitude, row->longitude, row->altitude};
    auto observer = site.state_at(row->epoch, frames::ReferenceFrame::TEME);
    if (!observer)
        return std::unexpected(fmt::format("failed to build ZPQ PostgreSQL row {}: {}", i, observer.error().message()));

    bodies::Sensor sensor;
    sensor.id = std::move(row->sensor_id);
    // Noise defaults are set only for what the row measures: angular noise when right ascension or
    // declination is present, and range noise when range is present. Other noises keep the values
    // of a default-built Sensor.
    if (row->right_ascension || row->declination) sensor.angular_noise = constants::DEFAULT_ANGULAR_NOISE_RAD;
    if (row->range) sensor.range_noise = constants::DEFAULT_RANGE_NOISE_KM;
    elements::TopocentricElements measured;
    measured.right_ascension = row->right_ascension;
    measured.declination = row->declination;
    measured.range = row->range;
    // The measurement and the observer state share the row's epoch and the TEME frame.
    Observation o = Observation::make(
        std::move(sensor),
        elements::TopocentricState{row->epoch, measured, frames::ReferenceFrame::TEME, std::move(*observer)});
    o.id = std::move(row->id);
    o.visual_magnitude = row->visual_magnitude;
    o.radar_cross_section = row->radar_cross_section;
    // zpq_id becomes the observed satellite id and provider_id the expected one; either may be
    // absent.
    o.observed_satellite_id = std::move(row->zpq_id);
    o.expected_satellite_id = std::move(row->provider_id);
    return o;
}

// The columns are resolved once and then shared read-only by every row task; a missing column
// fails before any row is read.
std::expected<std::vector<Observation>, std::string> observations_of_frame(const ArrowFrame& frame) {
    const auto columns = observation_columns(frame);
    if (!columns) return std::unexpected(columns.error());
    return parallel::parallel_map_all_or_nothing<Observation, std::string>(
        static_cast<std::size_t>(frame.height()),
        [&](std::size_t i) { return observation_of_row(*columns, static_cast<std::int64_t>(i)); });
}

PyObject* zpq_postgres_df_to_observations(const py::Args& a) {
    // Taking over the frame touches Python objects, so it happens before the lock is released; the
    // parse itself uses only the C++ frame.
    const ArrowFrame frame = ArrowFrame::from_python(a[0], "dataframe");
    auto observations = py::without_gil([&] { return observations_of_frame(frame); });
    if (!observations) py::raise(PyExc_ValueError, observations.error());
    return py::to_list(*observations);
}

// ---- Element-set rows -----------------------------------------------------------------------

struct ElsetWindow {
    // The ephemeris window [start, end], its sampling step and output frame are the same for every
    // satellite; purge_on_fail chooses between dropping a failing object and failing the call.
    ModifiedJulianDate start, end;
    time::TimeSpan step;
    frames::ReferenceFrame frame;
    bool purge_on_fail;
};

// Works in three passes. Rows are read and grouped by zpq_id, ids with a failed parse are removed,
// and the remaining groups are built into satellites in parallel and added to the constellation.
std::expected<bodies::Constellation, std::string> constellation_of_frame(const ArrowFrame& frame,
                                                                         const ElsetWindow& w) {
    using namespace py::zpq;
    auto id_column = required_column(frame, "zpq_id");
    if (!id_column) return std::unexpected(id_column.error());
    auto line1_column = required_column(frame, "elset_line_1");
    if (!line1_column) return std::unexpected(line1_column.error());
    auto line2_column = required_column(frame, "elset_line_2");
    if (!line2_column) return std::unexpected(line2_column.error());
    const auto name_column = frame.column("name");

    // groups holds each id's parsed TLEs in row order, names holds the name from each id's first
    // row, and failed holds the ids with a TLE that did not parse.
    std::unordered_map<std::string, std::vector<elements::TLE>> groups;
    std::unordered_map<std::string, std::optional<std::string>> names;
    std::unordered_set<std::string> failed;
    for (std::int64_t i = 0; i < frame.height(); ++i) {
        std::string id, line1, line2, e;
        std::optional<std::string> name;
        // A cell that cannot be read ends the call whatever purge_on_fail says; only TLE parse and
        // ephemeris build failures can be purged.
        if (!(take(read_required_text(*id_column, i, "zpq_id"), id, e) &&
              take(read_required_text(*line1_column, i, "elset_line_1"), line1, e) &&
              take(read_required_text(*line2_column, i, "elset_line_2"), line2, e) &&
              take(read_optional_text(name_column, i, "name"), name, e)))
            return std::unexpected(std::move(e));
        names.try_emplace(id, std::move(name));  // the first row of an id names it
        auto set = elements::TLE::parse(line1, line2);
        if (!set) {
            if (!w.purge_on_fail)
                return std::unexpected(fmt::format("failed to parse element set for zpq_id {} (row {}): {}", id, i,
                                                   set.error().message()));
            // The id is only marked here: later rows of the same id are still parsed and grouped,
            // then erased with it below.
            failed.insert(std::move(id));
            continue;
        }
        groups[id].push_back(std::move(*set));
    }
    // One bad row drops the whole object, its good rows included.
    for (const auto& id : failed) groups.erase(id);

    std::vector<bodies::ElementSetGroup> work;
    work.reserve(groups.size());
    // names[id] always finds the id, because every row that was read emplaced it. groups is
    // unordered, so the order of work is unspecified.
    for (auto& [id, sets] : groups) work.push_back({id, std::move(sets), names[id]});
    auto built = bodies::satellites_from_tles_parallel(work, w.start, w.end, w.step, w.frame);

    bodies::Constellation constellation;
    // With purge_on_fail a build failure is only logged at debug level; without it the first
    // failure met in built ends the call.
    for (auto& [id, satellite] : built) {
        if (satellite) {
            constellation.add_satellite(id, std::move(*satellite));
        } else if (!w.purge_on_fail) {
            return std::unexpected(
                fmt::format("failed to build ephemeris for zpq_id {}: {}", id, satellite.error().message()));
        } else {
            TARVELO_DEBUG(TARGET, "zpq_postgres_elset_df_to_constellation: dropping zpq_id {}: {}", id,
                          satellite.error().message());
        }
    }
    // Counts distinct ids: those sent to be built plus those dropped at parse. Example: three ids,
    // one with a bad TLE and one whose build fails, give total 3 and count 1, logged as a warning
    // of 1/3 built, 2 dropped.
    const std::size_t total = work.size() + failed.size();
    const std::size_t count = constellation.satellites.size();
    if (count == total)
        TARVELO_INFO(TARGET, "zpq_postgres elset constellation: {0}/{0} satellites built", total);
    else
        TARVELO_WARN(TARGET, "zpq_postgres elset constellation: {}/{} satellites built, {} dropped", count, total,
                     total - count);
    // The cache grid is the same window the satellites were built over, and it is set even when
    // some were dropped.
    constellation.set_ephemeris_cache_grid(w.start, w.end, w.step, w.frame);
    return constellation;
}

PyObject* zpq_postgres_elset_df_to_constellation(const py::Args& a) {
    const ArrowFrame frame = ArrowFrame::from_python(a[0], "dataframe");
    // Arguments 1 to 3 are start, end and step, and purge_on_fail defaults to false. The frame is
    // first filled with TEME and then replaced by argument 5, which also defaults to TEME.
    ElsetWindow window{a.get<ModifiedJulianDate>(1), a.get<ModifiedJulianDate>(2), a.get<time::TimeSpan>(3),
                       frames::ReferenceFrame::TEME, a.get_or<bool>(4, false)};
    window.frame = a.get_optional<frames::ReferenceFrame>(5, frames::ReferenceFrame::TEME);
    auto constellation = py::without_gil([&] { return constellation_of_frame(frame, window); });
    if (!constellation) py::raise(PyExc_ValueError, constellation.error());
    return py::wrap(std::move(*constellation));
}

// Kept in static storage because the registered functions refer to these entries for as long as
// they exist.
PyMethodDef defs[] = {
    py::function<"zpq_postgres_df_to_observations", zpq_postgres_df_to_observations>(
        {py::req("dataframe")},
        "Observations from the rows of a ZPQ observation query, given as a data frame (any object exporting the "
        "Arrow C stream interface: polars, pandas, pyarrow), one per row in row order, each with its own "
        "sensor. Angles and the site are in radians, ranges and altitudes in km. Raises ValueError naming the "
        "missing column or the failing row."),
    py::function<"zpq_postgres_elset_df_to_constellation", zpq_postgres_elset_df_to_constellation>(
        {py::req("dataframe"), py::req("start"), py::req("end"), py::req("step"), py::opt("purge_on_fail", "False"),
         py::opt("reference_frame", "None")},
        "A Constellation from the rows of a ZPQ element-set query (columns zpq_id, elset_line_1, elset_line_2 "
        "and optionally name), one member per zpq_id whose element sets are stitched into one ephemeris over "
        "[start, end] at `step` in `reference_frame` (TEME by default); the window is declared as the "
        "constellation's cache grid. With purge_on_fail an object whose sets fail to parse or build is dropped; "
        "otherwise the first failure raises ValueError."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

void add_zpq_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    // Adds each function described in defs to module.
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::schemas
