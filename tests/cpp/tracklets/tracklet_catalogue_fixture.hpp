#pragma once
// A small cached catalogue and noiseless sightings of its members, for the association,
// coverage and correlation tests.
#include <stdexcept>
#include <string>
#include <vector>

#include "../satellite/satellite_fixture.hpp"
#include "bodies/constellation/constellation.hpp"
#include "bodies/sensor/observation.hpp"
#include "estimation/tracklets/tracklet.hpp"

namespace tarvelo::test {

inline constexpr auto CATALOGUE_FRAME = frames::ReferenceFrame::TEME;

// Five ISS-like objects a little apart in inclination, cached in TEME over the first hour.
inline bodies::Constellation iss_catalogue() {
    bodies::Constellation c;
    const char* inclinations[] = {" 51.6430", " 51.6530", " 51.6630", " 51.7430", " 52.6430"};
    for (int k = 0; k < 5; ++k) {
        const std::string number = std::to_string(25544 + k);
        bodies::Satellite s = bodies::Satellite::from_tle(iss_tle(inclinations[k], number.c_str()));
        if (!s.cache_ephemeris(at(0), at(3600), time::TimeSpan::from_seconds(60.0), CATALOGUE_FRAME)) {
            throw std::runtime_error("cache");
        }
        c.add_satellite(number, std::move(s));
    }
    return c;
}

// A noiseless angles-only sighting of `target` [TEME, km] from an observer at rest at
// `observer`, rotated off the true line of sight by `offset` rad in declination.
inline bodies::Observation sighting(const std::string& sensor_id, const elements::CartesianState& target,
                                    const elements::CartesianVector& observer, double offset = 0.0) {
    bodies::Sensor sensor = bodies::Sensor::make();
    sensor.id = sensor_id;
    sensor.angular_noise = 1e-5;
    elements::CartesianState relative = target;
    relative.position = target.position - observer;
    auto o = *bodies::Observation::synthetic_from_relative_state(sensor, relative);
    auto& e = o.topocentric_state.elements;
    e.range.reset();
    e.range_rate.reset();
    e.right_ascension_rate.reset();
    e.declination_rate.reset();
    *e.declination += offset;
    o.topocentric_state.origin_state.position = observer;
    o.light_time_correction = false;
    return o;
}

// `count` sightings of a catalogue member every `step` s from `t0` s.
inline estimation::Tracklet sighted_arc(const bodies::Constellation& c, const std::string& key,
                                        const std::string& sensor_id, const elements::CartesianVector& observer,
                                        double t0, double step, int count, double offset = 0.0) {
    std::vector<bodies::Observation> observations;
    for (int i = 0; i < count; ++i) {
        const auto state = *c.satellites.at(key).get_state_at_epoch_shared(at(t0 + step * i), CATALOGUE_FRAME);
        observations.push_back(sighting(sensor_id, state, observer, offset));
    }
    return estimation::Tracklet::make(sensor_id, std::move(observations), estimation::TrackletModality::OpticalAngles);
}

}  // namespace tarvelo::test
