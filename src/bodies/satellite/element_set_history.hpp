#pragma once
// Satellites built from catalogue records: a history of element sets stitched into one cached
// ephemeris, and the named-value element-set payload of the catalogue service.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"

namespace tarvelo::bodies {

// A satellite carrying the newest set, whose cache over [start, end] follows the set current
// at each time: the sets that matter are propagated over overlapping arcs, stitched where
// neighbouring arcs come closest and resampled on the window's grid. Sets within 1 ms of each
// other count as one (the later in sorted order). Sets of different catalogue numbers are refused.
[[nodiscard]] std::expected<Satellite, PropagationError> satellite_from_tles(
    const std::string& satellite_id, std::vector<elements::TLE> sets, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, const time::TimeSpan& step, frames::ReferenceFrame frame);

// One object's element sets in a table of many: its identifier and an optional name.
struct ElementSetGroup {
    std::string id;
    std::vector<elements::TLE> sets;
    std::optional<std::string> name;
};

struct GroupSatellite {
    std::string id;
    std::expected<Satellite, PropagationError> satellite;  // named after the group
};

// satellite_from_tles for every group on the worker pool, results in group order; one group's
// failure does not stop the others.
[[nodiscard]] std::vector<GroupSatellite> satellites_from_tles_parallel(const std::vector<ElementSetGroup>& groups,
                                                                        const ModifiedJulianDate& start,
                                                                        const ModifiedJulianDate& end,
                                                                        const time::TimeSpan& step,
                                                                        frames::ReferenceFrame frame);

// One element-set record of the catalogue service; angles in degrees.
struct NorvaElset {
    std::string id;
    std::string satellite_id;
    std::optional<std::string> satellite_name;
    std::string epoch;  // ISO-8601
    std::string type;   // the element theory's name
    double semi_major_axis = 0.0;  // km
    double inclination = 0.0;
    double raan = 0.0;
    double eccentricity = 0.0;
    double argument_of_perigee = 0.0;
    double mean_anomaly = 0.0;
    double mean_motion_dot = 0.0;       // (rev/day)/day
    double mean_motion_dot_dot = 0.0;   // (rev/day)/day^2
    double b_star = 0.0;                // 1/earth radii
    double ballistic_coefficient = 0.0;
    double srp_coefficient = 0.0;  // m^2/kg
};

// An SGP4 or SGP4-XP satellite for the three mean-element theories, else a numerically
// propagated one from the osculating state of the elements; or the parser's or the
// conversion's error text.
[[nodiscard]] std::expected<Satellite, std::string> satellite_from_norva_elset(NorvaElset record);

}  // namespace tarvelo::bodies
