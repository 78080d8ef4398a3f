/*
 * Converts NORVA records, handed in as Python dicts, into the C++ record structs. Small helpers
 * each fetch one key through the dict helpers. read_leading_keys reads the keys shared by every
 * observation kind, and each kind's reader then adds its own keys in table order, so the first bad
 * key in that order is the one reported. read_list applies a per-dict reader over a Python list,
 * and read_envelope_list does the same for one key of an envelope dict. The calibration reader
 * folds its list into a table keyed by sensor identifier.
 */
#include "bindings/schemas/norva_records.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <utility>

#include "bindings/toolkit/convert.hpp"
#include "bindings/toolkit/records.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

// dict_get_required returns a reference held by Ref, which keeps the value alive while extract
// converts it.
std::string text(PyObject* mapping, const char* key) {
    Ref value = dict_get_required(mapping, key);
    return extract<std::string>(value.get());
}

// Required numbers go through the _required helper. maybe and maybe_text may come back without a
// value.
double number(PyObject* mapping, const char* key) { return dict_get_required_f64(mapping, key); }
std::optional<double> maybe(PyObject* mapping, const char* key) { return dict_get_optional_f64(mapping, key); }
std::optional<std::string> maybe_text(PyObject* mapping, const char* key) {
    return dict_get_optional_string(mapping, key);
}

// The three keys are read in the order given, so a bad latitude is reported before a bad
// longitude.
bodies::NorvaSite site(PyObject* mapping, const char* latitude, const char* longitude, const char* altitude) {
    const double lat = number(mapping, latitude);
    const double lon = number(mapping, longitude);
    return {lat, lon, number(mapping, altitude)};
}

// The TypeError names the list, the type found and the type expected, e.g. "optical: 'str' object
// cannot be converted to 'PyList'".
[[noreturn]] void not_a(const char* what, const char* expected, PyObject* value) {
    raise(PyExc_TypeError, fmt::format("{}: '{}' object cannot be converted to '{}'", what, type_name(value), expected));
}

// The items of a list (or subclass) that must each be a dict, read in list order.
template <typename Read>
auto read_list(PyObject* list, const char* what, Read read) {
    // PyList_Check also accepts list subclasses.
    if (!PyList_Check(list)) not_a(what, "PyList", list);
    // decltype only names read's result type for the list argument and never makes the call.
    std::vector<decltype(read(list))> out;
    // The size is read once. If a reader's Python code shortens the list, PyList_GetItem returns
    // null for an index past the end, and the check below throws with that Python error set.
    const Py_ssize_t n = PyList_Size(list);
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        // A strong reference: a reader may run Python code (__float__) that changes the list.
        Ref item = Ref::borrow(PyList_GetItem(list, i));
        // The null check throws before anything dereferences the item.
        if (!item) throw PythonError{};
        if (!PyDict_Check(item.get())) not_a(what, "PyDict", item.get());
        out.push_back(read(item.get()));
    }
    return out;
}

