#pragma once
// Rows of the orbit plot tables: geodetic track and osculating size and shape of an orbit.
#include <expected>
#include <string>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/error.hpp"

namespace tarvelo::elements {

struct OrbitPlotState {
    time::ModifiedJulianDate epoch;
    double latitude = 0.0;         // rad, geodetic
    double longitude = 0.0;        // rad
    double altitude = 0.0;         // km
    double semi_major_axis = 0.0;  // km
    double eccentricity = 0.0;
    double inclination = 0.0;      // rad
    double ascending_node = 0.0;   // rad
    double radius = 0.0;           // km, |position|
    double apogee_radius = 0.0;    // km, a (1 + e)
    double perigee_radius = 0.0;   // km, a (1 - e)

    // The row of a state: its EGM96 osculating elements and WGS-84 geodetic position. Fails
    // for a zero or non-finite radius, or with the element or frame conversion's text.
    [[nodiscard]] static std::expected<OrbitPlotState, ElementsError> from_state(const CartesianState& state);
};

// Column tables of plot rows; all columns keep the same length.
struct OrbitPlotData {
    std::string satellite_id;
    std::vector<std::string> epochs;  // ISO 8601 in each row's own time system
    std::vector<double> latitudes, longitudes, altitudes, semi_major_axes, eccentricities, inclinations,
        ascending_nodes, radii, apogee_radii, perigee_radii;

    void add_state(const OrbitPlotState& row);
};

}  // namespace tarvelo::elements
