// CelestialBody: the bodies with positions, third-body pulls and radii.
#include "bindings/elements/classes.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/module.hpp"
#include "bodies/celestial_body_motion.hpp"

namespace tarvelo::py {
namespace {

using bodies::CelestialBody;
using elements::CartesianVector;

// The static Signature is built once on the first call. It then parses the positional and keyword
// arguments into epoch and priority on every call.
PyObject* get_position_at_epoch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const Signature signature("get_position_at_epoch", {req("epoch"), req("priority")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto epoch = a.get<time::ModifiedJulianDate>(0);
        const auto priority = a.get<PerformancePriority>(1);
        // extract<CelestialBody>(self) reads the enum member that the method is called on.
        const auto position = bodies::celestial_body_position(extract<CelestialBody>(self), epoch, priority);
        // An empty optional from the body's model becomes None, and Py_RETURN_NONE returns a new
        // reference.
        if (!position) Py_RETURN_NONE;
        // The Eigen result is wrapped as a new CartesianVector.
        return wrap(CartesianVector::from_eigen(*position));
    });
}

PyObject* get_third_body_acceleration(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        static const Signature signature("get_third_body_acceleration",
                                         {req("position_sat"), req("position_third_body")});
        const auto a = parse(signature, args, nargs, kwnames);
        const auto r = a.get<CartesianVector>(0);
        const auto s = a.get<CartesianVector>(1);
        // Both CartesianVectors are unpacked component by component into Eigen vectors. They are
        // passed satellite first, then the third body, matching the signature order.
        const Eigen::Vector3d acceleration = bodies::third_body_acceleration(
            extract<CelestialBody>(self), Eigen::Vector3d(r.x, r.y, r.z), Eigen::Vector3d(s.x, s.y, s.z));
        return wrap(CartesianVector::from_eigen(acceleration));
    });
}

// Registered with METH_NOARGS, so the second argument is unused.
PyObject* equatorial_radius(PyObject* self, PyObject*) {
    return guard([&] { return to_py(bodies::equatorial_radius_km(extract<CelestialBody>(self))); });
}

}  // namespace

EnumSpec& EnumBinding<CelestialBody>::spec() {
    // This is a function-local static, built on the first call; later calls return the same
    // object. The docstrings use the "name($self)\n--\n\n" form that CPython reads as a text
    // signature.
    static EnumSpec spec{
        .name = "CelestialBody",
        .doc = "A celestial body whose gravitational and positional models are available in the system.\n\n"
               "Attributes:\n"
               "    Earth: the Earth, origin of the geocentric frames.\n"
               "    Sun: the Sun.\n"
               "    Moon: the Moon.",
        .members = {{"Earth", "Earth", 0}, {"Sun", "Sun", 1}, {"Moon", "Moon", 2}},
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this celestial body.",
        .extra_methods =
            {
                function_def("get_position_at_epoch", get_position_at_epoch,
                             "get_position_at_epoch($self, epoch, priority)\n--\n\n"
                             "Returns the inertial position of this body at the given epoch.\n\n"
                             "A CartesianVector in km: the zero vector for the Earth; for the Sun and the Moon\n"
                             "the file ephemeris under Precision and the analytic series otherwise. None when\n"
                             "the body's model yields no value at the epoch."),
                function_def("get_third_body_acceleration", get_third_body_acceleration,
                             "get_third_body_acceleration($self, position_sat, position_third_body)\n--\n\n"
                             "Third-body perturbation (km/s^2) of this body on a satellite, both positions\n"
                             "in km in the same inertial frame."),
                {"equatorial_radius", equatorial_radius, METH_NOARGS,
                 "equatorial_radius($self)\n--\n\nEquatorial radius of this body in km."},
            },
    };
    // A reference to the static is returned, so callers share one spec.
    return spec;
}

}  // namespace tarvelo::py
