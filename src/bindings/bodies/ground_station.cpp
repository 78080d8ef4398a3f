// GroundStation: a WGS-84 site fixed at construction. The station holds its own copy of the
// position; every getter returns new objects.
#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/ground_station.hpp"
#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"

namespace tarvelo::py {
namespace {

using bodies::GroundStation;
using elements::GeodeticPosition;

namespace TARVELO_FILE_LOCAL {

// The position is borrowed shared for the copy.
GroundStation make_station(const Args& a) { return GroundStation(a.get<GeodeticPosition>(0)); }

// Each getter reads position() again on every call. The three scalar getters each take one field
// of that position.
GeodeticPosition position(const GroundStation& s) { return s.position(); }
double latitude(const GroundStation& s) { return s.position().latitude; }
double longitude(const GroundStation& s) { return s.position().longitude; }
double altitude(const GroundStation& s) { return s.position().altitude; }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The constructor takes a single required position. The first three entries of
// ground_station_methods() are added one by one, and the function is called once per entry.
PyTypeObject* ClassBinding<GroundStation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = GroundStation;
    return class_builder<S>("tarvelo.bodies.GroundStation", "A fixed terrestrial sensor site in a sensor network.")
        .constructor<make_station>({req("position")})
        .property("latitude", derived_getter<S, latitude>, nullptr, "Geodetic latitude (rad).")
        .property("longitude", derived_getter<S, longitude>, nullptr, "East longitude (rad).")
        .property("altitude", derived_getter<S, altitude>, nullptr, "Height above the WGS-84 ellipsoid (km).")
        .property("position", derived_getter<S, position>, nullptr,
                  "A new GeodeticPosition holding a copy of the site (id, name, latitude, longitude, altitude).")
        .property("sensors", field_getter<S, &S::sensors>, nullptr, "New copies of the hosted sensors, in order.")
        .def(ground_station_methods()[0])
        .def(ground_station_methods()[1])
        .def(ground_station_methods()[2])
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
