#pragma once
// Corrects a closed-form seed plan against the chaser's numerical propagator: trial flights from
// a fixed anchor, the arrival miss measured against the chief's arc, and Newton steps whose
// Jacobian is the assembler's own closed-form matrix (never recomputed from truth). An impulsive
// stage runs first; a finite-burn stage follows on a named thruster.
//
// Notes: a stage stops when the miss is within the target's tolerance, fails as stalled when the
// miss shrinks by less than 10 % between flights (the plan is outside the linear model's validity
// envelope), and fails when its flight budget runs out while still converging.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "propagation/targeting/chief_arc.hpp"
#include "propagation/targeting/plan_assembler.hpp"

namespace tarvelo::propagation {

inline constexpr double DEFAULT_EXECUTION_ERROR_FRACTION = 0.01;
inline constexpr std::uint64_t DEFAULT_MAXIMUM_CORRECTOR_ITERATIONS = 12;
inline constexpr double DEFAULT_STALL_CONTRACTION = 0.9;

struct ManeuverPlanCorrector {
    ManeuverPlanAssembler assembler;
    ChiefArc chief_arc;          // every burn epoch and the arrival epoch
    bodies::Satellite anchor;    // the chaser as a Cartesian state at its earliest burn epoch
    std::optional<bodies::Thruster> thruster;
    double execution_fraction = DEFAULT_EXECUTION_ERROR_FRACTION;
    std::uint64_t maximum_iterations = DEFAULT_MAXIMUM_CORRECTOR_ITERATIONS;  // trial flights per stage
    double initial_mass = 0.0;   // kg: dry mass plus tank propellant, or the declared mass without tanks
    std::optional<bodies::ManeuverLimits> limits;

    struct Stage {
        std::vector<Eigen::Vector3d> delta_vs;  // km/s, RIC
        std::uint64_t iterations = 0;
        elements::CartesianVector position_residual;
        std::optional<elements::CartesianVector> velocity_residual;
        double ratio = 0.0;
        double longest_burn = 0.0;  // s
        double fuel = 0.0;          // kg
    };

    // Propagates the chief once over the session and the chaser to its earliest burn epoch.
    [[nodiscard]] static TargetingResult<ManeuverPlanCorrector> create(ManeuverPlanAssembler assembler,
                                                                       const bodies::Satellite& chaser,
                                                                       const bodies::Satellite& chief);
    // A copy naming one of the chaser's thrusters for the finite stage.
    [[nodiscard]] TargetingResult<ManeuverPlanCorrector> with_thruster(const std::string& name) const;

    // The corrected plan with its correction record and, when the chaser declared limits, its verdict.
    [[nodiscard]] TargetingResult<ManeuverPlan> correct() const;

    // One stage from these impulses: flights from the anchor on `trial` until converged.
    [[nodiscard]] TargetingResult<Stage> run_stage(bodies::Satellite& trial, std::vector<Eigen::Vector3d> delta_vs,
                                                   const std::optional<bodies::Thruster>& stage_thruster) const;
};

}  // namespace tarvelo::propagation
