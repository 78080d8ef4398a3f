/*
 * Describes the two-member RelativeFrame enumeration to Python with its name, docstring, member
 * table and get_name docstring.
 */
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

EnumSpec& EnumBinding<frames::RelativeFrame>::spec() {
    // Sets get_name_doc but not get_value_doc, unlike ReferenceFrame. The spec is built on the
    // first call and shared by reference afterwards.
    static EnumSpec spec{
        .name = "RelativeFrame",
        .doc =
            "Describes whether a relative state is expressed in a rotating or inertial frame.\n\n"
            "Used when proximity and close-approach states between two objects are reported.\n\n"
            "Attributes:\n"
            "    Rotating: The RIC frame, co-rotating with the reference orbit.\n"
            "    Inertial: Position and velocity difference in the inertial frame.",
        .members = member_table<frames::RelativeFrame>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this relative frame.",
    };
    return spec;
}

}  // namespace tarvelo::py
