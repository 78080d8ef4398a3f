// MeanElementTheory, InterpolationMethod and ResamplingStrategy.
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

// MeanElementTheory and InterpolationMethod document get_name as the CCSDS token and carry no
// get_value_doc; ResamplingStrategy below has both.
EnumSpec& EnumBinding<schemas::MeanElementTheory>::spec() {
    // The doc ties each theory to element-set ephemeris types, the same codes that
    // KeplerianType.get_value returns. This spec passes no mapping to member_table, so its values
    // are not derived from those codes.
    static EnumSpec spec{
        .name = "MeanElementTheory",
        .doc =
            "Mean-element theory tag for a CCSDS Orbit Mean-Elements Message (OMM).\n\n"
            "Carried as the OMM keyword MEAN_ELEMENT_THEORY; it decides which optional element-set force\n"
            "terms are meaningful: BSTAR for SGP4, BTERM and AGOM for SGP4-XP.\n\n"
            "Attributes:\n"
            "    SGP4: classical SGP4 (general perturbations); element-set ephemeris type 0 or 2.\n"
            "    SGP4XP: the SGP4-XP extended theory; element-set ephemeris type 4.",
        .members = member_table<schemas::MeanElementTheory>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the CCSDS string token of this theory.",
    };
    return spec;
}

// This spec has no extra_methods; it only names the members and documents their tokens.
EnumSpec& EnumBinding<schemas::InterpolationMethod>::spec() {
    // get_name_doc opens with the signature line followed by --, the form CPython reads as the
    // text signature.
    static EnumSpec spec{
        .name = "InterpolationMethod",
        .doc =
            "Ephemeris interpolation method recorded in a CCSDS OEM segment.\n\n"
            "Carried as the OEM keyword INTERPOLATION. Ephemerides interpolate with cubic or quintic Hermite\n"
            "polynomials by whether their states carry accelerations, so on reading the value is\n"
            "informational; writers record HERMITE.\n\n"
            "Attributes:\n"
            "    Linear: linear interpolation.\n"
            "    Lagrange: Lagrange polynomial interpolation.\n"
            "    Hermite: Hermite interpolation; the value written.",
        .members = member_table<schemas::InterpolationMethod>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the CCSDS string token of this method.",
    };
    return spec;
}

// ResamplingStrategy is the only spec in this file with a get_value_doc, which tells Python users
// that get_value returns its integer value.
EnumSpec& EnumBinding<estimation::ResamplingStrategy>::spec() {
    // Built once. The Systematic default named in the doc is not set anywhere in this spec.
    static EnumSpec spec{
        .name = "ResamplingStrategy",
        .doc =
            "How a particle filter draws replacement indices when the effective sample size of its weighted\n"
            "cloud falls below the resampling threshold. Both strategies are unbiased.\n\n"
            "Attributes:\n"
            "    Systematic: one uniform draw places N equally spaced pointers along the cumulative weight\n"
            "        distribution; lowest variance, O(N); the default.\n"
            "    Multinomial: N independent uniform draws inverted through the cumulative distribution;\n"
            "        simplest, highest sampling variance.",
        .members = member_table<estimation::ResamplingStrategy>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this resampling strategy.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer value of this resampling strategy.",
    };
    return spec;
}

}  // namespace tarvelo::py
