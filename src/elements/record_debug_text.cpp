/*
 * Renders state records as nested debug texts with a DebugRecord builder, one field per member in
 * member order. A nested record calls the matching debug_text overload, so a TopocentricState text
 * embeds its elements and the full text of its origin state.
 */
#include "elements/record_debug_text.hpp"

#include "common/debug_record.hpp"

namespace tarvelo::elements {

using text::debug_optional;
using text::DebugRecord;

std::string debug_text(const CartesianVector& vector) {
    // All three components go into one bracketed field named "inner" rather than separate x, y and
    // z fields.
    const std::string inner = "[" + text::debug(vector.x) + ", " + text::debug(vector.y) + ", " +
                              text::debug(vector.z) + "]";
    return DebugRecord("CartesianVector").field("inner", inner).finish();
}

std::string debug_text(const CartesianState& state) {
    // debug_optional takes this lambda to render a present vector; the optional doubles of
    // TopocentricElements use its form without one.
    const auto vector = [](const CartesianVector& v) { return debug_text(v); };
    return DebugRecord("CartesianState")
        .field("epoch", state.epoch.debug())
        .field("position", debug_text(state.position))
        .field("velocity", debug_optional(state.velocity, vector))
        .field("acceleration", debug_optional(state.acceleration, vector))
        .field("reference_frame", to_string(state.reference_frame))
        .finish();
}

std::string debug_text(const TopocentricElements& elements) {
    return DebugRecord("TopocentricElements")
        .field("range", debug_optional(elements.range))
        .field("range_rate", debug_optional(elements.range_rate))
        .field("right_ascension", debug_optional(elements.right_ascension))
        .field("declination", debug_optional(elements.declination))
        .field("right_ascension_rate", debug_optional(elements.right_ascension_rate))
        .field("declination_rate", debug_optional(elements.declination_rate))
        .finish();
}

std::string debug_text(const TopocentricState& state) {
    // The origin state is rendered in full, with its own epoch, vectors and frame.
    return DebugRecord("TopocentricState")
        .field("epoch", state.epoch.debug())
        .field("elements", debug_text(state.elements))
        .field("reference_frame", to_string(state.reference_frame))
        .field("origin_state", debug_text(state.origin_state))
        .finish();
}

}  // namespace tarvelo::elements
