/*
 * Registers the Python description of time::TimeSystem. The specialization returns one EnumSpec,
 * built when first needed, that holds the class name, the docstring, the member table and the
 * docstrings of get_name and get_value.
 */
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

EnumSpec& EnumBinding<time::TimeSystem>::spec() {
    // A function-local static is initialized once, on the first call, and C++ makes that
    // initialization thread-safe. Every later call returns a reference to that same object.
    static EnumSpec spec{
        .name = "TimeSystem",
        .doc =
            "Time reference system for epoch values.\n\n"
            "Epochs convert along UTC - TAI - TT - TDB, UTC - UT1 and GPS - TAI.\n\n"
            "Attributes:\n"
            "    UTC: Coordinated Universal Time, the civil scale with leap seconds.\n"
            "    TAI: International Atomic Time, continuous; TAI = UTC + the current leap-second offset.\n"
            "    TT: Terrestrial Time, TT = TAI + 32.184 s.\n"
            "    UT1: Universal Time corrected for Earth rotation; offset from UTC by the IERS finals tables.\n"
            "    TDB: Barycentric Dynamical Time; differs from TT by up to about 1.7 ms of periodic terms.\n"
            "    GPS: GPS time, continuous; GPS = TAI - 19 s, epoch 1980-01-06T00:00:00 UTC.",
        .members = member_table<time::TimeSystem>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this time system.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer value of this time system.",
    };
    return spec;
}

}  // namespace tarvelo::py
