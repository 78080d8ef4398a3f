// NDMHeader: the common header of the orbit data messages; a mutable value.
#include "bindings/elements/value_access.hpp"
#include "bindings/schemas/classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using schemas::ccsds::NDMHeader;

namespace TARVELO_FILE_LOCAL {

// Parameters follow the Python constructor, with the three required values first, not NDMHeader's
// member order; create puts them back in member order.
NDMHeader create(std::string message_version, time::ModifiedJulianDate creation_date, std::string originator,
                 std::vector<std::string> comments, std::optional<std::string> message_id,
                 std::optional<std::string> classification) {
    // The brace list follows NDMHeader's member order, with comments first, unlike the parameter
    // order above. Two string members swapped here would still compile, so both orders must be
    // kept in step by hand.
    return NDMHeader{std::move(comments), std::move(message_version), creation_date, std::move(originator),
                     std::move(message_id), std::move(classification)};
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Unlike the OEM views, every property here has a field_setter, so Python code can change a header
// in place. OEM's header property hands back a copy, so such changes stay in that copy.
PyTypeObject* ClassBinding<NDMHeader>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using H = NDMHeader;
    // req marks a required parameter and opt an optional one with the text shown as its default.
    // The three required names come first and line up with create's parameters by position.
    return class_builder<H>("tarvelo.schemas.NDMHeader",
                            "The header of an orbit data message (OEM, OMM). Messages hold copies.")
        .constructor<create>({req("message_version"), req("creation_date"), req("originator"), opt("comments", "..."),
                              opt("message_id", "None"), opt("classification", "None")})
        .property("comments", field_getter<H, &H::comments>, field_setter<H, &H::comments, "comments">,
                  "COMMENT lines at the top of the message.")
        .property("message_version", field_getter<H, &H::message_version>,
                  field_setter<H, &H::message_version, "message_version">, "The version text, verbatim.")
        .property("creation_date", field_getter<H, &H::creation_date>,
                  field_setter<H, &H::creation_date, "creation_date">,
                  "CREATION_DATE, or None where a message left it empty.")
        .property("originator", field_getter<H, &H::originator>, field_setter<H, &H::originator, "originator">,
                  "ORIGINATOR.")
        .property("message_id", field_getter<H, &H::message_id>, field_setter<H, &H::message_id, "message_id">,
                  "MESSAGE_ID, or None.")
        .property("classification", field_getter<H, &H::classification>,
                  field_setter<H, &H::classification, "classification">, "CLASSIFICATION, or None.")
        .build();
}

}  // namespace tarvelo::py
