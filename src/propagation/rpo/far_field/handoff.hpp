#pragma once
// The far-field-to-near-field contract: the chaser's state relative to the target and its
// separation ratio rho / r. The linearised relative model errs by order (rho / r)^2, so the
// planner hands over only inside an envelope on that ratio (a planner bound, not a wall).
#include "elements/cartesian_state.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {

inline constexpr double DEFAULT_HANDOFF_SEPARATION_RATIO = 0.001;

struct Handoff {
    elements::CartesianState relative_state;  // chaser relative to target, RIC, static convention
    time::ModifiedJulianDate epoch;           // the target state's: when the near field takes over
    double separation_ratio = 0.0;            // |rho| / |r_target|

    // Both states inertial, at one epoch, in one frame, with velocities.
    [[nodiscard]] static TargetingResult<Handoff> create(const elements::CartesianState& target,
                                                         const elements::CartesianState& chaser);
    // True only for a real ratio at or below the bound (NaN reads as outside).
    [[nodiscard]] bool is_within_envelope(double maximum_ratio) const { return separation_ratio <= maximum_ratio; }

    // Every field, floats by IEEE equality.
    friend bool operator==(const Handoff& a, const Handoff& b);
};

}  // namespace tarvelo::propagation
