#pragma once
// The members of a constellation inside a ground sensor's conical field of view at one epoch.
#include <expected>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/topocentric_state.hpp"

namespace tarvelo::bodies {

struct FieldOfViewCandidate {
    std::string satellite_id;
    elements::TopocentricElements direction;  // from the sensor; right ascension in (-pi, pi]
};

struct FieldOfViewReport {
    ModifiedJulianDate epoch;
    elements::CartesianVector sensor_position;  // km, in reference_frame
    elements::TopocentricElements sensor_direction;
    double fov_angle = 0.0;  // rad, half-angle
    frames::ReferenceFrame reference_frame = frames::ReferenceFrame::TEME;
    std::vector<FieldOfViewCandidate> candidates;
};

// Members (ascending identifier) whose line of sight from the site lies within
// `angular_threshold` of the pointing direction, in `frame`. Members are propagated on copies
// unless a cached ephemeris spans the epoch. Members whose state fails (a decayed set) are left
// out with a warning naming them and the first reason. Fails on the site's frame conversion, a
// direction without both angles ("sensor direction requires right ascension and declination"),
// or with the first member's error when no member has a state.
[[nodiscard]] std::expected<FieldOfViewReport, std::string> field_of_view_report(
    const elements::GeodeticPosition& site, const ModifiedJulianDate& epoch,
    const elements::TopocentricElements& sensor_direction, double angular_threshold,
    const Constellation& constellation, frames::ReferenceFrame frame);

}  // namespace tarvelo::bodies
