// DragModel, EphemerisSource, IntegratorType and CorrectorForm.
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

// DragModel, like the other three specs here, sets both get_name_doc and get_value_doc and uses
// member_table's default values.
EnumSpec& EnumBinding<bodies::DragModel>::spec() {
    // Function-local static: C++ makes its first initialisation thread-safe, and after that every
    // caller shares one object.
    static EnumSpec spec{
        .name = "DragModel",
        .doc =
            "Atmospheric density model used to compute aerodynamic drag acceleration.\n\n"
            "Attributes:\n"
            "    Ballistic: constant ballistic coefficient (B*); density absorbed into the coefficient.\n"
            "    Exponential: exponential density with tabulated scale-height and base-density layers.\n"
            "    HarrisPriester: Harris-Priester tabulated model with diurnal bulge.\n"
            "    NRLMSISE00: NRLMSISE-00, driven by F10.7 and Ap.\n"
            "    JacchiaRoberts71: Jacchia-Roberts 1971, exospheric temperature from F10.7 and Ap.\n"
            "    JacchiaBowman2008: Jacchia-Bowman 2008, with the S10, M10 and Y10 indices.",
        .members = member_table<bodies::DragModel>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this drag model.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer value of this drag model.",
    };
    return spec;
}

// EphemerisSource returns the same static spec on every call; its members come from member_table
// with no value mapping.
EnumSpec& EnumBinding<bodies::EphemerisSource>::spec() {
    // The Attributes block is written by hand and must name the same members as member_table,
    // since nothing here checks the two against each other.
    static EnumSpec spec{
        .name = "EphemerisSource",
        .doc =
            "Source algorithm used to compute a planetary or lunar ephemeris.\n\n"
            "Attributes:\n"
            "    Analytical: the internal low-precision analytical series; fast, allocation-free.\n"
            "    Horizons: the tabulated Horizons-format ephemeris data files.",
        .members = member_table<bodies::EphemerisSource>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this ephemeris source.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer value of this ephemeris source.",
    };
    return spec;
}

// IntegratorType chooses the integrator. CorrectorForm below speaks of the Gauss-Jackson
// corrector, so by its own doc it concerns GaussJackson8.
EnumSpec& EnumBinding<propagation::IntegratorType>::spec() {
    // Built once. The designated initialisers follow EnumSpec's field order, and unset fields such
    // as extra_methods keep their defaults.
    static EnumSpec spec{
        .name = "IntegratorType",
        .doc =
            "Numerical integration algorithm used by the XP propagator.\n\n"
            "Attributes:\n"
            "    RungeKutta4: classic fixed-step fourth-order Runge-Kutta.\n"
            "    DormandPrince54: Dormand-Prince 5(4) with adaptive step-size control.\n"
            "    GaussJackson8: eighth-order Gauss-Jackson Stormer-Cowell predictor-corrector, one force\n"
            "        evaluation per step.",
        .members = member_table<propagation::IntegratorType>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this integrator type.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer value of this integrator type.",
    };
    return spec;
}

// The first sentence of the CorrectorForm doc is split across two adjacent literals, which the
// compiler joins into one string.
EnumSpec& EnumBinding<propagation::CorrectorForm>::spec() {
    // Pec is documented as the default, but this spec records no default of its own.
    static EnumSpec spec{
        .name = "CorrectorForm",
        .doc =
            "Gauss-Jackson corrector form selecting how the corrector stage feeds the 9-point acceleration "
            "history.\n\n"
            "Attributes:\n"
            "    Pec: the acceleration pushed into the history is reused from the predicted state: one force\n"
            "        evaluation per step; the documented default.\n"
            "    Pece: the force model is evaluated again at the corrected state: two evaluations per step.",
        .members = member_table<propagation::CorrectorForm>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this corrector form.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer value of this corrector form.",
    };
    return spec;
}

}  // namespace tarvelo::py
