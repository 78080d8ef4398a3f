#pragma once
// A two-body LEO truth flown by the library's own point-mass integrator, and noise-free range,
// right ascension and declination of it from two sites, every `spacing` seconds.
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../satellite/satellite_fixture.hpp"
#include "bodies/sensor/measurement_partials.hpp"
#include "bodies/sensor/observation.hpp"

namespace tarvelo::test {

inline const elements::CartesianState LEO_TRUTH = kepler_state(6878.0, 0.001, 51.6, 40.0, 10.0, T0);

// A site on the equator (longitude `longitude` rad at T0) turning with the Earth, in TEME.
inline elements::CartesianState site_state(double longitude, const time::ModifiedJulianDate& epoch) {
    constexpr double OMEGA = 7.2921158553e-5;
    const double theta = longitude + OMEGA * epoch.sub(T0)->in_seconds();
    const double r = 6378.137;
    return {epoch,
            {r * std::cos(theta), r * std::sin(theta), 0.0},
            elements::CartesianVector{-OMEGA * r * std::sin(theta), OMEGA * r * std::cos(theta), 0.0},
            std::nullopt,
            frames::ReferenceFrame::TEME};
}

inline bodies::Sensor arc_sensor(const char* id, double angular_noise, double range_noise) {
    bodies::Sensor s;
    s.id = id;
    s.angular_noise = angular_noise;  // rad
    s.range_noise = range_noise;      // km
    return s;
}

// Observations of `truth` (propagated by a copy) with the library's measurement model.
inline std::vector<bodies::Observation> arc_observations(const bodies::Satellite& truth, int count, double spacing,
                                                        double angular_noise = 1e-5, double range_noise = 0.01) {
    std::vector<bodies::Observation> out;
    bodies::Satellite flying = truth;
    for (int k = 0; k < count; ++k) {
        const auto epoch = at(spacing * (k + 1));
        const auto state = *flying.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
        elements::TopocentricElements el;
        el.right_ascension = el.declination = el.range = 0.0;
        auto o = bodies::Observation::make(arc_sensor(k % 2 ? "site-b" : "site-a", angular_noise, range_noise),
                                           {epoch, el, frames::ReferenceFrame::TEME, site_state(k % 2 ? 1.2 : 0.4, epoch)});
        const auto h = bodies::measurement_partials(o, state, false);
        o.topocentric_state.elements.right_ascension = h->values[0];
        o.topocentric_state.elements.declination = h->values[1];
        o.topocentric_state.elements.range = h->values[2];
        out.push_back(std::move(o));
    }
    return out;
}

// Angles-only sightings of `truth` (propagated by a copy) from an equatorial site at `longitude` rad, `count` of
// them 120 s apart from `start` seconds, with seeded noise of the sensor's one arcsecond.
inline std::vector<bodies::Observation> angles_tracklet(const bodies::Satellite& truth, const char* site,
                                                       double longitude, double start, int count,
                                                       std::mt19937_64& rng) {
    constexpr double arcsecond = 4.848136811095359e-6;
    std::normal_distribution<double> n(0.0, arcsecond);
    bodies::Satellite flying = truth;
    std::vector<bodies::Observation> out;
    for (int k = 0; k < count; ++k) {
        const auto epoch = at(start + 120.0 * k);
        const auto state = *flying.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
        elements::TopocentricElements el;
        el.right_ascension = el.declination = 0.0;
        auto o = bodies::Observation::make(arc_sensor(site, arcsecond, 0.01),
                                           {epoch, el, frames::ReferenceFrame::TEME, site_state(longitude, epoch)});
        const auto h = bodies::measurement_partials(o, state, false);
        o.topocentric_state.elements.declination = h->values[1] + n(rng);
        o.topocentric_state.elements.right_ascension = h->values[0] + n(rng) / std::cos(h->values[1]);
        out.push_back(std::move(o));
    }
    return out;
}

// The number rows of tests/data/estimation/<name>, '#' lines skipped.
inline std::vector<std::vector<double>> estimation_fixture_rows(const std::string& name) {
    std::ifstream in(std::string(TARVELO_SOURCE_DIR) + "/tests/data/estimation/" + name);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        rows.emplace_back();
        for (double v; fields >> v;) rows.back().push_back(v);
    }
    return rows;
}

}  // namespace tarvelo::test
