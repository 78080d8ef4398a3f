#pragma once
// Pieces of the tests that run UCT stages on a synthetic corpus: the data directory its full
// force model needs and a ground station with one one-arcsecond sensor.
#include <cmath>
#include <optional>
#include <string>

#include "../support/data_dir.hpp"
#include "bodies/ground_station.hpp"

namespace tarvelo::test {

// The fixture tables plus the Sun and Moon of January 2017, which the corpus integration reads.
inline void use_corpus_data_dir() {
    use_fixture_data_dir({"eop/finals.1980", "eop/finals.2000", "eop/tai-utc.dat", "spaceweather/space-weather.csv",
                          "spaceweather/SOLFSMY.TXT", "spaceweather/DTCFILE.TXT", "sun_moon/sun.441",
                          "sun_moon/moon.441"});
}

inline bodies::GroundStation corpus_station(const std::string& id, double lat_deg, double lon_deg) {
    const elements::GeodeticPosition p{id, std::nullopt, lat_deg * M_PI / 180.0, lon_deg * M_PI / 180.0, 0.1};
    bodies::GroundStation s(p);
    bodies::Sensor sensor = bodies::Sensor::make(M_PI / 180.0 / 3600.0);  // one arcsecond
    sensor.id = id + "-optical";
    s.sensors = {sensor};
    return s;
}

}  // namespace tarvelo::test
