// GeodeticPosition: a WGS-84 ground site with an identifier and an optional name.
#include <fmt/format.h>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/access_methods.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "bodies/satellite/site_geometry.hpp"
#include "common/float_text.hpp"
#include "elements/site_checks.hpp"

namespace tarvelo::py {
namespace {

using elements::GeodeticPosition;

namespace TARVELO_FILE_LOCAL {

// Only the latitude is checked, and a failure raises through value_or_raise. Longitude and
// altitude go to make unchecked.
GeodeticPosition create(double latitude, double longitude, double altitude) {
    value_or_raise(elements::check_quarter_turn("latitude", latitude));
    return GeodeticPosition::make(latitude, longitude, altitude);
}

// The frame falls back to TEME when absent or None. The site is copied while the GIL is held, so
// the GIL-free computation works on its own value.
PyObject* get_state_at_epoch(PyObject* self, const Args& a) {
    const auto epoch = a.get<time::ModifiedJulianDate>(0);
    const auto frame = a.get_optional<frames::ReferenceFrame>(1, frames::ReferenceFrame::TEME);
    const GeodeticPosition site = copy_of<GeodeticPosition>(self);
    return to_py(value_or_raise(without_gil([&] { return site.state_at(epoch, frame); })));
}

// The satellite arrives by value, so propagating it leaves the caller's object unchanged. This
// runs with the GIL held, and an error string from the core becomes ValueError.
elements::TopocentricElements topocentric_to_satellite(PyObject* self, time::ModifiedJulianDate epoch,
                                                       bodies::Satellite satellite, frames::ReferenceFrame frame) {
    const GeodeticPosition site = copy_of<GeodeticPosition>(self);
    auto out = bodies::topocentric_to_satellite(site, epoch, satellite, frame);
    if (!out) raise(PyExc_ValueError, out.error());
    return *out;
}

// Serves both repr and str. Only the three coordinates are shown, not id or name, and they are
// read while the borrow is held.
PyObject* repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<GeodeticPosition>(self));
        const GeodeticPosition& g = value_of<GeodeticPosition>(self);
        return to_py(fmt::format("GeodeticPosition(latitude={}, longitude={}, altitude={})", text::plain(g.latitude),
                                 text::plain(g.longitude), text::plain(g.altitude)));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Only id and name have setters; the coordinates are fixed after construction.
PyTypeObject* ClassBinding<GeodeticPosition>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using G = GeodeticPosition;
    return class_builder<G>("tarvelo.elements.GeodeticPosition",
                            "A ground site on the WGS-84 ellipsoid: geodetic latitude and east longitude (rad), "
                            "altitude (km), with a new random identifier and no name. ValueError for a latitude "
                            "outside [-pi/2, pi/2].")
        .constructor<create>({req("latitude"), req("longitude"), req("altitude")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr))
        .property("latitude", field_getter<G, &G::latitude>, nullptr, "Geodetic latitude (rad).")
        .property("longitude", field_getter<G, &G::longitude>, nullptr, "East longitude (rad).")
        .property("altitude", field_getter<G, &G::altitude>, nullptr, "Height above the ellipsoid (km).")
        .property("id", field_getter<G, &G::id>, field_setter<G, &G::id, "id">, "Identifier.")
        .property("name", field_getter<G, &G::name>, field_setter<G, &G::name, "name">, "Name, or None.")
        .def(static_method<"from_cartesian_state", GeodeticPosition::from_state>(
            {req("state")}, "The geodetic point under a CartesianState (taken to ITRF first), with a new identifier."))
        .def(method<"get_state_at_epoch", get_state_at_epoch>(
            {req("epoch"), opt("reference_frame", "None")},
            "The site's CartesianState at epoch (Earth-fixed, zero ITRF velocity) in "
            "reference_frame (TEME when None)."))
        .def(method<"get_topocentric_to_satellite", topocentric_to_satellite>(
            {req("epoch"), req("sat"), req("reference_frame")},
            "Range, range rate (with a satellite velocity), right ascension and declination of the line of sight "
            "to the satellite in reference_frame; the satellite is propagated on a copy."))
        .def(method<"get_theta",
                    [](PyObject* self, time::ModifiedJulianDate epoch) {
                        // Works on a copy of the site, so the Python object is never touched
                        // during the computation.
                        return copy_of<GeodeticPosition>(self).local_sidereal_angle(epoch);
                    }>({req("epoch")}, "Local mean sidereal angle (rad, [0, 2 pi)) at epoch."))
        .def(geodetic_access_methods()[0])
        .def(geodetic_access_methods()[1])
        .build();
}

}  // namespace tarvelo::py
