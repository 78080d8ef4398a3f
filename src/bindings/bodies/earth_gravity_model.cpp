// EarthGravityModel: the gravity models and their constants (a class of `enums`).
#include "bindings/bodies/bodies.hpp"
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

// Maps the enum value held by self to its model accessor and wraps it in the same EarthModelRef
// type that Earth's wgs_72, wgs_84, egm_96 and egm_2008 attributes use.
bindings::bodies::EarthModelRef earth_model(PyObject* self) {
    const auto model = extract<bodies::EarthGravityModel>(self);
    return bindings::bodies::EarthModelRef{bodies::earth_model_accessor(model)};
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The spec is a function-local static, so it is built once and every call returns a reference to
// that one object. Besides the generated name and value members, earth_model is added as a method
// that takes no arguments.
EnumSpec& EnumBinding<bodies::EarthGravityModel>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    static EnumSpec spec{
        .name = "EarthGravityModel",
        .doc =
            "Earth spherical-harmonic gravity model.\n\n"
            "Selects the set of gravitational coefficients (Stokes coefficients C and S) and the associated\n"
            "constants (mu, equatorial radius) used by the force model and by Keplerian element conversions.\n\n"
            "Attributes:\n"
            "    EGM96: Earth Gravitational Model 1996, complete to degree and order 360; the reference model\n"
            "        for the XP propagator and for osculating elements.\n"
            "    EGM2008: Earth Gravitational Model 2008, complete to degree and order 2190; higher\n"
            "        resolution, for precise force models at low altitude.\n"
            "    WGS84: World Geodetic System 1984 gravity model, a four-coefficient ellipsoidal approximation,\n"
            "        paired with the WGS-72-compatible SGP4/SDP4 constants for two-line element propagation.",
        .members = member_table<bodies::EarthGravityModel>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this gravity model.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the core value of this gravity model.",
        .extra_methods = {method<"earth_model", earth_model>({},
                                                             "The constants of this gravity model as an EarthModel.")},
    };
    return spec;
}

}  // namespace tarvelo::py
