#pragma once
// The seed kind of relative trajectory: Clohessy-Wiltshire coasts joined by exact velocity
// kicks. Every sample is one transition product off its segment's stored Hill state, so no
// conversion or allocation happens per sample.
#include <utility>
#include <vector>

#include "elements/cartesian_vector.hpp"
#include "propagation/rpo/windows/relative_trajectory.hpp"
#include "propagation/targeting/clohessy_wiltshire.hpp"

namespace tarvelo::propagation {

// An impulse [km/s, RIC axes at its own epoch].
using RelativeBurn = std::pair<time::ModifiedJulianDate, elements::CartesianVector>;

class ClosedFormTrajectory final : public RelativeTrajectory {
public:
    // Empty: no span, every state absent. Only the constructors below describe motion.
    ClosedFormTrajectory() = default;

    // Burns in any order, anywhere in [initial, end]: one at the initial epoch folds into the
    // initial velocity, one at the end epoch is dropped, equal epochs merge into one impulse.
    [[nodiscard]] static TargetingResult<ClosedFormTrajectory> polygonal(double mean_motion,
                                                                         const elements::CartesianState& initial_state,
                                                                         std::vector<RelativeBurn> burns,
                                                                         const time::ModifiedJulianDate& end_epoch);
    [[nodiscard]] static TargetingResult<ClosedFormTrajectory> coast(double mean_motion,
                                                                     const elements::CartesianState& initial_state,
                                                                     const time::ModifiedJulianDate& end_epoch) {
        return polygonal(mean_motion, initial_state, {}, end_epoch);
    }

    // Evaluated on segment s off its own initial state, also before or after the segment: a
    // burn epoch gives the post-burn state on the segment it starts and the pre-burn limit on
    // the one it ends.
    [[nodiscard]] std::optional<elements::CartesianState> get_relative_state(
        std::uint64_t segment, const time::ModifiedJulianDate& epoch) const override;
    // The post-burn state at the segment's first boundary.
    [[nodiscard]] std::optional<elements::CartesianState> get_segment_state(std::uint64_t segment) const;

    [[nodiscard]] double mean_motion() const { return model_.mean_motion; }
    [[nodiscard]] const ClohessyWiltshireModel& model() const { return model_; }
    [[nodiscard]] const std::vector<elements::CartesianState>& segment_states() const { return segment_states_; }
    [[nodiscard]] const std::vector<HillState>& hill_states() const { return hill_states_; }

private:
    std::vector<elements::CartesianState> segment_states_;
    std::vector<HillState> hill_states_;
    ClohessyWiltshireModel model_;
};

}  // namespace tarvelo::propagation
