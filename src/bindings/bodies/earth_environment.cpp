// Sun, Moon, EarthModel and Earth, and the gravity and tide force functions.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "bindings/bodies/bodies.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/eigen_convert.hpp"
#include "bindings/toolkit/entry.hpp"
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
namespace TARVELO_FILE_LOCAL {

// An empty position becomes None; any other position is converted to a CartesianVector.
std::optional<CartesianVector> vector_or_none(const std::optional<Vector3>& position) {
    if (!position) return std::nullopt;
    return CartesianVector::from_eigen(*position);
}

// None without the file; an epoch its table does not hold raises, naming the file and its dates.
template <core::CelestialBody Body>
std::expected<std::optional<CartesianVector>, std::string> position_at_epoch(time::ModifiedJulianDate epoch,
                                                                             PerformancePriority priority) {
    // The table gap is looked up only for an empty result under Precision. Balanced and Speed, or
    // Precision with no gap reported, return None when the core gives no position.
    const auto position = core::body_position_at_epoch(Body, epoch, priority);
    if (!position && priority == PerformancePriority::Precision) {
        if (auto gap = core::body_table_gap(Body, epoch)) return std::unexpected(std::move(*gap));
    }
    return vector_or_none(position);
}

// Unlike position_at_epoch, every empty state is checked for a table gap whatever the cause. A gap
// becomes an error string, and otherwise the empty state is returned as None.
template <core::CelestialBody Body>
std::expected<std::optional<elements::CartesianState>, std::string> state_at_epoch(time::ModifiedJulianDate epoch) {
    auto state = core::body_state_at_epoch(Body, epoch);
    if (!state) {
        if (auto gap = core::body_table_gap(Body, epoch)) return std::unexpected(std::move(*gap));
    }
    return state;
}

// The Python argument order (cr, area_mass_ratio, use_shadow) differs from the core order, which
// takes use_shadow before cr. The forwarding here reorders the arguments.
CartesianVector srp_acceleration_with_shadow(CartesianVector sat, CartesianVector sun, double cr,
                                             double area_mass_ratio, bool use_shadow) {
    return CartesianVector::from_eigen(
        core::srp_acceleration_with_shadow(sat.to_eigen(), sun.to_eigen(), use_shadow, cr, area_mass_ratio));
}

// Always applies the Earth shadow by passing true.
CartesianVector srp_acceleration(CartesianVector sat, CartesianVector sun, double cr, double area_mass_ratio) {
    return srp_acceleration_with_shadow(sat, sun, cr, area_mass_ratio, true);
}

// EarthModel properties.
template <double core::EarthModel::*Field>
PyObject* model_field(PyObject* self, void*) {
    return py::guard([&] { return py::to_py(py::value_of<EarthModelRef>(self).record().*Field); });
}

// These three force functions forward their Eigen arguments to the core unchanged.
Vector3 point_mass(Vector3 r, double mu) { return core::acceleration_point_mass(r, mu); }

Vector3 zonal(Vector3 r, double mu, double j2, double j3, double j4, double r_eq) {
    return core::acceleration_zonal(r, mu, j2, j3, j4, r_eq);
}

Vector3 third_body(Vector3 r, Vector3 body, double mu) { return core::acceleration_third_body(r, body, mu); }

// The workspace degree is the cap clamped to the table's maximum degree, or the full degree
// without a cap. For example, a cap of 20 on a degree-360 table gives a degree-20 workspace. A new
// workspace is built on every call.
Vector3 spherical_harmonics(Vector3 r, Matrix3 m, core::EarthGravityModel model, std::optional<std::uint32_t> cap) {
    const auto& table = core::earth_model(model).table;
    const int degree = cap ? static_cast<int>(std::min<std::uint32_t>(*cap, table.max_degree)) : table.max_degree;
    core::PinesWorkspace workspace(degree);
    const std::optional<unsigned> core_cap = cap ? std::optional<unsigned>(*cap) : std::nullopt;
    return core::acceleration_spherical_harmonics(workspace, r, m, table, core_cap);
}

// Tide coefficients come from the Sun and Moon positions, the rotation `m` and the chosen model's
// radius and mu. The satellite position is then rotated into the body-fixed frame (m * r) before
// the acceleration is evaluated.
Vector3 solid_earth_tide(Vector3 r, Vector3 sun, Vector3 moon, Matrix3 m, core::EarthGravityModel earth_model,
                         double mu_sun, double mu_moon) {
    const auto& model = core::earth_model(earth_model);
    const auto tide =
        core::solid_earth_tide_coefficients(sun, moon, m, model.equatorial_radius, model.mu, mu_sun, mu_moon);
    const Vector3 r_body_fixed = m * r;
    return core::solid_earth_tide_acceleration(r_body_fixed, m, tide, model.equatorial_radius, model.mu);
}

// Each call wraps a new EarthModelRef around the given accessor.
PyObject* new_earth_model(core::EarthModelAccessor record) { return py::wrap(EarthModelRef{record}); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The function-local static builds the type once on the first call, and later calls return the
// same pointer. The instance size is sizeof(PyObject) because every method is static and instances
// hold no data.
PyTypeObject* sun_type() {
    using namespace TARVELO_FILE_LOCAL;
    static PyTypeObject* type =
        py::TypeBuilder("tarvelo.bodies.Sun", sizeof(PyObject),
                        "The Sun: state, position and solar radiation pressure.")
            .def(py::static_method<"get_state_at_epoch", state_at_epoch<core::CelestialBody::Sun>>(
                {py::req("epoch")},
                "Geocentric Sun state (TEME, km and km/s) interpolated in the sun.441 ephemeris at the epoch in UTC; "
                "None without the file or when the epoch cannot be taken to UTC; ValueError naming the file and its "
                "dates outside the span of its table."))
            .def(py::static_method<"get_position_at_epoch", position_at_epoch<core::CelestialBody::Sun>>(
                {py::req("epoch"), py::req("priority")},
                "Geocentric Sun position (km): Precision interpolates the sun.441 ephemeris (TEME, None without "
                "it, ValueError outside its table); Balanced and Speed use the low-precision series (mean equator)."))
            .def(py::static_method<"get_srp_acceleration", srp_acceleration>(
                {py::req("position_sat"), py::req("position_sun"), py::req("cr"), py::req("area_mass_ratio")},
                "Solar radiation pressure acceleration (km/s^2) with Earth shadow."))
            .def(py::static_method<"get_srp_acceleration_with_shadow", srp_acceleration_with_shadow>(
                {py::req("position_sat"), py::req("position_sun"), py::req("cr"), py::req("area_mass_ratio"),
                 py::req("use_shadow")},
                "Solar radiation pressure acceleration (km/s^2), the Earth shadow applied when use_shadow is True."))
            .build();
    return type;
}

PyTypeObject* moon_type() {
    using namespace TARVELO_FILE_LOCAL;
    static PyTypeObject* type =
        py::TypeBuilder("tarvelo.bodies.Moon", sizeof(PyObject), "The Moon: state and position.")
            .def(py::static_method<"get_state_at_epoch", state_at_epoch<core::CelestialBody::Moon>>(
                {py::req("epoch")},
                "Geocentric Moon state (TEME, km and km/s) interpolated in the moon.441 ephemeris at the epoch in "
                "UTC; None without the file or when the epoch cannot be taken to UTC; ValueError naming the file and "
                "its dates outside the span of its table."))
            .def(py::static_method<"get_position_at_epoch", position_at_epoch<core::CelestialBody::Moon>>(
                {py::req("epoch"), py::req("priority")},
                "Geocentric Moon position (km): Precision interpolates the moon.441 ephemeris (TEME, None without "
                "it, ValueError outside its table); Balanced and Speed use the low-precision series (mean equator)."))
            .build();
    return type;
}

// The lambda runs once to build the type and attach the four model attributes. If it throws, the
// static is left uninitialised and the next call runs it again. Each attribute is a new EarthModel
// whose reference is stolen into a Ref. SetAttrString takes its own reference, and the Ref drops
// the local one at the end of the loop body. check_status raises when setting fails.
PyTypeObject* earth_type() {
    using namespace TARVELO_FILE_LOCAL;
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

// The table is static because each registered function keeps a pointer to its PyMethodDef, so the
// entries must outlive the module.
void add_force_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    static PyMethodDef defs[] = {
        py::function<"acceleration_point_mass", point_mass>(
            {py::req("position"), py::req("mu")},
            "Point-mass gravity -mu r/|r|^3 (km/s^2) as a tuple; zero at the origin."),
        py::function<"acceleration_zonal", zonal>(
            {py::req("position"), py::req("mu"), py::req("j2"), py::req("j3"), py::req("j4"), py::req("r_eq")},
            "Point mass plus the J2, J3 and J4 zonal terms (km/s^2) in the frame of position, whose z axis must lie "
            "along the spin axis."),
        py::function<"acceleration_third_body", third_body>(
            {py::req("position_sat"), py::req("position_third_body"), py::req("mu_third_body")},
            "Third-body perturbation (km/s^2) in Battin's form."),
        py::function<"acceleration_spherical_harmonics", spherical_harmonics>(
            {py::req("position_inertial"), py::req("inertial_to_body_fixed"), py::req("model"), py::req("max_degree")},
            "Spherical-harmonic gravity (km/s^2, inertial) of an EarthGravityModel to max_degree (None: the model's "
            "full degree)."),
        py::function<"solid_earth_tide_acceleration", solid_earth_tide>(
            {py::req("position"), py::req("sun_position"), py::req("moon_position"), py::req("inertial_to_body_fixed"),
             py::req("earth_model"), py::req("mu_sun"), py::req("mu_moon")},
            "Acceleration (km/s^2, inertial) of the degree-2 solid Earth tides raised by the Sun and the Moon."),
    };
    for (auto& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::bodies

namespace tarvelo::py {

// Six read-only properties (no setter), each reading one double from the model record through
// model_field.
PyTypeObject* ClassBinding<bindings::bodies::EarthModelRef>::build() {
    using namespace tarvelo::bindings::bodies::TARVELO_FILE_LOCAL;
    using bindings::bodies::EarthModelRef;
    namespace core = tarvelo::bodies;
    using bindings::bodies::TARVELO_FILE_LOCAL::model_field;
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
