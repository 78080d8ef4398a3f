#pragma once
// The chief's inertial states, and the rotations from its RIC axes to TEME, at every epoch a
// targeting session asks for: propagated once, in one forward pass, then only read.
#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Dense>

#include "bodies/satellite/satellite.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {

struct ChiefArc {
    std::vector<time::ModifiedJulianDate> epochs;  // ascending by (days, ns, time system), distinct
    std::vector<elements::CartesianState> states;  // TEME, with velocity
    std::vector<Eigen::Matrix3d> rotations;        // columns R, I, C unit vectors in TEME
    std::uint64_t propagation_count = 0;

    // Sorts and deduplicates the epochs (no time-system conversion: the same instant in two
    // systems is two epochs) and walks them upward on one copy of the chief, so a numerically
    // integrated chief continues each leg from the last. The caller's chief is untouched.
    [[nodiscard]] static TargetingResult<ChiefArc> build(const bodies::Satellite& chief,
                                                         std::vector<time::ModifiedJulianDate> epochs);

    // The index of an exactly held epoch; nothing between or beside arc epochs.
    [[nodiscard]] std::optional<std::size_t> find(const time::ModifiedJulianDate& epoch) const;
    // x R + y I + z C of the held epoch, or nothing.
    [[nodiscard]] std::optional<elements::CartesianVector> to_inertial(const time::ModifiedJulianDate& epoch,
                                                                       const elements::CartesianVector& ric) const;
};

}  // namespace tarvelo::propagation
