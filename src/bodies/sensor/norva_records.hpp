#pragma once
// Observation records of the NORVA data service (optical, radar, DOA, RF) and their conversion
// into TEME observations, each with its own sensor; and the per-sensor calibration overrides.
// Angles arrive in degrees and angle rates in degrees per second; altitudes in km.
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_error.hpp"

namespace tarvelo::bodies {

struct NorvaSite {
    double latitude;   // deg
    double longitude;  // deg
    double altitude;   // km
};

struct NorvaOpticalRecord {
    std::string id;
    std::optional<std::string> satellite_id;
    std::string telescope_id;
    std::string epoch;
    double right_ascension;  // deg
    double declination;      // deg
    std::optional<double> right_ascension_rate;  // deg/s
    std::optional<double> declination_rate;      // deg/s
    NorvaSite site;
    double angular_noise;                      // deg
    std::optional<double> angular_rate_noise;  // deg/s
};

struct NorvaRadarRecord {
    std::string id;
    std::optional<std::string> satellite_id;
    std::string antenna_id;
    std::string epoch;
    std::optional<double> range;  // km; the bistatic path length when bistatic
    std::optional<double> range_rate;
    std::optional<double> range_noise;
    std::optional<double> range_rate_noise;
    std::optional<double> right_ascension;  // deg
    std::optional<double> declination;
    std::optional<double> right_ascension_rate;  // deg/s
    std::optional<double> declination_rate;
    std::optional<double> angular_noise;       // deg
    std::optional<double> angular_rate_noise;  // deg/s
    NorvaSite site;
    // Bistatic only when all three are present.
    std::optional<double> secondary_latitude;
    std::optional<double> secondary_longitude;
    std::optional<double> secondary_altitude;
};

struct NorvaDoaRecord {
    std::string id;
    std::optional<std::string> satellite_id;
    std::string primary_antenna_id;
    std::string epoch;
    double tdoa;  // s, path 2 minus path 1
    double tdoa_noise;
    std::optional<double> fdoa;  // Hz
    std::optional<double> fdoa_noise;
    std::optional<double> frequency;  // Hz, the transmission frequency
    NorvaSite primary_site;
    NorvaSite secondary_site;
};

struct NorvaRfRecord {
    std::string id;
    std::optional<std::string> satellite_id;
    std::string antenna_id;
    std::string epoch;
    std::optional<double> range_rate;  // km/s
    std::optional<double> range_rate_noise;
    NorvaSite site;
};

// Each fails with the epoch reader's text or the site transform's text.
[[nodiscard]] std::expected<Observation, ObservationError> observation_from_norva(NorvaOpticalRecord record);
[[nodiscard]] std::expected<Observation, ObservationError> observation_from_norva(NorvaRadarRecord record);
[[nodiscard]] std::expected<Observation, ObservationError> observation_from_norva(NorvaDoaRecord record);
[[nodiscard]] std::expected<Observation, ObservationError> observation_from_norva(NorvaRfRecord record);

// One entry of a calibration table: the noises it carries replace the sensor's (degrees for the
// angular ones).
struct SensorCalibration {
    std::string sensor_id;
    std::optional<double> angular_noise;  // deg
    std::optional<double> range_noise;
    std::optional<double> range_rate_noise;
    std::optional<double> angular_rate_noise;  // deg/s
    std::optional<double> tdoa_noise;
    std::optional<double> fdoa_noise;
};

void apply_calibration_overrides(Sensor& sensor, const std::map<std::string, SensorCalibration>& table);

}  // namespace tarvelo::bodies
