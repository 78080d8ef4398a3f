// Sun, Moon, EarthModel and Earth, and the gravity and tide force functions.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "bindings/bodies/bodies.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/eigen_convert.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "bodies/body_position.hpp"
#include "bodies/gravity/pines.hpp"
#include "bodies/gravity/simple_gravity.hpp"
#include "bodies/gravity/solid_earth_tide.hpp"
#include "bodies/sun.hpp"

namespace tarvelo::bindings::bodies {

namespace core = tarvelo::bodies;
using elements::CartesianVector;
using Matrix3 = Eigen::Matrix3d;
using Vector3 = Eigen::Vector3d;

namespace {

#define TARVELO_BODIES_FN(NAME) PyObject* NAME(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

PyObject* vector_or_none(const std::optional<Vector3>& position) {
    if (!position) Py_RETURN_NONE;
    return py::wrap(CartesianVector::from_eigen(*position));
}

template <core::CelestialBody Body>
TARVELO_BODIES_FN(position_at_epoch) {
    return py::guard([&] {
        static const py::Signature s("get_position_at_epoch", {py::req("epoch"), py::req("priority")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto epoch = a.get<time::ModifiedJulianDate>(0);
        const auto priority = a.get<PerformancePriority>(1);
        return vector_or_none(core::body_position_at_epoch(Body, epoch, priority));
    });
}

// With `shadow_argument` the fifth argument chooses the shadow; without it the shadow is on.
PyObject* srp(const py::Args& a, bool shadow_argument) {
    const Vector3 r = a.get<CartesianVector>(0).to_eigen();
    const Vector3 s = a.get<CartesianVector>(1).to_eigen();
    const double cr = a.get<double>(2);
    const double area_mass_ratio = a.get<double>(3);
    const bool use_shadow = shadow_argument ? a.get<bool>(4) : true;
    return py::wrap(CartesianVector::from_eigen(core::srp_acceleration_with_shadow(r, s, use_shadow, cr, area_mass_ratio)));
}

TARVELO_BODIES_FN(srp_acceleration) {
    return py::guard([&] {
        static const py::Signature s("get_srp_acceleration", {py::req("position_sat"), py::req("position_sun"),
                                                              py::req("cr"), py::req("area_mass_ratio")});
        return srp(py::parse(s, args, nargs, kwnames), false);
    });
}

TARVELO_BODIES_FN(srp_acceleration_with_shadow) {
    return py::guard([&] {
        static const py::Signature s("get_srp_acceleration_with_shadow",
                                     {py::req("position_sat"), py::req("position_sun"), py::req("cr"),
                                      py::req("area_mass_ratio"), py::req("use_shadow")});
        return srp(py::parse(s, args, nargs, kwnames), true);
    });
}

// EarthModel properties.
template <double core::EarthModel::*Field>
PyObject* model_field(PyObject* self, void*) {
    return py::guard([&] { return py::to_py(py::value_of<EarthModelRef>(self).record().*Field); });
}

TARVELO_BODIES_FN(point_mass) {
    return py::guard([&] {
        static const py::Signature s("acceleration_point_mass", {py::req("position"), py::req("mu")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto r = a.get<Vector3>(0);
        return py::to_py(Vector3(core::acceleration_point_mass(r, a.get<double>(1))));
    });
}

TARVELO_BODIES_FN(zonal) {
    return py::guard([&] {
        static const py::Signature s("acceleration_zonal", {py::req("position"), py::req("mu"), py::req("j2"),
                                                            py::req("j3"), py::req("j4"), py::req("r_eq")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto r = a.get<Vector3>(0);
        const double mu = a.get<double>(1), j2 = a.get<double>(2), j3 = a.get<double>(3), j4 = a.get<double>(4);
        return py::to_py(Vector3(core::acceleration_zonal(r, mu, j2, j3, j4, a.get<double>(5))));
    });
}

TARVELO_BODIES_FN(third_body) {
    return py::guard([&] {
        static const py::Signature s("acceleration_third_body", {py::req("position_sat"),
                                                                 py::req("position_third_body"),
                                                                 py::req("mu_third_body")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto r = a.get<Vector3>(0);
        const auto body = a.get<Vector3>(1);
        return py::to_py(Vector3(core::acceleration_third_body(r, body, a.get<double>(2))));
    });
}

TARVELO_BODIES_FN(spherical_harmonics) {
    return py::guard([&] {
        static const py::Signature s("acceleration_spherical_harmonics",
                                     {py::req("position_inertial"), py::req("inertial_to_body_fixed"),
                                      py::req("model"), py::req("max_degree")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto r = a.get<Vector3>(0);
        const auto m = a.get<Matrix3>(1);
        const auto& table = core::earth_model(a.get<core::EarthGravityModel>(2)).table;
        const auto cap = a.get<std::optional<std::uint32_t>>(3);
        const int degree = cap ? static_cast<int>(std::min<std::uint32_t>(*cap, table.max_degree)) : table.max_degree;
        core::PinesWorkspace workspace(degree);
        const std::optional<unsigned> core_cap = cap ? std::optional<unsigned>(*cap) : std::nullopt;
        return py::to_py(Vector3(core::acceleration_spherical_harmonics(workspace, r, m, table, core_cap)));
    });
}

TARVELO_BODIES_FN(solid_earth_tide) {
    return py::guard([&] {
        static const py::Signature s("solid_earth_tide_acceleration",
                                     {py::req("position"), py::req("sun_position"), py::req("moon_position"),
                                      py::req("inertial_to_body_fixed"), py::req("earth_model"), py::req("mu_sun"),
                                      py::req("mu_moon")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const auto r = a.get<Vector3>(0);
        const auto sun = a.get<Vector3>(1);
        const auto moon = a.get<Vector3>(2);
        const auto m = a.get<Matrix3>(3);
        const auto& model = core::earth_model(a.get<core::EarthGravityModel>(4));
        const double mu_sun = a.get<double>(5);
        const double mu_moon = a.get<double>(6);
        const auto tide = core::solid_earth_tide_coefficients(sun, moon, m, model.equatorial_radius, model.mu,
                                                              mu_sun, mu_moon);
        const Vector3 r_body_fixed = m * r;
        return py::to_py(Vector3(
            core::solid_earth_tide_acceleration(r_body_fixed, m, tide, model.equatorial_radius, model.mu)));
    });
}

PyObject* new_earth_model(core::EarthModelAccessor record) { return py::wrap(EarthModelRef{record}); }

}  // namespace

PyTypeObject* sun_type() {
    static PyTypeObject* type =
        py::TypeBuilder("tarvelo.bodies.Sun", sizeof(PyObject), "The Sun: position and solar radiation pressure.")
            .static_method("get_position_at_epoch", &position_at_epoch<core::CelestialBody::Sun>,
                           "get_position_at_epoch(epoch, priority)\n--\n\n"
                           "Geocentric Sun position (km): Precision interpolates the sun.441 ephemeris (TEME, None "
                           "without it); Balanced and Speed use the low-precision series (mean equator).")
            .static_method("get_srp_acceleration", &srp_acceleration,
                           "get_srp_acceleration(position_sat, position_sun, cr, area_mass_ratio)\n--\n\n"
                           "Solar radiation pressure acceleration (km/s^2) with Earth shadow.")
            .static_method("get_srp_acceleration_with_shadow", &srp_acceleration_with_shadow,
                           "get_srp_acceleration_with_shadow(position_sat, position_sun, cr, area_mass_ratio, "
                           "use_shadow)\n--\n\n"
                           "Solar radiation pressure acceleration (km/s^2), the Earth shadow applied when "
                           "use_shadow is True.")
            .build();
    return type;
}

PyTypeObject* moon_type() {
    static PyTypeObject* type =
        py::TypeBuilder("tarvelo.bodies.Moon", sizeof(PyObject), "The Moon: position.")
            .static_method("get_position_at_epoch", &position_at_epoch<core::CelestialBody::Moon>,
                           "get_position_at_epoch(epoch, priority)\n--\n\n"
                           "Geocentric Moon position (km): Precision interpolates the moon.441 ephemeris (TEME, "
                           "None without it); Balanced and Speed use the low-precision series (mean equator).")
            .build();
    return type;
}

PyTypeObject* earth_type() {
    static PyTypeObject* type = [] {
        PyTypeObject* t = py::TypeBuilder("tarvelo.bodies.Earth", sizeof(PyObject),
                                          "The Earth models: wgs_72, wgs_84, egm_96 and egm_2008.")
                              .build();
        if (!t) throw py::PythonError{};
        const std::pair<const char*, core::EarthModelAccessor> models[] = {
            {"wgs_72", &core::wgs_72}, {"wgs_84", &core::wgs_84}, {"egm_96", &core::egm_96},
            {"egm_2008", &core::egm_2008}};
        for (const auto& [name, record] : models) {
            py::Ref value = py::Ref::steal(new_earth_model(record));
            py::check_status(PyObject_SetAttrString(reinterpret_cast<PyObject*>(t), name, value.get()));
        }
        return t;
    }();
    return type;
}

void add_force_functions(PyObject* module) {
    static PyMethodDef defs[] = {
        py::function_def("acceleration_point_mass", &point_mass,
                         "acceleration_point_mass(position, mu)\n--\n\n"
                         "Point-mass gravity -mu r/|r|^3 (km/s^2) as a tuple; zero at the origin."),
        py::function_def("acceleration_zonal", &zonal,
                         "acceleration_zonal(position, mu, j2, j3, j4, r_eq)\n--\n\n"
                         "Point mass plus the J2, J3 and J4 zonal terms (km/s^2) in the frame of position, "
                         "whose z axis must lie along the spin axis."),
        py::function_def("acceleration_third_body", &third_body,
                         "acceleration_third_body(position_sat, position_third_body, mu_third_body)\n--\n\n"
                         "Third-body perturbation (km/s^2) in Battin's form."),
        py::function_def("acceleration_spherical_harmonics", &spherical_harmonics,
                         "acceleration_spherical_harmonics(position_inertial, inertial_to_body_fixed, model, "
                         "max_degree)\n--\n\n"
                         "Spherical-harmonic gravity (km/s^2, inertial) of an EarthGravityModel to max_degree "
                         "(None: the model's full degree)."),
        py::function_def("solid_earth_tide_acceleration", &solid_earth_tide,
                         "solid_earth_tide_acceleration(position, sun_position, moon_position, "
                         "inertial_to_body_fixed, earth_model, mu_sun, mu_moon)\n--\n\n"
                         "Acceleration (km/s^2, inertial) of the degree-2 solid Earth tides raised by the Sun "
                         "and the Moon."),
    };
    for (auto& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::bodies

namespace tarvelo::py {

PyTypeObject* ClassBinding<bindings::bodies::EarthModelRef>::build() {
    using bindings::bodies::EarthModelRef;
    namespace core = tarvelo::bodies;
    using bindings::bodies::model_field;
    return class_builder<EarthModelRef>("tarvelo.bodies.EarthModel",
                                        "The constants of one Earth gravity and geodetic model.")
        .property("equatorial_radius", &model_field<&core::EarthModel::equatorial_radius>, nullptr,
                  "Equatorial radius (km).")
        .property("mu", &model_field<&core::EarthModel::mu>, nullptr, "Gravitational parameter (km^3/s^2).")
        .property("j2", &model_field<&core::EarthModel::j2>, nullptr, "Unnormalised J2.")
        .property("j3", &model_field<&core::EarthModel::j3>, nullptr, "Unnormalised J3.")
        .property("j4", &model_field<&core::EarthModel::j4>, nullptr, "Unnormalised J4.")
        .property("flattening", &model_field<&core::EarthModel::flattening>, nullptr, "Flattening (a - b)/a.")
        .build();
}

}  // namespace tarvelo::py
