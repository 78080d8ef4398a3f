/*
 * Supplies the Python NutationModel enum spec, built once on the first call from member_table,
 * with a get_name doc and no get_value doc.
 */
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

// The doc mentions PerformancePriority.Precision, whose own spec is declared in enums.hpp.
EnumSpec& EnumBinding<frames::NutationModel>::spec() {
    static EnumSpec spec{
        .name = "NutationModel",
        .doc =
            "IAU nutation model used in the Earth orientation / precession-nutation computation.\n\n"
            "The full IAU 2000A series is chosen implicitly when PerformancePriority.Precision is chosen.\n\n"
            "Attributes:\n"
            "    IAU2000B: The IAU 2000B truncated series of 77 luni-solar terms and 1 planetary term.",
        .members = member_table<frames::NutationModel>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this nutation model.",
    };
    return spec;
}

}  // namespace tarvelo::py
