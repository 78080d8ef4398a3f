// InterceptEndgame, BurnExecutionMode, LaunchScenarioKind and LaunchInterceptMode.
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

// InterceptEndgame and BurnExecutionMode set has_str to false and give no get_name_doc, unlike the
// two scenario enums below. Every other field keeps EnumSpec's default.
EnumSpec& EnumBinding<events::InterceptEndgame>::spec() {
    // Designated initialisers must follow EnumSpec's declaration order, so has_str has to stay
    // after members.
    static EnumSpec spec{
        .name = "InterceptEndgame",
        .doc =
            "Terminal behavior of a generated intercept.\n\n"
            "Attributes:\n"
            "    KineticHit: the interceptor meets the target at speed.\n"
            "    Rendezvous: the interceptor matches the target's velocity at arrival.",
        .members = member_table<events::InterceptEndgame>(),
        .has_str = false,
    };
    return spec;
}

// Same shape as InterceptEndgame: member_table defaults, has_str set to false and no name or value
// doc.
EnumSpec& EnumBinding<events::BurnExecutionMode>::spec() {
    static EnumSpec spec{
        .name = "BurnExecutionMode",
        .doc =
            "Physical model used to execute a scenario maneuver.\n\n"
            "Attributes:\n"
            "    Finite: burns integrated over their duration with the vehicle's thrust.\n"
            "    Impulsive: burns applied as instantaneous velocity changes.",
        .members = member_table<events::BurnExecutionMode>(),
        .has_str = false,
    };
    return spec;
}

// The doc calls CoOrbital the default variant, but the spec has no default field, so that default
// is only documented here.
EnumSpec& EnumBinding<events::LaunchScenarioKind>::spec() {
    static EnumSpec spec{
        .name = "LaunchScenarioKind",
        .doc =
            "The family a simulated launch-intercept truth-arc scenario belongs to.\n\n"
            "The high-versus-low closing-speed distinction is not a parameter: it follows from the truth\n"
            "arcs' range rate at intercept.\n\n"
            "Attributes:\n"
            "    CoOrbital: inject into orbit, then close on the target over N revolutions via a Lambert\n"
            "        chase; the low closing-speed family and the default variant.\n"
            "    HighVelocity: a single boosted arc from the pad straight to a target crossing.\n"
            "    NewLaunch: a guided ascent followed by insertion onto the full suspected element set.",
        .members = member_table<events::LaunchScenarioKind>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this scenario kind.",
    };
    return spec;
}

// CoOrbital appears in both launch enumerations, but each spec builds its own named class, so
// LaunchScenarioKind.CoOrbital and LaunchInterceptMode.CoOrbital belong to different classes.
EnumSpec& EnumBinding<events::LaunchInterceptMode>::spec() {
    // Static spec built on the first call; like LaunchScenarioKind, it has a get_name doc and no
    // get_value doc.
    static EnumSpec spec{
        .name = "LaunchInterceptMode",
        .doc =
            "The intercept geometry a launch at-risk screen evaluates against a target.\n\n"
            "Attributes:\n"
            "    DirectAscent: a suborbital ballistic arc from the pad to a target crossing, screened on the\n"
            "        vehicle's full ideal delta-v budget; the default mode.\n"
            "    CoOrbital: inject into orbit, then close on the target via a Lambert chase, screened on the\n"
            "        post-injection delta-v budget.",
        .members = member_table<events::LaunchInterceptMode>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this intercept mode.",
    };
    return spec;
}

}  // namespace tarvelo::py
