// Observation.from_norva_*_observation: the record's keys are read from a dict under the
// interpreter lock, in table order; the core converter runs with the lock released.
#include "bindings/estimation/observation_readers.hpp"

#include <fmt/format.h>

#include "bindings/estimation/classes.hpp"
#include "bindings/toolkit/records.hpp"
#include "bodies/sensor/norva_records.hpp"

namespace tarvelo::py {
namespace {

using bodies::NorvaSite;

namespace TARVELO_FILE_LOCAL {

// Accepts any object that passes PyDict_Check. The TypeError text is formatted to read like an
// argument-conversion failure and names the payload's actual type.
PyObject* payload_of(const Args& a) {
    PyObject* payload = a[0];
    if (!PyDict_Check(payload))
        raise(PyExc_TypeError, fmt::format("argument 'payload': '{}' object cannot be converted to 'PyDict'",
                                           type_name(payload)));
    return payload;
}

// The Ref keeps the looked-up value referenced while extract converts it to a string.
std::string text(PyObject* payload, const char* key) {
    Ref value = dict_get_required(payload, key);
    return extract<std::string>(value.get());
}

double number(PyObject* payload, const char* key) { return dict_get_required_f64(payload, key); }
std::optional<double> maybe(PyObject* payload, const char* key) { return dict_get_optional_f64(payload, key); }

// Key names are the prefix plus the field name: for example, prefix "sensor_" reads
// sensor_latitude, sensor_longitude and sensor_altitude. The braced initializer evaluates left to
// right, so the keys are read in that order. Each formatted string lives until the full expression
// ends, which covers the number call that uses its c_str.
NorvaSite site(PyObject* payload, const char* prefix) {
    return {number(payload, fmt::format("{}latitude", prefix).c_str()),
            number(payload, fmt::format("{}longitude", prefix).c_str()),
            number(payload, fmt::format("{}altitude", prefix).c_str())};
}

// The record is taken by value and outlives the lambda. The lambda captures it by reference and
// moves it into the converter while the interpreter lock is released, and every dict read has
// finished before this point.
template <typename Record>
std::expected<bodies::Observation, bodies::ObservationError> convert(Record record) {
    return without_gil([&] { return bodies::observation_from_norva(std::move(record)); });
}

// Fields are filled in the same order as the table. creation_epoch goes through the same
// optional-string read as satellite_id, but its value is dropped; every reader does this.
auto from_optical(const Args& a) {
    PyObject* p = payload_of(a);
    bodies::NorvaOpticalRecord r;
    r.id = text(p, "id");
    r.satellite_id = dict_get_optional_string(p, "satellite_id");
    r.telescope_id = text(p, "telescope_id");
    r.epoch = text(p, "epoch");
    (void)dict_get_optional_string(p, "creation_epoch");
    r.right_ascension = number(p, "right_ascension");
    r.declination = number(p, "declination");
    r.right_ascension_rate = maybe(p, "right_ascension_rate");
    r.declination_rate = maybe(p, "declination_rate");
    r.site = site(p, "sensor_");
    r.angular_noise = number(p, "angular_noise");
    r.angular_rate_noise = maybe(p, "angular_rate_noise");
    return convert(std::move(r));
}

// Only id, antenna_id, epoch and the sensor_ site are required. Every measured channel and its
// noise is optional, and the three secondary_sensor_ keys are passed on separately for the
// converter to judge.
auto from_radar(const Args& a) {
    PyObject* p = payload_of(a);
    bodies::NorvaRadarRecord r;
    r.id = text(p, "id");
    r.satellite_id = dict_get_optional_string(p, "satellite_id");
    r.antenna_id = text(p, "antenna_id");
    r.epoch = text(p, "epoch");
    (void)dict_get_optional_string(p, "creation_epoch");
    r.range = maybe(p, "range");
    r.range_rate = maybe(p, "range_rate");
    r.range_noise = maybe(p, "range_noise");
    r.range_rate_noise = maybe(p, "range_rate_noise");
    r.right_ascension = maybe(p, "right_ascension");
    r.declination = maybe(p, "declination");
    r.right_ascension_rate = maybe(p, "right_ascension_rate");
    r.declination_rate = maybe(p, "declination_rate");
    r.angular_noise = maybe(p, "angular_noise");
    r.angular_rate_noise = maybe(p, "angular_rate_noise");
    r.site = site(p, "sensor_");
    r.secondary_latitude = maybe(p, "secondary_sensor_latitude");
    r.secondary_longitude = maybe(p, "secondary_sensor_longitude");
    r.secondary_altitude = maybe(p, "secondary_sensor_altitude");
    return convert(std::move(r));
}

auto from_doa(const Args& a) {
    PyObject* p = payload_of(a);
    bodies::NorvaDoaRecord r;
    r.id = text(p, "id");
    r.satellite_id = dict_get_optional_string(p, "satellite_id");
    r.primary_antenna_id = text(p, "primary_antenna_id");
    (void)text(p, "secondary_antenna_id");
    r.epoch = text(p, "epoch");
    (void)dict_get_optional_string(p, "creation_epoch");
    r.tdoa = number(p, "tdoa");
    r.tdoa_noise = number(p, "tdoa_noise");
    r.fdoa = maybe(p, "fdoa");
    r.fdoa_noise = maybe(p, "fdoa_noise");
    r.frequency = maybe(p, "frequency");
    (void)maybe(p, "snr");
    // The two sites use distinct prefixes, so one dict carries six site keys,
    // primary_sensor_latitude through secondary_sensor_altitude.
    r.primary_site = site(p, "primary_sensor_");
    r.secondary_site = site(p, "secondary_sensor_");
    return convert(std::move(r));
}

auto from_rf(const Args& a) {
    PyObject* p = payload_of(a);
    bodies::NorvaRfRecord r;
    r.id = text(p, "id");
    r.satellite_id = dict_get_optional_string(p, "satellite_id");
    r.antenna_id = text(p, "antenna_id");
    r.epoch = text(p, "epoch");
    (void)dict_get_optional_string(p, "creation_epoch");
    r.range_rate = maybe(p, "range_rate");
    r.range_rate_noise = maybe(p, "range_rate_noise");
    // These four keys are read as optional numbers and their values are dropped. Only range rate
    // and its noise reach the record.
    for (const char* key : {"frequency", "bandwidth", "frequency_shift", "snr"}) (void)maybe(p, key);
    r.site = site(p, "sensor_");
    return convert(std::move(r));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Four rows, one per record kind, in the order optical, radar, DOA, RF. The array size must match
// the number of entries listed.
std::array<PyMethodDef, 4> norva_observation_readers() {
    using namespace TARVELO_FILE_LOCAL;
    return {
        static_method<"from_norva_optical_observation", from_optical>(
            {req("payload")}, "An observation in TEME from an optical record (a dict) of the observation service."),
        static_method<"from_norva_radar_observation", from_radar>(
            {req("payload")},
            "An observation in TEME from a radar record (a dict); bistatic when all three secondary site keys "
            "are present."),
        static_method<"from_norva_doa_observation", from_doa>(
            {req("payload")}, "An observation in TEME from a TDOA/FDOA record (a dict) of two antennas."),
        static_method<"from_norva_rf_observation", from_rf>(
            {req("payload")}, "An observation in TEME from a single-antenna RF record (a dict)."),
    };
}

}  // namespace tarvelo::py
