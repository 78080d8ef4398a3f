// CelestialBody: the bodies with positions, third-body pulls and radii (a class of `enums`).
#include "bindings/elements/classes.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bodies/body_position.hpp"
#include "bodies/celestial_body_motion.hpp"

namespace tarvelo::py {
namespace {

using bodies::CelestialBody;
using elements::CartesianVector;

namespace TARVELO_FILE_LOCAL {

// Three outcomes: a position becomes a CartesianVector, a nullopt becomes None, and an unexpected
// string becomes the ValueError the docstring describes.
std::expected<std::optional<CartesianVector>, std::string> get_position_at_epoch(PyObject* self,
                                                                                 time::ModifiedJulianDate epoch,
                                                                                 PerformancePriority priority) {
    // self is an enum member, so it is extracted as the CelestialBody value.
    const CelestialBody body = extract<CelestialBody>(self);
    const auto position = bodies::celestial_body_position(body, epoch, priority);
    if (position) return CartesianVector::from_eigen(*position);
    // Only under Precision is a missing position checked against the file table. body_table_gap
    // gives a message for an epoch outside that table, and the method raises it.
    if (priority == PerformancePriority::Precision) {
        if (auto gap = bodies::body_table_gap(body, epoch)) return std::unexpected(std::move(*gap));
    }
    // Reached when no position was produced and no table gap applies, including every case under
    // the other priorities.
    return std::nullopt;
}

// Both positions are converted to Eigen, and the body's pull is taken from the enum value of self.
CartesianVector get_third_body_acceleration(PyObject* self, CartesianVector r, CartesianVector s) {
    return CartesianVector::from_eigen(
        bodies::third_body_acceleration(extract<CelestialBody>(self), r.to_eigen(), s.to_eigen()));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The CelestialBody enum spec: its name, doc, members and three extra methods.
EnumSpec& EnumBinding<CelestialBody>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    // Built once, on the first call, then returned by reference on every call after.
    static EnumSpec spec{
        .name = "CelestialBody",
        .doc =
            "A celestial body whose gravitational and positional models are available in the system.\n\n"
            "Attributes:\n"
            "    Earth: the Earth, origin of the geocentric frames.\n"
            "    Sun: the Sun.\n"
            "    Moon: the Moon.",
        .members = member_table<CelestialBody>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this celestial body.",
        .extra_methods =
            {
                method<"get_position_at_epoch", get_position_at_epoch>(
                    {req("epoch"), req("priority")},
                    "Returns the inertial position of this body at the given epoch.\n\n"
                    "A CartesianVector in km: the zero vector for the Earth; for the Sun and the Moon\n"
                    "the file ephemeris under Precision and the analytic series otherwise. None when\n"
                    "the body's model yields no value at the epoch; ValueError naming the file and its\n"
                    "dates for an epoch outside the file's table."),
                method<"get_third_body_acceleration", get_third_body_acceleration>(
                    {req("position_sat"), req("position_third_body")},
                    "Third-body perturbation (km/s^2) of this body on a satellite, both positions\n"
                    "in km in the same inertial frame."),
                method<"equatorial_radius",
                       [](PyObject* self) { return bodies::equatorial_radius_km(extract<CelestialBody>(self)); }>(
                    {}, "Equatorial radius of this body in km."),
            },
    };
    return spec;
}

}  // namespace tarvelo::py
