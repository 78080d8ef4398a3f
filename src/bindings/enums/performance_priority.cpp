/*
 * Describes the PerformancePriority enumeration to Python with its name, docstring, member table
 * and get_name docstring, all kept in one static spec.
 */
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

EnumSpec& EnumBinding<PerformancePriority>::spec() {
    // The spec is built on the first call only. After that, every caller gets this same object by
    // reference, so member_table runs once.
    static EnumSpec spec{
        .name = "PerformancePriority",
        .doc =
            "Performance/accuracy priority for frame transforms and force models.\n\n"
            "Selects between full-precision, balanced and fast model variants (for example IAU 2000A\n"
            "against IAU 2000B nutation series).\n\n"
            "Attributes:\n"
            "    Precision: Full IAU 2000A nutation/precession series; highest accuracy, highest CPU cost.\n"
            "    Balanced: Hybrid profile with IAU 2000B nutation and moderate-fidelity frame transforms.\n"
            "    Speed: IAU 2000B nutation with IAU 2006 precession adjustments; fastest, lowest accuracy.",
        .members = member_table<PerformancePriority>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this performance priority.",
    };
    return spec;
}

}  // namespace tarvelo::py
