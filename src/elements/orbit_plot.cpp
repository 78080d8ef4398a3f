/*
 * Builds one plot row from a Cartesian state and appends rows to column tables. from_state derives
 * EGM96 osculating elements and the geodetic position of the same state, passing up either
 * conversion's error. add_state pushes one value onto every column, so the columns stay the same
 * length.
 */
#include "elements/orbit_plot.hpp"

#include <cmath>

#include "elements/geodetic_position.hpp"
#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_type.hpp"

namespace tarvelo::elements {

std::expected<OrbitPlotState, ElementsError> OrbitPlotState::from_state(const CartesianState& state) {
    const double r = state.position.magnitude();
    // Rejects zero and non-finite radii before either conversion; a state without velocity fails
    // later, in from_cartesian.
    if (r == 0.0 || !std::isfinite(r)) return std::unexpected(ElementsError("invalid state radius"));
    const auto k = KeplerianElements::from_cartesian(state, EGM96_EARTH_MU);
    if (!k) return std::unexpected(k.error());
    const auto site = GeodeticPosition::from_state(state);
    if (!site) return std::unexpected(site.error());
    const double a = k->semi_major_axis;
    const double e = k->eccentricity;
    // The aggregate follows member order. Apogee and perigee radii are a(1 ± e): for example, a =
    // 7000 km and e = 0.01 give 7070 and 6930 km.
    return OrbitPlotState{state.epoch,      site->latitude, site->longitude, site->altitude, a, e,
                          k->inclination, k->ascending_node, r, a * (1.0 + e), a * (1.0 - e)};
}

void OrbitPlotData::add_state(const OrbitPlotState& row) {
    // The epoch is stored as ISO text rather than as a date object.
    epochs.push_back(row.epoch.to_iso());
    latitudes.push_back(row.latitude);
    longitudes.push_back(row.longitude);
    altitudes.push_back(row.altitude);
    semi_major_axes.push_back(row.semi_major_axis);
    eccentricities.push_back(row.eccentricity);
    inclinations.push_back(row.inclination);
    ascending_nodes.push_back(row.ascending_node);
    radii.push_back(row.radius);
    apogee_radii.push_back(row.apogee_radius);
    perigee_radii.push_back(row.perigee_radius);
}

}  // namespace tarvelo::elements
