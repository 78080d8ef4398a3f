// SDAMissionEffect: the mission effect asked of the scheduler, with its goal.
#include "bindings/enums/data_enum.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using events::SDAMissionEffect;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

// The goal `Field` of variant V, or nothing for another variant.
template <typename V, auto Field>
auto goal(PyObject* self) -> std::optional<std::remove_cvref_t<decltype(std::declval<V&>().*Field)>> {
    // Each call reads a fresh copy of the held effect, so the getters never change the Python
    // object's value. The return type is an optional of the field's own type, with const and
    // references stripped, which lets one template serve both double and Duration goals.
    const SDAMissionEffect effect = copy_of<SDAMissionEffect>(self);
    // get_if yields a pointer only when V is the active alternative, and the member pointer then
    // picks the field. For example, goal<EffectCustody, &EffectCustody::max_position_error> on
    // Custody(5.0, 0.1) returns 5.0.
    if (const auto* v = std::get_if<V>(&effect.variant)) return v->*Field;
    // Any other alternative, Identification included, gives an empty optional. The getters'
    // docstrings describe that result as None.
    return std::nullopt;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Builds the Python class for a variant whose cases carry goals. It has one static factory for
// each case with parameters, a label method, and one getter for each goal field. The parameterless
// Identification case is attached as a ready-made value instead of through a factory.
PyTypeObject* ClassBinding<SDAMissionEffect>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using namespace events;
    // from_class<SDAMissionEffect, Alt, Args...> builds each alternative, with the types after Alt
    // matching the declared argument names in order: Custody takes two doubles and
    // ThreatAssessment two Durations. No goal is range-checked here. label turns to_string's
    // result into a std::string. get_revisit_interval asks the effect itself because two
    // alternatives, ThreatAssessment and ChangeDetection, both carry that field. The trailing pair
    // gives Identification a default-constructed SDAMissionEffect.
    return with_members<SDAMissionEffect>(
        data_enum_builder<SDAMissionEffect>(
            "SDAMissionEffect",
            "A space-domain-awareness mission effect with the goal that defines when it is achieved.\n\n"
            "The goals are stored as given; effect requests and the effect scheduling reject goals outside\n"
            "their domains.\n\n"
            "Attributes:\n"
            "    Identification: confirm which catalogued object a track corresponds to.\n"
            "    Custody(max_position_error, maneuver_delta_v_bound): keep the orbit-state error bounded.\n"
            "    Characterization(required_arc): collect an arc long enough to characterize a signature.\n"
            "    ThreatAssessment(revisit_interval, dwell_duration): a sustained look with a confirmation\n"
            "        cadence.\n"
            "    OutcomeAssessment(window, duration): search a predicted window, then dwell on what is found.\n"
            "    Discrimination(minimum_separation): angularly separate two closely spaced objects.\n"
            "    ChangeDetection(revisit_interval): re-observe on a cadence to detect a change of state.")
            .def(static_method<"Custody", from_class<SDAMissionEffect, EffectCustody, double, double>>(
                {req("max_position_error"), req("maneuver_delta_v_bound")},
                "Keep the propagated position error below max_position_error [km; > 0] for an object that may "
                "expend maneuver_delta_v_bound [km/s; >= 0] between looks."))
            .def(static_method<"Characterization", from_class<SDAMissionEffect, EffectCharacterization, Duration>>(
                {req("required_arc")}, "Accumulate required_arc [non-negative] of on-target arc in dwells."))
            .def(static_method<"ThreatAssessment",
                               from_class<SDAMissionEffect, EffectThreatAssessment, Duration, Duration>>(
                {req("revisit_interval"), req("dwell_duration")},
                "A dwell of dwell_duration [> 0] with confirmation looks every revisit_interval [> 0]."))
            .def(static_method<"OutcomeAssessment",
                               from_class<SDAMissionEffect, EffectOutcomeAssessment, Duration, Duration>>(
                {req("window"), req("duration")},
                "Search +- window [> 0] around the predicted pass, then dwell for duration [> 0]."))
            .def(static_method<"Discrimination", from_class<SDAMissionEffect, EffectDiscrimination, double>>(
                {req("minimum_separation")},
                "Resolve two objects minimum_separation [km; > 0] apart; lowers to a resolve task."))
            .def(static_method<"ChangeDetection", from_class<SDAMissionEffect, EffectChangeDetection, Duration>>(
                {req("revisit_interval")}, "Re-observe every revisit_interval [> 0]."))
            .def(
                method<"label", [](PyObject* self) { return std::string(to_string(copy_of<SDAMissionEffect>(self))); }>(
                    {}, "Returns the canonical, human-readable name of this mission effect."))
            .def(method<"get_max_position_error", goal<EffectCustody, &EffectCustody::max_position_error>>(
                {}, "The maximum position error of a Custody effect in km, otherwise None."))
            .def(method<"get_maneuver_delta_v_bound", goal<EffectCustody, &EffectCustody::maneuver_delta_v_bound>>(
                {}, "The manoeuvre delta-v bound of a Custody effect in km/s, otherwise None."))
            .def(method<"get_required_arc", goal<EffectCharacterization, &EffectCharacterization::required_arc>>(
                {}, "The required arc of a Characterization effect, otherwise None."))
            .def(method<"get_revisit_interval",
                        [](PyObject* self) { return copy_of<SDAMissionEffect>(self).revisit_interval(); }>(
                {}, "The cadence of a ThreatAssessment or ChangeDetection effect, otherwise None."))
            .def(method<"get_dwell_duration", goal<EffectThreatAssessment, &EffectThreatAssessment::dwell_duration>>(
                {}, "The dwell duration of a ThreatAssessment effect, otherwise None."))
            .def(method<"get_window", goal<EffectOutcomeAssessment, &EffectOutcomeAssessment::window>>(
                {}, "The search half-window of an OutcomeAssessment effect, otherwise None."))
            .def(method<"get_duration", goal<EffectOutcomeAssessment, &EffectOutcomeAssessment::duration>>(
                {}, "The dwell duration of an OutcomeAssessment effect, otherwise None."))
            .def(
                method<"get_minimum_separation", goal<EffectDiscrimination, &EffectDiscrimination::minimum_separation>>(
                    {}, "The minimum separation of a Discrimination effect in km, otherwise None."))
            .build(),
        {{"Identification", SDAMissionEffect{}}});
}

}  // namespace tarvelo::py
