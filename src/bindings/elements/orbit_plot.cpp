// OrbitPlotState and OrbitPlotData: snapshots of an orbit for plotting, and their column table.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using elements::OrbitPlotData;
using elements::OrbitPlotState;

namespace TARVELO_FILE_LOCAL {

// Unpacks the GeodeticPosition and two fixed-size arrays into the flat fields. orbital is (a, e,
// i, node) and radii is (radius, apogee, perigee), by index. Values are copied as given, with no
// checks.
OrbitPlotState create_state(time::ModifiedJulianDate epoch, elements::GeodeticPosition site,
                            std::array<double, 4> orbital, std::array<double, 3> radii) {
    OrbitPlotState s;
    s.epoch = epoch;
    s.latitude = site.latitude;
    s.longitude = site.longitude;
    s.altitude = site.altitude;
    s.semi_major_axis = orbital[0];
    s.eccentricity = orbital[1];
    s.inclination = orbital[2];
    s.ascending_node = orbital[3];
    s.radius = radii[0];
    s.apogee_radius = radii[1];
    s.perigee_radius = radii[2];
    return s;
}

// The new object holds only the identifier; every column starts empty, and rows arrive through
// add_state.
OrbitPlotData create_data(std::string satellite_id) {
    OrbitPlotData data;
    data.satellite_id = std::move(satellite_id);
    return data;
}

// The exclusive borrow lasts for the whole append. No other borrow of the same object can overlap
// while add_state pushes one value onto each column. The row arrives as a by-value copy of the
// OrbitPlotState.
void add_state(PyObject* self, OrbitPlotState row) {
    ExclusiveBorrow borrowed(borrow_of<OrbitPlotData>(self));
    value_of<OrbitPlotData>(self).add_state(row);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Instances are built from the four grouped arguments but expose flat read-only fields. The arrays
// are not kept as such.
PyTypeObject* ClassBinding<OrbitPlotState>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = OrbitPlotState;
    return class_builder<S>("tarvelo.elements.OrbitPlotState",
                            "One snapshot of an orbit: the geodetic point of a GeodeticPosition, orbital = "
                            "(semi-major axis km, eccentricity, inclination rad, ascending node rad) and radii = "
                            "(radius, apogee radius, perigee radius) in km.")
        .constructor<create_state>({req("epoch"), req("geodetic"), req("orbital"), req("radii")})
        .property("epoch", field_getter<S, &S::epoch>, nullptr, "Epoch of the snapshot.")
        .property("latitude", field_getter<S, &S::latitude>, nullptr, "Geodetic latitude (rad).")
        .property("longitude", field_getter<S, &S::longitude>, nullptr, "Longitude (rad).")
        .property("altitude", field_getter<S, &S::altitude>, nullptr, "Altitude above the ellipsoid (km).")
        .property("semi_major_axis", field_getter<S, &S::semi_major_axis>, nullptr, "Semi-major axis (km).")
        .property("eccentricity", field_getter<S, &S::eccentricity>, nullptr, "Eccentricity.")
        .property("inclination", field_getter<S, &S::inclination>, nullptr, "Inclination (rad).")
        .property("ascending_node", field_getter<S, &S::ascending_node>, nullptr,
                  "Right ascension of the ascending node (rad).")
        .property("radius", field_getter<S, &S::radius>, nullptr, "Distance from the Earth's centre (km).")
        .property("apogee_radius", field_getter<S, &S::apogee_radius>, nullptr, "Apogee radius (km).")
        .property("perigee_radius", field_getter<S, &S::perigee_radius>, nullptr, "Perigee radius (km).")
        .build();
}

// add_state is the only mutating method. Each column property goes through field_getter, and the
// type's docstring states that each returns a new list.
PyTypeObject* ClassBinding<OrbitPlotData>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using D = OrbitPlotData;
    return class_builder<D>("tarvelo.elements.OrbitPlotData",
                            "Orbit snapshots of one satellite as columns, in the order added. Each column property "
                            "returns a new list.")
        .constructor<create_data>({req("satellite_id")})
        .def(method<"add_state", add_state>({req("plot_state")},
                                            "Appends an OrbitPlotState as one row of every column."))
        .property("satellite_id", field_getter<D, &D::satellite_id>, nullptr, "Satellite identifier.")
        .property("epochs", field_getter<D, &D::epochs>, nullptr, "ISO-8601 epochs in each row's time system.")
        .property("latitudes", field_getter<D, &D::latitudes>, nullptr, "Geodetic latitudes (rad).")
        .property("longitudes", field_getter<D, &D::longitudes>, nullptr, "Longitudes (rad).")
        .property("altitudes", field_getter<D, &D::altitudes>, nullptr, "Altitudes (km).")
        .property("semi_major_axes", field_getter<D, &D::semi_major_axes>, nullptr, "Semi-major axes (km).")
        .property("eccentricities", field_getter<D, &D::eccentricities>, nullptr, "Eccentricities.")
        .property("inclinations", field_getter<D, &D::inclinations>, nullptr, "Inclinations (rad).")
        .property("ascending_nodes", field_getter<D, &D::ascending_nodes>, nullptr, "Ascending nodes (rad).")
        .property("radii", field_getter<D, &D::radii>, nullptr, "Radii (km).")
        .property("apogee_radii", field_getter<D, &D::apogee_radii>, nullptr, "Apogee radii (km).")
        .property("perigee_radii", field_getter<D, &D::perigee_radii>, nullptr, "Perigee radii (km).")
        .build();
}

}  // namespace tarvelo::py
