// RelativeEvent, CorrectionStage, TargetDirection, ManeuverObjective and RelativeOrbitFamily: the
// proximity-operations choices, shown by lower-case labels or display texts, hashable by code.
#include <fmt/format.h>

#include "bindings/enums/enums.hpp"

namespace tarvelo::py {
namespace {

using propagation::RelativeOrbitFamily;

namespace TARVELO_FILE_LOCAL {

// The frame of these classes: no get_name or get_value, equality only, hash by code.
EnumSpec labelled(const char* name, const char* doc, std::vector<EnumMember> members) {
    // Designated initializers must follow EnumSpec's field order. Fields not named here keep their
    // defaults, so these specs set neither get_name_doc nor get_value_doc. The members vector is
    // moved in because each caller builds a fresh one with member_table.
    return EnumSpec{.name = name,
                    .doc = doc,
                    .members = std::move(members),
                    .compare = CompareForm::EqualityOnly,
                    .hash = HashForm::Code};
}

// Backs the static from_string method. The parsed optional is empty for a name that matches no
// family, and that case is raised as a Python ValueError quoting the input; for the name foo the
// message reads unknown RelativeOrbitFamily variant: 'foo'.
RelativeOrbitFamily from_string(std::string name) {
    const auto family = propagation::relative_orbit_family_from_string(name);
    if (!family) raise(PyExc_ValueError, fmt::format("unknown RelativeOrbitFamily variant: '{}'", name));
    return *family;
}

// Has the shape of a CPython getter, taking the instance and an unused closure pointer, and is
// installed as the get function of the is_pure_coast property below. The family is read from self,
// the propagation query is run, and the bool is converted to a Python object, all inside guard.
PyObject* is_pure_coast(PyObject* self, void*) {
    return guard([&] { return to_py(propagation::is_pure_coast(extract<RelativeOrbitFamily>(self))); });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Each spec function keeps its own function-local static, built on the first call and shared by
// reference afterwards. All five specs here go through labelled, so each compares by equality only
// and hashes by code.
EnumSpec& EnumBinding<propagation::RelativeEvent>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    static EnumSpec spec =
        labelled("RelativeEvent",
                 "A closed-form event of chief-relative motion.\n\n"
                 "A failure on a degenerate event says which event was asked for when the relative motion has no\n"
                 "such event.\n\n"
                 "Attributes:\n"
                 "    TANGENT: an extremum of the relative-motion ellipse: a zero of the relative x-dot.\n"
                 "    NODE: a crossing of the chief's orbit plane: a zero of the relative z.",
                 member_table<propagation::RelativeEvent>());
    return spec;
}

EnumSpec& EnumBinding<propagation::CorrectionStage>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    static EnumSpec spec =
        labelled("CorrectionStage",
                 "Which of the two correction stages produced a plan.\n\n"
                 "When a thruster is named both stages run, in this order; stage 1 converging while stage 2 does not\n"
                 "marks a finite-burn problem rather than a failure of the relative model.\n\n"
                 "Attributes:\n"
                 "    IMPULSIVE: stage 1: the velocity changes corrected against truth as instantaneous impulses.\n"
                 "    FINITE: stage 2: the impulsive plan converted to finite burns on the named thruster and\n"
                 "        corrected again.",
                 member_table<propagation::CorrectionStage>());
    return spec;
}

EnumSpec& EnumBinding<propagation::TargetDirection>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    static EnumSpec spec =
        labelled("TargetDirection",
                 "A direction a target constrains, named in the chief's RIC axes.\n\n"
                 "The order is that of the targeting equations: three positions, then three velocities.\n\n"
                 "Attributes:\n"
                 "    RADIAL: position along the chief's radial axis.\n"
                 "    IN_TRACK: position along the chief's in-track axis (phasing).\n"
                 "    CROSS_TRACK: position out of the chief's orbit plane.\n"
                 "    RADIAL_RATE: relative velocity along the radial axis.\n"
                 "    IN_TRACK_RATE: relative velocity along the in-track axis.\n"
                 "    CROSS_TRACK_RATE: relative velocity along the cross-track axis.",
                 member_table<propagation::TargetDirection>());
    return spec;
}

EnumSpec& EnumBinding<propagation::ManeuverObjective>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    static EnumSpec spec = labelled(
        "ManeuverObjective",
        "What a `BurnScheduleSearch` is trying to make small.\n\n"
        "Every objective is evaluated over closed-form solves; the objectives differ in what they enumerate.\n\n"
        "Attributes:\n"
        "    MINIMUM_BURN_COUNT: the fewest burns that can do the job.\n"
        "    MINIMUM_DELTA_V: the least total delta-v, as an L2 surrogate for minimum fuel.\n"
        "    MINIMUM_TIME: the earliest arrival that works, by bisection on the arrival epoch.\n"
        "    MAXIMUM_SUCCESS: the highest probability that the committed effect survives navigation and\n"
        "        execution dispersion.",
        member_table<propagation::ManeuverObjective>());
    return spec;
}

// Unlike the other four specs in this file, this one also gets two static methods and a read-only
// property, so the labelled spec is amended before it is stored.
EnumSpec& EnumBinding<RelativeOrbitFamily>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    // The immediately invoked lambda builds, amends and returns the spec as one static
    // initialization, which the language runs once even if several threads call spec() together.
    static EnumSpec spec = [] {
        EnumSpec s =
            labelled("RelativeOrbitFamily",
                     "The named relative-orbit geometries an RPO planner can occupy.\n\n"
                     "The roster is closed: a safety ellipse is an NMC with cross-track amplitude in quadrature, a\n"
                     "co-elliptic corridor a DRIFT with a purely radial closest approach.\n\n"
                     "Attributes:\n"
                     "    NMC: natural-motion circumnavigation, the drift-free 2x1 ellipse about the target.\n"
                     "    FMC: forced-motion circumnavigation, a polygon with one impulse per vertex.\n"
                     "    PERCH: a v-bar hold a fixed distance ahead of or behind the target.\n"
                     "    DRIFT: an energy-mismatched drift past the target at a chosen closest approach.",
                     member_table<RelativeOrbitFamily>());
        // all takes no arguments, hence the empty list. from_string takes one required argument,
        // name, and passes it to the file-local from_string above.
        s.extra_methods = {
            static_method<"all",
                          [] {
                              std::vector<RelativeOrbitFamily> out;
                              // Copies the value field of each member record in the order
                              // members_of yields them, so the Python list follows the member
                              // table's order rather than any sorting; a new vector is built on
                              // every call.
                              for (const auto& member : members_of<RelativeOrbitFamily>()) out.push_back(member.value);
                              return out;
                          }>({}, "Returns every family in the roster, in roster order."),
            static_method<"from_string", from_string>({req("name")},
                                                      "Parses a family from its name, case-insensitively."),
        };
        // Follows the CPython getset layout of name, getter, setter, doc and closure. The null
        // setter makes is_pure_coast read-only, so assigning to it fails, and the null closure is
        // the void* that the getter ignores.
        s.properties = {{"is_pure_coast", is_pure_coast, nullptr,
                         "Whether this family is flown as a single ballistic coast.", nullptr}};
        return s;
    }();
    return spec;
}

}  // namespace tarvelo::py
