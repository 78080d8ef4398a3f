#pragma once
// Small hand-built observations for the tracklet tests: one sensor, epochs in seconds from a
// fixed UTC day, angles in radians.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bodies/sensor/observation.hpp"

namespace tracklet_fixture {

inline constexpr std::int64_t DAY = 60000;

inline tarvelo::time::ModifiedJulianDate at(double seconds) {
    return tarvelo::time::ModifiedJulianDate{DAY, 0, tarvelo::time::TimeSystem::UTC}.add_nanoseconds(
        static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

inline tarvelo::bodies::Observation observation(std::string id, std::string sensor_id, double seconds,
                                                std::optional<double> ra, std::optional<double> dec,
                                                std::optional<std::string> tag = std::nullopt) {
    tarvelo::bodies::Observation o;
    o.id = std::move(id);
    o.sensor.id = std::move(sensor_id);
    o.sensor.angular_noise = 4.848136811095359e-6;  // 1 arcsecond
    o.topocentric_state.epoch = at(seconds);
    o.topocentric_state.origin_state.epoch = o.topocentric_state.epoch;
    o.topocentric_state.origin_state.position = {6378.137, 0.0, 0.0};
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    o.observed_satellite_id = std::move(tag);
    return o;
}

}  // namespace tracklet_fixture

namespace tracklet_fixture {

// `count` observations of an object moving uniformly in right ascension and declination, one
// every `step` seconds from `t0`; ids are prefix + index.
inline std::vector<tarvelo::bodies::Observation> track(const std::string& prefix, const std::string& sensor_id,
                                                        double t0, double step, int count, double ra0, double dec0,
                                                        double ra_rate, double dec_rate) {
    std::vector<tarvelo::bodies::Observation> out;
    for (int i = 0; i < count; ++i) {
        const double t = t0 + step * i;
        out.push_back(observation(prefix + std::to_string(i), sensor_id, t, ra0 + ra_rate * (t - t0),
                                  dec0 + dec_rate * (t - t0)));
    }
    return out;
}

}  // namespace tracklet_fixture
