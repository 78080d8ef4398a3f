// The `constants` submodule: unit conversions, Earth parameters and defaults.
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/constants.hpp"

namespace tarvelo::bindings {

// Each constant is stored as a double in the table, so constants with whole values such as
// SECONDS_PER_DAY also reach Python as converted doubles.
void build_constants(PyObject* module) {
    namespace c = tarvelo::constants;
    // Exporting a further constant means adding one row here; the name string becomes the module
    // attribute name.
    const std::pair<const char*, double> values[] = {
        {"ARCSECONDS_TO_RADIANS", c::ARCSECONDS_TO_RADIANS},
        {"RADIANS_TO_ARCSECONDS", c::RADIANS_TO_ARCSECONDS},
        {"DEG_TO_RAD", c::DEG_TO_RAD},
        {"DEFAULT_ANGULAR_NOISE_DEG", c::DEFAULT_ANGULAR_NOISE_DEG},
        {"DEFAULT_ANGULAR_NOISE_RAD", c::DEFAULT_ANGULAR_NOISE_RAD},
        {"DEFAULT_RANGE_NOISE_KM", c::DEFAULT_RANGE_NOISE_KM},
        {"DEFAULT_RANGE_RATE_NOISE_KM_PER_S", c::DEFAULT_RANGE_RATE_NOISE_KM_PER_S},
        {"MILLIARCSECONDS_TO_RADIANS", c::MILLIARCSECONDS_TO_RADIANS},
        {"TENTH_MICROARCSECOND_TO_RADIANS", c::TENTH_MICROARCSECOND_TO_RADIANS},
        {"TURNAS", c::TURNAS},
        {"EARTH_ROTATION_RATE_RAD_PER_SEC", c::EARTH_ROTATION_RATE_RAD_PER_SEC},
        {"WGS72_RADIUS", c::WGS72_RADIUS},
        {"WGS72_MU", c::WGS72_MU},
        {"WGS72_J2", c::WGS72_J2},
        {"WGS84_RADIUS", c::WGS84_RADIUS},
        {"WGS84_MU", c::WGS84_MU},
        {"SECONDS_PER_DAY", c::SECONDS_PER_DAY},
        {"MINUTES_PER_DAY", c::MINUTES_PER_DAY},
        {"XPDOTP", c::XPDOTP},
        {"SPEED_OF_LIGHT_KM_PER_S", c::SPEED_OF_LIGHT_KM_PER_S},
        {"SOLAR_VISMAG", c::SOLAR_VISMAG},
        {"AU_KM", c::AU_KM},
        {"G0_M_S2", c::G0_M_S2},
        {"G0_KM_S2", c::G0_KM_S2},
        {"MAD_TO_SIGMA", c::MAD_TO_SIGMA},
        {"AUDIT_STATUS_NOISE_RATIO", c::AUDIT_STATUS_NOISE_RATIO},
        {"AUDIT_STATUS_BIAS_MARGIN_K", c::AUDIT_STATUS_BIAS_MARGIN_K},
        {"B_STAR_TO_B_TERM", c::B_STAR_TO_B_TERM},
    };
    // The attributes are added in table order, one add_member call per row, each taking the value
    // converted by to_py.
    for (const auto& [name, value] : values) py::add_member(module, name, py::to_py(value));
}

}  // namespace tarvelo::bindings
