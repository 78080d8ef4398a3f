/*
 * Converts NORVA optical, radar, DOA and RF records into TEME observations. Each converter parses
 * the ISO epoch first and builds a sensor holding the record's noises. It fills topocentric
 * elements with angles turned from degrees into radians and passes them to assemble. assemble
 * places the geodetic site at rest in ITRF and transforms it into TEME as the observer origin. The
 * radar and DOA converters then attach a signal payload whose second site is built the same way,
 * and a failed parse or transform ends the record with the underlying message.
 */
#include "bodies/sensor/norva_records.hpp"

#include "common/constants.hpp"
#include "elements/geodetic_position.hpp"

namespace tarvelo::bodies {
namespace {

// Degrees-to-radians factor (pi/180), used for every record angle, angle rate and angular noise,
// and for the angular calibration overrides.
constexpr double deg = 0.017453292519943295;

// Keeps absence: a missing degree value stays missing rather than becoming zero radians, so an
// unmeasured rate or noise remains an absent channel; 2 deg becomes about 0.0349 rad.
std::optional<double> radians(const std::optional<double>& degrees) {
    return degrees ? std::optional(*degrees * deg) : std::nullopt;
}

// Wraps the time parser's error text in an ObservationError, so each converter can fail before any
// site transform is attempted.
std::expected<time::ModifiedJulianDate, ObservationError> parse_epoch(const std::string& text) {
    auto epoch = time::ModifiedJulianDate::from_iso(text);
    if (!epoch) return std::unexpected(ObservationError(epoch.error().message()));
    return *epoch;
}

// The site at rest in ITRF, carried into TEME.
std::expected<elements::CartesianState, ObservationError> site_state(const NorvaSite& site,
                                                                     const time::ModifiedJulianDate& epoch) {
    // Latitude and longitude enter in radians and the altitude stays in km; the leading name is
    // empty and the optional field absent, since only the coordinates feed the Earth-fixed
    // position.
    const elements::GeodeticPosition position{"", std::nullopt, site.latitude * deg, site.longitude * deg,
                                              site.altitude};
    const auto p = position.to_earth_fixed();
    // The site is given zero velocity in ITRF, so any velocity its TEME state carries comes from
    // the frame transform alone.
    const elements::CartesianState itrf{epoch, {p[0], p[1], p[2]}, elements::CartesianVector{}, std::nullopt,
                                        frames::ReferenceFrame::ITRF};
    auto teme = itrf.to_reference_frame(frames::ReferenceFrame::TEME);
    if (!teme) return std::unexpected(ObservationError(teme.error().message()));
    return std::move(*teme);
}

// Only the id is set here; each converter then fills just the noises its record type carries, and
// the rest keep the Sensor defaults.
Sensor record_sensor(std::string id) {
    Sensor sensor;
    sensor.id = std::move(id);
    return sensor;
}

// The common frame of every record: epoch, sensor, observer site, elements.
std::expected<Observation, ObservationError> assemble(std::string id, std::optional<std::string> satellite_id,
                                                      Sensor sensor, const time::ModifiedJulianDate& epoch,
                                                      const NorvaSite& site,
                                                      const elements::TopocentricElements& elements) {
    // The site is transformed at the observation epoch itself, so the origin state and the
    // elements share one epoch; a transform failure stops the record.
    auto origin = site_state(site, epoch);
    if (!origin) return std::unexpected(origin.error());
    // make assigns a fresh random id and turns light-time correction on; the random id is
    // immediately replaced by the record's own id below.
    Observation o = Observation::make(std::move(sensor), elements::TopocentricState{epoch, elements,
                                                                                    frames::ReferenceFrame::TEME,
                                                                                    std::move(*origin)});
    o.id = std::move(id);
    o.observed_satellite_id = std::move(satellite_id);
    return o;
}

// A reported noise always wins; a default applies only to a measurement that is present.
std::optional<double> noise_or_default(const std::optional<double>& reported, bool measured, double fallback) {
    // Example: a reported 0.5 km range noise wins even without a range; no report with an 800 km
    // range gives the default; no report and no range leaves the noise absent.
    if (reported) return reported;
    return measured ? std::optional(fallback) : std::nullopt;
}

}  // namespace

// Optical records always carry both angles and the angular noise, so these are converted
// unconditionally; only the two rates and the rate noise may be absent.
std::expected<Observation, ObservationError> observation_from_norva(NorvaOpticalRecord r) {
    auto epoch = parse_epoch(r.epoch);
    if (!epoch) return std::unexpected(epoch.error());
    Sensor sensor = record_sensor(std::move(r.telescope_id));
    sensor.angular_noise = r.angular_noise * deg;
    sensor.angular_rate_noise = radians(r.angular_rate_noise);
    elements::TopocentricElements el;
    el.right_ascension = r.right_ascension * deg;
    el.declination = r.declination * deg;
    el.right_ascension_rate = radians(r.right_ascension_rate);
    el.declination_rate = radians(r.declination_rate);
    return assemble(std::move(r.id), std::move(r.satellite_id), std::move(sensor), *epoch, r.site, el);
}

std::expected<Observation, ObservationError> observation_from_norva(NorvaRadarRecord r) {
    auto epoch = parse_epoch(r.epoch);
    if (!epoch) return std::unexpected(epoch.error());
    Sensor sensor = record_sensor(std::move(r.antenna_id));
    // The default angular noise applies when either angle is present; a reported noise is
    // converted to radians first and then always wins.
    sensor.angular_noise = noise_or_default(radians(r.angular_noise), r.right_ascension || r.declination,
                                            constants::DEFAULT_ANGULAR_NOISE_RAD);
    sensor.range_noise = noise_or_default(r.range_noise, r.range.has_value(), constants::DEFAULT_RANGE_NOISE_KM);
    sensor.range_rate_noise = noise_or_default(r.range_rate_noise, r.range_rate.has_value(),
                                               constants::DEFAULT_RANGE_RATE_NOISE_KM_PER_S);
    sensor.angular_rate_noise = radians(r.angular_rate_noise);
    elements::TopocentricElements el;
    el.range = r.range;
    el.range_rate = r.range_rate;
    el.right_ascension = radians(r.right_ascension);
    el.declination = radians(r.declination);
    el.right_ascension_rate = radians(r.right_ascension_rate);
    el.declination_rate = radians(r.declination_rate);
    auto o = assemble(std::move(r.id), std::move(r.satellite_id), std::move(sensor), *epoch, r.site, el);
    // The record is monostatic unless all three secondary coordinates are present; a failed
    // assembly is also returned as is.
    if (!o || !r.secondary_latitude || !r.secondary_longitude || !r.secondary_altitude) return o;
    // The second site is taken at the same epoch; this payload carries geometry only, with no
    // TDOA, FDOA or frequency.
    auto second = site_state({*r.secondary_latitude, *r.secondary_longitude, *r.secondary_altitude}, *epoch);
    if (!second) return std::unexpected(second.error());
    o->signal_measurement = SignalMeasurement{std::move(*second), std::nullopt, std::nullopt, std::nullopt};
    return o;
}

// DOA records have no angles, range or range rate, so the elements are empty and the whole
// measurement lives in the signal payload; the TDOA and FDOA noises are copied without defaults.
std::expected<Observation, ObservationError> observation_from_norva(NorvaDoaRecord r) {
    auto epoch = parse_epoch(r.epoch);
    if (!epoch) return std::unexpected(epoch.error());
    Sensor sensor = record_sensor(std::move(r.primary_antenna_id));
    sensor.tdoa_noise = r.tdoa_noise;
    sensor.fdoa_noise = r.fdoa_noise;
    auto o = assemble(std::move(r.id), std::move(r.satellite_id), std::move(sensor), *epoch, r.primary_site, {});
    if (!o) return o;
    auto second = site_state(r.secondary_site, *epoch);
    if (!second) return std::unexpected(second.error());
    o->signal_measurement = SignalMeasurement{std::move(*second), r.tdoa, r.fdoa, r.frequency};
    return o;
}

// RF records give only a range-rate channel, whose noise falls back to the default only when a
// rate is present.
std::expected<Observation, ObservationError> observation_from_norva(NorvaRfRecord r) {
    auto epoch = parse_epoch(r.epoch);
    if (!epoch) return std::unexpected(epoch.error());
    Sensor sensor = record_sensor(std::move(r.antenna_id));
    sensor.range_rate_noise = noise_or_default(r.range_rate_noise, r.range_rate.has_value(),
                                               constants::DEFAULT_RANGE_RATE_NOISE_KM_PER_S);
    elements::TopocentricElements el;
    el.range_rate = r.range_rate;
    return assemble(std::move(r.id), std::move(r.satellite_id), std::move(sensor), *epoch, r.site, el);
}

// A sensor with no entry for its id is left unchanged. Each present override replaces one noise,
// converting the angular ones from degrees. An absent override keeps the current value, so an
// override can set a noise but never clear it.
void apply_calibration_overrides(Sensor& sensor, const std::map<std::string, SensorCalibration>& table) {
    const auto found = table.find(sensor.id);
    if (found == table.end()) return;
    const SensorCalibration& c = found->second;
    if (c.angular_noise) sensor.angular_noise = *c.angular_noise * deg;
    if (c.range_noise) sensor.range_noise = c.range_noise;
    if (c.range_rate_noise) sensor.range_rate_noise = c.range_rate_noise;
    if (c.angular_rate_noise) sensor.angular_rate_noise = *c.angular_rate_noise * deg;
    if (c.tdoa_noise) sensor.tdoa_noise = c.tdoa_noise;
    if (c.fdoa_noise) sensor.fdoa_noise = c.fdoa_noise;
}

}  // namespace tarvelo::bodies
