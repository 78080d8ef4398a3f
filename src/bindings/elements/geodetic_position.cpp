// GeodeticPosition: a WGS-84 ground site with an identifier and an optional name.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::GeodeticPosition;

PyObject* create(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("GeodeticPosition", {req("latitude"), req("longitude"), req("altitude")});
        const auto a = parse_call(signature, args, kwargs);
        const auto latitude = a.get<double>(0);
        const auto longitude = a.get<double>(1);
        const auto altitude = a.get<double>(2);
        return wrap(GeodeticPosition::make(latitude, longitude, altitude));
    });
}

PyObject* from_cartesian_state(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("from_cartesian_state", {req("state")});
        const auto a = parse(signature, args, nargs, kwnames);
        return wrap(value_or_value_error(GeodeticPosition::from_state(a.get<elements::CartesianState>(0))));
    });
}

PyObject* get_state_at_epoch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("get_state_at_epoch", {req("epoch"), opt("reference_frame", "None")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto epoch = a.get<time::ModifiedJulianDate>(0);
        const auto frame = a.get_optional<frames::ReferenceFrame>(1, frames::ReferenceFrame::TEME);
        GeodeticPosition site;
        {
            SharedBorrow borrowed(borrow_of<GeodeticPosition>(self));
            site = value_of<GeodeticPosition>(self);
        }
        auto state = without_gil([&] { return site.state_at(epoch, frame); });
        return wrap(value_or_value_error(std::move(state)));
    });
}

PyObject* get_theta(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("get_theta", {req("epoch")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto epoch = a.get<time::ModifiedJulianDate>(0);
        SharedBorrow borrowed(borrow_of<GeodeticPosition>(self));
        return to_py(value_or_value_error(value_of<GeodeticPosition>(self).local_sidereal_angle(epoch)));
    });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<GeodeticPosition>(self));
        const GeodeticPosition& g = value_of<GeodeticPosition>(self);
        return to_py(fmt::format("GeodeticPosition(latitude={}, longitude={}, altitude={})", text::plain(g.latitude),
                                 text::plain(g.longitude), text::plain(g.altitude)));
    });
}

}  // namespace

PyTypeObject* ClassBinding<GeodeticPosition>::build() {
    using G = GeodeticPosition;
    return class_builder<G>("tarvelo.elements.GeodeticPosition",
                            "GeodeticPosition(latitude, longitude, altitude)\n--\n\n"
                            "A ground site on the WGS-84 ellipsoid: geodetic latitude and east longitude (rad), "
                            "altitude (km), with a new random identifier and no name.")
        .slot(Py_tp_new, reinterpret_cast<void*>(&create))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr))
        .property("latitude", field_getter<G, &G::latitude>, nullptr, "Geodetic latitude (rad).")
        .property("longitude", field_getter<G, &G::longitude>, nullptr, "East longitude (rad).")
        .property("altitude", field_getter<G, &G::altitude>, nullptr, "Height above the ellipsoid (km).")
        .property("id", field_getter<G, &G::id>, field_setter<G, &G::id, "id">, "Identifier.")
        .property("name", field_getter<G, &G::name>, field_setter<G, &G::name, "name">, "Name, or None.")
        .static_method("from_cartesian_state", from_cartesian_state,
                       "from_cartesian_state(state)\n--\n\n"
                       "The geodetic point under a CartesianState (taken to ITRF first), with a new identifier.")
        .method("get_state_at_epoch", get_state_at_epoch,
                "get_state_at_epoch($self, epoch, reference_frame=None)\n--\n\n"
                "The site's CartesianState at epoch (Earth-fixed, zero ITRF velocity) in reference_frame "
                "(TEME when None).")
        .method("get_theta", get_theta,
                "get_theta($self, epoch)\n--\n\nLocal mean sidereal angle (rad, [0, 2 pi)) at epoch.")
        .build();
}

}  // namespace tarvelo::py
