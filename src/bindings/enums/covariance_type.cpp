/*
 * Builds the Python CovarianceType enum, whose inertial values each carry a ReferenceFrame.
 * members() walks the core codes up to Equinoctial. Inertial codes get an empty first field and
 * value 0, Relative gets value 1 and Equinoctial gets 2, which matches get_value_doc. The spec
 * adds Inertial(frame), which turns a frame into its core value through inertial(). It also adds
 * two instance methods that read a wrapped value back with extract. spec() builds all of this
 * once, on its first call.
 */
#include <fmt/format.h>

#include <deque>
#include <string>

#include "bindings/enums/enums.hpp"
#include "bindings/toolkit/entry.hpp"

namespace tarvelo::py {
namespace {

using elements::CovarianceType;

namespace TARVELO_FILE_LOCAL {

// The core returns an empty result for a frame that has no inertial covariance, and the ValueError
// then names that frame through frames::to_string.
CovarianceType inertial(frames::ReferenceFrame frame) {
    const auto type = elements::inertial_covariance(frame);
    if (!type)
        raise(PyExc_ValueError, fmt::format("CovarianceType::Inertial requires an inertial ReferenceFrame; got {}",
                                            frames::to_string(frame)));
    return *type;
}

// Codes 0 to 5 carry the frame of an inertial covariance and are built by Inertial(frame); the
// texts are the core's.
std::vector<EnumMember> members() {
    // The texts live in a deque, not a vector, because emplace_back never moves the earlier
    // strings, so the views stored in each EnumMember stay valid. Being static, the deque lives as
    // long as the static spec that holds those views.
    static std::deque<std::string> texts;
    std::vector<EnumMember> out;
    // A core code above Equinoctial's never becomes a member, so the codes must run without gaps
    // from 0 with Equinoctial last.
    for (std::uint8_t code = 0; code <= static_cast<std::uint8_t>(CovarianceType::Equinoctial); ++code) {
        const auto type = static_cast<CovarianceType>(code);
        const std::string_view text = texts.emplace_back(elements::to_string(type));
        // Relative is the only non-inertial type given 1; every other non-inertial code, here
        // Equinoctial, gets 2.
        if (elements::is_inertial(type))
            out.push_back({"", text, 0});
        else
            out.push_back({text, text, type == CovarianceType::Relative ? 1 : 2});
    }
    return out;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

EnumSpec& EnumBinding<CovarianceType>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    static EnumSpec spec{
        .name = "CovarianceType",
        .doc =
            "Coordinate basis in which a state covariance matrix is expressed.\n\n"
            "Attributes:\n"
            "    Inertial(frame): Covariance in an inertial frame (TEME, J2000 or GCRS), built with\n"
            "        CovarianceType.Inertial(frame).\n"
            "    Relative: Covariance in the RIC frame of the reference state (km, km/s).\n"
            "    Equinoctial: Covariance in equinoctial element space [a, h, k, p, q, L].",
        .members = members(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this covariance type.",
        .get_value_doc = "get_value($self)\n--\n\nReturns 0 for any Inertial value, 1 for Relative, 2 for Equinoctial.",
        .extra_methods =
            {
                static_method<"Inertial", inertial>({req("frame")},
                                                    "Constructs an Inertial covariance-type tag parameterized by the "
                                                    "specific inertial frame (TEME, J2000 or GCRS)."),
                method<"is_inertial",
                       [](PyObject* self) { return elements::is_inertial(extract<CovarianceType>(self)); }>(
                    {}, "True for an Inertial value, False for Relative and Equinoctial."),
                method<"get_inertial_frame",
                       [](PyObject* self) { return elements::inertial_frame(extract<CovarianceType>(self)); }>(
                    {}, "The ReferenceFrame of an Inertial value, or None."),
            },
    };
    return spec;
}

}  // namespace tarvelo::py
