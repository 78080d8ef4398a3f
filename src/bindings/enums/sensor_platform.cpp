// SensorPlatform: the host a sensor is mounted on, holding its own copy of a ground station or
// of an observer satellite. The class keeps the interpreter's identity equality and hash.
#include <fmt/format.h>

#include "bindings/bodies/ground_station.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/enums/data_enum.hpp"
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {
namespace {

using events::SensorPlatform;
using events::SensorPlatformKind;

namespace TARVELO_FILE_LOCAL {

// The station is borrowed shared for its copy.
SensorPlatform ground_station(const Args& a) {
    return SensorPlatform::ground_station(a.get<bodies::GroundStation>(0));
}

// The satellite is borrowed shared for its clone, which the platform keeps.
SensorPlatform observer_satellite(bodies::Satellite satellite) {
    return SensorPlatform::observer_satellite(std::move(satellite));
}

SensorPlatformKind kind(PyObject* self) {
    SharedBorrow borrowed(borrow_of<SensorPlatform>(self));
    return value_of<SensorPlatform>(self).kind();
}

// A new object around a copy of the embedded host of that kind, or None.
template <auto Host>
PyObject* host_copy(PyObject* self) {
    SharedBorrow borrowed(borrow_of<SensorPlatform>(self));
    const auto* host = (value_of<SensorPlatform>(self).*Host)();
    return host ? to_py(*host) : Py_NewRef(Py_None);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<SensorPlatform>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<SensorPlatform>(
               "tarvelo.enums.SensorPlatform",
               "The host a sensor is mounted on, carrying the platform's own copy of that host.\n\n"
               "Platforms compare and hash by identity: two platforms built from one station are unequal.\n\n"
               "Attributes:\n"
               "    GroundStation(station): a fixed terrestrial site with its sensors.\n"
               "    ObserverSatellite(satellite): an orbiting satellite that hosts sensors.")
        .def(static_method<"GroundStation", ground_station>(
            {req("station")}, "A platform holding a copy of the ground station, its sensors included."))
        .def(static_method<"ObserverSatellite", observer_satellite>(
            {req("satellite")}, "A platform holding a full copy of the observer satellite."))
        .def(get_name_entry<SensorPlatform>("Returns the bare variant name of this platform."))
        .def(method<"get_value", [](PyObject* self) { return static_cast<std::uint8_t>(kind(self)); }>(
            {}, "Returns the integer code for this platform kind."))
        .def(method<"is_ground_station",
                    [](PyObject* self) { return kind(self) == SensorPlatformKind::GroundStation; }>(
            {}, "Whether the platform is a ground station."))
        .def(method<"is_observer_satellite",
                    [](PyObject* self) { return kind(self) == SensorPlatformKind::ObserverSatellite; }>(
            {}, "Whether the platform is an observer satellite."))
        .def(method<"get_ground_station", host_copy<&SensorPlatform::station>>(
            {}, "A new GroundStation holding a copy of the embedded station, or None for a satellite platform."))
        .def(method<"get_observer_satellite", host_copy<&SensorPlatform::satellite>>(
            {}, "A new Satellite holding a full copy of the embedded satellite, or None for a ground station."))
        .slot(Py_tp_str, reinterpret_cast<void*>(&variant_text<SensorPlatform>))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&quoted_repr<SensorPlatform>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
