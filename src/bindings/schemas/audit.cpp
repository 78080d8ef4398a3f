// The audits of NORVA observation sources: records and limits are read under the interpreter
// lock, the samples are computed without it, and the per-sensor blocks become dicts.
#include "bindings/schemas/audit.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "bindings/schemas/norva_records.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "bindings/toolkit/records.hpp"
#include "common/quoted_text.hpp"
#include "common/uuid.hpp"
#include "schemas/audit_sample/audit_stat_blocks.hpp"
#include "schemas/audit_sample/log_target.hpp"
#include "schemas/audit_sample/sensor_audit.hpp"

namespace tarvelo::bindings::schemas {
namespace {
namespace TARVELO_FILE_LOCAL {

namespace core = tarvelo::schemas;
using core::audit_log_target;
using time::TimeSpan;

// Always throws. Callers can therefore write `if (!check) not_a(...)` with no else branch. The
// message names the argument and the Python type that was received.
[[noreturn]] void not_a(const char* name, const char* expected, PyObject* value) {
    py::raise(PyExc_TypeError, fmt::format("argument '{}': '{}' object cannot be converted to '{}'", name,
                                           py::type_name(value), expected));
}

// PyList_Check also accepts list subclasses. The result is the argument's own pointer, borrowed
// from the call's arguments and valid only while they are.
PyObject* list_argument(const py::Args& a, std::size_t i) {
    if (!PyList_Check(a[i])) not_a(a.name(i), "PyList", a[i]);
    return a[i];
}

PyObject* dict_argument(const py::Args& a, std::size_t i) {
    if (!PyDict_Check(a[i])) not_a(a.name(i), "PyDict", a[i]);
    return a[i];
}

// Holds the arguments shared by every audit function. It is built once per call and read both by
// limit parsing and by block building.
struct AuditArguments {
    TimeSpan latest_span;
    TimeSpan full_span;
    PyObject* expected_limits;  // borrowed; NULL for None
};

// The spans and the limits argument, checked after the record arguments at `first`.
AuditArguments audit_arguments(const py::Args& a, std::size_t first) {
    // The two spans sit right after the record arguments, and the optional limits come third. When
    // no limits are given, expected_limits stays nullptr and parse_expected_limits returns an
    // empty map.
    AuditArguments out{a.get<TimeSpan>(first), a.get<TimeSpan>(first + 1), nullptr};
    if (a.given(first + 2)) {
        if (!PyList_Check(a[first + 2])) not_a("expected_limits", "PyList", a[first + 2]);
        out.expected_limits = a[first + 2];
    }
    return out;
}

// Used only to name a bad value's type in an error message. If the name cannot be read, the Python
// error set by that failure is cleared. The TypeError raised next then starts from a clean error
// state, and "<unknown>" stands in for the name.
std::string qualified_type_name(PyObject* value) {
    py::Ref name = py::Ref::steal(PyType_GetQualName(Py_TYPE(value)));
    const char* text = name ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
    if (!text) {
        PyErr_Clear();
        return "<unknown>";
    }
    return text;
}

// Every "<field>_bias" / "<field>_noise" key whose value is not None, per sensor; the rest of an
// entry (a previous audit's ids, counts, epochs and statuses) is ignored, so a returned list can
// be passed back. A later entry of the same sensor replaces the earlier one.
core::ExpectedLimits parse_expected_limits(PyObject* list) {
    core::ExpectedLimits limits;
    // With no limits list, the map is empty.
    if (list == nullptr) return limits;
    const Py_ssize_t n = PyList_Size(list);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // The held reference keeps the entry alive while its keys are walked and converted.
        py::Ref item = py::Ref::borrow(PyList_GetItem(list, i));
        // PyList_GetItem returns NULL only with an IndexError already set, so the pending Python
        // error is rethrown as it is.
        if (!item) throw py::PythonError{};
        if (!PyDict_Check(item.get()))
            py::raise(PyExc_TypeError, fmt::format("expected_limits[{}] must be a dict with a `sensor_id` and optional "
                                                   "`<field>_bias` / `<field>_noise` keys",
                                                   i));
        // PyDict_GetItemString returns a borrowed reference and NULL for a missing key. The
        // KeyError is therefore raised here, naming the list index.
        PyObject* id = PyDict_GetItemString(item.get(), "sensor_id");
        if (id == nullptr)
            py::raise(PyExc_KeyError, fmt::format("expected_limits[{}] is missing required `sensor_id` field", i));
        // Checked before extraction, so a non-string id gives this message instead of a generic
        // conversion error.
        if (!PyUnicode_Check(id))
            py::raise(PyExc_TypeError, fmt::format("expected_limits[{}][\"sensor_id\"] must be a string", i));
        std::string sensor_id = py::extract<std::string>(id);
        core::AuditLimits entry;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t position = 0;
        // PyDict_Next hands out borrowed key and value. They are held because PyFloat_AsDouble can
        // call a `__float__` method, which may run arbitrary Python code.
        while (PyDict_Next(item.get(), &position, &key, &value)) {
            py::Ref held_key = py::Ref::borrow(key);
            py::Ref held_value = py::Ref::borrow(value);
            auto name = py::extract<std::string>(key);
            // Example: {"sensor_id": "s1", "ra_bias": 0.2, "ra_noise": None, "ra_status":
            // "nominal"} gives s1 → {"ra_bias": 0.2}. The None noise, the status key and sensor_id
            // itself are all skipped.
            if (value == Py_None || !(name.ends_with("_bias") || name.ends_with("_noise"))) continue;
            // PyFloat_AsDouble returns -1.0 both for an error and for a real -1.0, so only a
            // pending error marks a failure. Ints are accepted as well as floats.
            const double number = PyFloat_AsDouble(value);
            if (number == -1.0 && PyErr_Occurred()) {
                // The conversion error is cleared and replaced by a TypeError that names the
                // index, the quoted key and the value's type.
                PyErr_Clear();
                py::raise(PyExc_TypeError, fmt::format("expected_limits[{}][{}] must be a real number, got {}", i,
                                                       text::quoted(name), qualified_type_name(value)));
            }
            entry.insert_or_assign(std::move(name), number);
        }
        // A second entry for the same sensor replaces the whole earlier entry. The two are not
        // merged key by key.
        limits.insert_or_assign(std::move(sensor_id), std::move(entry));
    }
    return limits;
}

// Takes the records by value so that their fields and creation epochs can be moved into the core
// record type rather than copied.
template <typename Fields>
std::vector<core::AuditRecord<Fields>> audit_records(std::vector<py::NorvaRecord<Fields>> records) {
    std::vector<core::AuditRecord<Fields>> out;
    out.reserve(records.size());
    for (auto& r : records) out.push_back({std::move(r.fields), std::move(r.creation_epoch)});
    return out;
}

// Keeps only the element set of each record and drops the rest of it.
std::vector<bodies::NorvaElset> element_sets(std::vector<py::NorvaElsetRecord> records) {
    std::vector<bodies::NorvaElset> out;
    out.reserve(records.size());
    for (auto& r : records) out.push_back(std::move(r.elset));
    return out;
}

// Takes ownership of value, so callers pass new references straight from to_py. The reference is
// released even when PyDict_SetItemString fails and check_status throws.
void put(PyObject* dict, const std::string& key, PyObject* value) {
    py::Ref held = py::Ref::steal(value);
    py::check_status(PyDict_SetItemString(dict, key.c_str(), held.get()));
}

// Each call draws a fresh v4 UUID, so auditing the same data twice gives different ids. A
// "<field>_status" key is written only when the field's degraded flag has a value. The block's own
// status is always written.
PyObject* block_dict(const core::AuditStatBlock& block, const char* sensor_type) {
    const auto status = [](bool degraded) { return py::to_py(std::string(degraded ? "degraded" : "nominal")); };
    py::Ref dict = py::Ref::steal(PyDict_New());
    put(dict.get(), "id", py::to_py(uuid::new_v4()));
    put(dict.get(), "sensor_id", py::to_py(block.sensor_id));
    put(dict.get(), "sensor_type", py::to_py(std::string(sensor_type)));
    put(dict.get(), "audit_type", py::to_py(std::string(block.trend ? "trend" : "baseline")));
    put(dict.get(), "uncorrelated_observation_count", py::to_py(block.uncorrelated_observation_count));
    put(dict.get(), "correlated_observation_count", py::to_py(block.correlated_observation_count));
    put(dict.get(), "observed_satellite_count", py::to_py(block.observed_satellite_count));
    put(dict.get(), "first_epoch", py::to_py(block.first_epoch.to_iso()));
    put(dict.get(), "last_epoch", py::to_py(block.last_epoch.to_iso()));
    for (const auto& field : block.fields) {
        put(dict.get(), field.name + "_bias", py::to_py(field.bias));
        put(dict.get(), field.name + "_noise", py::to_py(field.noise));
        if (field.degraded) put(dict.get(), field.name + "_status", status(*field.degraded));
    }
    put(dict.get(), "status", status(block.degraded));
    // Ownership passes to the caller, which steals the reference.
    return dict.release();
}

// Appends the blocks of one kind's samples to `out`.
void append_stat_blocks(PyObject* out, const std::vector<core::AuditSample>& samples, const char* sensor_type,
                        const AuditArguments& args, const core::ExpectedLimits& limits,
                        core::AuditStatisticsFunction statistics) {
    // The spans and limits from the call, together with the kind-specific statistics function,
    // decide each block. A failure, such as latest_span being longer than full_span according to
    // the docstring, becomes ValueError.
    auto blocks = core::build_audit_stat_blocks(samples, args.latest_span, args.full_span, limits, statistics);
    if (!blocks) py::raise(PyExc_ValueError, blocks.error());
    for (const auto& block : *blocks) {
        // PyList_Append takes its own reference, and the held one is dropped at the end of each
        // iteration.
        py::Ref dict = py::Ref::steal(block_dict(block, sensor_type));
        py::check_status(PyList_Append(out, dict.get()));
    }
}

// One single-kind audit: the record list is read with the kind's envelope reader.
template <typename Fields, auto read_records>
PyObject* audit_single_kind(const py::Args& a, const char* kind, const char* function, const char* sensor_type,
                            core::AuditStatisticsFunction statistics) {
    // The argument positions are fixed: element sets 0, observations 1, then spans and limits from
    // 2.
    PyObject* elset_list = list_argument(a, 0);
    PyObject* observation_list = list_argument(a, 1);
    const AuditArguments args = audit_arguments(a, 2);
    auto elsets = element_sets(py::read_norva_elsets(elset_list));
    // The list is wrapped in a one-key dict under the kind name. The same envelope readers can
    // then serve both this function and audit_norva_sensors, which passes its whole observations
    // dict.
    py::Ref envelope = py::Ref::steal(PyDict_New());
    // PyDict_SetItemString adds its own reference to the list. The caller's argument stays
    // borrowed.
    py::check_status(PyDict_SetItemString(envelope.get(), kind, observation_list));
    auto records = audit_records(read_records(envelope.get()));
    // Limits are parsed while the interpreter lock is still held, because parsing reads Python
    // objects. Only C++ values cross into the lock-free section.
    const core::ExpectedLimits limits = parse_expected_limits(args.expected_limits);
    TARVELO_INFO(audit_log_target, "auditing {} {} observations against {} elsets", records.size(), kind,
                 elsets.size());
    // The lambda moves the converted C++ records and element sets into the core and touches no
    // Python object. The lock can be released for the computation because of that.
    auto samples = py::without_gil(
        [&] { return core::audit_samples_of_records<Fields>(std::move(records), std::move(elsets)); });
    // The failure is logged before ValueError is raised, with the function name as the log
    // context.
    if (!samples) {
        TARVELO_ERROR(audit_log_target, "{} failed: {}", function, samples.error());
        py::raise(PyExc_ValueError, samples.error());
    }
    TARVELO_INFO(audit_log_target, "{}: collected {} samples", function, samples->size());
    py::Ref out = py::Ref::steal(PyList_New(0));
    append_stat_blocks(out.get(), *samples, sensor_type, args, limits, statistics);
    return out.release();
}

// The three single-kind audits differ only in record type, envelope reader, kind key, log name,
// sensor type label and statistics function. Radar and DOA are both labelled "antenna" but keep
// separate statistics.
PyObject* audit_norva_optical(const py::Args& a) {
    return audit_single_kind<bodies::NorvaOpticalRecord, py::read_norva_optical_records>(
        a, "optical", "audit_norva_optical", "telescope", core::telescope_audit_statistics);
}

PyObject* audit_norva_radar(const py::Args& a) {
    return audit_single_kind<bodies::NorvaRadarRecord, py::read_norva_radar_records>(
        a, "radar", "audit_norva_radar", "antenna", core::radar_audit_statistics);
}

PyObject* audit_norva_doa(const py::Args& a) {
    return audit_single_kind<bodies::NorvaDoaRecord, py::read_norva_doa_records>(a, "doa", "audit_norva_doa",
                                                                                 "antenna", core::doa_audit_statistics);
}

// The catalogue's identifiers under `key`: checked and counted, never audited by themselves (a
// catalogue sensor without observations has no block).
std::size_t catalogue_size(PyObject* sensors, const char* key) {
    // A missing key and an explicit None both count as an empty catalogue.
    PyObject* list = PyDict_GetItemString(sensors, key);
    if (list == nullptr || list == Py_None) return 0;
    py::Ref held = py::Ref::borrow(list);
    if (!PyList_Check(list))
        py::raise(PyExc_TypeError, fmt::format("sensors[\"{}\"]: '{}' object cannot be converted to 'PyList'", key,
                                               py::type_name(list)));
    const Py_ssize_t n = PyList_Size(list);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref entry = py::Ref::borrow(PyList_GetItem(list, i));
        if (!entry) throw py::PythonError{};
        if (!PyDict_Check(entry.get()))
            py::raise(PyExc_TypeError, fmt::format("sensors[\"{}\"][{}]: '{}' object cannot be converted to 'PyDict'",
                                                   key, i, py::type_name(entry.get())));
        // The id is required, and it is converted only to check that it is text. The converted
        // value is not kept.
        py::Ref id = py::dict_get_required(entry.get(), "id");
        (void)py::extract<std::string>(id.get());
    }
    // The count feeds only the log line that follows.
    return static_cast<std::size_t>(n);
}

PyObject* audit_norva_sensors(const py::Args& a) {
    // The positions differ from the single-kind audits: element sets 0, sensors 1, observations 2,
    // then spans and limits from 3.
    PyObject* elset_list = list_argument(a, 0);
    PyObject* sensors = dict_argument(a, 1);
    PyObject* observations = dict_argument(a, 2);
    const AuditArguments args = audit_arguments(a, 3);
    auto elsets = element_sets(py::read_norva_elsets(elset_list));
    const std::size_t telescopes = catalogue_size(sensors, "telescopes");
    const std::size_t antennas = catalogue_size(sensors, "antennas");
    const core::ExpectedLimits limits = parse_expected_limits(args.expected_limits);
    // Each reader looks up its own kind key ('optical', 'radar', 'doa') in the observations dict.
    auto optical = audit_records(py::read_norva_optical_records(observations));
    auto radar = audit_records(py::read_norva_radar_records(observations));
    auto doa = audit_records(py::read_norva_doa_records(observations));
    TARVELO_INFO(audit_log_target,
                 "auditing sensors: {} telescopes / {} antennas; {} optical / {} radar / {} doa observations against "
                 "{} elsets",
                 telescopes, antennas, optical.size(), radar.size(), doa.size(), elsets.size());
    // All three record lists and the element sets are moved into one core call, which returns
    // telescope and antenna samples separately.
    auto samples = py::without_gil([&] {
        return core::audit_norva_sensors_core(std::move(optical), std::move(radar), std::move(doa), std::move(elsets));
    });
    if (!samples) {
        TARVELO_ERROR(audit_log_target, "audit_norva_sensors failed: {}", samples.error());
        py::raise(PyExc_ValueError, samples.error());
    }
    TARVELO_INFO(audit_log_target, "audit_norva_sensors: collected {} telescope samples, {} antenna samples",
                 samples->telescope_samples.size(), samples->antenna_samples.size());
    py::Ref out = py::Ref::steal(PyList_New(0));
    // Telescope blocks are appended before antenna blocks, and that fixes the order of the
    // returned list. Antenna samples use antenna_audit_statistics, not the radar or DOA variant.
    append_stat_blocks(out.get(), samples->telescope_samples, "telescope", args, limits,
                       core::telescope_audit_statistics);
    append_stat_blocks(out.get(), samples->antenna_samples, "antenna", args, limits, core::antenna_audit_statistics);
    return out.release();
}

// Starts with a space because it is appended straight after each kind-specific prefix, giving for
// example "…NORVA optical records (a list of dicts)…".
constexpr const char* single_kind_doc =
    " records (a list of dicts) against NORVA element sets (a list of dicts): one dict per sensor with its "
    "observation counts, epochs, and per-field bias, one-sigma noise and status. A sensor listed in "
    "`expected_limits` (a previous audit's list will do) is audited over its last `latest_span` against those "
    "limits ('trend'); any other needs at least `full_span` of history and is audited over all of it "
    "('baseline'). Raises KeyError or TypeError for a malformed record or limit and ValueError for a record that "
    "cannot be converted or a latest_span longer than full_span.";

// These strings are declared before defs in the same translation unit, so they are constructed
// first. They live for the whole program, so the c_str() pointers stored in defs stay valid.
const std::string optical_doc = std::string("Audits telescopes from NORVA optical") + single_kind_doc;
const std::string radar_doc = std::string("Audits antennas from NORVA radar") + single_kind_doc;
const std::string doa_doc = std::string("Audits antennas from NORVA DOA") + single_kind_doc;

// Every audit function takes expected_limits as an optional last argument that defaults to None.
PyMethodDef defs[] = {
    py::function<"audit_norva_optical", audit_norva_optical>(
        {py::req("norva_elsets"), py::req("norva_observations"), py::req("latest_span"), py::req("full_span"),
         py::opt("expected_limits", "None")},
        optical_doc.c_str()),
    py::function<"audit_norva_radar", audit_norva_radar>(
        {py::req("norva_elsets"), py::req("norva_observations"), py::req("latest_span"), py::req("full_span"),
         py::opt("expected_limits", "None")},
        radar_doc.c_str()),
    py::function<"audit_norva_doa", audit_norva_doa>(
        {py::req("norva_elsets"), py::req("norva_observations"), py::req("latest_span"), py::req("full_span"),
         py::opt("expected_limits", "None")},
        doa_doc.c_str()),
    py::function<"audit_norva_sensors", audit_norva_sensors>(
        {py::req("norva_elsets"), py::req("sensors"), py::req("observations"), py::req("latest_span"),
         py::req("full_span"), py::opt("expected_limits", "None")},
        "Audits a fleet in one call: `sensors` holds the catalogue under 'telescopes' and 'antennas' (lists of "
        "dicts with an 'id'), `observations` the 'optical', 'radar' and 'doa' record lists. Telescope blocks come "
        "first, then antenna blocks; an antenna's radar and DOA observations form one block. Windows, limits and "
        "errors as in audit_norva_optical."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Adds every entry of defs to the `schemas` module during its initialisation.
void add_audit_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::schemas
