#pragma once
// The planner's records: a candidate's rejection, the plan with its report, the per-family
// rejection and the plan set, with the small operations an operator reads off them.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/maneuver.hpp"
#include "propagation/rpo/far_field/handoff.hpp"
#include "propagation/rpo/inspection/waypoint_visits.hpp"
#include "propagation/rpo/relative_orbit_family.hpp"
#include "propagation/rpo/rpo_effect_verdict.hpp"
#include "propagation/rpo/success/rpo_success_model.hpp"
#include "propagation/rpo/windows/closed_form_trajectory.hpp"
#include "propagation/rpo/windows/condition_windows.hpp"
#include "propagation/targeting/maneuver_objective.hpp"
#include "propagation/targeting/maneuver_plan.hpp"

namespace tarvelo::propagation {

// Why one candidate failed and how far it got (0 to 7).
struct ParameterizationRejection {
    std::uint8_t stage = 0;
    std::string reason;

    friend bool operator==(const ParameterizationRejection&, const ParameterizationRejection&) = default;
};

struct RPOReport {
    RelativeOrbitFamily family = RelativeOrbitFamily::NMC;
    bool is_proximity_operations = false;  // decided by dwell
    std::vector<RPOWindow> windows;        // ascending
    std::vector<WaypointVisit> visits;     // in the order taken
    std::vector<std::uint64_t> visit_order;  // profile indices, aligned with visits
    std::vector<RPOGateMargin> gate_margins;  // ascending by z-score
    double success_probability = 0.0;
    std::optional<time::ModifiedJulianDate> effect_completion;
    RPOEffectVerdict verdict;
    // Absent until truth verification; absent never means agreement.
    std::optional<ManeuverPlanCorrection> correction;
    std::optional<time::TimeSpan> truth_agreement;

    [[nodiscard]] const char* governing_phase() const {
        return is_proximity_operations ? "proximity operations" : "rendezvous";
    }
    // The longest window; the later one on equal lengths.
    [[nodiscard]] std::optional<RPOWindow> longest_window() const;
    [[nodiscard]] std::optional<RPOGateMargin> binding_gate() const {
        return gate_margins.empty() ? std::nullopt : std::optional(gate_margins.front());
    }
    [[nodiscard]] bool is_satisfied() const { return verdict.is_satisfied(); }

    friend bool operator==(const RPOReport&, const RPOReport&) = default;
};

struct RPOPlan {
    RelativeOrbitFamily family = RelativeOrbitFamily::NMC;
    elements::CartesianState insertion_state;  // RIC, static convention
    std::optional<ManeuverPlan> transfer;       // absent when the chaser is already there
    std::vector<time::ModifiedJulianDate> family_burn_epochs;
    std::vector<elements::CartesianVector> family_delta_vs;  // km/s, RIC
    std::vector<time::ModifiedJulianDate> hop_burn_epochs;
    std::vector<elements::CartesianVector> hop_delta_vs;  // km/s, RIC
    std::vector<bodies::TrialBurn> far_field_burns;        // inertial TEME, km/s
    std::optional<Handoff> handoff;
    RPOReport report;

    // Family and hop impulses, then transfer and far-field impulses: the grouping fixes the sum.
    [[nodiscard]] double total_delta_v() const;
    [[nodiscard]] std::uint64_t burn_count() const;
    [[nodiscard]] const std::optional<time::ModifiedJulianDate>& effect_completion() const {
        return report.effect_completion;
    }
    [[nodiscard]] double success_probability() const { return report.success_probability; }

    // less: a ranks before b under the objective.
    [[nodiscard]] static std::strong_ordering compare_by_objective(ManeuverObjective objective, const RPOPlan& a,
                                                                   const RPOPlan& b);

    friend bool operator==(const RPOPlan&, const RPOPlan&) = default;
};

struct RPOFamilyRejection {
    RelativeOrbitFamily family = RelativeOrbitFamily::NMC;
    std::string reason;

    friend bool operator==(const RPOFamilyRejection&, const RPOFamilyRejection&) = default;
};

struct RPOPlanSet {
    RPOPlan best;
    std::vector<RPOPlan> alternatives;  // every other family's best, in ranking order
    std::vector<RPOFamilyRejection> rejections;

    [[nodiscard]] std::vector<RPOPlan> plans() const;

    friend bool operator==(const RPOPlanSet&, const RPOPlanSet&) = default;
};

}  // namespace tarvelo::propagation
