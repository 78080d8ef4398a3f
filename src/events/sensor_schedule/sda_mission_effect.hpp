#pragma once
// The space-domain-awareness effect an operator asks the scheduler to achieve on a target, with
// the goal that defines "achieved". The goals are stored unchecked; effect requests and the
// network's effect scheduling reject out-of-domain goals before lowering.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "common/enum_members.hpp"
#include "time/time_span.hpp"

namespace tarvelo::events {

enum class SDAMissionEffectKind : std::uint8_t {
    Identification = 0,
    Custody = 1,
    Characterization = 2,
    ThreatAssessment = 3,
    OutcomeAssessment = 4,
    Discrimination = 5,
    ChangeDetection = 6,
};

[[nodiscard]] constexpr auto enum_members(SDAMissionEffectKind) {
    using enum SDAMissionEffectKind;
    return std::to_array<EnumMember<SDAMissionEffectKind>>({{Identification, "Identification"},
                                                            {Custody, "Custody"},
                                                            {Characterization, "Characterization"},
                                                            {ThreatAssessment, "ThreatAssessment"},
                                                            {OutcomeAssessment, "OutcomeAssessment"},
                                                            {Discrimination, "Discrimination"},
                                                            {ChangeDetection, "ChangeDetection"}});
}

// Confirm which catalogued object a track is: one correlation look.
struct EffectIdentification {
    bool operator==(const EffectIdentification&) const = default;
};
// Keep the propagated position error bounded, manoeuvres included.
struct EffectCustody {
    double max_position_error = 0.0;      // km
    double maneuver_delta_v_bound = 0.0;  // km/s; 0 leaves a covariance-growth cadence
    bool operator==(const EffectCustody&) const = default;
};
// Accumulate an on-target arc long enough to characterize a signature.
struct EffectCharacterization {
    time::TimeSpan required_arc;
    bool operator==(const EffectCharacterization&) const = default;
};
// A sustained look with a repeating confirmation cadence.
struct EffectThreatAssessment {
    time::TimeSpan revisit_interval;
    time::TimeSpan dwell_duration;
    bool operator==(const EffectThreatAssessment&) const = default;
};
// Search a predicted window, then dwell on what is found.
struct EffectOutcomeAssessment {
    time::TimeSpan window;
    time::TimeSpan duration;
    bool operator==(const EffectOutcomeAssessment&) const = default;
};
// Angularly separate two closely spaced objects.
struct EffectDiscrimination {
    double minimum_separation = 0.0;  // km
    bool operator==(const EffectDiscrimination&) const = default;
};
// Detect a change of state by re-observing on a cadence.
struct EffectChangeDetection {
    time::TimeSpan revisit_interval;
    bool operator==(const EffectChangeDetection&) const = default;
};

struct SDAMissionEffect {
    std::variant<EffectIdentification, EffectCustody, EffectCharacterization, EffectThreatAssessment,
                 EffectOutcomeAssessment, EffectDiscrimination, EffectChangeDetection>
        variant;

    [[nodiscard]] SDAMissionEffectKind kind() const { return static_cast<SDAMissionEffectKind>(variant.index()); }
    // The cadence of a ThreatAssessment or a ChangeDetection.
    [[nodiscard]] std::optional<time::TimeSpan> revisit_interval() const {
        if (const auto* t = std::get_if<EffectThreatAssessment>(&variant)) return t->revisit_interval;
        if (const auto* c = std::get_if<EffectChangeDetection>(&variant)) return c->revisit_interval;
        return std::nullopt;
    }
    bool operator==(const SDAMissionEffect&) const = default;
};

[[nodiscard]] inline std::string_view to_string(const SDAMissionEffect& effect) { return enum_text(effect.kind()); }

}  // namespace tarvelo::events
