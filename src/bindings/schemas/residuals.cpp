// NORVA observation records to observations and to residual rows against one element set. The
// records are read under the interpreter lock; everything else runs with it released.
#include "bindings/schemas/residuals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/access_classes.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/schemas/norva_records.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "bodies/satellite/observation_residuals.hpp"
#include "bodies/sensor/sensor_calibration_limits.hpp"
#include "common/log.hpp"
#include "math/angles.hpp"
#include "parallel/first_failure.hpp"

namespace tarvelo::bindings::schemas {
namespace {

using bodies::Observation;
using bodies::SensorCalibrationLimits;

namespace TARVELO_FILE_LOCAL {
using Calibrations = std::map<std::string, bodies::SensorCalibration>;
using estimation::NorvaObservationType;

// Implements two Python functions over NORVA data. One turns an envelope of optical, radar and DOA
// records into calibrated observations. The other converts optical, radar, DOA and RF records and
// computes observed-minus-computed residual rows against one element set. Each function reads its
// Python arguments into C++ records first, runs the work inside py::without_gil, and only then
// builds Python results. Errors travel as std::expected strings and are raised as ValueError;
// TARGET is the log target of the residual messages.
constexpr const char* TARGET = "tarvelo::bindings::schemas::residuals";
// Degrees per radian (180/pi), applied only to the angle residuals in to_dict.
constexpr double RAD_TO_DEG = 57.29577951308232;

// Returns the argument at i unchanged when it is a dict, and raises TypeError naming the argument
// and its actual type otherwise.
PyObject* dict_argument(const py::Args& a, std::size_t i) {
    if (!PyDict_Check(a[i]))
        py::raise(PyExc_TypeError, fmt::format("argument '{}': '{}' object cannot be converted to 'PyDict'",
                                               a.name(i), py::type_name(a[i])));
    return a[i];
}

// Converts each record in order, then calibrates and clamps its sensor; the first failing
// record ends the call and nothing converted is kept.
template <typename Record>
std::expected<void, std::string> append_calibrated(std::vector<Observation>& out, std::vector<Record>& records,
                                                   const Calibrations& calibrations,
                                                   const std::optional<SensorCalibrationLimits>& limits) {
    // Records are taken by non-const reference and their fields are moved out, so they must not be
    // read again after this call.
    for (Record& record : records) {
        auto observation = bodies::observation_from_norva(std::move(record.fields));
        if (!observation) return std::unexpected(std::string(observation.error().message()));
        // Overrides are applied before the limits, so the limits clamp the overridden noises and
        // not the record's own.
        bodies::apply_calibration_overrides(observation->sensor, calibrations);
        if (limits) limits->clamp_sensor_noise(observation->sensor);
        out.push_back(std::move(*observation));
    }
    return {};
}

// Works in two phases. The records and calibrations are read from the Python objects while the
// interpreter lock is held, then the conversion runs without the lock on those C++ copies alone.
PyObject* norva_data_to_observations(const py::Args& a) {
    PyObject* envelope = dict_argument(a, 0);
    // A calibrations argument that is given but is not a list is refused; if it is not given, the
    // calibration map stays empty.
    if (a.given(1) && !PyList_Check(a[1]))
        py::raise(PyExc_TypeError, fmt::format("argument 'calibrations': '{}' object cannot be converted to 'PyList'",
                                               py::type_name(a[1])));
    const auto telescope_limits = a.get_optional<std::optional<SensorCalibrationLimits>>(2, std::nullopt);
    const auto antenna_limits = a.get_optional<std::optional<SensorCalibrationLimits>>(3, std::nullopt);

    auto optical = py::read_norva_optical_records(envelope);
    auto radar = py::read_norva_radar_records(envelope);
    auto doa = py::read_norva_doa_records(envelope);
    const Calibrations calibrations = a.given(1) ? py::read_norva_calibrations(a[1]) : Calibrations{};

    // Optical records get the telescope limits, and radar and DOA records share the antenna
    // limits.
    auto observations = py::without_gil([&]() -> std::expected<std::vector<Observation>, std::string> {
        std::vector<Observation> out;
        out.reserve(optical.size() + radar.size() + doa.size());
        auto done = append_calibrated(out, optical, calibrations, telescope_limits);
        // A later kind runs only while done holds a value, so after a failure the remaining kinds
        // are skipped.
        if (done) done = append_calibrated(out, radar, calibrations, antenna_limits);
        if (done) done = append_calibrated(out, doa, calibrations, antenna_limits);
        if (!done) return std::unexpected(std::move(done.error()));
        return out;
    });
    if (!observations) py::raise(PyExc_ValueError, observations.error());
    return py::to_list(*observations);
}

// What a residual row echoes of its record.
struct RowMetadata {
    std::optional<double> visual_magnitude;
    std::string id;
    std::string epoch;  // the record's text, unchanged
    std::optional<std::string> review_status;
    // The list the record came from; to_dict writes it as the row's type text.
    NorvaObservationType kind;
};

// Observations and their row metadata in matching positions: entry i of each belongs to the same
// record, which residual_rows relies on when it pairs them with residuals.
struct ConvertedRecords {
    std::vector<Observation> observations;
    std::vector<RowMetadata> metadata;
};

// One kind's records on the pool, in input order; the first failure recorded ends the call.
template <typename Record>
std::expected<void, std::string> convert_kind(ConvertedRecords& out, const std::vector<Record>& records,
                                              NorvaObservationType kind) {
    using Converted = std::pair<Observation, RowMetadata>;
    auto converted = parallel::parallel_map_all_or_nothing<Converted, std::string>(
        records.size(), [&](std::size_t i) -> std::expected<Converted, std::string> {
            const Record& r = records[i];
            auto observation = bodies::observation_from_norva(r.fields);
            if (!observation) return std::unexpected(std::string(observation.error().message()));
            return Converted{std::move(*observation),
                             {r.visual_magnitude, r.fields.id, r.fields.epoch, r.review_status, kind}};
        });
    if (!converted) return std::unexpected(std::move(converted.error()));
    // Results are appended only after the whole kind has succeeded, in index order, so both
    // vectors grow together and keep the input order.
    for (auto& [observation, metadata] : *converted) {
        out.observations.push_back(std::move(observation));
        out.metadata.push_back(std::move(metadata));
    }
    return {};
}

// The four record lists read from one envelope; size is their total, used only in the log
// messages.
struct NorvaEnvelope {
    std::vector<py::NorvaOpticalRecord> optical;
    std::vector<py::NorvaRadarRecord> radar;
    std::vector<py::NorvaDoaRecord> doa;
    std::vector<py::NorvaRfRecord> rf;
    [[nodiscard]] std::size_t size() const { return optical.size() + radar.size() + doa.size() + rf.size(); }
};

// One row per record; differences observed minus computed, angles in degrees.
struct NorvaResidualRow {
    // Not owned: it points at the element set held by get_norva_residuals, which outlives the rows
    // because they become dicts before that function returns.
    const py::NorvaElsetRecord* elset;
    RowMetadata metadata;
    bodies::ObservationResidual residual;

