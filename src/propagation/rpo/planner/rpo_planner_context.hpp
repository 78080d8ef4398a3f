#pragma once
// What one solve fixes before its search: the horizon, the target's arc and mean motion, the
// chaser's relative state at the plan start, and the far field when one was composed.
#include <memory>
#include <optional>

#include "elements/ephemeris.hpp"
#include "propagation/rpo/far_field/handoff.hpp"
#include "propagation/rpo/far_field/lambert_leg.hpp"
#include "propagation/rpo/families/family_insertion.hpp"

namespace tarvelo::propagation {

struct RPOFarField {
    LambertLeg leg;
    elements::CartesianVector desired_arrival;  // [km] the drift orbit's arrival the sweep aimed at
    time::TimeSpan drift_coast;
    Handoff handoff;
};

struct RPOPlannerContext {
    time::ModifiedJulianDate deadline;
    time::ModifiedJulianDate earliest_start;  // the plan start
    std::shared_ptr<const elements::Ephemeris> target_arc;  // at the arc step, TEME
    double mean_motion = 0.0;                               // [rad/s], the target's at the plan start
    elements::CartesianState chaser_relative_state;         // RIC, static convention, at the plan start
    std::optional<RPOFarField> far_field;

    [[nodiscard]] FamilyTransferContext transfer_context() const {
        return {chaser_relative_state, earliest_start, mean_motion};
    }
};

}  // namespace tarvelo::propagation
