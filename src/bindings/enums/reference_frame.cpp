/*
 * Describes the ReferenceFrame enumeration to Python with its name, a docstring covering six
 * frames, the member table and docstrings for both get_name and get_value.
 */
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

EnumSpec& EnumBinding<frames::ReferenceFrame>::spec() {
    // Unlike the RelativeFrame and PerformancePriority specs, this one also fills get_value_doc.
    // Unnamed fields keep EnumSpec's defaults, and the static is built on the first call and
    // shared by reference afterwards.
    static EnumSpec spec{
        .name = "ReferenceFrame",
        .doc =
            "Cartesian reference frame for position and velocity vectors.\n\n"
            "Inertial: TEME, J2000, GCRS. Earth-fixed: ITRF, PEF. Relative: RIC.\n\n"
            "Attributes:\n"
            "    TEME: True Equator, Mean Equinox; the native SGP4/SDP4 output frame.\n"
            "    ITRF: International Terrestrial Reference Frame; Earth-fixed, with polar motion.\n"
            "    PEF: Pseudo-Earth-Fixed; Earth-fixed without polar motion.\n"
            "    J2000: J2000 mean-equatorial inertial frame (EME2000).\n"
            "    GCRS: Geocentric Celestial Reference System.\n"
            "    RIC: Radial, in-track, cross-track frame of a reference state.",
        .members = member_table<frames::ReferenceFrame>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this reference frame.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer value of this reference frame.",
    };
    return spec;
}

}  // namespace tarvelo::py