template <typename Read>
auto read_envelope_list(PyObject* envelope, const char* key, Read read) {
    Ref key_text = Ref::steal(PyUnicode_FromString(key));
    // PyDict_GetItemWithError returns a borrowed reference. It returns null with no error set when
    // the key is absent, so PyErr_Occurred tells a failed lookup apart from a missing key.
    PyObject* list = PyDict_GetItemWithError(envelope, key_text.get());
    if (!list && PyErr_Occurred()) throw PythonError{};
    // An absent key and None both give an empty vector of the reader's record type.
    if (!list || list == Py_None) return std::vector<decltype(read(envelope))>{};
    // Holding a strong reference keeps the list alive even if a reader's Python code removes it
    // from the envelope.
    Ref held = Ref::borrow(list);
    // The key itself is passed as `what`, so a TypeError names "optical", "radar", "doa" or "rf".
    return read_list(held.get(), key, read);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

std::string_view norva_kind_text(estimation::NorvaObservationType kind) {
    using enum estimation::NorvaObservationType;
    // Each of the four enumerators returns here. The line after the switch only runs for a value
    // outside them.
    switch (kind) {
        case Optical: return "optical";
        case Radar: return "radar";
        case Doa: return "doa";
        case Rf: return "rf";
    }
    return "optical";
}

namespace {
namespace TARVELO_FILE_LOCAL {

// The keys every kind leads with, in table order: id, epoch, review_status, (optical:
// visual_magnitude), satellite_id, the sensor key, (DOA: secondary_antenna_id), creation_epoch.
template <typename Fields>
NorvaRecord<Fields> read_leading_keys(PyObject* p, std::string Fields::*sensor, const char* sensor_key) {
    // The if constexpr branches below exist only for optical and DOA records, so those kinds read
    // one extra key at their place in the table order.
    NorvaRecord<Fields> r;
    r.fields.id = text(p, "id");
    r.fields.epoch = text(p, "epoch");
    r.review_status = maybe_text(p, "review_status");
    if constexpr (std::is_same_v<Fields, bodies::NorvaOpticalRecord>)
        r.visual_magnitude = maybe(p, "visual_magnitude");
    r.fields.satellite_id = maybe_text(p, "satellite_id");
    // The pointer to member picks the sensor field for the kind, e.g. telescope_id under
    // "telescope_id" for optical records.
    r.fields.*sensor = text(p, sensor_key);
    // secondary_antenna_id must be present and must be text, but its value is thrown away.
    if constexpr (std::is_same_v<Fields, bodies::NorvaDoaRecord>) (void)text(p, "secondary_antenna_id");
    r.creation_epoch = maybe_text(p, "creation_epoch");
    return r;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

NorvaOpticalRecord read_norva_optical(PyObject* p) {
    using namespace TARVELO_FILE_LOCAL;
    auto r = read_leading_keys(p, &bodies::NorvaOpticalRecord::telescope_id, "telescope_id");
    auto& f = r.fields;
    // Right ascension, declination and angular noise are required; the two rates and the rate
    // noise are optional.
    f.right_ascension = number(p, "right_ascension");
    f.declination = number(p, "declination");
    f.right_ascension_rate = maybe(p, "right_ascension_rate");
    f.declination_rate = maybe(p, "declination_rate");
    f.site = site(p, "sensor_latitude", "sensor_longitude", "sensor_altitude");
    f.angular_noise = number(p, "angular_noise");
    f.angular_rate_noise = maybe(p, "angular_rate_noise");
    return r;
}

NorvaRadarRecord read_norva_radar(PyObject* p) {
    using namespace TARVELO_FILE_LOCAL;
    auto r = read_leading_keys(p, &bodies::NorvaRadarRecord::antenna_id, "antenna_id");
    auto& f = r.fields;
    // All ten radar measurement keys are optional and are read in table order, starting with
    // range.
    for (auto [key, field] : {std::pair{"range", &bodies::NorvaRadarRecord::range},
                              {"range_rate", &bodies::NorvaRadarRecord::range_rate},
                              {"range_noise", &bodies::NorvaRadarRecord::range_noise},
                              {"range_rate_noise", &bodies::NorvaRadarRecord::range_rate_noise},
                              {"right_ascension", &bodies::NorvaRadarRecord::right_ascension},
                              {"declination", &bodies::NorvaRadarRecord::declination},
                              {"right_ascension_rate", &bodies::NorvaRadarRecord::right_ascension_rate},
                              {"declination_rate", &bodies::NorvaRadarRecord::declination_rate},
                              {"angular_noise", &bodies::NorvaRadarRecord::angular_noise},
                              {"angular_rate_noise", &bodies::NorvaRadarRecord::angular_rate_noise}})
        f.*field = maybe(p, key);
    // The primary site is required, while each secondary coordinate below is optional on its own.
    f.site = site(p, "sensor_latitude", "sensor_longitude", "sensor_altitude");
    f.secondary_latitude = maybe(p, "secondary_sensor_latitude");
    f.secondary_longitude = maybe(p, "secondary_sensor_longitude");
    f.secondary_altitude = maybe(p, "secondary_sensor_altitude");
    return r;
}

NorvaDoaRecord read_norva_doa(PyObject* p) {
    using namespace TARVELO_FILE_LOCAL;
    auto r = read_leading_keys(p, &bodies::NorvaDoaRecord::primary_antenna_id, "primary_antenna_id");
    auto& f = r.fields;
    // TDOA and its noise are required; FDOA, its noise and the frequency are optional.
    f.tdoa = number(p, "tdoa");
    f.tdoa_noise = number(p, "tdoa_noise");
    f.fdoa = maybe(p, "fdoa");
    f.fdoa_noise = maybe(p, "fdoa_noise");
    f.frequency = maybe(p, "frequency");
    (void)maybe(p, "snr");
    // DOA records need both sites, each with all three coordinates.
    f.primary_site = site(p, "primary_sensor_latitude", "primary_sensor_longitude", "primary_sensor_altitude");
    f.secondary_site =
        site(p, "secondary_sensor_latitude", "secondary_sensor_longitude", "secondary_sensor_altitude");
    return r;
}

NorvaRfRecord read_norva_rf(PyObject* p) {
    using namespace TARVELO_FILE_LOCAL;
    auto r = read_leading_keys(p, &bodies::NorvaRfRecord::antenna_id, "antenna_id");
    r.fields.range_rate = maybe(p, "range_rate");
    r.fields.range_rate_noise = maybe(p, "range_rate_noise");
    // Read so that a malformed value is refused, but not used.
    for (const char* key : {"frequency", "bandwidth", "frequency_shift", "snr"}) (void)maybe(p, key);
    r.fields.site = site(p, "sensor_latitude", "sensor_longitude", "sensor_altitude");
    return r;
}

std::vector<NorvaOpticalRecord> read_norva_optical_records(PyObject* envelope) {
    using namespace TARVELO_FILE_LOCAL;
    // The reader is passed as a function, and its result type becomes the vector's element type.
    return read_envelope_list(envelope, "optical", read_norva_optical);
}
std::vector<NorvaRadarRecord> read_norva_radar_records(PyObject* envelope) {
    using namespace TARVELO_FILE_LOCAL;
    return read_envelope_list(envelope, "radar", read_norva_radar);
}
std::vector<NorvaDoaRecord> read_norva_doa_records(PyObject* envelope) {
    using namespace TARVELO_FILE_LOCAL;
    return read_envelope_list(envelope, "doa", read_norva_doa);
}
std::vector<NorvaRfRecord> read_norva_rf_records(PyObject* envelope) {
    using namespace TARVELO_FILE_LOCAL;
    return read_envelope_list(envelope, "rf", read_norva_rf);
}

// All eleven numeric element keys are required, as are id, satellite_id, epoch and type; only
// satellite_name is optional.
bodies::NorvaElset read_norva_elset_fields(PyObject* p) {
    using namespace TARVELO_FILE_LOCAL;
    bodies::NorvaElset e;
    e.id = text(p, "id");
    e.satellite_id = text(p, "satellite_id");
    e.satellite_name = maybe_text(p, "satellite_name");
    e.epoch = text(p, "epoch");
    e.type = text(p, "type");
    using E = bodies::NorvaElset;
    for (auto [key, field] : {std::pair{"semi_major_axis", &E::semi_major_axis}, {"inclination", &E::inclination},
                              {"raan", &E::raan}, {"eccentricity", &E::eccentricity},
                              {"argument_of_perigee", &E::argument_of_perigee}, {"mean_anomaly", &E::mean_anomaly},
                              {"mean_motion_dot", &E::mean_motion_dot},
                              {"mean_motion_dot_dot", &E::mean_motion_dot_dot}, {"b_star", &E::b_star},
                              {"ballistic_coefficient", &E::ballistic_coefficient},
                              {"srp_coefficient", &E::srp_coefficient}})
        e.*field = number(p, key);
    return e;
}

NorvaElsetRecord read_norva_elset(PyObject* p) {
    using namespace TARVELO_FILE_LOCAL;
    // The element-set keys are read before the user keys, so their errors are reported first.
    NorvaElsetRecord r{read_norva_elset_fields(p), std::nullopt, std::nullopt};
    r.user_id = maybe_text(p, "user_id");
    r.user_group_id = maybe_text(p, "user_group_id");
    return r;
}

std::vector<NorvaElsetRecord> read_norva_elsets(PyObject* list) {
    using namespace TARVELO_FILE_LOCAL;
    // "norva_elsets" is the name a TypeError gives for a non-list or a non-dict item.
    return read_list(list, "norva_elsets", read_norva_elset);
}

std::map<std::string, bodies::SensorCalibration> read_norva_calibrations(PyObject* list) {
    using namespace TARVELO_FILE_LOCAL;
    // sensor_id is required and each noise value is optional. The lambda reads only these keys.
    const auto entries = read_list(list, "calibrations", [](PyObject* p) {
        bodies::SensorCalibration c;
        c.sensor_id = text(p, "sensor_id");
        c.angular_noise = maybe(p, "angular_noise");
        c.range_noise = maybe(p, "range_noise");
        c.range_rate_noise = maybe(p, "range_rate_noise");
        c.angular_rate_noise = maybe(p, "angular_rate_noise");
        c.tdoa_noise = maybe(p, "tdoa_noise");
        c.fdoa_noise = maybe(p, "fdoa_noise");
        return c;
    });
    std::map<std::string, bodies::SensorCalibration> table;
    // For example, entries for "S1" with range_noise 5 and then 7 leave 7 in the table.
    for (const auto& entry : entries) table.insert_or_assign(entry.sensor_id, entry);
    return table;
}

}  // namespace tarvelo::py
