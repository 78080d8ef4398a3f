/*
 * Computes the per-observation chi-squared gate. gate_statistic_with_degrees sums the normalized
 * squared residuals; expansion_gate_statistic keeps only the sum. gate_pending_observations
 * associates each pending observation with its predicted state and keeps those whose sum stays
 * within the gate.
 */
#include "estimation/uct/expansion/expansion_gate.hpp"

#include <cstddef>

#include "bodies/sensor/observation_association.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {

std::optional<double> expansion_gate_statistic(const bodies::Observation& observation,
                                               const bodies::ObservationResidual& residual) {
    const auto statistic = gate_statistic_with_degrees(observation, residual);
    if (!statistic) return std::nullopt;
    return statistic->value;
}

std::optional<GateStatistic> gate_statistic_with_degrees(const bodies::Observation& observation,
                                                         const bodies::ObservationResidual& residual) {
    const bodies::Sensor& sensor = observation.sensor;
    // Row refers into the residual and the sensor, so rows is valid only inside this call.
    struct Row {
        const std::optional<double>& value;
        const std::optional<double>& noise;
        int degrees;
    };
    const Row rows[] = {
        {residual.angle, sensor.angular_noise, 2},
        {residual.range, sensor.range_noise, 1},
        {residual.range_rate, sensor.range_rate_noise, 1},
        {residual.angular_rate, sensor.angular_rate_noise, 1},
        {residual.tdoa, sensor.tdoa_noise, 1},
        {residual.fdoa, sensor.fdoa_noise, 1},
    };
    std::optional<GateStatistic> sum;
    for (const auto& [value, noise, degrees] : rows) {
        // The negated comparison skips zero, negative and NaN noise alike.
        if (!value || !noise || !(*noise > 0.0)) continue;
        const double z = *value / *noise;
        // The sum is created at the first channel that contributes, so nothing is returned only
        // when no channel does. Example: angle z = 2 and range z = 3 give value 13 with 3 degrees.
        if (!sum) sum.emplace();
        sum->value += z * z;
        sum->degrees += degrees;
    }
    return sum;
}

std::vector<bodies::Observation> gate_pending_observations(
    std::span<const bodies::Observation> pending, std::span<const std::optional<elements::CartesianState>> predicted,
    const std::string& satellite_id, double gate_chi2) {
    // A vector of char rather than bool lets workers write their own elements without sharing
    // packed bits.
    std::vector<char> passes(pending.size(), 0);
    parallel::parallel_for(pending.size(), [&](std::size_t i) {
        if (!predicted[i]) return;
        const auto association = bodies::associate_observation(pending[i], satellite_id, *predicted[i]);
        if (!association || !*association) return;
        const auto statistic = expansion_gate_statistic(pending[i], (*association)->association.residual);
        // A NaN statistic compares false, so it fails the gate.
        passes[i] = statistic && *statistic <= gate_chi2 ? 1 : 0;
    });
    // Collecting sequentially after the parallel pass keeps pending order.
    std::vector<bodies::Observation> kept;
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (passes[i]) kept.push_back(pending[i]);
    return kept;
}

}  // namespace tarvelo::estimation