    // Returns a new dict reference with a fixed set of keys; the degrees helper leaves an absent
    // angle absent instead of converting it.
    [[nodiscard]] PyObject* to_dict() const {
        const auto degrees = [](const std::optional<double>& radians) {
            return radians ? std::optional(*radians * RAD_TO_DEG) : std::nullopt;
        };
        const auto& r = residual;
        py::Ref dict = py::Ref::steal(PyDict_New());
        // put takes ownership of value. PyDict_SetItemString does not steal the reference, so held
        // drops it once the dict holds its own.
        const auto put = [&](const char* key, PyObject* value) {
            py::Ref held = py::Ref::steal(value);
            py::check_status(PyDict_SetItemString(dict.get(), key, held.get()));
        };
        put("satellite_id", py::to_py(elset->elset.satellite_id));
        put("observation_id", py::to_py(metadata.id));
        put("elset_id", py::to_py(elset->elset.id));
        put("elset_username", py::to_py(elset->user_id));
        put("elset_user_group_name", py::to_py(elset->user_group_id));
        put("epoch", py::to_py(metadata.epoch));
        // total_error carries the residual's cross-line-of-sight value.
        put("total_error", py::to_py(r.cross_line_of_sight));
        put("visual_magnitude", py::to_py(metadata.visual_magnitude));
        put("review_status", py::to_py(metadata.review_status));
        put("type", py::to_py(std::string(py::norva_kind_text(metadata.kind))));
        put("range", py::to_py(r.range));
        put("range_rate", py::to_py(r.range_rate));
        // The residual's right ascension lies in [-pi, pi); the rows report it in (-pi, pi].
        const auto ra = r.right_ascension ? std::optional(math::wrap_delta_angle_upper(*r.right_ascension))
                                          : std::nullopt;
        // Example: a residual of exactly -pi is wrapped to +pi and reported as 180 degrees rather
        // than -180.
        put("right_ascension", py::to_py(degrees(ra)));
        put("declination", py::to_py(degrees(r.declination)));
        put("right_ascension_rate", py::to_py(degrees(r.right_ascension_rate)));
        put("declination_rate", py::to_py(degrees(r.declination_rate)));
        // Range, range rate, TDOA and FDOA keep their own units, with no degree conversion.
        put("tdoa", py::to_py(r.tdoa));
        put("fdoa", py::to_py(r.fdoa));
        return dict.release();
    }
};

// Converts all four kinds, builds the satellite from the element set, caches its ephemeris over
// the span of the observations, and then computes one residual per observation. Any failing step
// returns its message in place of rows.
std::expected<std::vector<NorvaResidualRow>, std::string> residual_rows(const py::NorvaElsetRecord& elset,
                                                                        const NorvaEnvelope& records) {
    ConvertedRecords converted;
    auto done = convert_kind(converted, records.optical, NorvaObservationType::Optical);
    if (done) done = convert_kind(converted, records.radar, NorvaObservationType::Radar);
    if (done) done = convert_kind(converted, records.doa, NorvaObservationType::Doa);
    if (done) done = convert_kind(converted, records.rf, NorvaObservationType::Rf);
    if (!done) return std::unexpected(std::move(done.error()));

    auto satellite = bodies::satellite_from_norva_elset(elset.elset);
    if (!satellite) return std::unexpected(std::move(satellite.error()));
    const auto& observations = converted.observations;
    // With no observations there is no span to cache, and residuals are computed over the empty
    // list.
    if (!observations.empty()) {
        const auto [first, last] = std::ranges::minmax_element(
            observations, {}, [](const Observation& o) -> const auto& { return o.topocentric_state.epoch; });
        const auto& start = first->topocentric_state.epoch;
        const auto& end = last->topocentric_state.epoch;
        // Caching needs a span of positive length, so a single observation, or several at one
        // epoch, skips it. Example: epochs at 10:00 and 10:30 give a TEME cache over those 30
        // minutes at 60 s steps.
        if (start < end) {
            auto cached = satellite->cache_ephemeris(start, end, time::TimeSpan::from_seconds(60.0),
                                                     frames::ReferenceFrame::TEME);
            if (!cached) return std::unexpected(std::string(cached.error().message()));
        }
    }
    // The residuals are indexed below with the same i as the observations and their metadata.
    auto residuals = bodies::get_residuals(*satellite, observations);
    if (!residuals) return std::unexpected(std::move(residuals.error()));
    // Row i pairs metadata i with residual i, so the rows follow the conversion order: optical,
    // radar, DOA, then RF.
    return parallel::parallel_map<NorvaResidualRow>(observations.size(), [&](std::size_t i) {
        return NorvaResidualRow{&elset, converted.metadata[i], (*residuals)[i]};
    });
}

// Reads the element set and every record list while holding the interpreter lock, and computes the
// rows without it. It then turns the rows into dicts, logging the counts before the work and the
// outcome after.
PyObject* get_norva_residuals(const py::Args& a) {
    PyObject* elset_mapping = dict_argument(a, 0);
    PyObject* envelope = dict_argument(a, 1);
    const py::NorvaElsetRecord elset = py::read_norva_elset(elset_mapping);
    NorvaEnvelope records{py::read_norva_optical_records(envelope), py::read_norva_radar_records(envelope),
                          py::read_norva_doa_records(envelope), py::read_norva_rf_records(envelope)};
    const std::string& satellite_id = elset.elset.satellite_id;
    TARVELO_INFO(TARGET, "calculating {} residuals for satellite {} ({} optical / {} radar / {} doa / {} rf)",
                 records.size(), satellite_id, records.optical.size(), records.radar.size(), records.doa.size(),
                 records.rf.size());
    auto rows = py::without_gil([&] { return residual_rows(elset, records); });
    if (!rows) {
        TARVELO_ERROR(TARGET, "failed to calculate {} residuals for satellite {} ({} optical / {} radar / {} doa / "
                              "{} rf): {}",
                      records.size(), satellite_id, records.optical.size(), records.radar.size(),
                      records.doa.size(), records.rf.size(), rows.error());
        // The failure is logged with the count of each kind before it is raised.
        py::raise(PyExc_ValueError, rows.error());
    }
    TARVELO_INFO(TARGET, "successfully calculated {} residuals for satellite {}", rows->size(), satellite_id);
    // PyList_SetItem steals the reference to each dict, so the list owns them without a separate
    // release.
    py::Ref list = py::Ref::steal(PyList_New(static_cast<Py_ssize_t>(rows->size())));
    for (std::size_t i = 0; i < rows->size(); ++i)
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), (*rows)[i].to_dict());
    return list.release();
}

// Kept in static storage because CPython refers to these entries for as long as the registered
// functions exist.
PyMethodDef defs[] = {
    py::function<"norva_data_to_observations", norva_data_to_observations>(
        {py::req("norva_observations"), py::opt("calibrations", "None"), py::opt("telescope_limits", "None"),
         py::opt("antenna_limits", "None")},
        "Observations (TEME) from a NORVA envelope dict with optional 'optical', 'radar' and 'doa' record lists: "
        "all optical first, then radar, then DOA, each in list order. `calibrations` (a list of dicts keyed by "
        "'sensor_id') replaces sensor noises; `telescope_limits` and `antenna_limits` (SensorCalibrationLimits) "
        "then clamp the noises of optical and of radar and DOA sensors. Raises KeyError or TypeError for a "
        "malformed record and ValueError with the first failing record's text."),
    py::function<"get_norva_residuals", get_norva_residuals>(
        {py::req("norva_elset"), py::req("norva_observations")},
        "Observed-minus-computed residual rows of a NORVA envelope's optical, radar, DOA and RF records against "
        "one NORVA element set (a dict), as dicts in the NORVA layout (angles in degrees): optical first, then "
        "radar, DOA and RF, each in list order. Raises KeyError or TypeError for a malformed record and "
        "ValueError with the first failure's text."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

void add_norva_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    // Registers each entry of defs on module in turn.
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::schemas
