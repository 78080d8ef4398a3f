#pragma once
// The chi-squared gate that lets a candidate's expansion take a leftover observation: the
// residual against the candidate's predicted state, channel by channel over the sensor's own
// 1-sigma noise.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "elements/cartesian_state.hpp"

namespace tarvelo::estimation {

// Sum of (residual / noise)^2 over the channels angle, range, range rate, angular rate, TDOA
// and FDOA where both the residual and a positive sensor noise are present; nothing when no
// channel contributes, so a sensor without stated noise never passes. The right-ascension and
// declination channels are left out: the great-circle angle already carries them.
[[nodiscard]] std::optional<double> expansion_gate_statistic(const bodies::Observation& observation,
                                                             const bodies::ObservationResidual& residual);

// The same sum with its degrees of freedom: two for the great-circle angle (both sky axes), one
// for every other channel that contributes.
struct GateStatistic {
    double value = 0.0;
    int degrees = 0;
};
[[nodiscard]] std::optional<GateStatistic> gate_statistic_with_degrees(const bodies::Observation& observation,
                                                                       const bodies::ObservationResidual& residual);

// Copies of the pending observations whose statistic against their predicted state is at most
// `gate_chi2` (inclusive; NaN fails), in pending order. An observation without a predicted
// state, one the association tiers reject or fail on, or one without a statistic is left out.
// `predicted` is parallel to `pending`; the tests run on the worker pool.
[[nodiscard]] std::vector<bodies::Observation> gate_pending_observations(
    std::span<const bodies::Observation> pending, std::span<const std::optional<elements::CartesianState>> predicted,
    const std::string& satellite_id, double gate_chi2);

}  // namespace tarvelo::estimation
