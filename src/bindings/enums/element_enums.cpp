// KeplerianType and Classification.
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

// KeplerianType is the only spec in this file that passes a value mapping to member_table. Each
// member's value is elements::ephemeris_type_code of that type, so get_value returns the
// element-set ephemeris-type code, as get_value_doc says.
EnumSpec& EnumBinding<elements::KeplerianType>::spec() {
    // Built on the first call; every later call returns the same object.
    static EnumSpec spec{
        .name = "KeplerianType",
        .doc =
            "Orbit element type describing the averaging theory or osculating convention.\n\n"
            "The GP types use WGS72 constants with SGP4/SDP4; the XP and osculating types use EGM96 constants.\n"
            "get_value returns the two-line element set ephemeris-type code.\n\n"
            "Attributes:\n"
            "    MeanKozaiGP: mean elements, Kozai SGP4/SDP4 secular theory, WGS72 mu.\n"
            "    MeanBrouwerGP: mean elements, Brouwer general-perturbation theory, WGS72 mu.\n"
            "    MeanBrouwerXP: mean elements, Brouwer extended-perturbation (XP) theory, EGM96 mu.\n"
            "    MeanKozaiPPT3: mean elements, PPT3 analytic theory, WGS72 mu; ephemeris type 3.\n"
            "    Osculating: osculating Keplerian elements, EGM96 mu.",
        .members = member_table<elements::KeplerianType>(
            [](elements::KeplerianType type) -> long { return elements::ephemeris_type_code(type); }),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this element type.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the element-set ephemeris-type code of this element type.",
    };
    return spec;
}

// Classification calls member_table with no mapping, so its values are the table defaults. The
// doc's claim that the values rise with sensitivity rests entirely on those defaults.
EnumSpec& EnumBinding<elements::Classification>::spec() {
    static EnumSpec spec{
        .name = "Classification",
        .doc =
            "Data classification level for observation and orbit products.\n\n"
            "The numeric values increase with sensitivity.\n\n"
            "Attributes:\n"
            "    Unclassified: publicly releasable data.\n"
            "    Confidential: sensitive data restricted to authorised personnel.\n"
            "    Secret: highly sensitive data with strict access controls.",
        .members = member_table<elements::Classification>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this classification.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer value of this classification.",
    };
    return spec;
}

}  // namespace tarvelo::py
